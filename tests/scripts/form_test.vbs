' QPUploadForm from a page: fields whole with all values of a repeated name, several files with
' their names, sizes and types, saves in a folder that never replace a file, and the errors raised
' with their numbers and the library's source.
Dim fso
Set fso = CreateObject("Scripting.FileSystemObject")

Function TypedFilePart(field, fileName, contentType, content)
  TypedFilePart = "--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""" & field & """; filename=""" & _
                  fileName & """" & vbCrLf & "Content-Type: " & contentType & vbCrLf & vbCrLf & content & vbCrLf
End Function

Dim body, form, names, f, count, saveDir, stored
body = Multipart(FieldPart("title", "First line" & vbCrLf & "second line") & _
                 FieldPart("tag", "red") & FieldPart("TAG", "green") & FieldPart("tag", "") & _
                 TypedFilePart("photos", "C:\Users\me\a.jpg", "image/jpeg", "JPEG bytes") & _
                 TypedFilePart("photos", "shell.asp.", "text/plain", "refused name") & _
                 TypedFilePart("doc", "report.PDF", "application/pdf", "PDF") & _
                 TypedFilePart("empty", "", "application/octet-stream", ""))
Set form = NewForm(body)
CheckEqual form.MaxBodySize, 10000000, "MaxBodySize's default"
CheckEqual form.MaxFieldSize, 1048576, "MaxFieldSize's default"
form.Read
Check True, "Read"
CheckEqual form.TotalBytes, Len(body), "TotalBytes"
CheckEqual form("title"), "First line" & vbCrLf & "second line", "a field's whole value"
CheckEqual form("TITLE"), "First line" & vbCrLf & "second line", "names in any letter case"
CheckEqual form("tag"), "red, green, ", "a repeated field joined"
CheckEqual form.Fields("tag").Count, 3, "a repeated field's count"
CheckEqual form.Fields("tag").Item(2), "green", "a repeated field's second value"
CheckEqual form.Fields("tag")(1), "red", "a repeated field's first value, by default member"
Check IsEmpty(form("nothing")), "a field not sent is Empty"
CheckEqual form.Fields("nothing").Count, 0, "a field not sent has no values"
CheckEqual form.Fields.Count, 2, "two field names"
names = ""
For Each n In form.Fields
  names = names & n & ";"
Next
CheckEqual names, "title;tag;", "For Each over the field names"
form.Fields("tag").Item 4
ExpectError 9, "a value beyond the count"

CheckEqual form.Files.Count, 3, "three files; the empty input is none"
count = 0
names = ""
For Each f In form.Files
  count = count + 1
  names = names & f.Name & "|" & f.FileName & "|" & f.ClientName & "|" & f.Size & "|" & f.ContentType & "|" & f.Extension & ";"
Next
CheckEqual count, 3, "For Each over the files"
CheckEqual names, "photos|a.jpg|C:\Users\me\a.jpg|10|image/jpeg|jpg;photos||shell.asp.|12|text/plain|;doc|report.PDF|report.PDF|3|application/pdf|PDF;", _
           "each file's name, safe name, client name, size, type and extension"
CheckEqual form.Files("doc").FileName, "report.PDF", "a file by its field's name"
CheckEqual form.Files(2).ClientName, "shell.asp.", "a file by its index"
Check form.Files("nothing") Is Nothing, "no file for a field not sent"

saveDir = WorkDir & "\saved"
If fso.FolderExists(saveDir) Then fso.DeleteFolder saveDir, True
fso.CreateFolder saveDir
form.AcceptableExtensions "JPG", "pdf"
stored = form.Files(1).SaveIn(saveDir)
CheckEqual stored, "a.jpg", "SaveIn answers the name used"
CheckEqual ReadFile(saveDir & "\a.jpg"), "JPEG bytes", "the saved bytes"
stored = form.Files(1).SaveIn(saveDir)
CheckEqual stored, "a (2).jpg", "a second save picks the next name"
CheckEqual ReadFile(saveDir & "\a (2).jpg"), "JPEG bytes", "the second copy's bytes"
CheckEqual form.Files(1).SaveIn(saveDir, True), "a.jpg", "SaveIn with overwrite replaces"
form.Files(1).SaveAs saveDir & "\a.jpg"
ExpectFullError 32010, "QPUploadForm", "The file """ & saveDir & "\a.jpg"" exists already", "SaveAs refuses an existing file"
CheckEqual form.Files(1).SaveAs(saveDir & "\b.jpg"), saveDir & "\b.jpg", "SaveAs answers the path"
form.Files(2).SaveIn saveDir
ExpectError 32009, "a refused browser name cannot be saved under it"
form.Files(2).SaveAs saveDir & "\shell.asp"
ExpectError 32008, "an extension that is not acceptable"
form.Files(2).SaveAs saveDir & "\x.jpg::$DATA"
ExpectError 32009, "a stream name is no plain name"
' A path built from a field, as a page might: it never climbs out of its folder.
If fso.FileExists(WorkDir & "\climbed.jpg") Then fso.DeleteFile WorkDir & "\climbed.jpg"
form.Files(1).SaveAs saveDir & "\inner\..\..\climbed.jpg"
ExpectFullError 32009, "QPUploadForm", "The path """ & saveDir & "\inner\..\..\climbed.jpg"" climbs out of its folder with ""..""", _
                "SaveAs refuses a path that climbs out"
