@echo off
rem Unregisters the libraries of this package as install.cmd registered them: x64\ with the 64-bit
rem regsvr32, x86\ with the 32-bit one. Run it as administrator before the files are removed.
rem Safe to run again: a library that is not registered is noted and skipped. A library that fails
rem does not stop the others: every failure is listed at the end, and the exit code is then 1.
call "%~dp0install.cmd" /u
exit /b %errorlevel%
