<%@ Language=VBScript %>
<%
Option Explicit
' Receives the form of form.html: stores the file outside the web site, admitting only text,
' pictures and PDF documents of at most 500000 bytes, and echoes the comment field.
Dim up, answer
Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
up.TargetPath = "C:\uploads\incoming"
up.AcceptableExtensions "txt", "jpg", "jpeg", "png", "gif", "pdf"
up.MaxFileSize = 500000
answer = up.UploadFile()
%>
<!DOCTYPE html>
<html>
<head><title>Upload received</title></head>
<body>
<% If answer = "" Then %>
<p>Stored as <%= Server.HTMLEncode(up.TargetFileName) %>.</p>
<% Else %>
<%= answer %>
<% End If %>
<p>Comment: <%= Server.HTMLEncode(up.RequestField("comment")) %></p>
<p><a href="form.html">Another file</a></p>
</body>
</html>
