#!/usr/bin/env bash
# The form library's test page driven by headless chromium (tests/browser/form_page.mjs): three
# files at once, one of 20 MB; afterwards no temporary file is left.
#   form_browser_test.sh WINE ASPHOST_EXE SITE_DIR     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2 site=$3
here=$(dirname "$0")
. "$here/server.sh"
require_browser

mkdir -p "$work/saved" "$work/temp"
# The host's own limit and the form's both above the 20 MB file.
start_server "$wine" "$asphost" "$site" --max-body 40000000
page="$url/receive.asp?to=$(encoded "$work/saved")&temp=$(encoded "$work/temp")&maxbody=40000000"
status=0
node "$browser_tests/form_page.mjs" "$page" "$work/saved" "$work" || status=1
if [ -n "$(ls -A "$work/temp")" ]; then
  echo "FAIL: temporary files are left: $(ls "$work/temp")"
  status=1
fi
if [ $status != 0 ]; then
  echo "--- server log"; cat "$work/log" "$work/errors"
  exit 1
fi
