' Values where UploadFile and GetUploadFile take their arguments by reference: a literal, a
' variable in parentheses. Each is passed as a temporary, so the call works as with a variable,
' and nothing is written back to the caller.
Dim up, body, result, h, store, marker, path, fso, tempDir
Set fso = CreateObject("Scripting.FileSystemObject")
tempDir = fso.GetSpecialFolder(2).Path

' The temporary directory is the test's own: answers how many files the store left there and
' removes them.
Function RemoveStoredFiles()
  RemoveStoredFiles = fso.GetFolder(tempDir).Files.Count
  If RemoveStoredFiles > 0 Then fso.DeleteFile tempDir & "\QP*"
End Function

body = Multipart(FilePart("upload", "C:\in\a.txt", "by value"))
DeleteFile WorkDir & "\a.txt"

Set up = NewUpload(body)
CheckEqual up.UploadFile(True, 42), "", "a number literal as the holder"
Check Not FileExists(WorkDir & "\a.txt"), "the content went to the holder, not into a file"

h = "before"
Set up = NewUpload(body)
CheckEqual up.UploadFile(True, (h)), "", "a variable in parentheses as the holder"
CheckEqual h, "before", "the variable in parentheses keeps its value"

Set up = NewUpload(body)
CheckEqual up.UploadFile((True), h), "", "the flag in parentheses"
CheckEqual h, "by value", "a plain variable still receives the content"

Set up = NewUpload(body)
CheckEqual up.UploadFile(False, "unused"), "", "a text literal as the holder, stored into a file"
CheckEqual ReadFile(WorkDir & "\a.txt"), "by value", "the stored file"
DeleteFile WorkDir & "\a.txt"

Set store = CreateObject("QPGetUploadFile.GetUploadedFile")
marker = "stored by value"
CheckEqual store.GetUploadFile(marker, 5), "", "a number literal for the path"
CheckEqual RemoveStoredFiles(), 1, "the file is stored all the same"
path = "kept"
CheckEqual store.GetUploadFile(marker, (path)), "", "a variable in parentheses for the path"
CheckEqual path, "kept", "the variable in parentheses keeps its value"
CheckEqual RemoveStoredFiles(), 1, "stored once more"
Finish
