' Shared by every VBScript test: checks, a verdict line, and multipart bodies for the test host.
' Wine's cscript says nothing about an unhandled error, so every test runs under
' On Error Resume Next and any error not expected is reported by the next check.
On Error Resume Next

Dim Failures, Checks, WorkDir
Failures = 0
Checks = 0
WorkDir = WScript.Arguments(0)

Sub Report(what)
  WScript.Echo "FAIL " & what
  Failures = Failures + 1
End Sub

Function UnexpectedError(what)
  UnexpectedError = False
  If Err.Number <> 0 Then
    Report what & ": unexpected error " & Err.Number & " (" & Err.Source & ") " & Err.Description
    Err.Clear
    UnexpectedError = True
  End If
End Function

Sub Check(condition, what)
  Checks = Checks + 1
  If UnexpectedError(what) Then Exit Sub
  If Not condition Then Report what
End Sub

Sub CheckEqual(actual, expected, what)
  Checks = Checks + 1
  If UnexpectedError(what) Then Exit Sub
  If actual <> expected Then Report what & ": got [" & actual & "] expected [" & expected & "]"
End Sub

' The statement before raised error `number`; clears it.
Sub ExpectError(number, what)
  Checks = Checks + 1
  If Err.Number <> number Then Report what & ": error " & Err.Number & " (" & Err.Description & "), expected " & number
  Err.Clear
End Sub

' The statement before raised this error, with this source and description; clears it.
Sub ExpectFullError(number, source, description, what)
  Dim n, s, d
  n = Err.Number : s = Err.Source : d = Err.Description
  Err.Clear
  Checks = Checks + 1
  If n <> number Or s <> source Or d <> description Then
    Report what & ": error " & n & " (" & s & ") [" & d & "], expected " & number & " (" & source & ") [" & description & "]"
  End If
End Sub

Sub Finish()
  Call UnexpectedError("at the end")
  If Failures = 0 And Checks > 0 Then
    WScript.Echo "PASS (" & Checks & " checks)"
  Else
    WScript.Echo "FAIL: " & Failures & " of " & Checks & " checks failed"
  End If
End Sub

Const Boundary = "----QPTestBoundary7MA4YWxk"

Function FieldPart(name, value)
  FieldPart = "--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""" & name & """" & vbCrLf & _
              vbCrLf & value & vbCrLf
End Function

Function FilePart(field, fileName, content)
  FilePart = "--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""" & field & """; filename=""" & _
             fileName & """" & vbCrLf & "Content-Type: application/octet-stream" & vbCrLf & vbCrLf & content & vbCrLf
End Function

Function Multipart(parts)
  Multipart = parts & "--" & Boundary & "--" & vbCrLf
End Function

' A test host context holding `body`, whose page runs from WorkDir\receive.asp.
Function NewContext(body)
  Dim context
  Set context = CreateObject("QPTestHost.Context")
  context.SetBodyText body
  context.SetServerVariable "PATH_TRANSLATED", WorkDir & "\receive.asp"
  Set NewContext = context
End Function

' An UploadFile started on a page whose request holds `body`.
Function NewUpload(body)
  Dim upload
  Set upload = CreateObject("QPZUVOdioadFile.UploadFile")
  upload.OnStartPage NewContext(body)
  Set NewUpload = upload
End Function

' A QPUploadForm.Form on a page whose request holds `body`, read in short pieces and consumed as IIS does.
Function NewForm(body)
  Dim context, form
  Set context = NewContext(body)
  context.SetServerVariable "CONTENT_TYPE", "multipart/form-data; boundary=" & Boundary
  context.ConsumeBody = True
  context.ShortReadLimit = 7
  Set form = CreateObject("QPUploadForm.Form")
  form.OnStartPage context
  Set NewForm = form
End Function

Function ReadFile(path)
  Dim fso
  Set fso = CreateObject("Scripting.FileSystemObject")
  ReadFile = fso.OpenTextFile(path).ReadAll
End Function

Function FileExists(path)
  FileExists = CreateObject("Scripting.FileSystemObject").FileExists(path)
End Function

Sub DeleteFile(path)
  Dim fso
  Set fso = CreateObject("Scripting.FileSystemObject")
  If fso.FileExists(path) Then fso.DeleteFile path, True
End Sub

' ----- the test -----
