' GetUploadedFile from VBScript: each store makes a new QP file in the system's temporary
' directory, holding the data, and hands its full path back through the caller's variable.
Dim store, path, other, emptyPath, tempDir, fso
Set fso = CreateObject("Scripting.FileSystemObject")
tempDir = fso.GetSpecialFolder(2).Path
If Right(tempDir, 1) <> "\" Then tempDir = tempDir & "\"
Set store = CreateObject("QPGetUploadFile.GetUploadedFile")
Check IsObject(store), "created by its ProgID"

path = "not read"
CheckEqual store.GetUploadFile("line one" & vbCrLf & "line two", path), "", "the result of a store"
CheckEqual LCase(Left(path, Len(tempDir))), LCase(tempDir), "in the temporary directory"
CheckEqual Left(Mid(path, Len(tempDir) + 1), 2), "QP", "the name begins with QP"
CheckEqual ReadFile(path), "line one" & vbCrLf & "line two", "the file holds the data and nothing after it"

CheckEqual store.GetUploadFile("second", other), "", "a second store"
Check other <> path, "a second store makes a second file"
Check FileExists(path) And FileExists(other), "both files are kept"
CheckEqual ReadFile(other), "second", "the second file's data"

CheckEqual store.GetUploadFile("", emptyPath), "", "empty data"
Check FileExists(emptyPath), "empty data still makes a file"
CheckEqual fso.GetFile(emptyPath).Size, 0, "an empty file"

Dim failed
failed = "kept"
CheckEqual store.GetUploadFile(Null, failed), "qpGetUploadedFile.GetUploadFile Error:94:Invalid use of Null", _
           "Null data takes the failure path"
CheckEqual failed, "kept", "the path variable keeps its value on failure"

Dim p
For Each p In Array(path, other, emptyPath)
  fso.DeleteFile p
Next
Finish
