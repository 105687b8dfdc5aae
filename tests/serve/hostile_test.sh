#!/usr/bin/env bash
# The page host against hostile clients (hostile_clients.py, raw sockets on 127.0.0.1): device names
# in a URL answered 404 at once; heads dripped a byte a second cut off by their deadline while a
# normal client is served; bodies that fall below the least rate after their grace answered 408;
# too many connections, from one client or in all, turned away at once; heads over 64 KiB answered
# 431; HTTP/1.1 without one Host answered 400; nothing from a request reaching the log unescaped;
# pipelined requests answered in turn, many pipelined pages at once all answered; bodies in flight
# held in temporary files under a budget that counts what they sent, a body cut off logged, and an
# upload through them stored byte for byte; clients that read nothing of a large file closed after
# the send deadline, the host's memory bounded meanwhile. The server runs
# with short timeouts, so that the test takes seconds.
#   hostile_test.sh WINE ASPHOST_EXE     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2
. "$(dirname "$0")/server.sh"
require_curl
clients="$(dirname "$0")/hostile_clients.py"

site="$work/site" stored="$work/stored"
mkdir -p "$site" "$stored"
printf 'the index' >"$site/index.html"
head -c 10000000 /dev/zero >"$site/big.txt"
printf '<%%= Request.ServerVariables("REQUEST_METHOD") & " " & Request.TotalBytes & " " & Request.ServerVariables("QUERY_STRING") %%>' >"$site/echo.asp"
cat >"$site/upload.asp" <<PAGE
<%
Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
up.TargetPath = "$(windows_path "$stored")\\"
answer = up.UploadFile()
If answer = "" Then Response.Write "stored " & up.TargetFileName Else Response.Write answer
%>
PAGE

start_server "$wine" "$asphost" "$site" --header-timeout 3 --body-timeout 2 --send-timeout 2 --max-body 1000000 \
  --body-budget 1
port=${url##*:}
timeout 240 python3 "$clients" main "$port" "$work/log" "$WINEPREFIX/drive_c" "$server" || fail "hostile clients (main)"

# An upload large enough to wait in a temporary file: stored byte for byte.
head -c 400000 /dev/urandom >"$work/large.bin"
answer=$(curl -s --max-time 60 -F "upload=@$work/large.bin;filename=large.bin" "$url/upload.asp" | tr -d "\r\n")
[ "$answer" = "stored large.bin" ] || fail "the spooled upload answered '$answer'"
cmp -s "$work/large.bin" "$stored/large.bin" || fail "the spooled upload is not stored byte for byte"
kill -0 "$server" 2>/dev/null || fail "the server is gone"
stop_server
mv "$work/log" "$work/main.log"

# The caps: a client's own, then the total; each server holds the lower one with idle connections.
for caps in "6 3" "3 10"; do
  read -r most per_client <<<"$caps"
  start_server "$wine" "$asphost" "$site" --max-connections "$most" --max-per-client "$per_client"
  timeout 120 python3 "$clients" caps "${url##*:}" "$most" "$per_client" ||
    fail "hostile clients (at most $most connections, $per_client per client)"
  stop_server
done

if [ "$failures" = 0 ]; then
  echo "PASS: the page host withstands hostile clients"
else
  echo "--- server log"; tail -40 "$work/main.log"; cat "$work/errors"
  echo "FAIL: $failures check(s) failed"
  exit 1
fi
