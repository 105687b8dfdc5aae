#!/usr/bin/env bash
# Serves examples/ with asphost.exe on a free port of 127.0.0.1 and checks with curl what a browser
# would get: the upload page at /, uploads stored byte for byte in build/uploads with the fields
# shown HTML-encoded, UTF-8 names and fields on the UTF-8 page and one byte per character on the
# ANSI one (examples/ansi/), several files and a note of two lines through the form library (examples/form/), refusals
# by extension and size, a body over the server's limit answered 413
# before it is read, no way out of the site, one log line per request, and script errors
# reported with the page and line, over HTTP and in run mode.
#   curl_test.sh WINE ASPHOST_EXE EXAMPLES_DIR     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2 site=$3
. "$(dirname "$0")/server.sh"
require_curl

# The page stores into build/uploads beside the site; this test's files carry its process id.
uploads="$(dirname "$site")/build/uploads"
name="curl-$$"
cleanup_uploads() { rm -f "$uploads/$name".* "$uploads/form/$name".*; }
trap 'cleanup_uploads; finish' EXIT

# The server's own limit above the component's 512000 bytes, so that both can be seen.
start_server "$wine" "$asphost" "$site" --max-body 1000000

# status URL [curl options...]: prints the HTTP status, leaves the body in $work/body
status() { local target=$1; shift; curl -s --max-time 30 -o "$work/body" -w '%{http_code}' "$@" "$target"; }
body_has() { grep -qF -- "$1" "$work/body"; }
upload() { status "$url/" -F "upload=@$1;filename=$2" -F "title=$3" -F "comment=$4"; }

# The upload page, answering for the directory.
[ "$(status "$url/")" = 200 ] || fail "GET / is not 200"
body_has 'enctype="multipart/form-data"' || fail "GET / does not show the upload form"
body_has '<code id="folder">' || fail "the page does not show where uploads go"

# An upload of every byte value: stored exactly, the fields shown encoded, the file listed.
{ for byte in $(seq 0 255); do printf "\\$(printf %03o "$byte")"; done; head -c 4000 /dev/urandom; } >"$work/bytes"
[ "$(stat -c %s "$work/bytes")" = 4256 ] || fail "the test file is not 4256 bytes"
code=$(upload "$work/bytes" "$name.png" "a <b>title</b>" 'say "hi" & go')
[ "$code" = 200 ] || fail "the upload answered $code"
body_has "Stored as $name.png." || fail "the upload's answer does not say 'Stored as $name.png.'"
body_has '<span id="title">a &lt;b&gt;title&lt;/b&gt;</span>' || fail "the title is not shown HTML-encoded"
body_has '<span id="comment">say &quot;hi&quot; &amp; go</span>' || fail "the comment is not shown HTML-encoded"
body_has "<b>title</b>" && fail "the title is shown unencoded"
cmp -s "$work/bytes" "$uploads/$name.png" || fail "build/uploads/$name.png does not hold the bytes sent"
body_has "<li>$name.png (4256 bytes)</li>" || fail "the stored file is not listed"

# A UTF-8 page: names and fields as typed, the answer in UTF-8; an upper-case camera extension
# admitted; an empty POST answered with the form.
grep -qi 'charset=utf-8' <(curl -s -D - -o /dev/null "$url/") || fail "the page is not sent as UTF-8"
printf 'Zo\xc3\xab' >"$work/utf8"
code=$(upload "$work/utf8" "$name.日本.JPG" "Zoë 日本" "first line")
[ "$code" = 200 ] && body_has "Stored as $name.日本.JPG." || fail "a UTF-8 name answered $code: $(grep -A2 'id="answer"' "$work/body")"
body_has '<span id="title">Zoë 日本</span>' || fail "the UTF-8 title does not come back as typed"
cmp -s "$work/utf8" "$uploads/$name.日本.JPG" || fail "the UTF-8 name is not stored as $name.日本.JPG"
code=$(status "$url/" -X POST -H "Content-Length: 0")
[ "$code" = 200 ] && body_has 'enctype="multipart/form-data"' && ! body_has 'id="answer"' ||
  fail "an empty POST answered $code: $(head -c 300 "$work/body")"

