<%@ Language="VBScript" %>
<%
Option Explicit
' The upload handed back to the page as a string instead of stored by UploadFile, then given to
' the store component, which writes it into a new temporary file and says where. The page owns
' that file: it shows its path and size, then deletes it.
Dim posted, up, answer, content, store, failure, temporaryPath, files, temporarySize
posted = Request.ServerVariables("REQUEST_METHOD") = "POST" And Request.TotalBytes > 0
If posted Then
  Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
  up.AcceptableExtensions "jpg", "JPG", "Jpg", "jpeg", "JPEG", "Jpeg", "png", "PNG", "Png", _
                         "gif", "GIF", "Gif", "pdf", "PDF", "Pdf", "txt", "TXT", "Txt"
  up.MaxFileSize = 500000
  answer = up.UploadFile(True, content)   ' the file's bytes in content, one character each
  If answer = "" Then
    Set store = Server.CreateObject("QPGetUploadFile.GetUploadedFile")
    failure = store.GetUploadFile(content, temporaryPath)   ' "" when stored; the path comes back
    If failure = "" Then
      Set files = Server.CreateObject("Scripting.FileSystemObject")
      temporarySize = files.GetFile(temporaryPath).Size
      files.DeleteFile temporaryPath   ' the store never deletes what it made
    End If
  End If
End If
%>
<!DOCTYPE html>
<html>
<head><meta charset="windows-1252"><title>Upload to a temporary file</title></head>
<body>
<h1>Upload to a temporary file</h1>
<% If posted Then %>
<div id="answer">
<% If answer <> "" Then %>
<div id="refusal"><%= answer %></div>
<% ElseIf failure <> "" Then %>
<p id="failure"><%= Server.HTMLEncode(failure) %></p>
<% Else %>
<p id="stored">Stored in the temporary file <code id="path"><%= Server.HTMLEncode(temporaryPath) %></code>
   (<span id="size"><%= temporarySize %></span> bytes), which this page then deleted.</p>
<% End If %>
</div>
<% End If %>
<form method="post" enctype="multipart/form-data">
  <p><label>File: <input type="file" name="upload"></label>
     (jpg, jpeg, png, gif, pdf or txt, in small letters, in capitals or with a capital first: jpg, JPG, Jpg;
     at most 500000 bytes)</p>
  <p><input type="submit" value="Send"></p>
</form>
<p><a href="./">Back to the upload page</a></p>
</body>
</html>
