// JScript passes every argument by value, also a variable: where UploadFile and GetUploadFile take
// a reference, the value is passed as a temporary and the variable keeps what it held.
run(function () {
  var fso = new ActiveXObject("Scripting.FileSystemObject");
  var tempDir = fso.GetSpecialFolder(2).Path;
  var stored = workDir + "\\a.txt";
  var body = multipart(filePart("upload", "C:\\in\\a.txt", "from JScript"));
  if (fso.FileExists(stored)) fso.DeleteFile(stored);

  var x = 0;
  checkEqual(newUpload(body).UploadFile(true, x), "", "a number holder");
  checkEqual(x, 0, "the holder keeps its number");
  check(!fso.FileExists(stored), "the content went to the holder, not into a file");

  checkEqual(newUpload(body).UploadFile(false, "unused"), "", "stored into a file with a text holder");
  checkEqual(fso.OpenTextFile(stored).ReadAll(), "from JScript", "the stored file");
  fso.DeleteFile(stored);

  var marker = "stored from JScript";
  var path = 5;
  checkEqual(new ActiveXObject("QPGetUploadFile.GetUploadedFile").GetUploadFile(marker, path), "", "a number for the path");
  checkEqual(path, 5, "the variable keeps its number");
  // The temporary directory is the test's own.
  var folder = fso.GetFolder(tempDir);
  var removed = folder.Files.Count;
  if (removed > 0) fso.DeleteFile(tempDir + "\\QP*");
  checkEqual(removed, 1, "the file is stored all the same");
});
