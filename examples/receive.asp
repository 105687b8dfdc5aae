<%@ Language=VBScript %>
<%
' Receives the form of form.html: stores the file outside the web site, admitting only pictures
' and PDF documents of at most 500000 bytes, and echoes the comment field.
Option Explicit
Dim up, answer
Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
up.TargetPath = "D:\uploads\incoming"
up.AcceptableExtensions "jpg", "jpeg", "png", "gif", "pdf"
up.MaxFileSize = 500000
answer = up.UploadFile()
%>
<html><body>
<% If answer = "" Then %>
  <p>Stored as <%= Server.HTMLEncode(up.TargetFileName) %>.</p>
<% Else %>
  <%= answer %>
<% End If %>
<p>Comment: <%= Server.HTMLEncode(up.RequestField("comment")) %></p>
</body></html>
