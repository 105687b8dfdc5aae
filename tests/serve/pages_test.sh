#!/usr/bin/env bash
# Pages that a host must survive, served and in run mode: a page past its Server.ScriptTimeout (or
# --script-timeout) is stopped and answered with IIS's "ASP 0113", and its worker is free for the
# next page; each line that crashes Wine's VBScript costs its own request only (500 naming the page,
# a line in the log), and the next request is served; pages run side by side; in run mode every
# failing way out says why on stderr.
#   pages_test.sh WINE ASPHOST_EXE     (WINEPREFIX set)
set -u

wine=$1 asphost=$2
. "$(dirname "$0")/server.sh"
require_curl

site="$work/site"
mkdir -p "$site"
printf '<%% Response.Write "timeout " & Server.ScriptTimeout %%>' >"$site/timeout.asp"
printf '<%% Server.ScriptTimeout = 1\r\nResponse.Write "set " & Server.ScriptTimeout\r\nDo : Loop %%>' >"$site/loop.asp"
printf '<%%@ Language=JScript %%><%% for (;;) {} %%>' >"$site/jloop.asp"
printf '<%% Response.Write "at " & Timer\r\nt = Timer\r\nDo While Timer - t < 1.5 : Loop\r\nResponse.Write " to " & Timer %%>' >"$site/busy.asp"
# NAME LINES: the lines of Wine 8's VBScript that crash it (see README).
crashes=(
  "redim|Dim a()\r\nReDim a(3)"
  "typename|Response.Write TypeName(Nothing)"
  "environment|Set sh = Server.CreateObject(\"WScript.Shell\")\r\nsh.Environment(\"PROCESS\")(\"TMP\") = \"x\""
)
for crash in "${crashes[@]}"; do printf "<%% ${crash#*|} %%>" >"$site/${crash%%|*}.asp"; done

# status PATH: the HTTP status, the body in $work/body
status() { curl -s --max-time 30 -o "$work/body" -w '%{http_code}' "$url/$1"; }
body_has() { grep -qF -- "$1" "$work/body"; }
served() { [ "$(status timeout.asp)" = 200 ] && body_has "timeout $1"; }

start_server "$wine" "$asphost" "$site" --script-timeout 3 --workers 2
served 3 || fail "Server.ScriptTimeout does not read --script-timeout's 3: $(cat "$work/body")"

# Past its time, in either language: stopped, answered 500 with IIS's text, logged, the worker free.
for page in loop jloop; do
  code=$(status $page.asp)
  [ "$code" = 500 ] && body_has "ASP 0113" && body_has "Script timed out" && body_has "/$page.asp" ||
    fail "/$page.asp past its time answered $code: $(head -c 300 "$work/body")"
  served 3 || fail "no page is served after /$page.asp timed out"
done
body_has "set 1" && fail "the timed-out page's own output was sent with the error"
# Wine's engines cannot be interrupted: the worker answers for its page and ends, before the host
# would end it.
for logged in "/loop.asp: ASP 0113 Script timed out (after 1 s)" "/jloop.asp: ASP 0113 Script timed out (after 3 s)"; do
  grep -qF "$logged; the page was stopped by ending its worker process, whose script engine would not stop" "$work/errors" ||
    fail "not logged: $logged"
done

# Each crash: its own request answered 500 in plain text naming the page, a log line, the host on.
for crash in "${crashes[@]}"; do
  page=${crash%%|*}
  code=$(status "$page.asp")
  [ "$code" = 500 ] && body_has "The script engine stopped while running /$page.asp" ||
    fail "/$page.asp answered $code: $(head -c 300 "$work/body")"
  grep -q "the script engine stopped while running /$page.asp" "$work/errors" || fail "the crash of /$page.asp is not logged"
  served 3 || fail "no page is served after /$page.asp crashed"
done
kill -0 "$server" 2>/dev/null || fail "the host ended"

# Two workers: two busy pages at once run side by side, each in its own worker.
curl -s --max-time 30 "$url/busy.asp" >"$work/first" & first=$!
curl -s --max-time 30 "$url/busy.asp" >"$work/second"
wait "$first"
read -r _ start1 _ end1 <"$work/first"
read -r _ start2 _ end2 <"$work/second"
if [ -n "${end1:-}" ] && [ -n "${end2:-}" ]; then
  awk -v a="$start1" -v b="$end1" -v c="$start2" -v d="$end2" 'BEGIN { exit !(a < d && c < b) }' ||
    fail "two pages did not run side by side: $start1-$end1 and $start2-$end2"
else
  fail "the busy pages answered '$(cat "$work/first")' and '$(cat "$work/second")'"
fi
stop_server

# Run mode: the timeout by option, a crash told, both failing with a reason on stderr.
run() { "$wine" "$asphost" run "$(windows_path "$site/$1")" "${@:2}" >"$work/body" 2>"$work/run.errors" </dev/null; }
run timeout.asp --script-timeout 7 && body_has "timeout 7" || fail "run mode does not take --script-timeout"
run loop.asp && fail "a page past its time ran successfully"
body_has "ASP 0113" && grep -q "ASP 0113 Script timed out" "$work/run.errors" ||
  fail "run mode does not tell the timeout: $(cat "$work/run.errors")"
run redim.asp && fail "a page that crashes the engine ran successfully"
grep -q "^asphost: the process crashed (exception 0x" "$work/run.errors" ||
  fail "run mode does not tell the crash: '$(cat "$work/run.errors")'"
run missing.asp && fail "a missing page ran successfully"
grep -q "^asphost: 404" "$work/run.errors" || fail "run mode does not tell a missing page: '$(cat "$work/run.errors")'"

if [ "$failures" = 0 ]; then
  echo "PASS: the host survives pages that run too long or crash the script engine"
else
  echo "--- server log"; cat "$work/log" "$work/errors"
  echo "FAIL: $failures check(s) failed"
  exit 1
fi