Check Not fso.FileExists(WorkDir & "\climbed.jpg"), "nothing written above the folder"
form.Files(3).SaveIn WorkDir & "\no such folder"
ExpectError 76, "a folder that is missing"
CheckEqual fso.GetFolder(saveDir).Files.Count, 3, "three files saved, nothing else left in the folder"

form.Read
ExpectFullError 32011, "QPUploadForm", "The form has been read already: a request body can be read once", "Read twice"

' Errors of Read; none leaves a temporary file behind.
Dim tempDir, cases, c, parts
tempDir = WorkDir & "\form temp"
If fso.FolderExists(tempDir) Then fso.DeleteFolder tempDir, True
fso.CreateFolder tempDir
cases = Array( _
  Array("a body over MaxBodySize", Multipart(FilePart("f", "a.txt", String(200, "x"))), 100, 0, 0, 32001), _
  Array("a file over MaxFileSize", Multipart(FilePart("f", "a.txt", String(200, "x")) & FilePart("g", "b.txt", "y")), 0, 0, 100, 32007), _
  Array("a field over MaxFieldSize", Multipart(FilePart("f", "a.txt", "x") & FieldPart("v", String(20, "v"))), 0, 10, 0, 32006), _
  Array("no closing delimiter", FilePart("f", "a.txt", "x") & FilePart("g", "b.txt", "y"), 0, 0, 0, 32003), _
  Array("a part header too long", Multipart(FilePart("f", "a.txt", "x") & "--" & Boundary & vbCrLf & "X: " & String(17000, "h") & vbCrLf & vbCrLf & "v" & vbCrLf), 0, 0, 0, 32004))
For Each c In cases
  Set form = NewForm(c(1))
  form.TempFolder = tempDir
  If c(2) > 0 Then form.MaxBodySize = c(2)
  If c(3) > 0 Then form.MaxFieldSize = c(3)
  If c(4) > 0 Then form.MaxFileSize = c(4)
  form.Read
  ExpectError c(5), c(0)
  CheckEqual fso.GetFolder(tempDir).Files.Count, 0, c(0) & ": no temporary file left"
  form("x")
  ExpectError 32012, c(0) & ": the form stays unread"
Next

' Not multipart.
Set form = CreateObject("QPUploadForm.Form")
Dim plain
Set plain = NewContext("a=b")
plain.SetServerVariable "CONTENT_TYPE", "application/x-www-form-urlencoded"
form.OnStartPage plain
form.Read
ExpectFullError 32002, "QPUploadForm", "The request is not a form posted as multipart/form-data", "not multipart"

' Temporary files go with the last object that holds them, unless saved.
Set form = NewForm(Multipart(FilePart("f", "kept.txt", "k") & FilePart("g", "gone.txt", "g")))
form.TempFolder = tempDir
form.Read
CheckEqual fso.GetFolder(tempDir).Files.Count, 2, "a temporary file per file part"
Set f = form.Files("f")
Set form = Nothing
CheckEqual fso.GetFolder(tempDir).Files.Count, 1, "the file still held keeps its temporary file"
CheckEqual f.SaveIn(saveDir), "kept.txt", "a file saved after its form was released"
CheckEqual fso.GetFolder(tempDir).Files.Count, 0, "the saved file was moved out of the temporary folder"
Set f = Nothing
Check fso.FileExists(saveDir & "\kept.txt"), "the saved file stays"

Finish
