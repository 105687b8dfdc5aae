#!/usr/bin/env bash
# The commands of one clone beside each other: `./dev serve` goes on serving while `./dev run` runs a
# page and `./dev soak` ends (a command that stops the shared Wine server at its end when it is its
# last user); bad options are named before anything is built; `./dev serve` says it serves only once
# the page host listens, and on a port in use says why it cannot.
#   dev_test.sh PROJECT_ROOT
set -u

root=$1
dev="$root/dev"

. "$(dirname "$0")/server.sh"
require_curl
# The clone's other commands (such as the ./dev test that runs this) are set aside, so that the
# server is in use by ./dev serve alone when ./dev soak ends.
users="$root/build/wine-users"
mkdir -p "$users" "$work/users" && mv "$users"/* "$work/users/" 2>/dev/null
trap 'mv "$work/users"/* "$users/" 2>/dev/null; finish' EXIT

# OPTIONS... MESSAGE: ./dev with the options fails at once with the message.
expect_refused() {
  local message=${*: -1} output
  output=$("$dev" "${@:1:$#-1}" 2>&1 >/dev/null) && fail "./dev ${*:1:$#-1} succeeded"
  grep -qxF -- "$message" <<<"$output" || fail "./dev ${*:1:$#-1} says '$output', not '$message'"
}
expect_refused serve --prot 8081 "unknown option --prot"
expect_refused serve --port abc "port must be a number"
expect_refused run "$root/examples/default.asp" --bdy x "unknown option --bdy"

"$dev" serve --port 0 >"$work/log" 2>&1 </dev/null &
server=$!
port=$(announced_port "$work/log" 120)
[ -n "$port" ] || { echo "FAIL: ./dev serve did not start"; cat "$work/log"; exit 1; }
page_answers() {
  [ "$(curl -s --max-time 30 -o "$work/page" -w '%{http_code}' "http://127.0.0.1:$port/")" = 200 ] &&
    grep -qF '<form' "$work/page"
}
page_answers || fail "./dev serve does not answer with the upload page"
# "serving" is said once asphost listens, after its own line; on a port in use, never.
grep -A1 '^asphost: serving ' "$work/log" | grep -q '^serving examples/: open the address above' ||
  fail "./dev serve's note does not follow asphost's serving line: $(cat "$work/log")"
timeout 120 "$dev" serve --port "$port" >"$work/busy" 2>&1 </dev/null && fail "./dev serve on a port in use went on"
grep -q "cannot listen on 127.0.0.1:$port" "$work/busy" || fail "./dev serve on a port in use does not say why: $(cat "$work/busy")"
grep -q "serving" "$work/busy" && fail "./dev serve on a port in use says it is serving: $(cat "$work/busy")"

"$dev" run "$root/examples/default.asp" >"$work/run" 2>&1 || fail "./dev run failed: $(cat "$work/run")"
grep -qF '<form' "$work/run" || fail "./dev run did not give the page: $(cat "$work/run")"
page_answers || fail "./dev serve stopped answering after ./dev run"
"$dev" soak 10 >"$work/soak" 2>&1 || fail "./dev soak failed: $(cat "$work/soak")"
page_answers || fail "./dev serve stopped answering after ./dev soak ended"
kill -0 "$server" 2>/dev/null || fail "./dev serve ended: $(cat "$work/log")"

[ "$failures" = 0 ] && echo "PASS: ./dev serve serves on beside ./dev run and ./dev soak; bad options are named; serving is said when true"
[ "$failures" = 0 ]
