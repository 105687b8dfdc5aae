// QPUploadForm from JScript: the same members reached as JScript calls them (properties read
// without parentheses, collections called with a key), and the errors' numbers.
function newForm(body) {
  var context = newContext(body);
  context.SetServerVariable("CONTENT_TYPE", "multipart/form-data; boundary=" + boundary);
  context.ConsumeBody = true;
  var form = new ActiveXObject("QPUploadForm.Form");
  form.OnStartPage(context);
  return form;
}

run(function () {
  var fso = new ActiveXObject("Scripting.FileSystemObject");
  var form = newForm(multipart(fieldPart("tag", "a") + fieldPart("tag", "b") + fieldPart("note", "x\r\ny") +
                               filePart("up", "one.txt", "1") + filePart("up", "two.txt", "22")));
  form.MaxFileSize = 10;
  form.Read();
  checkEqual(form("note"), "x\r\ny", "a field's whole value");
  checkEqual(form.Item("tag"), "a, b", "a repeated field joined");
  checkEqual(form.Fields("tag").Count, 2, "the values of a repeated field");
  checkEqual(form.Fields("tag").Item(2), "b", "the second value");
  checkEqual(form.Fields.Count, 2, "the field names");
  checkEqual(form.Fields.Key(1), "tag", "the first name");
  checkEqual(form.Files.Count, 2, "two files");
  checkEqual(form.Files(2).FileName, "two.txt", "a file by index");
  checkEqual(form.Files("up").Size, 1, "the first file of a field");
  var names = [];
  for (var e = new Enumerator(form.Files); !e.atEnd(); e.moveNext()) names.push(e.item().FileName + ":" + e.item().Size);
  checkEqual(names.join(","), "one.txt:1,two.txt:2", "the files enumerated");

  var folder = workDir + "\\saved";
  if (fso.FolderExists(folder)) fso.DeleteFolder(folder, true);
  fso.CreateFolder(folder);
  checkEqual(form.Files(1).SaveIn(folder), "one.txt", "saved in the folder");
  checkEqual(form.Files(2).SaveAs(folder + "\\one.txt", true), folder + "\\one.txt", "saved over it when asked");
  checkEqual(fso.OpenTextFile(folder + "\\one.txt").ReadAll(), "22", "the replacing file's bytes");
  expectError(32010, function () { form.Files(1).SaveAs(folder + "\\one.txt"); }, "SaveAs refuses an existing file");
  expectError(32011, function () { form.Read(); }, "Read twice");
  expectError(9, function () { form.Files(3); }, "a file index beyond the count");

  // Names and values in the page's code page (Response.CodePage), unless the form's CodePage says
  // otherwise. The body holds "café" = "déjà" in UTF-8; SetBodyText takes each character as a byte.
  var utf8 = function (text) {
    var bytes = "";
    for (var at = 0; at < text.length; at++) {
      var code = text.charCodeAt(at);
      bytes += code < 128 ? text.charAt(at) : String.fromCharCode(0xC0 | code >> 6, 0x80 | code & 0x3F);
    }
    return bytes;
  };
  var body = multipart(fieldPart(utf8("caf\u00e9"), utf8("d\u00e9j\u00e0")));
  var pages = [
    ["the page's UTF-8", 65001, 0, "caf\u00e9", "d\u00e9j\u00e0"],
    ["a page without CodePage: the system's", 0, 0, utf8("caf\u00e9"), utf8("d\u00e9j\u00e0")],
    ["the form's own over the page's", 65001, 1252, utf8("caf\u00e9"), utf8("d\u00e9j\u00e0")]
  ];  // no comma after the last item: JScript would count an empty one
  for (var i = 0; i < pages.length; i++) {
    var context = newContext(body);
    context.SetServerVariable("CONTENT_TYPE", "multipart/form-data; boundary=" + boundary);
    context.ResponseCodePage = pages[i][1];
    var paged = new ActiveXObject("QPUploadForm.Form");
    paged.OnStartPage(context);
    if (pages[i][2]) paged.CodePage = pages[i][2];
    paged.Read();
    checkEqual(paged.Fields.Key(1), pages[i][3], pages[i][0] + ": the name");
    checkEqual(paged(pages[i][3]), pages[i][4], pages[i][0] + ": the value");
  }

  var large = newForm(multipart(filePart("up", "big.txt", "0123456789A")));
  large.MaxFileSize = 10;
  expectError(32007, function () { large.Read(); }, "a file over MaxFileSize");
  expectError(32012, function () { return large("x"); }, "a form not read");
});
