<%@ Language="VBScript" CodePage=65001 %>
<%
Option Explicit
' The form library on a page to copy: several files at once, whole fields, a larger body. Each file
' is saved outside the web site under its own name, or as "name (2).ext" when that name is taken.
Dim files, saveFolder, posted, form, file, stored, problem
Response.Charset = "utf-8"
Set files = Server.CreateObject("Scripting.FileSystemObject")

' Never below the site's root: here build\uploads\form of the project; on a real server, a
' directory of its own such as D:\uploads.
saveFolder = files.BuildPath(files.GetParentFolderName(Server.MapPath("/")), "build\uploads")
If Not files.FolderExists(saveFolder) Then files.CreateFolder saveFolder
saveFolder = files.BuildPath(saveFolder, "form")
If Not files.FolderExists(saveFolder) Then files.CreateFolder saveFolder

' A field's whole value, encoded, each of its lines shown on a line of its own.
Function NoteLines(value)
  NoteLines = Replace(Replace(Replace(Server.HTMLEncode(value & ""), vbCrLf, vbLf), vbCr, vbLf), vbLf, "<br>" & vbCrLf)
End Function

posted = Request.ServerVariables("REQUEST_METHOD") = "POST" And Request.TotalBytes > 0
If posted Then
  Set form = Server.CreateObject("QPUploadForm.Form")   ' the host calls OnStartPage
  form.MaxBodySize = 12000000                             ' bytes; larger bodies are refused unread
  form.AcceptableExtensions "jpg", "jpeg", "png", "gif", "pdf", "txt"   ' any letter case
  On Error Resume Next
  form.Read
  If Err.Number <> 0 Then problem = Err.Description
  On Error Goto 0
End If
%>
<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Upload several files</title></head>
<body>
<h1>Upload several files</h1>
<% If posted Then %>
<div id="answer">
<% If problem <> "" Then %>
<p id="problem"><%= Server.HTMLEncode(problem) %></p>
<% Else %>
<p>Note:</p>
<div id="note"><%= NoteLines(form("note")) %></div>
<ul id="saved">
<%
  For Each file In form.Files
    On Error Resume Next
    stored = file.SaveIn(saveFolder)
    If Err.Number <> 0 Then stored = "not saved: " & Err.Description
    On Error Goto 0
%>
  <li><%= Server.HTMLEncode(file.ClientName) %> (<%= file.Size %> bytes): <%= Server.HTMLEncode(stored) %></li>
<% Next %>
</ul>
<% End If %>
</div>
<% End If %>
<form method="post" enctype="multipart/form-data">
  <p><label>Files: <input type="file" name="files" multiple></label>
     (jpg, jpeg, png, gif, pdf or txt, in any letter case; at most 12000000 bytes in all)</p>
  <p><label>Note:<br><textarea name="note" rows="3" cols="60"></textarea></label>
     (every line of it comes back)</p>
  <p><input type="submit" value="Send"></p>
</form>
<h2>Stored files</h2>
<% If files.GetFolder(saveFolder).Files.Count = 0 Then %>
<p id="none">No files stored yet. They go into <code id="folder"><%= Server.HTMLEncode(saveFolder) %></code>, outside the site.</p>
<% Else %>
<p>In <code id="folder"><%= Server.HTMLEncode(saveFolder) %></code>, outside the site:</p>
<ul id="files">
<% For Each stored In files.GetFolder(saveFolder).Files %>
  <li><%= Server.HTMLEncode(stored.Name) %> (<%= stored.Size %> bytes)</li>
<% Next %>
</ul>
<% End If %>
<p><a href="../">The single-file page</a></p>
</body>
</html>
