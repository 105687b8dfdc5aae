' RequestField from a page: the value of an ordinary field, found by its name in any letter case.
Dim body, up, value
body = Multipart(FieldPart("comment", "First line" & vbCrLf & "second line") & _
                 FieldPart("Title", "Mixed Case Value") & _
                 FieldPart("3", "three") & _
                 FieldPart("title", "the second part") & _
                 "--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""typed""" & vbCrLf & _
                 "Content-Type: text/plain" & vbCrLf & vbCrLf & "hidden" & vbCrLf & _
                 FieldPart("empty", "") & _
                 FilePart("upload", "C:\dir\a.txt", "file content"))
Dim context
Set context = NewContext(body)
Set up = CreateObject("QPZUVOdioadFile.UploadFile")
up.OnStartPage context
Check True, "a context held in a script variable"

CheckEqual up.RequestField("comment"), "First line", "a text area yields its first line"
CheckEqual up.RequestField("upload"), "", "a file field's name yields the empty text"
CheckEqual up.RequestField("TITLE"), "Mixed Case Value", "names match in any case, the value keeps its case"
CheckEqual up.RequestField("title"), "Mixed Case Value", "the first of two same-named parts wins"
CheckEqual up.RequestField(3), "three", "a number finds the field named by its digits"
CheckEqual up.RequestField("typed"), "hidden", "a part with a header after the name, as httpmime sends it"
CheckEqual up.RequestField("empty"), "", "an empty value"
CheckEqual up.RequestField("nothing"), "", "a missing field"
value = up.RequestField("comment")
CheckEqual TypeName(value), "String", "the value is a text"

' A body without any CR LF after its first two bytes cannot be captured.
Set up = NewUpload(vbCrLf & "no line end")
value = up.RequestField("comment")
ExpectFullError 30001, "QPUploadFile", "30001:9:Subscript out of range", "a body without a first line"
value = up.RequestField("comment")
CheckEqual value, "", "the failed capture stays the capture of record"

' A value that no CR LF ends.
Set up = NewUpload("--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""cut""" & vbCrLf & vbCrLf & "open end")
value = up.RequestField("cut")
ExpectFullError 30001, "QPUploadFile", "5:Invalid procedure call or argument", "a value cut short"
value = up.RequestField(Array(1))
ExpectFullError 30001, "QPUploadFile", "13:Type mismatch", "a name without a text form"

' The page's Response.CodePage: a UTF-8 value (Zo, then C3 AB for e with diaeresis) is three
' characters under a UTF-8 page, one per byte (four) when the Response has no CodePage, when
' reading it fails, or when it names a code page the system does not know.
Set context = NewContext(Multipart(FieldPart("name", "Zo" & Chr(195) & Chr(171))))
Set up = CreateObject("QPZUVOdioadFile.UploadFile")
up.OnStartPage context
CheckEqual Len(up.RequestField("name")), 4, "no CodePage on the Response"
context.ResponseCodePage = 65001
CheckEqual Len(up.RequestField("name")), 3, "a UTF-8 page"
CheckEqual context.CodePageCalls, 1, "one read of CodePage for the call"
context.ResponseCodePage = 4711
CheckEqual Len(up.RequestField("name")), 4, "a code page the system does not know"
context.ResponseCodePage = 65001
context.SetFailure "CodePage", 5
CheckEqual Len(up.RequestField("name")), 4, "a CodePage that fails, and no error for it"

Finish
