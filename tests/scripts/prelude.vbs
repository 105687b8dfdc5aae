' Shared by every VBScript test: checks, a verdict line, and multipart bodies for the test host.
' Wine's cscript says nothing about an unhandled error, so every test runs under
' On Error Resume Next and any error not expected is reported by the next check.
On Error Resume Next

Dim Failures, Checks, WorkDir
Failures = 0
Checks = 0
WorkDir = WScript.Arguments(0)

Sub Report(what)
  WScript.Echo "FAIL " & what
  Failures = Failures + 1
End Sub

Function UnexpectedError(what)
  UnexpectedError = False
  If Err.Number <> 0 Then
    Report what & ": unexpected error " & Err.Number & " (" & Err.Source & ") " & Err.Description
    Err.Clear
    UnexpectedError = True
  End If
End Function

' What a value is, for comparing: "null", "empty", "number", "text", "truth", "date", "object",
' "array" or "other".
Function KindOf(value)
  Select Case VarType(value)
    Case vbNull: KindOf = "null"
    Case vbEmpty: KindOf = "empty"
    Case vbInteger, vbLong, vbSingle, vbDouble, vbCurrency, vbByte, 14: KindOf = "number"
    Case vbString: KindOf = "text"
    Case vbBoolean: KindOf = "truth"
    Case vbDate: KindOf = "date"
    Case vbObject, 13: KindOf = "object"
    Case Else
      If VarType(value) >= vbArray Then KindOf = "array" Else KindOf = "other"
  End Select
End Function

' A printable form of any value, Null and Empty included.
Function Shown(value)
  Select Case KindOf(value)
    Case "null": Shown = "Null"
    Case "empty": Shown = "Empty"
    Case "object", "array", "other": Shown = "(" & TypeName(value) & ")"
    Case Else: Shown = CStr(value)
  End Select
End Function

' `condition` must be True or False: Null, Empty or any other value fails, as If would take Null as
' false and Not Null as Null.
Sub Check(condition, what)
  Checks = Checks + 1
  If UnexpectedError(what) Then Exit Sub
  If KindOf(condition) <> "truth" Then
    Report what & ": not a truth value but " & Shown(condition)
  ElseIf Not condition Then
    Report what
  End If
End Sub

' `actual` must be of the kind of `expected` (numbers of any width alike) and equal to it; Null and
' Empty equal only themselves.
Sub CheckEqual(actual, expected, what)
  Dim kind, same
  Checks = Checks + 1
  If UnexpectedError(what) Then Exit Sub
  kind = KindOf(expected)
  If KindOf(actual) <> kind Then
    Report what & ": got " & KindOf(actual) & " [" & Shown(actual) & "] expected " & kind & " [" & Shown(expected) & "]"
    Exit Sub
  End If
  Select Case kind
    Case "null", "empty": same = True
    Case "number", "text", "truth", "date": same = (actual = expected)
    Case Else
      Report what & ": cannot compare " & TypeName(actual)
      Exit Sub
  End Select
  If Err.Number <> 0 Then
    Report what & ": comparing raised " & Err.Number
    Err.Clear
  ElseIf Not same Then
    Report what & ": got [" & Shown(actual) & "] expected [" & Shown(expected) & "]"
  End If
End Sub

' The statement before raised error `number`; clears it.
Sub ExpectError(number, what)
  Dim n, d
  n = Err.Number : d = Err.Description
  Err.Clear
  Checks = Checks + 1
  If KindOf(number) <> "number" Then
    Report what & ": the expected error is not a number but " & Shown(number)
  ElseIf n <> number Or n = 0 Then
    Report what & ": error " & n & " (" & d & "), expected " & number
  End If
End Sub

' The statement before raised this error, with this source and description; clears it.
Sub ExpectFullError(number, source, description, what)
  Dim n, s, d
  n = Err.Number : s = Err.Source : d = Err.Description
  Err.Clear
  Checks = Checks + 1
  If KindOf(number) <> "number" Or KindOf(source) <> "text" Or KindOf(description) <> "text" Then
    Report what & ": the expected error is not a number, a source and a description: " & Shown(number) & ", " & _
           Shown(source) & ", " & Shown(description)
  ElseIf n <> number Or n = 0 Or s <> source Or d <> description Then
    Report what & ": error " & n & " (" & s & ") [" & d & "], expected " & number & " (" & source & ") [" & description & "]"
  End If
End Sub

Sub Finish()
  Call UnexpectedError("at the end")
  If Failures = 0 And Checks > 0 Then
    WScript.Echo "PASS (" & Checks & " checks)"
  Else
    WScript.Echo "FAIL: " & Failures & " of " & Checks & " checks failed"
  End If
End Sub

Const Boundary = "----QPTestBoundary7MA4YWxk"

Function FieldPart(name, value)
  FieldPart = "--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""" & name & """" & vbCrLf & _
              vbCrLf & value & vbCrLf
End Function

Function FilePart(field, fileName, content)
  FilePart = "--" & Boundary & vbCrLf & "Content-Disposition: form-data; name=""" & field & """; filename=""" & _
             fileName & """" & vbCrLf & "Content-Type: application/octet-stream" & vbCrLf & vbCrLf & content & vbCrLf
End Function

Function Multipart(parts)
  Multipart = parts & "--" & Boundary & "--" & vbCrLf
End Function

' A test host context holding `body`, whose page runs from WorkDir\receive.asp.
Function NewContext(body)
  Dim context
  Set context = CreateObject("QPTestHost.Context")
  context.SetBodyText body
  context.SetServerVariable "PATH_TRANSLATED", WorkDir & "\receive.asp"
  Set NewContext = context
End Function

' An UploadFile started on a page whose request holds `body`.
Function NewUpload(body)
  Dim upload
  Set upload = CreateObject("QPZUVOdioadFile.UploadFile")
  upload.OnStartPage NewContext(body)
  Set NewUpload = upload
End Function

' A QPUploadForm.Form on a page whose request holds `body`, read in short pieces and consumed as IIS does.
Function NewForm(body)
  Dim context, form
  Set context = NewContext(body)
  context.SetServerVariable "CONTENT_TYPE", "multipart/form-data; boundary=" & Boundary
  context.ConsumeBody = True
  context.ShortReadLimit = 7
  Set form = CreateObject("QPUploadForm.Form")
  form.OnStartPage context
  Set NewForm = form
End Function

Function ReadFile(path)
  Dim fso
  Set fso = CreateObject("Scripting.FileSystemObject")
  ReadFile = fso.OpenTextFile(path).ReadAll
End Function

Function FileExists(path)
  FileExists = CreateObject("Scripting.FileSystemObject").FileExists(path)
End Function

Sub DeleteFile(path)
  Dim fso
  Set fso = CreateObject("Scripting.FileSystemObject")
  If fso.FileExists(path) Then fso.DeleteFile path, True
End Sub

' ----- the test -----
