<%@ Language="VBScript" %>
<%
Option Explicit
' The installation check of QPUpload (INSTALL.md, "Check the installation"). Copy it into a folder of
' the site whose pages upload (the same application pool and the same authentication, so that it
' runs as they do), open it on the server itself:
'   http://localhost/check.asp?folder=D:\uploads&temp=D:\uploads\_waiting
' and read each line: OK, or what to fix. Delete it from the site afterwards: it tells accounts and
' folders. No CodePage directive, so that it shows the code page that the site's pages get.
' It only creates, writes and deletes a file of its own (qpcheck-*.tmp) in the folders it is given.
Dim shell, files, account, processBits, lineCount, fixCount
Set files = Server.CreateObject("Scripting.FileSystemObject")
lineCount = 0
fixCount = 0
Randomize

' It names accounts and folders, and writes into the folders given: for the server's own browser only.
Function FromThisMachine()
  Dim remote
  remote = CStr(Request.ServerVariables("REMOTE_ADDR"))
  FromThisMachine = remote = "127.0.0.1" Or remote = "::1" Or _
                    (remote <> "" And remote = CStr(Request.ServerVariables("LOCAL_ADDR")))
End Function

If Not FromThisMachine() Then
  Response.Status = "403 Forbidden"
  Response.Write "<p id=""refused"">This page answers only requests made on the server itself " & _
                 "(http://localhost/...), since it shows accounts and folders.</p>"
  Response.End
End If
If Response.CodePage = 65001 Then Response.Charset = "utf-8"

