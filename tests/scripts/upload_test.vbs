' UploadFile from a page: the photo stored in the page's directory under the client's name, the
' file handed back in a variable instead, and refusals written into the page as they come.
Dim photo, body, context, up, result, returned, other

' The photo as a browser posts it, from a page that runs in WorkDir.
photo = "JFIF first line" & vbCrLf & "second line" & vbCrLf & "-- not a delimiter"
body = Multipart(FieldPart("comment", "holiday") & FilePart("upload", "C:\My Files\photo.jpg", photo))
DeleteFile WorkDir & "\photo.jpg"
Set context = NewContext(body)
Set up = CreateObject("QPZUVOdioadFile.UploadFile")
up.OnStartPage context
result = up.UploadFile()
CheckEqual result, "", "the photo is stored"
CheckEqual up.TargetFileName, "photo.jpg", "the client's name without its folders"
CheckEqual up.TargetPath, WorkDir & "\", "the page's directory"
Check FileExists(WorkDir & "\photo.jpg"), "the stored file exists"
CheckEqual ReadFile(WorkDir & "\photo.jpg"), photo, "the stored file holds the content byte for byte"
CheckEqual context.BinaryReadCalls, 1, "the body is read once"
CheckEqual up.RequestField("comment"), "holiday", "the fields are still there"

' Handed back in a variable: nothing is written, and the defaults are kept all the same.
other = "another photo" & vbCrLf & "of the same name"
Set up = NewUpload(Multipart(FilePart("upload", "D:\elsewhere\photo.jpg", other)))
returned = 42
result = up.UploadFile(True, returned)
CheckEqual result, "", "returned as a string"
CheckEqual TypeName(returned), "String", "the variable holds a text"
CheckEqual returned, other, "the variable holds the content"
CheckEqual ReadFile(WorkDir & "\photo.jpg"), photo, "the stored file is left alone"
CheckEqual up.TargetFileName, "photo.jpg", "the client's name is kept"
CheckEqual up.TargetPath, WorkDir & "\", "the page's directory is kept"

' Asking for a string without a variable to hold it.
Set up = NewUpload(body)
result = up.UploadFile(True)
CheckEqual result, "<CENTER><BR><CENTER><hr width=75%><FONT FACE=""Verdana, Arial, Helvetica""  COLOR=""red"" " & _
                   "COLOR=""red"" SIZE=3> <B>You have requested the file to be returned as a string, but not " & _
                   "supplied a variable to hold the file!</B></FONT><hr width=75%></CENTER><BR>", "no holder"
CheckEqual Len(result), 248, "the no-holder fragment's length"

' An extension the page refuses, under a name of the page's own.
DeleteFile WorkDir & "\x.dat"
Set up = NewUpload(Multipart(FilePart("upload", "C:\tools\photo.exe", "MZ")))
up.TargetFileName = "x.dat"
up.UnacceptableExtensions "bat", "exe"
result = up.UploadFile()
CheckEqual result, "<CENTER><BR><CENTER><hr width=75%><FONT FACE=""Verdana, Arial, Helvetica"" COLOR=""red"" SIZE=3>" & _
                   "<B>exe file extension exe is not allowed.</B></FONT><hr width=75%></CENTER><BR>", "exe refused"
CheckEqual Len(result), 171, "the refusal's length"
Check Not FileExists(WorkDir & "\x.dat"), "nothing stored for a refused file"
CheckEqual up.TargetFileName, "x.dat", "the page's name stays"

' The same file with no lists goes under the page's name.
Set up = NewUpload(Multipart(FilePart("upload", "C:\tools\photo.exe", "MZ")))
up.TargetFileName = "x.dat"
CheckEqual up.UploadFile(), "", "stored under the page's name"
CheckEqual ReadFile(WorkDir & "\x.dat"), "MZ", "the page's name holds the file"
DeleteFile WorkDir & "\x.dat"

' Longer than the page allows, with the size from a variable.
Dim limit
limit = 10
Set up = NewUpload(Multipart(FilePart("upload", "a.txt", "eleven byte")))
up.MaxFileSize = limit
CheckEqual up.UploadFile(), "<CENTER><hr width=75%><FONT FACE=""Verdana, Arial, Helvetica""  COLOR=""red"" SIZE=3>" & _
                            "<B>File length of a.txt[11 bytes] is larger than<BR>than maximum allowed [10 bytes]." & _
                            "</B></FONT><hr width=75%></CENTER><BR>", "too long"
Check Not FileExists(WorkDir & "\a.txt"), "nothing stored for a file too long"

DeleteFile WorkDir & "\photo.jpg"
Finish
