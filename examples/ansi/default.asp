<%@ Language="VBScript" %>
<%
Option Explicit
' The upload page of the folder above in the system's ANSI code page (windows-1252 here), as
' pages without a CodePage have it: names and fields come back one character per byte. A name with
' characters that windows-1252 lacks (a Japanese one, say) reaches the page as character references
' (&#26085;&#26412;.txt), which the component refuses; the remedy is a UTF-8 page like ../default.asp.
Dim files, uploadFolder, posted, up, answer, title, comment, stored
Set files = Server.CreateObject("Scripting.FileSystemObject")

' Never below the site's root, where the web server could serve or even run what was stored. Here:
' the build folder beside this site (build\uploads of the project); on a real server, a directory
' of its own such as D:\uploads.
uploadFolder = files.BuildPath(files.GetParentFolderName(Server.MapPath("/")), "build\uploads")
If Not files.FolderExists(uploadFolder) Then files.CreateFolder uploadFolder

posted = Request.ServerVariables("REQUEST_METHOD") = "POST" And Request.TotalBytes > 0
If posted Then
  Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
  up.TargetPath = uploadFolder
  up.AcceptableExtensions "jpg", "JPG", "Jpg", "jpeg", "JPEG", "Jpeg", "png", "PNG", "Png", _
                         "gif", "GIF", "Gif", "pdf", "PDF", "Pdf", "txt", "TXT", "Txt"
  up.MaxFileSize = 500000
  answer = up.UploadFile()            ' "" when stored, a ready-made HTML fragment otherwise
  ' What the browser sent, encoded wherever it is shown. RequestField gives a value's first line
  ' only, so both fields are one-line inputs.
  title = up.RequestField("title")
  comment = up.RequestField("comment")
End If
%>
<!DOCTYPE html>
<html>
<head><meta charset="windows-1252"><title>Upload a file</title></head>
<body>
<h1>Upload a file (windows-1252)</h1>
<% If posted Then %>
<div id="answer">
<% If answer = "" Then %>
<p id="stored">Stored as <%= Server.HTMLEncode(up.TargetFileName) %>.</p>
<% Else %>
<div id="refusal"><%= answer %></div>
<% End If %>
<p>Title: <span id="title"><%= Server.HTMLEncode(title) %></span></p>
<p>Comment: <span id="comment"><%= Server.HTMLEncode(comment) %></span></p>
</div>
<% End If %>
<form method="post" enctype="multipart/form-data">
  <p><label>File: <input type="file" name="upload"></label>
     (jpg, jpeg, png, gif, pdf or txt, in small letters, in capitals or with a capital first: jpg, JPG, Jpg;
     at most 500000 bytes)</p>
  <p><label>Title: <input type="text" name="title"></label></p>
  <p><label>Comment: <input type="text" name="comment" size="60"></label></p>
  <p><input type="submit" value="Send"></p>
</form>
<h2>Stored files</h2>
<% If files.GetFolder(uploadFolder).Files.Count = 0 Then %>
<p id="none">No files stored yet. They go into <code id="folder"><%= Server.HTMLEncode(uploadFolder) %></code>, outside the site.</p>
<% Else %>
<p>In <code id="folder"><%= Server.HTMLEncode(uploadFolder) %></code>, outside the site:</p>
<ul id="files">
<% For Each stored In files.GetFolder(uploadFolder).Files %>
  <li><%= Server.HTMLEncode(stored.Name) %> (<%= stored.Size %> bytes)</li>
<% Next %>
</ul>
<p id="question-marks">A name stored through the UTF-8 page with characters that windows-1252 lacks
   (&#26085;&#26412;.txt) shows here as ??: this page answers in windows-1252, which cannot write them, and
   each becomes a question mark on its way out. The file itself keeps its name.</p>
<% End If %>
<p><a href="../">The UTF-8 upload page</a></p>
</body>
</html>
