' The settings of UploadFile from a page: literals and variables assigned to the puts, the lists,
' and the errors that reach the script.
Dim up, path, size
Set up = CreateObject("QPZUVOdioadFile.UploadFile")
Check IsObject(up), "created by ProgID"

up.TargetPath = "C:\upload"
CheckEqual up.TargetPath, "C:\upload\", "a literal path gets its backslash"
path = "\"
up.TargetPath = path
CheckEqual up.TargetPath, "\", "a single backslash stays one"
path = "/var/files/"
up.TargetPath = path
CheckEqual up.TargetPath, "/var/files/\", "a forward slash still gets a backslash"
up.TargetPath = ""
CheckEqual up.TargetPath, "/var/files/\", "an empty put changes nothing"

up.TargetFileName = "photo.jpg"
CheckEqual up.TargetFileName, "photo.jpg", "file name from a literal"
path = "x.dat"
up.TargetFileName = path
CheckEqual up.TargetFileName, "x.dat", "file name from a variable"
up.FileFormField = "file1"
CheckEqual up.fileformfield, "file1", "names in any case"

up.MaxFileSize = -1
CheckEqual up.MaxFileSize, -1, "negative size kept"
size = 200000
up.MaxFileSize = size
CheckEqual up.MAXFILESIZE, 200000, "size from a variable"

up.AcceptableExtensions
Check True, "no extensions"
up.AcceptableExtensions "gif", "jpg", 123
Check True, "three extensions"
up.UnacceptableExtensions "exe"
Check True, "one unacceptable extension"

up.AcceptableExtensions "gif", Array("a", "b")
ExpectError 13, "an array item"
up.UnacceptableExtensions Null
ExpectFullError 94, "QPZUVOdioadFile.UploadFile", "Invalid use of Null", "a Null item"
up.AcceptableExtensions Array(1)
ExpectFullError 13, "QPZUVOdioadFile.UploadFile", "Type mismatch", "an array as the only item"
up.RequestField "name"
ExpectFullError 30001, "QPUploadFile", "30001:91:Object required", "field lookup without a page"

up.OnStartPage Nothing
ExpectError 91, "no scripting context"
up.OnStartPage CreateObject("Scripting.Dictionary")
ExpectError 13, "an object that is no scripting context"

Finish