' KEY, OK (True or False), TEXT: one line of the list; TEXT is plain text.
Sub Line(key, ok, text)
  Dim verdict
  lineCount = lineCount + 1
  If ok Then
    verdict = "ok"
  Else
    verdict = "fix"
    fixCount = fixCount + 1
  End If
  Response.Write "<li id=""" & Server.HTMLEncode(key) & """ class=""" & verdict & """><b>" & UCase(verdict) & _
                 "</b> " & Server.HTMLEncode(text) & "</li>" & vbCrLf
End Sub

Function HexCode(number)
  HexCode = LCase(Right("0000000" & Hex(number), 8))
End Function

Function Parameter(name)
  Parameter = Trim(CStr(Request.QueryString(name)))
End Function

' WScript.Shell tells the process's bitness and reads the registration; servers that removed it
' still get every other line.
Function NewShell()
  On Error Resume Next
  Set NewShell = Nothing
  Set NewShell = Server.CreateObject("WScript.Shell")
  If Err.Number <> 0 Then Set NewShell = Nothing
End Function

Function ProcessVariable(name)
  On Error Resume Next
  ProcessVariable = ""
  If Not shell Is Nothing Then ProcessVariable = CStr(shell.Environment("PROCESS")(name))
  If Err.Number <> 0 Then ProcessVariable = ""
End Function

' The account of the page's thread: WScript.Network's UserName is GetUserName, which gives the
' account a thread impersonates, and ASP runs each page as its request's user.
Function ThreadAccount()
  On Error Resume Next
  Dim network
  ThreadAccount = ""
  Set network = Server.CreateObject("WScript.Network")
  If Err.Number = 0 Then ThreadAccount = CStr(network.UserName)
  If Err.Number <> 0 Then ThreadAccount = ""
End Function

' NAME, as GetUserName gives it (without its domain), in the form that icacls takes: the pool's
' identity is IIS AppPool\POOL, a signed-in user the request's DOMAIN\NAME.
Function QualifiedAccount(name, logonUser)
  Dim pool
  pool = CStr(Request.ServerVariables("APP_POOL_ID"))
  QualifiedAccount = name
  If pool <> "" And StrComp(name, pool, vbTextCompare) = 0 Then
    QualifiedAccount = "IIS AppPool\" & pool
  ElseIf StrComp(Mid(logonUser, InStrRev(logonUser, "\") + 1), name, vbTextCompare) = 0 Then
    QualifiedAccount = logonUser
  End If
End Function

Sub CheckAccounts()
  Dim authUser, logonUser, thread
  authUser = CStr(Request.ServerVariables("AUTH_USER"))
  logonUser = CStr(Request.ServerVariables("LOGON_USER"))
  If authUser = "" And logonUser = "" Then
    Line "request-user", True, "The request is anonymous (AUTH_USER and LOGON_USER are empty): IIS runs the " & _
         "page as the site's anonymous account, IUSR unless anonymous requests are set to run as the " & _
         "application pool's identity (INSTALL.md section 5)."
  Else
    Line "request-user", True, "The request's user: AUTH_USER " & authUser & ", LOGON_USER " & logonUser & _
         ": IIS runs the page as that user (Windows or Basic authentication)."
  End If
  thread = ThreadAccount()
  If thread <> "" Then
    account = QualifiedAccount(thread, logonUser)
    Line "page-account", True, "The page runs as " & account & " (WScript.Network's UserName): this account " & _
         "loads the libraries and creates, writes and deletes the files, so the rights of INSTALL.md " & _
         "section 5 go to it."
  Else
    If logonUser <> "" Then account = logonUser Else account = "the page's account (IUSR for anonymous requests, unless set otherwise)"
    Line "page-account", True, "Cannot tell the page's account (WScript.Network cannot be created here): " & _
         "it is " & account & "."
  End If
End Sub

Sub CheckProcess()
  Dim architecture, wow, profile
  architecture = ProcessVariable("PROCESSOR_ARCHITECTURE")
  wow = ProcessVariable("PROCESSOR_ARCHITEW6432")
  profile = ProcessVariable("USERPROFILE")
  If profile <> "" Then profile = "; the process's profile: " & profile
  If Request.ServerVariables("APP_POOL_ID") <> "" Then
    profile = profile & "; the application pool: " & Request.ServerVariables("APP_POOL_ID")
  End If
  Select Case UCase(architecture)
    Case "AMD64", "ARM64", "IA64"
      processBits = "64-bit"
      Line "process", True, "A 64-bit process (" & architecture & "): it uses the x64 libraries" & profile & "."
    Case "X86"
      processBits = "32-bit"
      If wow <> "" Then
        Line "process", True, "A 32-bit process on 64-bit Windows (the pool enables 32-bit applications): " & _
             "it uses the x86 libraries" & profile & "."
      Else
        Line "process", True, "A 32-bit process on 32-bit Windows: it uses the x86 libraries" & profile & "."
      End If
    Case Else
      processBits = "of this process's bitness"
      Line "process", True, "Cannot tell the process's bitness (WScript.Shell cannot be created here or " & _
           "PROCESSOR_ARCHITECTURE is unknown); the class lines below still tell whether each library loads."
  End Select
End Sub

' The file that serves PROGID in this process's view of the registry, or "".
Function RegisteredFile(progId)
  On Error Resume Next
  Dim clsid
  RegisteredFile = ""
  If shell Is Nothing Then Exit Function
  clsid = shell.RegRead("HKCR\" & progId & "\CLSID\")
  If Err.Number = 0 Then RegisteredFile = CStr(shell.RegRead("HKCR\CLSID\" & clsid & "\InprocServer32\"))
  If Err.Number <> 0 Then RegisteredFile = ""
End Function

Function FileVersion(path)
  On Error Resume Next
  FileVersion = ""
  If path <> "" Then FileVersion = files.GetFileVersion(path)
  If Err.Number <> 0 Or FileVersion = "" Then FileVersion = "unknown"
End Function

' What to do when Server.CreateObject fails with NUMBER (the code ASP 0177 shows).
Function CreationRemedy(number, file)
  Select Case HexCode(number)
    Case "800401f3", "80040154"
      CreationRemedy = "The class is not registered for " & processBits & " processes: run install.cmd as " & _
                       "administrator in the package's folder (a pool that enables 32-bit applications " & _
                       "needs the x86 libraries registered, a 64-bit pool the x64 ones)."
    Case "8007007e"
      CreationRemedy = "The registered file " & file & " is missing (the folder was moved or deleted): run " & _
                       "install.cmd again from the package's lasting folder."
    Case "80070005"
      CreationRemedy = account & " may not read the library: give it Read & execute on the package folder" & _
                       PackageFolderRemedy(file) & " (INSTALL.md section 5)."
    Case "800700c1"
      CreationRemedy = "The registered file " & file & " is of the other bitness: run install.cmd again."
    Case Else
      CreationRemedy = "See INSTALL.md, Troubleshooting."
  End Select
End Function

' The icacls command that lets ACCOUNT load FILE: Read & execute on the package, the folder above x64\ or x86\.
Function PackageFolderRemedy(file)
  PackageFolderRemedy = ""
  If file = "" Then Exit Function
  PackageFolderRemedy = ": icacls """ & files.GetParentFolderName(files.GetParentFolderName(file)) & _
                        """ /grant """ & account & ":(OI)(CI)RX"""
End Function

Sub CheckClass(progId)
  On Error Resume Next
  Dim made, number, description, file
  Set made = Server.CreateObject(progId)
  number = Err.Number
  description = Err.Description
  Err.Clear
  On Error Goto 0
  file = RegisteredFile(progId)
  If number <> 0 Then
    Line "class-" & progId, False, progId & " cannot be created: error " & HexCode(number) & " " & description & _
         ". " & CreationRemedy(number, file)
  ElseIf file = "" Then
    Line "class-" & progId, True, progId & " created, " & processBits & " (its registered file cannot be read here)."
  Else
    Line "class-" & progId, True, progId & " created: version " & FileVersion(file) & ", " & processBits & _
         ", from " & file & "."
  End If
