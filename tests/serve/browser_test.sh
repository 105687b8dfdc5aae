#!/usr/bin/env bash
# Serves examples/ with asphost.exe on a free port of 127.0.0.1 and drives its upload page with
# headless chromium (tests/browser/upload_page.mjs).
#   browser_test.sh WINE ASPHOST_EXE EXAMPLES_DIR     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2 site=$3
here=$(dirname "$0")
. "$here/server.sh"
require_browser

uploads="$(dirname "$site")/build/uploads"
tag="browser-$$"
trap 'rm -f "$uploads/$tag".* "$uploads/form/$tag".*; finish' EXIT
start_server "$wine" "$asphost" "$site"
if ! node "$browser_tests/upload_page.mjs" "$url" "$uploads" "$work" "$tag"; then
  echo "--- server log"; cat "$work/log" "$work/errors"
  exit 1
fi
