@echo off
rem Registers the libraries that release.txt lists: those in x64\ with the 64-bit regsvr32 (for
rem 64-bit application pools), those in x86\ with the 32-bit one (for pools that enable 32-bit
rem applications). Run it as administrator from where the files are to stay: registration records
rem their full paths. "install.cmd /u" unregisters them, as uninstall.cmd does.
rem Safe to run again. A library that fails does not stop the others: every failure is listed at
rem the end, and the exit code is then 1.
setlocal EnableExtensions
set "here=%~dp0"
set "action=register"
set "option="
if /i "%~1"=="/u" set "action=unregister"
if /i "%~1"=="/u" set "option=/u"
set "count=0"
set "failures=0"

if not exist "%here%release.txt" goto :no_list
call :check_rights
if errorlevel 1 exit /b 1

rem A 32-bit prompt on a 64-bit Windows sees SysWOW64 in place of System32; Sysnative is the real one.
set "native=%SystemRoot%\System32"
if defined PROCESSOR_ARCHITEW6432 set "native=%SystemRoot%\Sysnative"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" goto :both_bitnesses
echo 32-bit Windows: the 32-bit libraries only.
call :each_library x86 "%native%"
goto :summary
:both_bitnesses
call :each_library x64 "%native%"
call :each_library x86 "%SystemRoot%\SysWOW64"

:summary
if %failures%==0 goto :all_done
echo.
echo FAILED: %failures% of %count% could not be %action%ed:
for /l %%i in (1,1,%failures%) do call echo   %%failure_%%i%%
exit /b 1
:all_done
if "%action%"=="register" echo Done: all %count% registered.
if "%action%"=="unregister" echo Done: none of the %count% is registered any more.
exit /b 0

:no_list
echo FAILED: "%here%release.txt" is missing: it lists the libraries. Unpack the whole package again.
exit /b 1

rem Registering writes under HKLM\SOFTWARE\Classes: a prompt that cannot write there cannot register.
:check_rights
reg add "HKLM\SOFTWARE\Classes\QPUpload.RightsCheck" /f >nul 2>&1
if errorlevel 1 goto :no_rights
reg delete "HKLM\SOFTWARE\Classes\QPUpload.RightsCheck" /f >nul 2>&1
exit /b 0
:no_rights
echo FAILED: this needs administrator rights, and this prompt has none; nothing was %action%ed.
echo Open the command prompt with "Run as administrator" and run the script again.
exit /b 1

rem FOLDER SYSTEM_FOLDER: each library of release.txt in FOLDER, with SYSTEM_FOLDER's regsvr32 and reg.
:each_library
for /f "usebackq tokens=1,2,4" %%a in ("%here%release.txt") do if "%%a"=="library" call :one %1 %2 %%b %%c
exit /b 0

rem FOLDER SYSTEM_FOLDER LIBRARY PROGID
:one
set /a count+=1
set "file=%here%%~1\%~3.dll"
if "%action%"=="unregister" goto :unregister
if not exist "%file%" goto :missing
"%~2\regsvr32.exe" /s "%file%"
if errorlevel 1 goto :regsvr32_failed
echo registered %file%
exit /b 0

:unregister
call :registered %2 %4
if not errorlevel 1 goto :unregister_registered
rem Whatever an earlier, interrupted run left of it goes too; there is nothing to report.
if exist "%file%" "%~2\regsvr32.exe" /s /u "%file%"
echo note: %~4 was not registered for %~1, nothing to undo: %file%
exit /b 0
:unregister_registered
if not exist "%file%" goto :missing
"%~2\regsvr32.exe" /s /u "%file%"
if errorlevel 1 goto :regsvr32_failed
echo unregistered %file%
exit /b 0

:missing
call :failed "%file% is missing: unpack the whole package again"
exit /b 0

rem regsvr32's exit codes: 3 the file does not load, 4 it has no registration entry, 5 its own
rem registration failed.
:regsvr32_failed
set "code=%errorlevel%"
set "reason=regsvr32 exit code %code%"
if "%code%"=="3" set "reason=it does not load: a damaged or incomplete file, or one of the other bitness; check it against SHA256SUMS"
if "%code%"=="4" set "reason=it is not a library that registers itself; check it against SHA256SUMS"
if "%code%"=="5" set "reason=the library's own %action%ing failed, for instance on a registry key it may not change"
call :failed "%file%: %reason%"
exit /b 0

:failed
set /a failures+=1
set "failure_%failures%=%~1"
exit /b 0

rem SYSTEM_FOLDER PROGID: errorlevel 0 when the class is registered in that bitness's view. The
rem ProgID is shared by both views; the class's key is not.
:registered
set "clsid="
for /f "tokens=2 delims={}" %%c in ('%~1\reg.exe query "HKCR\%~2\CLSID" /ve 2^>nul') do set "clsid={%%c}"
if not defined clsid exit /b 1
%~1\reg.exe query "HKCR\CLSID\%clsid%\InprocServer32" /ve >nul 2>&1
if errorlevel 1 exit /b 1
exit /b 0