End Sub

Function UniqueName(folder)
  UniqueName = files.BuildPath(folder, "qpcheck-" & CStr(CLng(Rnd * 1000000000)) & ".tmp")
End Function

' The remedy for a folder that ACCOUNT may not change.
Function ModifyRemedy(folder)
  ModifyRemedy = "Give " & account & " Modify on it: icacls """ & folder & """ /grant """ & account & _
                 ":(OI)(CI)M"" (INSTALL.md section 5)."
End Function

' KEY FOLDER WHAT: creates, writes, renames and deletes a file of its own in FOLDER, as UploadFile
' and QPUploadForm do.
Sub CheckFolder(key, folder, what)
  Dim first, second, stream, number, description, stage
  If Not files.FolderExists(folder) Then
    Line key, False, what & " " & folder & " does not exist, or " & account & " cannot see it: create it, " & _
         "outside every web site, and give " & account & " Modify on it (INSTALL.md section 5)."
    Exit Sub
  End If
  first = UniqueName(folder)
  second = UniqueName(folder)
  On Error Resume Next
  stage = "create a file in it"
  Set stream = files.CreateTextFile(first, False)
  If Err.Number = 0 Then stream.Write "QPUpload check" : stream.Close
  If Err.Number = 0 Then stage = "rename its file" : files.MoveFile first, second
  If Err.Number = 0 Then stage = "delete its file " & second : files.DeleteFile second
  number = Err.Number
  description = Err.Description
  Err.Clear
  If files.FileExists(first) Then files.DeleteFile first
  On Error Goto 0
  If number <> 0 Then
    Line key, False, what & " " & folder & ": " & account & " cannot " & stage & " (error " & number & " " & _
         description & "). " & ModifyRemedy(folder)
  Else
    Line key, True, what & " " & folder & ": " & account & " created, wrote, renamed and deleted a file there."
  End If
End Sub

' GetUploadedFile's own store: a new QP*.tmp file in the temporary folder of the process that runs
' it, which the page then reads and deletes, as pages do.
Sub CheckStore()
  Dim store, failure, path, folder, size, number, description
  folder = files.GetSpecialFolder(2).Path
  If Not files.FolderExists(folder) Then
    Line "temp", False, "The temporary folder " & folder & " does not exist: the process's TMP names a folder that is " & _
         "gone; create it, and give " & account & " the right to create files there (INSTALL.md section 5)."
    Exit Sub
  End If
  On Error Resume Next
  Set store = Server.CreateObject("QPGetUploadFile.GetUploadedFile")
  If Err.Number <> 0 Then
    On Error Goto 0
    Line "temp", False, "The temporary folder " & folder & " is not checked: GetUploadedFile cannot be created (above)."
    Exit Sub
  End If
  path = ""
  failure = store.GetUploadFile("QPUpload check", path)
  If failure = "" Then
    size = files.GetFile(path).Size
    If Err.Number = 0 Then files.DeleteFile path
  End If
  number = Err.Number
  description = Err.Description
  Err.Clear
  On Error Goto 0
  If failure <> "" Then
    Line "temp", False, "GetUploadedFile cannot store in the temporary folder " & folder & ": " & failure & _
         ". Give " & account & " the right to create files there (INSTALL.md section 5), or let the page " & _
         "run as the pool identity."
  ElseIf number <> 0 Then
    Line "temp", False, "GetUploadedFile stored " & path & ", but " & account & " cannot read or delete it " & _
         "(error " & number & " " & description & "): a COM+ server application writes into its own " & _
         "identity's TEMP; use a library application (INSTALL.md section 7). Delete the file by hand."
  ElseIf size <> 14 Then
    Line "temp", False, "GetUploadedFile stored " & path & " with " & size & " bytes instead of 14: see INSTALL.md, Troubleshooting."
  Else
    Line "temp", True, "The temporary folder " & files.GetParentFolderName(path) & ": GetUploadedFile stored " & _
         files.GetFileName(path) & " there, and " & account & " read it and deleted it."
  End If
End Sub

Sub CheckCodePage()
  Dim meaning
  Select Case Response.CodePage
    Case 65001
      meaning = "UTF-8, as today's browsers send forms"
    Case Else
      meaning = "not UTF-8: names and fields beyond that code page reach pages as ? or as &#...; " & _
                "references, unless a page sets its own (<" & "%@ CodePage=65001 %" & ">; server-wide: INSTALL.md section 1)"
  End Select
  Line "code-page", True, "Pages without a CodePage directive get code page " & Response.CodePage & ": " & meaning & "."
End Sub