# The page in the ANSI code page: one character per byte (é is the one byte E9 in windows-1252),
# and a name of character references refused.
e=$(printf '\xe9')
code=$(status "$url/ansi/" -F "upload=@$work/utf8;filename=$name.r${e}sum${e}.txt" -F "title=caf$e" -F comment=c)
[ "$code" = 200 ] && LC_ALL=C grep -qF "Stored as $name.r${e}sum${e}.txt." "$work/body" ||
  fail "the ANSI page answered $code: $(grep -A2 'id="answer"' "$work/body")"
LC_ALL=C grep -qF "<span id=\"title\">caf$e</span>" "$work/body" || fail "the ANSI page's title is not one byte per character"
[ -e "$uploads/$name.résumé.txt" ] || fail "the ANSI page did not store $name.résumé.txt"
status "$url/ansi/" -F "upload=@$work/utf8;filename=\"$name.&#26085;.txt\"" -F title=t -F comment=c >/dev/null
body_has "is not a plain file name" || fail "the ANSI page does not refuse a name of character references"
# The UTF-8 name stored above, listed by the ANSI page, which cannot write it and says why.
status "$url/ansi/" >/dev/null
body_has "<li>$name.??.JPG (" && body_has '<p id="question-marks">' ||
  fail "the ANSI page does not list $name.日本.JPG as $name.??.JPG with its reason"

# Refusals: the component's fragments, nothing stored.
cases=(
  "refused extension|$name.asp|100|extension asp is not allowed"
  "over MaxFileSize|$name.txt|500100|is larger than"
  "over the component's 512000 bytes|$name.gif|600000|greater than 500K"
)
for case in "${cases[@]}"; do
  IFS='|' read -r what file size fragment <<<"$case"
  head -c "$size" /dev/zero | tr '\0' 'x' >"$work/$file"
  code=$(upload "$work/$file" "$file" t c)
  [ "$code" = 200 ] || fail "$what: answered $code"
  body_has "$fragment" || fail "$what: no '$fragment' in the answer"
  body_has "Stored as" && fail "$what: reported stored"
  [ -e "$uploads/$file" ] && fail "$what: $file was stored"
done

# Over the server's limit: 413, with or without the client waiting for 100 Continue, and without
# the server reading the body (1 GB streamed from a pipe, which the server must not wait for).
for expect in "Expect: 100-continue" "Expect:"; do
  start=$(date +%s)
  code=$(head -c 1000000000 /dev/zero | status "$url/" -X POST -T - -H "$expect" -H "Transfer-Encoding:" \
         -H "Content-Type: application/octet-stream" -H "Content-Length: 1000000000")
  [ "$code" = 413 ] || fail "a body over the limit ($expect) answered $code"
  [ $(( $(date +%s) - start )) -lt 20 ] || fail "the refusal of a large body ($expect) took too long"
done
body_has "1000000 bytes" || fail "the 413 answer does not give the limit"

# No way out of the site: parent names, encoded, doubly encoded, backslashes, absolute paths,
# names Windows would shorten.
for target in "/../examples/default.asp" "/%2e%2e/examples/default.asp" "/%2E%2E%2Fexamples/default.asp" \
              "/..%5cexamples%5cdefault.asp" "/%252e%252e/examples/default.asp" "/C:/windows/win.ini" \
              "/Z:%5cetc%5cpasswd" "/%5c%5c127.0.0.1%5cc%24" "/default.asp." "/default.asp%20" \
              "/default.asp::%24DATA" "/./../build/uploads/$name.png"; do
  code=$(status "$url$target" --path-as-is)
  [ "$code" = 403 ] || [ "$code" = 404 ] || fail "GET $target answered $code"
done
[ "$(status "$url/try_upload.vbs")" = 404 ] || fail "a file of no served type is served"

# The several-files page of the form library: two files and a refused one in one post, a field of
# two lines whole; the same name again is saved beside the first, not over it.
printf 'first' >"$work/one" && printf 'second' >"$work/two" && printf 'MZ' >"$work/three"
several() { status "$url/form/" -F "files=@$work/one;filename=$name.a.txt" -F "files=@$work/two;filename=$name.é.txt" \
                                -F "files=@$work/three;filename=$name.exe" -F $'note=line one\r\nline 二'; }
code=$(several)
[ "$code" = 200 ] && body_has "$name.a.txt (5 bytes): $name.a.txt</li>" && body_has "$name.é.txt (6 bytes): $name.é.txt</li>" ||
  fail "the form page answered $code: $(sed -n '/id="answer"/,/<\/div>/p' "$work/body")"
body_has "$name.exe (2 bytes): not saved: The extension &quot;exe&quot; is not acceptable" ||
  fail "the form page saved or did not name a refused extension"
