' Saves as careless pages write them: a folder built from a field, relative paths, an extension
' whose short alias IIS runs, fields by position as Request.Form(1) takes them, and a TargetFileName
' built from a field while a deny list is in force.
Dim fso, site, saveDir, form, c, n, d, i, body, up, result
Set fso = CreateObject("Scripting.FileSystemObject")
site = WorkDir & "\site"
If fso.FolderExists(site) Then fso.DeleteFolder site, True
fso.CreateFolder site
saveDir = site & "\uploads"
fso.CreateFolder saveDir

' The error that the statement before raised, as "NUMBER: DESCRIPTION"; cleared.
Function Raised()
  Raised = Err.Number & ": " & Err.Description
  Err.Clear
End Function

body = Multipart(FieldPart("user", "..\..\site") & FieldPart("n", "2") & _
                 FilePart("photo", "C:\pics\photo.jpg", "photo bytes") & FilePart("script", "pwn.asp1", "<% evil %>"))
Set form = NewForm(body)
form.Read

' A folder with a ".." segment, or dots and spaces that Windows takes for one.
form.Files(1).SaveIn saveDir & "\" & form("user")
CheckEqual Raised(), "32009: The folder """ & saveDir & "\..\..\site"" climbs out of its folder with ""..""", _
           "SaveIn refuses the folder that the field climbs to"
For Each c In Array("..", "...", ". .", ".. ", "x\..\..", "../..")
  form.Files(1).SaveIn saveDir & "\" & c
  ExpectError 32009, "SaveIn refuses the folder " & c
Next

' Relative paths: they would land in the host's current folder.
For Each c In Array("fixed2.txt", ".\fixed2.txt", "uploads\fixed2.txt", "\fixed2.txt", "C:fixed2.txt")
  form.Files(1).SaveAs c
  d = Raised()
  Check Left(d, 7) = "32009: " And InStr(d, "is not an absolute path") > 0, "SaveAs refuses the relative path " & c & " [" & d & "]"
Next
For Each c In Array("uploads", ".", "\uploads", "C:uploads")
  form.Files(1).SaveIn c
  d = Raised()
  Check Left(d, 7) = "32009: " And InStr(d, "is not an absolute path") > 0, "SaveIn refuses the relative folder " & c & " [" & d & "]"
Next
Check Not fso.FileExists(fso.GetAbsolutePathName("fixed2.txt")), "nothing in the current folder"
Check Not fso.FileExists(site & "\photo.jpg"), "nothing in the site"
CheckEqual fso.GetFolder(saveDir).Files.Count, 0, "nothing saved so far"
CheckEqual form.Files(1).SaveIn(saveDir), "photo.jpg", "an absolute folder"

' The page checks the extension itself and has no AcceptableExtensions: pwn.asp1 is also PWN~1.ASP.
Dim extension
extension = LCase(form.Files(2).Extension)
Check extension <> "asp" And extension <> "aspx" And extension <> "asa" And extension <> "cer", "the page's own check passes asp1"
form.Files(2).SaveIn saveDir
d = Raised()
Check Left(d, 7) = "32008: " And InStr(d, "short (8.3) name would end in "".ASP""") > 0, "the short alias is refused [" & d & "]"
form.Files(2).SaveAs saveDir & "\renamed.aspx"
ExpectError 32008, "so is a name the page gives"
form.AcceptableExtensions "jpg", "asp1"
CheckEqual form.Files(2).SaveIn(saveDir), "pwn.asp1", "a list that names the extension admits it"
CheckEqual fso.GetFolder(saveDir).Files.Count, 2, "photo.jpg and pwn.asp1"

' Fields by position, from 1, as Request.Form(1); a text stays a name.
CheckEqual form(1), "..\..\site", "form(1)"
CheckEqual form(2), "2", "form(2)"
i = 2
CheckEqual form(i), "2", "form(i) with a variable"
CheckEqual form(CDbl(1)), "..\..\site", "form(1.0)"
Check IsEmpty(form("2")), "a text that looks like a number is a name"
CheckEqual form.Fields(1).Name, "user", "form.Fields(1)"
CheckEqual form.Fields(CInt(form("n"))).Name, "n", "form.Fields(a number from a field)"
CheckEqual form.Fields.Item(2).Name, "n", "Fields.Item(2) as before"
n = form(3)
ExpectError 9, "a position beyond the count"

' UploadFile with a deny list: a TargetFileName built from a field is judged by it too.
Dim fragmentHead, fragmentTail
fragmentHead = "<CENTER><BR><CENTER><hr width=75%><FONT FACE=""Verdana, Arial, Helvetica"" COLOR=""red"" SIZE=3><B>"
fragmentTail = "</B></FONT><hr width=75%></CENTER><BR>"
Dim ids, refused
ids     = Array("x.asp", "x.ASP", "x.asp1", "17.jpg", "18")
refused = Array("asp",   "ASP",   "asp1",   "",       "")
For i = 0 To UBound(ids)
  Set up = NewUpload(Multipart(FieldPart("id", ids(i)) & FilePart("upload", "C:\pics\photo.jpg", "content " & i)))
  up.UnacceptableExtensions "asp", "asa", "cer"
  up.TargetPath = saveDir
  up.TargetFileName = "photo-" & up.RequestField("id")
  result = up.UploadFile()
  If refused(i) <> "" Then
    CheckEqual result, fragmentHead & refused(i) & " file extension " & refused(i) & " is not allowed." & fragmentTail, _
               "id " & ids(i) & " is refused"
    Check Not fso.FileExists(saveDir & "\photo-" & ids(i)), "id " & ids(i) & " stores nothing"
  Else
    CheckEqual result, "", "id " & ids(i) & " is stored"
    CheckEqual ReadFile(saveDir & "\photo-" & ids(i)), "content " & i, "id " & ids(i) & " holds its upload"
  End If
Next
CheckEqual fso.GetFolder(saveDir).Files.Count, 4, "the two saves and the two stored uploads, nothing else"

Set form = Nothing
fso.DeleteFolder site, True
Finish