Sub CheckTimeout()
  Dim seconds
  On Error Resume Next
  seconds = ""
  seconds = CStr(Server.ScriptTimeout)
  On Error Goto 0
  If seconds = "" Then
    Line "timeout", True, "Cannot tell the script timeout here (Server.ScriptTimeout)."
  Else
    Line "timeout", True, "A page may run " & seconds & " s (Server.ScriptTimeout): it must cover the " & _
         "slowest client sending the largest body."
  End If
End Sub

' A POST of this page's second form: how large a body reached it, read whole by the form library
' into its TempFolder, whose file it removes again.
Sub CheckBody(temporaryFolder)
  Dim total, form, read, number, description
  total = Request.TotalBytes
  read = 0
  On Error Resume Next
  Set form = Server.CreateObject("QPUploadForm.Form")
  If Err.Number = 0 Then
    form.MaxBodySize = total
    If temporaryFolder <> "" Then form.TempFolder = temporaryFolder
    form.Read
  End If
  If Err.Number = 0 Then read = form.TotalBytes
  number = Err.Number
  description = Err.Description
  Err.Clear
  On Error Goto 0
  If number <> 0 Then
    Line "body", False, "A body of " & total & " bytes reached this page but could not be read (error " & _
         number & " " & description & "). ""Operation not Allowed"" (ASP 0104) means ASP's " & _
         "maxRequestEntityAllowed is below " & total & " bytes: raise it (INSTALL.md section 1)."
  ElseIf read <> total Then
    Line "body", False, "A body of " & total & " bytes reached this page, but only " & read & " bytes of it " & _
         "could be read: see INSTALL.md, Troubleshooting."
  ElseIf total > 512000 Then
    Line "body", True, "A body of " & total & " bytes reached this page and all " & read & " were read: IIS " & _
         "lets bodies of this size through. UploadFile refuses bodies over 512000 bytes; QPUploadForm.Form takes it."
  Else
    Line "body", True, "A body of " & total & " bytes reached this page and all " & read & " were read: IIS " & _
         "lets bodies of this size through, and UploadFile takes bodies up to 512000 bytes."
  End If
End Sub

Sub CheckLimits()
  Dim form
  CheckCodePage
  CheckTimeout
  On Error Resume Next
  Set form = Server.CreateObject("QPUploadForm.Form")
  If Err.Number = 0 Then
    Line "form-limit", True, "QPUploadForm.Form takes bodies up to " & form.MaxBodySize & " bytes unless a page " & _
         "sets MaxBodySize; ASP's maxRequestEntityAllowed and request filtering's maxAllowedContentLength " & _
         "must let them through (INSTALL.md section 1)."
  End If
  On Error Goto 0
End Sub

Dim uploadFolder, formFolder, posted, progId
Set shell = NewShell()
uploadFolder = Parameter("folder")
formFolder = Parameter("temp")
posted = Request.ServerVariables("REQUEST_METHOD") = "POST" And Request.TotalBytes > 0
%>
<!DOCTYPE html>
<html>
<head><title>QPUpload installation check</title></head>
<body>
<h1>QPUpload installation check</h1>
<ul id="lines">
<%
CheckAccounts
CheckProcess
For Each progId In Array("QPZUVOdioadFile.UploadFile", "QPGetUploadFile.GetUploadedFile", "QPUploadForm.Form")
  CheckClass progId
Next
If uploadFolder = "" Then
  Line "upload-folder", False, "Name an upload folder to check: check.asp?folder=D:\uploads (the TargetPath of the pages)."
Else
  CheckFolder "upload-folder", uploadFolder, "The upload folder"
End If
CheckStore
If formFolder = "" Then formFolder = files.GetSpecialFolder(2).Path
CheckFolder "form-temp", formFolder, "QPUploadForm.Form's TempFolder"
CheckLimits
If posted Then CheckBody Parameter("temp")
%>
</ul>
<% If fixCount = 0 Then %>
<p id="verdict">All <%= lineCount %> lines OK.</p>
<% Else %>
<p id="verdict"><%= fixCount %> of <%= lineCount %> lines to fix.</p>
<% End If %>
<form method="get">
  <p><label>Upload folder: <input type="text" name="folder" size="50" value="<%= Server.HTMLEncode(uploadFolder) %>"></label></p>
  <p><label>TempFolder of QPUploadForm pages (empty: the temporary folder):
     <input type="text" name="temp" size="50" value="<%= Server.HTMLEncode(Parameter("temp")) %>"></label></p>
  <p><input type="submit" value="Check"></p>
</form>
<form method="post" enctype="multipart/form-data"
      action="<%= Server.HTMLEncode(Request.ServerVariables("URL") & "?" & Request.ServerVariables("QUERY_STRING")) %>">
  <p><label>The largest body that reaches the page: send a file as large as the pages should take
     <input type="file" name="body"></label> <input type="submit" value="Send"></p>
</form>
<p>Delete this page from the site once the check is done.</p>
</body>
</html>
