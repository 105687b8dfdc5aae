@echo off
rem Unregisters the libraries of this folder as install.cmd registered them: x64\ with the 64-bit
rem regsvr32, x86\ with the 32-bit one. Run it as administrator before the files are removed.
rem Stops at the first library that does not unregister.
setlocal
set "here=%~dp0"
set "action=unregister"
set "option=/u"

rem A 32-bit prompt on a 64-bit Windows sees SysWOW64 in place of System32; Sysnative is the real one.
set "native=%SystemRoot%\System32"
if defined PROCESSOR_ARCHITEW6432 set "native=%SystemRoot%\Sysnative"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" (
  call :each x64 "%native%\regsvr32.exe"
  if errorlevel 1 exit /b 1
  call :each x86 "%SystemRoot%\SysWOW64\regsvr32.exe"
  if errorlevel 1 exit /b 1
) else (
  echo 32-bit Windows: the 32-bit libraries only.
  call :each x86 "%native%\regsvr32.exe"
  if errorlevel 1 exit /b 1
)
echo Done: every library %action%ed.
exit /b 0

rem FOLDER REGSVR32: each library of the folder, stopping at the first failure.
:each
if not exist "%here%%~1\" (
  echo FAILED: there is no folder %here%%~1
  exit /b 1
)
pushd "%here%%~1"
for %%f in (*.dll) do (
  "%~2" /s %option% "%%~ff"
  if errorlevel 1 (
    echo FAILED: %~2 could not %action% %%~ff
    echo Run this script as administrator, and check the files against SHA256SUMS.
    popd
    exit /b 1
  )
  echo %action%ed %%~ff
)
popd
exit /b 0
