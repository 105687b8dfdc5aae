<%@ Language="JScript" %>
<%
// The form library on the page host, for the curl and browser tests. GET: a form with several
// files. POST: reads the form with the limits of the query string (maxbody, maxfile), saves every
// file in the folder "to" and writes what it got, each text as numeric character references so
// that any character comes back whatever the response's code page.
function escaped(text) {
  var out = "";
  text = String(text);
  for (var at = 0; at < text.length; at++) {
    var code = text.charCodeAt(at);
    out += code < 32 || code > 126 || "<>&\"'|".indexOf(text.charAt(at)) >= 0 ? "&#" + code + ";" : text.charAt(at);
  }
  return out;
}
var query = String(Request.ServerVariables("QUERY_STRING"));
if (Request.ServerVariables("REQUEST_METHOD") == "GET") {
%>
<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Several files</title></head>
<body>
<form method="post" enctype="multipart/form-data" action="receive.asp?<%= query %>">
  <p><input type="file" name="photos" multiple></p>
  <p><input type="text" name="title"></p>
  <p><textarea name="note"></textarea></p>
  <p><input type="text" name="tag" id="tag1"> <input type="text" name="tag" id="tag2"></p>
  <p><input type="file" name="nothing"></p>
  <p><input type="submit" value="Send"></p>
</form>
</body>
</html>
<%
} else {
  Response.CodePage = 65001;  // the form above is UTF-8: the library reads names and values in it
  var form = Server.CreateObject("QPUploadForm.Form");
  if (String(Request.QueryString("maxbody")) != "undefined") form.MaxBodySize = Number(Request.QueryString("maxbody"));
  if (String(Request.QueryString("maxfile")) != "undefined") form.MaxFileSize = Number(Request.QueryString("maxfile"));
  form.TempFolder = String(Request.QueryString("temp"));
  var read = true;
  try {
    form.Read();
  } catch (e) {
    read = false;
    Response.Write("<p id=\"error\">" + (e.number & 0xFFFF) + "|" + escaped(e.description) + "</p>\r\n");
  }
  if (read) {
    for (var names = new Enumerator(form.Fields); !names.atEnd(); names.moveNext()) {
      var name = names.item();
      Response.Write("<p class=\"field\">" + escaped(name) + "|" + form.Fields(name).Count + "|" + escaped(form(name)) + "</p>\r\n");
    }
    for (var files = new Enumerator(form.Files); !files.atEnd(); files.moveNext()) {
      var file = files.item();
      var saved = file.SaveIn(String(Request.QueryString("to")));
      Response.Write("<p class=\"file\">" + escaped(file.Name) + "|" + escaped(file.FileName) + "|" + file.Size + "|" +
                     escaped(file.ContentType) + "|" + escaped(saved) + "</p>\r\n");
    }
    Response.Write("<p id=\"count\">" + form.Files.Count + "</p>\r\n");
  }
}
%>
