# Sourced by the serve tests: starts asphost.exe serving a site on a free port of 127.0.0.1 and
# stops it when the test ends.
#   start_server WINE ASPHOST_EXE SITE_DIR [asphost options...]
# sets $url (http://127.0.0.1:PORT) and leaves the server's log in $work/log and its error output
# in $work/errors; $work is a scratch directory, removed at the end (kept when KEEP_WORK is set, to
# look at after a failure). stop_server stops it sooner.
work=$(mktemp -d)
server=
stop_server() {
  [ -n "$server" ] || return 0
  kill "$server" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
}
finish() { stop_server; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"; }
trap finish EXIT

windows_path() { echo "Z:${1//\//\\}"; }
# A path of this machine as a query-string value of its Windows form.
encoded() { local path; path=$(windows_path "$1"); path=${path//\\/%5C}; echo "${path//:/%3A}"; }

# Each failed check counts; a test ends with PASS only when none did.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

require_curl() {
  command -v curl >/dev/null || { echo "FAIL: curl is not installed (./dev setup installs it)"; exit 1; }
}

# For the tests that drive chromium: sets $browser_tests (tests/browser), or fails when what ./dev
# setup installs for it is missing.
require_browser() {
  browser_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/../browser" && pwd)
  command -v node >/dev/null || { echo "FAIL: node is not installed (./dev setup installs it)"; exit 1; }
  [ -d "$browser_tests/node_modules/playwright-core" ] ||
    { echo "FAIL: playwright-core is not installed (./dev setup installs it)"; exit 1; }
}

# LOG SECONDS: the port that the server ($server) announces in LOG within SECONDS; nothing when it
# does not, or ends first.
announced_port() {
  local port=
  for _ in $(seq $(($2 * 10))); do
    port=$(sed -n 's|^asphost: serving .* on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$1")
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "$port"
}

start_server() {
  local wine=$1 asphost=$2 site=$3
  shift 3
  [ -n "${WINEPREFIX:-}" ] || { echo "FAIL: WINEPREFIX is not set (run through ./dev test)"; exit 1; }
  : >"$work/log"
  # Port 0: the server takes a free port and says which.
  "$wine" "$asphost" serve "$(windows_path "$site")" --port 0 "$@" >"$work/log" 2>"$work/errors" </dev/null &
  server=$!
  local port
  port=$(announced_port "$work/log" 30)
  if [ -z "$port" ]; then
    echo "FAIL: the server did not start"; cat "$work/log" "$work/errors"; exit 1
  fi
  url="http://127.0.0.1:$port"
}
