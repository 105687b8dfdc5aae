// Shared by every JScript test: checks and a verdict line (Wine's cscript is silent about an
// uncaught error, so the verdict is printed explicitly).
var failures = 0, checks = 0;
var workDir = WScript.Arguments(0);

function report(what) { WScript.Echo("FAIL " + what); failures++; }
// What a value is, for a FAIL line: null (a COM Null), undefined (a COM Empty) and the type of any other.
function kindOf(value) { return value === null ? "null" : typeof value; }
// `condition` must be true or false: null, undefined or any other value fails.
function check(condition, what) {
  checks++;
  if (typeof condition !== "boolean") report(what + ": not a truth value but " + kindOf(condition) + " [" + condition + "]");
  else if (!condition) report(what);
}
// `actual` must be of the type of `expected` and equal to it: null and undefined equal only themselves.
function checkEqual(actual, expected, what) {
  checks++;
  if (kindOf(actual) !== kindOf(expected))
    report(what + ": got " + kindOf(actual) + " [" + actual + "] expected " + kindOf(expected) + " [" + expected + "]");
  else if (actual !== expected) report(what + ": got [" + actual + "] expected [" + expected + "]");
}
// Runs `action`, which must raise error `number` (the low word of e.number); answers the error.
function expectError(number, action, what) {
  checks++;
  if (typeof number !== "number" || typeof action !== "function") {
    report(what + ": expects an error number and a function, not " + kindOf(number) + " and " + kindOf(action));
    return null;
  }
  try { action(); } catch (e) {
    if ((e.number & 0xFFFF) !== number) report(what + ": error " + (e.number & 0xFFFF) + " " + e.description);
    return e;
  }
  report(what + ": no error");
  return null;
}
function run(test) {
  try { test(); } catch (e) { checks++; report("uncaught error " + (e.number & 0xFFFF) + " " + e.description); }
  WScript.Echo(failures === 0 && checks > 0 ? "PASS (" + checks + " checks)" : "FAIL: " + failures + " of " + checks + " checks failed");
}

var boundary = "----QPTestBoundary7MA4YWxk";
function fieldPart(name, value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
function filePart(field, fileName, content) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + fileName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}
function multipart(parts) { return parts + "--" + boundary + "--\r\n"; }
function newContext(body) {
  var context = new ActiveXObject("QPTestHost.Context");
  context.SetBodyText(body);
  context.SetServerVariable("PATH_TRANSLATED", workDir + "\\receive.asp");
  return context;
}
function newUpload(body) {
  var upload = new ActiveXObject("QPZUVOdioadFile.UploadFile");
  upload.OnStartPage(newContext(body));
  return upload;
}

// ----- the test -----