tr -d '\r\n' <"$work/body" | grep -qF 'line one<br>line 二' || fail "the note does not come back whole, line by line"
cmp -s "$work/one" "$uploads/form/$name.a.txt" && cmp -s "$work/two" "$uploads/form/$name.é.txt" ||
  fail "the form page did not save both files byte for byte"
[ -e "$uploads/form/$name.exe" ] && fail "the refused file was saved"
code=$(several)
body_has "$name.a.txt (5 bytes): $name.a (2).txt</li>" && cmp -s "$work/one" "$uploads/form/$name.a (2).txt" ||
  fail "the same name again was not saved as '$name.a (2).txt'"

# One log line per request: method, path, status, bytes, milliseconds.
grep -qE '^POST / 200 [0-9]+ bytes [0-9]+ ms$' "$work/log" || fail "no log line for the upload"
grep -qE '^POST / 413 [0-9]+ bytes [0-9]+ ms$' "$work/log" || fail "no log line for the refused body"
grep -qE '^GET /%2e%2e/examples/default.asp 40[34] [0-9]+ bytes [0-9]+ ms$' "$work/log" ||
  fail "no log line for the refused path"

# A script error: 500 naming the page's line, past literal lines and a block If; in run mode, the
# same message and a failing exit.
mkdir -p "$work/site"
printf '<%%@ Language=VBScript %%>\r\n<html>\r\n<%% Dim n\r\nn = 0 %%>\r\n<%% If n = 0 Then %%>\r\n<p>"quoted"</p>\r\n<%% Err.Raise 5 %%>\r\n<%% End If %%>\r\n' >"$work/site/broken.asp"
stop_server
mv "$work/log" "$work/examples.log"
start_server "$wine" "$asphost" "$work/site"
[ "$(status "$url/broken.asp")" = 500 ] || fail "a page with a script error is not answered 500"
body_has "/broken.asp, line 7" || fail "the 500 does not name line 7: $(tr -d '\r' <"$work/body")"
body_has "800a0005" || fail "the 500 does not give the error's number"
"$wine" "$asphost" run "$(windows_path "$work/site/broken.asp")" >"$work/body" 2>"$work/run.errors" </dev/null &&
  fail "a page with a script error ran successfully"
body_has "/broken.asp, line 7" || fail "run mode does not name line 7"
grep -q "/broken.asp, line 7: .*'800a0005'" "$work/run.errors" || fail "run mode does not tell the error on stderr"

# A directory: sent to its own URL, then answered with its index.html.
mkdir -p "$work/site/docs" && printf 'the index' >"$work/site/docs/index.html"
[ "$(status "$url/docs?x=1")" = 301 ] || fail "GET /docs is not sent on to /docs/"
[ "$(curl -s -o /dev/null -w '%{redirect_url}' "$url/docs?x=1")" = "$url/docs/?x=1" ] || fail "GET /docs goes elsewhere"
[ "$(status "$url/docs/")" = 200 ] && body_has "the index" || fail "GET /docs/ does not answer with index.html"

# run mode: the method, the query and server variables as given.
printf '<%%= Request.ServerVariables("REQUEST_METHOD") & "|" & Request.QueryString("q") & "|" & Request.ServerVariables("HTTP_X_THING") %%>' >"$work/site/echo.asp"
got=$("$wine" "$asphost" run "$(windows_path "$work/site/echo.asp")" --method PUT --query "q=a+b" --var HTTP_X_THING=given </dev/null)
[ "$got" = "PUT|a b|given" ] || fail "run mode with --method, --query and --var gave '$got'"

# A copy of the site with nothing stored yet: each page says so, rather than a list with nothing in it.
stop_server
mkdir -p "$work/fresh/build" && cp -r "$site" "$work/fresh/examples"
start_server "$wine" "$asphost" "$work/fresh/examples"
for at in / /ansi/ /form/; do
  [ "$(status "$url$at")" = 200 ] && body_has '<p id="none">No files stored yet.' ||
    fail "$at does not say that no files are stored yet: $(grep -A3 '<h2>' "$work/body")"
done

if [ "$failures" = 0 ]; then
  echo "PASS: asphost serves the example upload page ($url)"
else
  echo "--- server log"; cat "$work/examples.log" "$work/log" "$work/errors"
  echo "FAIL: $failures check(s) failed"
  exit 1
fi
