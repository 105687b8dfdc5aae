' ----- the test -----
' A page that builds TargetFileName from a field that the client sent, as pages do:
'   up.TargetFileName = "photo-" & up.RequestField("id") & ".jpg"
' The file lands in the page's directory, or in a folder below it, or is refused; never above it.
Dim fso, refusal, ids, stored, i, up, result
Set fso = CreateObject("Scripting.FileSystemObject")
refusal = "<BR><CENTER><hr width=75%><FONT FACE=""Verdana, Arial, Helvetica""  COLOR=""red"" SIZE=3>" & _
          "An error has occured in QPUploadFile.dll: <B>Bad file name or number</B></FONT><hr width=75%></CENTER><BR>"
If Not fso.FolderExists(WorkDir & "\photo-sub") Then fso.CreateFolder WorkDir & "\photo-sub"

ids    = Array("17",           "sub\18",           "..\..\x", "\..\..\x", "../x", "\\server\share\x", "x:evil.asp", "\CON")
stored = Array("photo-17.jpg", "photo-sub\18.jpg", "",        "",         "",     "",                 "",           "")
For i = 0 To UBound(ids)
  Set up = NewUpload(Multipart(FieldPart("id", ids(i)) & FilePart("upload", "C:\pics\photo.jpg", "content " & i)))
  up.TargetFileName = "photo-" & up.RequestField("id") & ".jpg"
  result = up.UploadFile()
  If stored(i) <> "" Then
    CheckEqual result, "", "id " & ids(i) & " is stored"
    CheckEqual ReadFile(WorkDir & "\" & stored(i)), "content " & i, "id " & ids(i) & " lands in " & stored(i)
    DeleteFile WorkDir & "\" & stored(i)
  Else
    CheckEqual result, refusal, "id " & ids(i) & " is refused"
  End If
Next

' Nothing above or beside the page's directory, nor in it, under the names the ids climb to.
Dim parent, grandparent
parent = fso.GetParentFolderName(WorkDir)
grandparent = fso.GetParentFolderName(parent)
Check Not FileExists(WorkDir & "\x.jpg"), "nothing in the page's directory"
Check Not FileExists(parent & "\x.jpg"), "nothing beside it"
Check Not FileExists(grandparent & "\x.jpg"), "nothing above it"
Check Not FileExists(WorkDir & "\photo-.jpg"), "no stray name"
Check Not FileExists(WorkDir & "\photo-x"), "no stream's base file"
CheckEqual fso.GetFolder(WorkDir).Files.Count, 0, "no file left in the page's directory"
CheckEqual fso.GetFolder(WorkDir & "\photo-sub").Files.Count, 0, "no file left in the subfolder"
Finish
