' Tries UploadFile away from a web server: the test host of host/ stands in for the page's
' request, holding a form with a comment and one small file.
'   ./dev wine cscript //nologo examples\try_upload.vbs
Option Explicit
Const Boundary = "----ExampleBoundary"
Dim fso, folder, body, context, up, answer

Set fso = CreateObject("Scripting.FileSystemObject")
folder = fso.BuildPath(fso.GetSpecialFolder(2), "qp-example-uploads")
If Not fso.FolderExists(folder) Then fso.CreateFolder folder

body = "--" & Boundary & vbCrLf & _
       "Content-Disposition: form-data; name=""comment""" & vbCrLf & vbCrLf & _
       "A note from the form" & vbCrLf & _
       "--" & Boundary & vbCrLf & _
       "Content-Disposition: form-data; name=""upload""; filename=""notes.txt""" & vbCrLf & _
       "Content-Type: text/plain" & vbCrLf & vbCrLf & _
       "Hello from the uploaded file." & vbCrLf & _
       "--" & Boundary & "--" & vbCrLf

Set context = CreateObject("QPTestHost.Context")
context.SetBodyText body
context.SetServerVariable "PATH_TRANSLATED", "C:\inetpub\wwwroot\receive.asp"

Set up = CreateObject("QPZUVOdioadFile.UploadFile")
up.OnStartPage context                      ' what the ASP host does when the page creates it
up.TargetPath = folder                      ' outside the web site
up.AcceptableExtensions "txt", "pdf", "jpg"
up.MaxFileSize = 100000
answer = up.UploadFile()

If answer = "" Then
  WScript.Echo "Stored " & up.TargetPath & up.TargetFileName & ":"
  WScript.Echo "  " & fso.OpenTextFile(up.TargetPath & up.TargetFileName).ReadAll
Else
  WScript.Echo "Refused: " & answer
End If
WScript.Echo "Comment: " & up.RequestField("comment")
