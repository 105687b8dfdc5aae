' QPUploadForm.Chunks from a page: files sent in pieces by Dropzone's and Resumable's fields, out
' of order and twice, assembled into a file that SaveIn and SaveAs take; the resume question; the
' refusals, each leaving the folder as it was; and abandoned uploads removed by a later call.
Dim fso, pieces, saved
Set fso = CreateObject("Scripting.FileSystemObject")
pieces = WorkDir & "\pieces"
saved = WorkDir & "\chunks saved"
If fso.FolderExists(pieces) Then fso.DeleteFolder pieces, True
If fso.FolderExists(saved) Then fso.DeleteFolder saved, True
fso.CreateFolder pieces
fso.CreateFolder saved

Const Original = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!"  ' 63 bytes

' The form of one piece: the fields (name, value, name, value...) and the piece's bytes.
Function PieceForm(fields, fileName, content, query)
  Dim parts, at, context, form
  parts = ""
  For at = 0 To UBound(fields) Step 2
    parts = parts & FieldPart(fields(at), fields(at + 1))
  Next
  Set context = NewContext(Multipart(parts & "--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""file""; filename=""" & _
                          fileName & """" & vbCrLf & "Content-Type: video/mp4" & vbCrLf & vbCrLf & content & vbCrLf))
  context.SetServerVariable "CONTENT_TYPE", "multipart/form-data; boundary=" & Boundary
  context.SetServerVariable "QUERY_STRING", query
  Set form = CreateObject("QPUploadForm.Form")
  form.OnStartPage context
  form.Read
  Set PieceForm = form
End Function

Function NewChunks(query)
  Dim context, chunks
  Set context = NewContext("")
  context.SetServerVariable "QUERY_STRING", query
  Set chunks = CreateObject("QPUploadForm.Chunks")
  chunks.OnStartPage context
  chunks.Folder = pieces
  Set NewChunks = chunks
End Function

' Dropzone's fields for piece `index` of Original in chunks of `size`.
Function Dropzone(id, index, size)
  Dropzone = Array("dzuuid", id, "dzchunkindex", index, "dztotalfilesize", Len(Original), "dzchunksize", size, _
                   "dztotalchunkcount", -Int(-Len(Original) / size), "dzchunkbyteoffset", index * size)
End Function

Function DropzonePiece(id, index, size)
  Set DropzonePiece = PieceForm(Dropzone(id, index, size), "clip.mp4", Mid(Original, index * size + 1, size), "")
End Function

' Resumable's fields (chunks rounded down: the last piece takes the rest).
Function Resumable(id, number, size)
  Dim count, length
  count = Int(Len(Original) / size)
  length = size
  If number = count Then length = Len(Original) - (count - 1) * size
  Resumable = Array("resumableIdentifier", id, "resumableChunkNumber", number, "resumableTotalChunks", count, _
                    "resumableTotalSize", Len(Original), "resumableChunkSize", size, "resumableCurrentChunkSize", length, _
                    "resumableFilename", "my clip.mp4")
End Function

Function ResumableQuery(id, number, size)
  Dim fields, at, query
  fields = Resumable(id, number, size)
  query = "resumableType=video%2Fmp4"
  For at = 0 To UBound(fields) Step 2
    query = query & "&" & fields(at) & "=" & Replace(fields(at + 1), " ", "+")
  Next
  ResumableQuery = query
End Function

' What the folder of the pieces holds, apart from the sweep's own file.
Function LeftInFolder()
  LeftInFolder = fso.GetFolder(pieces).Files.Count
  If fso.FileExists(pieces & "\pieces.sweep") Then LeftInFolder = LeftInFolder - 1
End Function

Dim chunks, file, order, index, results, stored
Set chunks = NewChunks("")
CheckEqual chunks.AbandonAfter, 86400, "AbandonAfter's default, in seconds"
CheckEqual chunks.MaxTotalSize, 2147483648, "MaxTotalSize's default"

' Dropzone: pieces of 20 bytes (20, 20, 20, 3) sent out of order, one twice.
order = Array(3, 1, 1, 0)
results = ""
For Each index In order
  Set file = chunks.Add(DropzonePiece("9b2f7c1e-4f0d-4a8e-b1c2-3d4e5f607182", index, 20))
  If file Is Nothing Then results = results & "True;" Else results = results & "False;"
Next
CheckEqual results, "True;True;True;True;", "nothing comes back before the last piece"
CheckEqual LeftInFolder(), 2, "a partial file and its record"
Set file = chunks.Add(DropzonePiece("9b2f7c1e-4f0d-4a8e-b1c2-3d4e5f607182", 2, 20))
Check Not file Is Nothing, "the last piece hands back the file"
CheckEqual file.Name & "|" & file.FileName & "|" & file.ClientName & "|" & file.Size & "|" & file.ContentType, _
           "file|clip.mp4|clip.mp4|63|video/mp4", "the file's field, names, size and type"
CheckEqual LeftInFolder(), 1, "no partial file or record once finished: only the file itself, until saved"
CheckEqual file.SaveIn(saved), "clip.mp4", "SaveIn takes the assembled file"
CheckEqual ReadFile(saved & "\clip.mp4"), Original, "the assembled bytes"
CheckEqual LeftInFolder(), 0, "the saved file left the folder of the pieces"
Set file = chunks.Add(DropzonePiece("9b2f7c1e-4f0d-4a8e-b1c2-3d4e5f607182", 2, 20))
Check file Is Nothing, "a piece of a finished upload sent again starts a new upload, nothing more"
DeleteFile pieces & "\qpu-9b2f7c1e-4f0d-4a8e-b1c2-3d4e5f607182.pieces"
DeleteFile pieces & "\qpu-9b2f7c1e-4f0d-4a8e-b1c2-3d4e5f607182.part"

' Resumable: the test GET answered from the record; the last piece up to twice the chunk size.
CheckEqual NewChunks(ResumableQuery("63-clip_mp4", 1, 20)).Has(), False, "no piece of an unknown upload"
Set file = chunks.Add(PieceForm(Resumable("63-clip_mp4", 3, 20), "blob", Mid(Original, 41), ""))
Check file Is Nothing, "the last piece first"
CheckEqual NewChunks(ResumableQuery("63-clip_mp4", 3, 20)).Has(), True, "the piece that came is there"
CheckEqual NewChunks(ResumableQuery("63-clip_mp4", 1, 20)).Has(), False, "a piece that did not come is not"
CheckEqual NewChunks(ResumableQuery("63-CLIP_mp4", 3, 20)).Has(), False, "identifiers in another letter case are other uploads"
Set file = chunks.Add(PieceForm(Resumable("63-clip_mp4", 1, 20), "blob", Mid(Original, 1, 20), ""))
Set file = chunks.Add(PieceForm(Resumable("63-clip_mp4", 2, 20), "blob", Mid(Original, 21, 20), ""))
Check Not file Is Nothing, "the file is whole"
CheckEqual file.ClientName & "|" & file.Size, "my clip.mp4|63", "Resumable's own file name field"
CheckEqual file.SaveAs(saved & "\resumed.mp4"), saved & "\resumed.mp4", "SaveAs takes the assembled file"
CheckEqual ReadFile(saved & "\resumed.mp4"), Original, "the assembled bytes"
CheckEqual NewChunks(ResumableQuery("63-clip_mp4", 3, 20)).Has(), False, "a finished upload keeps no record"
CheckEqual LeftInFolder(), 0, "nothing left of it"

' A browser's name goes through the same rules as a form's.
Set chunks = NewChunks("")
Set file = chunks.Add(PieceForm(Dropzone("evil", 0, 100), "..\shell.asp.", Original, ""))
CheckEqual file.ClientName & "|" & file.FileName, "..\shell.asp.|", "the name as sent, and no safe name"
file.SaveIn saved
ExpectError 32009, "no save under a name that is not plain"
Set file = Nothing

' Refusals: raised errors, and the folder as it was.
Dim cases, c, before, notRead
fso.CopyFile saved & "\clip.mp4", pieces & "\kept.txt"
Set file = chunks.Add(DropzonePiece("upload-1", 0, 20))
before = LeftInFolder()
Set notRead = CreateObject("QPUploadForm.Form")
cases = Array( _
  Array("a hostile identifier", Dropzone("..\..\x", 1, 20), Mid(Original, 21, 20), 32022), _
  Array("an identifier of 101 characters", Dropzone(String(101, "a"), 1, 20), Mid(Original, 21, 20), 32022), _
  Array("a wrong offset", Array("dzuuid", "upload-1", "dzchunkindex", 1, "dztotalfilesize", 63, "dzchunksize", 20, _
                                "dztotalchunkcount", 4, "dzchunkbyteoffset", 19), Mid(Original, 21, 20), 32022), _
  Array("a piece longer than the chunk size", Dropzone("upload-1", 1, 20), Mid(Original, 21, 21), 32022), _
  Array("a wrong total", Array("dzuuid", "upload-1", "dzchunkindex", 1, "dztotalfilesize", 64, "dzchunksize", 20, _
                               "dztotalchunkcount", 4, "dzchunkbyteoffset", 20), Mid(Original, 21, 20), 32023), _
  Array("a count that the total does not make", Array("dzuuid", "upload-1", "dzchunkindex", 1, "dztotalfilesize", 63, _
        "dzchunksize", 20, "dztotalchunkcount", 3, "dzchunkbyteoffset", 20), Mid(Original, 21, 20), 32022), _
  Array("no piece's fields", Array("title", "x"), Original, 32021))
For Each c In cases
  chunks.Add PieceForm(c(1), "clip.mp4", c(2), "")
  ExpectError c(3), c(0)
  CheckEqual LeftInFolder(), before, c(0) & ": the folder as it was"
Next
chunks.MaxTotalSize = 62
chunks.Add DropzonePiece("upload-2", 0, 20)
ExpectFullError 32024, "QPUploadForm", "The file of 63 bytes is larger than MaxTotalSize (62 bytes)", "a total over MaxTotalSize"
chunks.MaxTotalSize = 0
Check Not chunks.Add(DropzonePiece("upload-3", 0, 100)) Is Nothing, "MaxTotalSize 0: no limit"
chunks.MaxTotalSize = -1
ExpectError 5, "a negative MaxTotalSize"
chunks.AbandonAfter = 0
ExpectError 5, "AbandonAfter below a second"
chunks.Add notRead
ExpectError 32012, "a form not read"
chunks.Add fso
ExpectError 13, "an object that is no form"
chunks.Folder = pieces & "\missing"
chunks.Add DropzonePiece("upload-1", 1, 20)
ExpectError 76, "a folder that does not exist"
NewChunks("flowIdentifier=a%2F..&flowChunkNumber=1&flowTotalChunks=1&flowTotalSize=1&flowChunkSize=1").Has
ExpectError 32022, "a hostile identifier in the test is refused"
Check fso.FileExists(pieces & "\kept.txt"), "the page's own file in the folder is left alone"

' Abandoned: untouched for AbandonAfter, removed by the next call, whatever its upload.
Set chunks = NewChunks("")
chunks.AbandonAfter = 1
Check fso.FileExists(pieces & "\qpu-upload-1.part"), "an upload under way"
' Wine's cscript does not sleep (WScript.Sleep is a stub there): the clock is watched instead.
Dim started
started = Timer
Do While Timer - started < 2.2 And Timer >= started
Loop
Set file = chunks.Add(DropzonePiece("upload-4", 0, 20))
Check Not fso.FileExists(pieces & "\qpu-upload-1.part") And Not fso.FileExists(pieces & "\qpu-upload-1.pieces"), _
      "the abandoned upload is removed"
Check fso.FileExists(pieces & "\qpu-upload-4.part"), "the upload of the call stays"
Check fso.FileExists(pieces & "\kept.txt"), "the page's own file stays"

Finish
