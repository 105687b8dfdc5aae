run(function () {
  var up = newUpload(multipart(fieldPart("comment", "First line\r\nsecond") + fieldPart("3", "three")));
  checkEqual(up.RequestField("COMMENT"), "First line", "first line, name in any case");
  checkEqual(up.RequestField(3), "three", "a number as its digits");
  checkEqual(up.RequestField("nothing"), "", "a missing field");
  var broken = newUpload("\r\nno line end");
  var e = expectError(30001, function () { broken.RequestField("comment"); }, "a body without a first line");
  checkEqual(e && e.description, "30001:9:Subscript out of range", "the capture's error text");
});
