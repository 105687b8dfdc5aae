<%@ Language="VBScript" CodePage=65001 %>
<%
Option Explicit
' An upload page to copy: a form with a file and two text fields that posts to this same page,
' which stores the file outside the web site, admitting only pictures, PDF documents and text of
' at most 500000 bytes, and lists what has been stored so far.
'
' The page is UTF-8 (CodePage=65001, saved as UTF-8, and sent with charset utf-8), so the browser
' sends names and fields in UTF-8 and the component reads them back in UTF-8: 日本.txt is stored
' as 日本.txt, and a title typed as "Zoë 日本" comes back as typed.
Dim files, uploadFolder, posted, up, answer, title, comment, stored
Response.Charset = "utf-8"
Set files = Server.CreateObject("Scripting.FileSystemObject")

' Never below the site's root, where the web server could serve or even run what was stored. Here:
' the build folder beside this site (build\uploads of the project); on a real server, a directory
' of its own such as D:\uploads.
uploadFolder = files.BuildPath(files.GetParentFolderName(Server.MapPath("/")), "build\uploads")
If Not files.FolderExists(uploadFolder) Then files.CreateFolder uploadFolder

' A GET, or a POST with an empty body, is answered with the form alone.
posted = Request.ServerVariables("REQUEST_METHOD") = "POST" And Request.TotalBytes > 0
If posted Then
  Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
  up.TargetPath = uploadFolder
  ' The acceptable list compares letter case exactly, so it holds each usual spelling: small letters,
  ' capitals (cameras name their files .JPG) and a capital first (Holiday.Jpg). Any other (.jPg) is refused.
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
<head><meta charset="utf-8"><title>Upload a file</title></head>
<body>
<h1>Upload a file</h1>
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
     at most 500000 bytes; names such as 日本.txt or résumé.txt are kept)</p>
  <p><label>Title: <input type="text" name="title"></label></p>
  <p><label>Comment: <input type="text" name="comment" size="60"></label>
     (each field gives its first line)</p>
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
<% End If %>
<p><a href="return_as_string.asp">The same upload handed to the temporary-file store</a> ·
   <a href="ansi/">The same page in the system's ANSI code page</a> ·
   <a href="form/">Several files at once (the form library)</a></p>
</body>
</html>
