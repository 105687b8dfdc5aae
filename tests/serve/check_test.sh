#!/usr/bin/env bash
# The package's installation check (package/check.asp), copied into a site as an administrator
# copies it, served by asphost.exe on a free port of 127.0.0.1: every line OK where all is in order
# (each shipped class with its version and bitness, the page's account, the folders written and
# left clean, the largest body that reached it); what to fix for a missing folder, an unnamed one,
# a temporary folder that is gone and a class that is not registered; a request from another machine
# refused.
#   check_test.sh WINE ASPHOST_EXE CHECK_PAGE RELEASE_TXT BITS   (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2 check_page=$3 manifest=$4 bits=$5
. "$(dirname "$0")/server.sh"
require_curl

mkdir -p "$work/site" "$work/uploads" "$work/waiting"
cp "$check_page" "$work/site/check.asp"
start_server "$wine" "$asphost" "$work/site" --max-body 2000000
folders="folder=$(encoded "$work/uploads")&temp=$(encoded "$work/waiting")"

# QUERY [curl options...]: the check page's answer in $work/body; its status is printed.
check() { local query=$1; shift; curl -s --max-time 60 -o "$work/body" -w '%{http_code}' "$@" "$url/check.asp?$query"; }
# KEY: the text of that line of the answer, with its verdict first ("ok ..." or "fix ...").
line_of() { tr -d '\r' <"$work/body" | sed -n "s|^<li id=\"$1\" class=\"\([a-z]*\)\"><b>[A-Z]*</b> \(.*\)</li>\$|\1 \2|p"; }
expect_line() {
  local key=$1 verdict=$2 text=$3 got
  got=$(line_of "$key")
  [[ $got == "$verdict "* ]] && grep -qF -- "$text" <<<"$got" ||
    fail "line $key is '${got:-missing}', not $verdict with '$text'"
}
verdict() { sed -n 's|.*<p id="verdict">\(.*\)</p>.*|\1|p' "$work/body" | tr -d '\r'; }

# All in order: each shipped class created with its version, of this tree's bitness, from its file;
# the page's account named; each folder written and left as it was.
[ "$(check "$folders")" = 200 ] || fail "the check page did not answer 200"
lines=$(grep -c '^<li id=' "$work/body")
[ "$(verdict)" = "All $lines lines OK." ] || fail "the verdict is '$(verdict)': $(grep -F 'class="fix"' "$work/body")"
while read -r kind library version progid; do
  [ "$kind" = library ] || continue
  expect_line "class-$progid" ok "$progid created: version $version, $bits-bit, from "
  expect_line "class-$progid" ok "\\$library.dll."
done <"$manifest"
expect_line request-user ok "The request is anonymous"
expect_line page-account ok "The page runs as $(id -un) "
expect_line process ok "A $bits-bit process"
expect_line upload-folder ok "$(windows_path "$work/uploads"): $(id -un) created, wrote, renamed and deleted a file there."
expect_line form-temp ok "$(windows_path "$work/waiting"): $(id -un) created, wrote, renamed and deleted"
expect_line temp ok "GetUploadedFile stored QP"
left=$(find "$work/uploads" "$work/waiting" -type f)
[ -z "$left" ] || fail "the check left files: $left"
stored=$(line_of temp | sed -n 's|^ok The temporary folder \(.*\): GetUploadedFile stored \([^ ]*\) there.*|\1\\\2|p')
[ -n "$stored" ] && [ ! -e "$("$wine" winepath -u "$stored" 2>/dev/null </dev/null)" ] ||
  fail "the store's file '$stored' is left"

# The largest body that reached it: a form of 600,000 bytes, read whole through QPUploadForm.
boundary=----checkBody7
{ printf -- '--%s\r\nContent-Disposition: form-data; name="body"; filename="body.bin"\r\n\r\n' "$boundary"
  head -c 600000 /dev/zero | tr '\0' 'b'; printf -- '\r\n--%s--\r\n' "$boundary"; } >"$work/post"
size=$(stat -c %s "$work/post")
check "$folders" -H "Content-Type: multipart/form-data; boundary=$boundary" --data-binary "@$work/post" >/dev/null
expect_line body ok "A body of $size bytes reached this page and all $size were read"
expect_line body ok "UploadFile refuses bodies over 512000 bytes"
[ -z "$(ls -A "$work/waiting")" ] || fail "the body's temporary file is left: $(ls -A "$work/waiting")"

# What to fix: an upload folder that does not exist, one not named.
check "folder=$(encoded "$work/nowhere")" >/dev/null
expect_line upload-folder fix "$(windows_path "$work/nowhere") does not exist"
[ "$(verdict)" = "1 of $lines lines to fix." ] || fail "with a missing folder the verdict is '$(verdict)'"
check "" >/dev/null
expect_line upload-folder fix "Name an upload folder to check: check.asp?folder="
stop_server

# Run mode, where the request's variables can be set: a Windows-authenticated user named, and the
# pool's identity; a request from another machine refused; a temporary folder that is gone.
run_page() { "$wine" "$asphost" run "$(windows_path "$work/site/check.asp")" "$@" >"$work/body" 2>"$work/errors" </dev/null; }
run_page --query "$folders" --var "AUTH_USER=CORP\\$(id -un)" --var "LOGON_USER=CORP\\$(id -un)"
expect_line request-user ok "AUTH_USER CORP\\$(id -un), LOGON_USER CORP\\$(id -un)"
expect_line page-account ok "The page runs as CORP\\$(id -un) "
expect_line upload-folder ok "CORP\\$(id -un) created, wrote, renamed and deleted"
# Anonymous requests run as the pool's identity: the account in the form that icacls takes.
run_page --query "$folders" --var "APP_POOL_ID=$(id -un)"
expect_line page-account ok "The page runs as IIS AppPool\\$(id -un) "
expect_line process ok "the application pool: $(id -un)."
run_page --var REMOTE_ADDR=192.0.2.7
grep -qF 'answers only requests made on the server itself' "$work/body" && ! grep -q '<li id=' "$work/body" ||
  fail "a request from 192.0.2.7 is not refused: $(head -c 300 "$work/body")"
gone=$(windows_path "$work/gone")
"$wine" cmd /c "set TMP=$gone&& set TEMP=$gone&& $(windows_path "$asphost") run $(windows_path "$work/site/check.asp")" \
  >"$work/body" 2>"$work/errors" </dev/null
expect_line temp fix "The temporary folder $gone does not exist"

# A class that is not registered, as Server.CreateObject answers it (ASP 0177: 800401f3).
sed '/^For Each progId In Array(/s/"QPUploadForm\.Form"/"QPUploadForm.NotRegistered"/' "$check_page" >"$work/site/check.asp"
run_page --query "$folders"
expect_line class-QPUploadForm.NotRegistered fix "cannot be created: error 800401f3"
expect_line class-QPUploadForm.NotRegistered fix "The class is not registered for $bits-bit processes: run install.cmd"

if [ "$failures" = 0 ]; then
  echo "PASS: the installation check answers on the page host ($lines lines)"
else
  echo "--- the last answer"; cat "$work/body"; cat "$work/log" "$work/errors"
  echo "FAIL: $failures check(s) failed"
  exit 1
fi
