// Each helper of the prelude fed a wrong value: every one of these checks must fail, and the
// verdict must read "FAIL: 17 of 17 checks failed" (CMakeLists.txt expects exactly that).
run(function () {
  check(null, "null (a COM Null) as a condition");
  check(undefined, "undefined (a COM Empty) as a condition");
  check("yes", "a text as a condition");
  check(1, "a number as a condition");
  check(false, "false");
  checkEqual(null, "x", "null for a text");
  checkEqual("x", null, "a text where null is expected");
  checkEqual(undefined, "", "undefined for an empty text");
  checkEqual(undefined, null, "undefined for null");
  checkEqual("2", 2, "a text for a number");
  checkEqual(true, 1, "a truth value for its number");
  checkEqual(1, 2, "another number");
  expectError(5, function () {}, "no error where one is expected");
  expectError(5, function () { throw new Error(6, "overflow"); }, "another error than the one expected");
  expectError(null, function () { throw new Error(5, "x"); }, "null as the expected error");
  expectError(5, null, "no action");
  throw new Error(5, "an error the test did not catch");
});
