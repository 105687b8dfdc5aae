<%@ Language="VBScript" CodePage=65001 %>
<%
Option Explicit
' Files of any size in pieces of 1 MB, each piece an ordinary POST well under the server's limits:
' Dropzone on this page, Flow.js on flow.html, both posting here. Each piece is read as a form and
' handed to QPUploadForm.Chunks, which writes it into the upload's partial file; the last piece
' hands back the whole file, which is saved outside the site. Resumable's and Flow's test GET
' ("is this piece here?") is answered from the pieces' record: 200 when it is, 204 when not.
Dim files, uploads, pieceFolder, saveFolder, chunks, form, file, stored
Response.Charset = "utf-8"
Set files = Server.CreateObject("Scripting.FileSystemObject")

' Never below the site's root. Here: build\uploads of the project; on a real server, folders of
' their own such as D:\pieces and D:\uploads (on a farm: a share that every node reaches).
uploads = files.BuildPath(files.GetParentFolderName(Server.MapPath("/")), "build\uploads")
pieceFolder = files.BuildPath(uploads, "pieces")
saveFolder = files.BuildPath(uploads, "chunked")
MakeFolder uploads
MakeFolder pieceFolder
MakeFolder saveFolder

Sub MakeFolder(path)
  On Error Resume Next   ' another request may make it at the same moment
  If Not files.FolderExists(path) Then files.CreateFolder path
End Sub

Function JsonText(text)
  JsonText = """" & Replace(Replace(text, "\", "\\"), """", "\""") & """"
End Function

Set chunks = Server.CreateObject("QPUploadForm.Chunks")
chunks.Folder = pieceFolder
chunks.MaxTotalSize = 2147483648   ' bytes: the largest file a client may announce
chunks.AbandonAfter = 86400        ' seconds: an upload untouched this long is removed

If Request.ServerVariables("REQUEST_METHOD") = "POST" Then
  Response.ContentType = "application/json"
  Set form = Server.CreateObject("QPUploadForm.Form")
  form.MaxBodySize = 2097152       ' one piece of 1 MB and its fields
  form.AcceptableExtensions "jpg", "jpeg", "png", "pdf", "mp4", "mov", "zip", "bin"
  On Error Resume Next
  form.Read
  If Err.Number = 0 Then Set file = chunks.Add(form)   ' Nothing until the last piece
  If Err.Number = 0 Then
    If Not file Is Nothing Then stored = file.SaveIn(saveFolder)
  End If
  If Err.Number <> 0 Then
    ' A refused piece is refused for good: Flow and Resumable stop at 415, Dropzone shows the error.
    Response.Status = "415 Unsupported Media Type"
    Response.Write "{""error"":" & JsonText(Err.Description) & "}"
  ElseIf IsEmpty(stored) Then
    Response.Write "{""piece"":true}"
  Else
    Response.Write "{""saved"":" & JsonText(stored) & ",""size"":" & file.Size & "}"
  End If
  Response.End
End If

If Request.QueryString("flowIdentifier") <> "" Or Request.QueryString("resumableIdentifier") <> "" Then
  Dim arrived
  arrived = False
  On Error Resume Next
  arrived = chunks.Has()                 ' a question it cannot answer stays False
  On Error Goto 0
  If arrived Then
    Response.Status = "200 OK"
  Else
    Response.Status = "204 No Content"   ' not here: the client sends it
  End If
  Response.End
End If
%>
<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Large files in pieces</title>
<link rel="stylesheet" href="vendor/dropzone.css">
<script src="vendor/dropzone-min.js"></script>
</head>
<body>
<h1>Large files in pieces (Dropzone)</h1>
<form id="drop" class="dropzone" action="default.asp"></form>
<p id="status"></p>
<p>Saved in <code id="folder"><%= Server.HTMLEncode(saveFolder) %></code>, outside the site.
   <a href="flow.html">The same with Flow.js</a></p>
<script>
Dropzone.autoDiscover = false;
var statusLine = document.getElementById("status");
var drop = new Dropzone("#drop", {
  url: "default.asp",
  chunking: true,
  forceChunking: true,           // small files in one piece all the same: every upload is assembled
  chunkSize: 1048576,
  parallelChunkUploads: 3,
  retryChunks: true,
  retryChunksLimit: 20,
  maxFilesize: 2048,             // MB, as MaxTotalSize
  timeout: 120000                // ms: a piece left hanging (a server gone mid-piece) is sent again
});
drop.on("success", function (file) { statusLine.textContent = "sent " + file.name; });
drop.on("error", function (file, message) { statusLine.textContent = "error " + (message.error || message); });
</script>
</body>
</html>
