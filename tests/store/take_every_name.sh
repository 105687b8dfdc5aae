#!/usr/bin/env bash
# Takes every name that the temporary-file service can make from the prefix QP, in two folders
# under DIR: old-empty (empty files last written an hour ago) and holding-data (files of 5 bytes).
# Wine names them QP1.tmp to QPffff.tmp. Made here in seconds: Wine itself takes minutes, as it
# reads the whole folder for every name that is not there yet.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir/old-empty" "$dir/holding-data"
names() { printf 'QP%x.tmp\n' $(seq 1 65535); }
(cd "$dir/old-empty" && names | xargs touch -d '1 hour ago')
(cd "$dir/holding-data" && names | xargs truncate -s 5)
