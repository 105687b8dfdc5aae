' QPTestHost.Context as the scripts see it: created by ProgID, configured, and read back.
' Wine's cscript says nothing about an unhandled error, so every step is checked and the verdict
' printed: "PASS" at the end, or a "FAIL" line for each check that went wrong.
Option Explicit
On Error Resume Next

Dim failures
failures = 0

' A check whose condition raised an error is skipped: the next check reports the error.
Sub Check(condition, what)
  CheckNoError "before " & what
  If Not condition Then
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

Sub CheckNoError(what)
  If Err.Number <> 0 Then
    WScript.Echo "FAIL: " & what & ": error " & Err.Number & " " & Err.Description
    failures = failures + 1
  End If
  Err.Clear
End Sub

Sub CheckError(number, what)
  If Err.Number <> number Then
    WScript.Echo "FAIL: " & what & ": expected error " & number & ", got " & Err.Number & " " & Err.Description
    failures = failures + 1
  End If
  Err.Clear
End Sub

Dim ctx
Set ctx = CreateObject("QPTestHost.Context")
CheckNoError "CreateObject"
Check IsObject(ctx), "the context is an object"

Dim body
body = "--AaB03x" & vbCrLf & "Content-Disposition: form-data; name=""a""" & vbCrLf & vbCrLf & "1" & vbCrLf & _
       "--AaB03x--" & vbCrLf & Chr(0) & Chr(255) & Chr(128)
ctx.SetBodyText body
CheckNoError "SetBodyText"
Check ctx.BodyLength = Len(body), "BodyLength is one byte per character, Chr(128) among them"
Check ctx.TotalBytes = Len(body), "TotalBytes defaults to the body's length"

ctx.TotalBytes = 512001
CheckNoError "TotalBytes put"
Check ctx.TotalBytes = 512001, "TotalBytes as set"
Dim negative
negative = -7
ctx.TotalBytes = negative
CheckNoError "TotalBytes put from a variable"
Check ctx.TotalBytes = -7, "TotalBytes set from a variable"
ctx.UseBodyLength
Check ctx.TotalBytes = Len(body), "UseBodyLength restores the body's length"


ctx.ServerVariable("PATH_TRANSLATED") = "C:\site\upload\receive.asp"
CheckNoError "ServerVariable put"
Check ctx.ServerVariable("path_translated") = "C:\site\upload\receive.asp", "ServerVariable without regard to case"
Dim name, value
name = "HTTP_HOST"
value = "localhost"
ctx.SetServerVariable name, value
CheckNoError "SetServerVariable"
Check ctx.ServerVariable(name) = "localhost", "SetServerVariable from variables"
ctx.ServerVariable(name) = value & ":8080"
CheckNoError "ServerVariable put from variables"
Check ctx.ServerVariable("Http_Host") = "localhost:8080", "ServerVariable replaced whatever the case"
Check ctx.ServerVariable("NOT_SET") = "", "an unknown server variable is empty"

ctx.LoadBody WScript.ScriptFullName
CheckNoError "LoadBody"
Check ctx.BodyLength = CreateObject("Scripting.FileSystemObject").GetFile(WScript.ScriptFullName).Size, _
      "LoadBody reads the whole file"
CheckNoError "the LoadBody check"
ctx.LoadBody WScript.ScriptFullName & ".missing"
CheckError 53, "LoadBody of a missing file"

ctx.SetFailure "BinaryRead", &H80004005
CheckNoError "SetFailure with an HRESULT"
ctx.SetFailure "item", 53
CheckNoError "SetFailure with an error number"
ctx.SetFailure "BinaryRead", 0
CheckNoError "SetFailure cleared"
ctx.SetFailure "Nothing", 5
CheckError 5, "SetFailure of an unknown member"

ctx.ShortReadLimit = 10
Check ctx.ShortReadLimit = 10, "ShortReadLimit as set"
ctx.ShortReadLimit = -1
Check ctx.ShortReadLimit = -1, "ShortReadLimit off"
ctx.ConsumeBody = True
Check ctx.ConsumeBody, "ConsumeBody as set"
ctx.Rewind
CheckNoError "Rewind"
ctx.RequestWithoutInterface = True
Check ctx.RequestWithoutInterface, "RequestWithoutInterface as set"
ctx.RequestWithoutInterface = False

Check ctx.RequestCalls = 0 And ctx.ResponseCalls = 0, "no component asked for Request or Response"
Check ctx.TotalBytesCalls = 0 And ctx.BinaryReadCalls = 0, "no component read the body"
Check ctx.ServerVariablesCalls = 0 And ctx.ItemCalls = 0, "no component read a server variable"
Check ctx.RequestReferences = 0 And ctx.ResponseReferences = 0, "nobody else holds Request or Response"
CheckNoError "the counters"

If failures = 0 Then WScript.Echo "PASS"
