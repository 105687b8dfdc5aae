run(function () {
  var up = new ActiveXObject("QPZUVOdioadFile.UploadFile");
  up.TargetPath = "C:\\upload";
  checkEqual(up.TargetPath, "C:\\upload\\", "a literal path gets its backslash");
  var path = "/var/files/";
  up.TargetPath = path;
  checkEqual(up.TargetPath, "/var/files/\\", "a forward slash still gets a backslash");
  up.TargetFileName = "x.dat";
  checkEqual(up.TargetFileName, "x.dat", "file name");
  up.FileFormField = "file1";
  checkEqual(up.FileFormField, "file1", "form field");
  up.MaxFileSize = -1;
  checkEqual(up.MaxFileSize, -1, "negative size kept");
  up.AcceptableExtensions();
  up.AcceptableExtensions("gif", "jpg", "png");
  up.UnacceptableExtensions("exe");
  check(true, "lists with none and with three items");
  expectError(94, function () { up.AcceptableExtensions("gif", null); }, "a null item");
  // An object without a default value has no text form (a JScript array would give its text).
  var mismatch = expectError(13, function () { up.AcceptableExtensions("gif", up); }, "an item without a text form");
  checkEqual(mismatch && mismatch.description, "Type mismatch", "its description");
  var e = expectError(30001, function () { up.RequestField("name"); }, "field lookup without a page");
  checkEqual(e && e.number, -2146798287, "the HRESULT reaches JScript");
  checkEqual(e && e.description, "30001:91:Object required", "with the caught error as description");
});
