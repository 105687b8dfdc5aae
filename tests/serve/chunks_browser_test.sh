#!/usr/bin/env bash
# The chunked example driven by headless chromium (tests/browser/chunked_page.mjs): Dropzone and
# Flow.js send a file of MEGABYTES in pieces of 1 MB to a host that takes 2 MB bodies at most, and
# the host is killed and started again halfway.
#   chunks_browser_test.sh WINE ASPHOST_EXE EXAMPLE_DIR MEGABYTES  (WINEPREFIX set, the DLLs registered)
set -u

wine=$1 asphost=$2 example=$3 megabytes=$4
here=$(dirname "$0")
. "$here/server.sh"
require_browser
[ -f "$example/vendor/dropzone-min.js" ] && [ -f "$example/vendor/flow.min.js" ] ||
  { echo "FAIL: the example's widgets are not vendored (./dev setup does it)"; exit 1; }

# The page keeps its folders beside the site's root: here in the scratch folder.
mkdir -p "$work/site" "$work/build"
cp -r "$example/default.asp" "$example/flow.html" "$example/vendor" "$work/site/"
node "$browser_tests/chunked_page.mjs" "$wine" "$asphost" "$(windows_path "$work/site")" "$work/site" "$work" "$megabytes"
