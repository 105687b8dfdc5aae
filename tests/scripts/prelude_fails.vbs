' Each helper of the prelude fed a wrong value: every one of these checks must fail, and the
' verdict must read "FAIL: 19 of 19 checks failed" (CMakeLists.txt expects exactly that).
Check Null, "Null as a condition"
Check Empty, "Empty as a condition"
Check "yes", "a text as a condition"
Check 1, "a number as a condition"
Check False, "False"
CheckEqual Null, "x", "Null for a text"
CheckEqual "x", Null, "a text where Null is expected"
CheckEqual Null, 0, "Null for a number"
CheckEqual Empty, "", "Empty for an empty text"
CheckEqual Empty, 0, "Empty for zero"
CheckEqual "2", 2, "a text for a number"
CheckEqual True, -1, "a truth value for its number"
CheckEqual 1, 2, "another number"
Dim unused : unused = 1
ExpectError 5, "no error where one is expected"
Err.Raise 6
ExpectError 5, "another error than the one expected"
Err.Raise 5
ExpectError Null, "Null as the expected error"
ExpectFullError 5, "source", "description", "no error where a full one is expected"
Err.Raise 5
ExpectFullError Null, Empty, Null, "Null and Empty as the expected error"
Err.Raise 5
Check True, "an error raised before a check"
Finish
