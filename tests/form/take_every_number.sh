#!/usr/bin/env bash
# Takes every numbered name of full.txt in DIR: full.txt and full (2).txt to full (9999).txt. Made
# here in a second: Wine itself takes many, as it reads the whole folder for every new name.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
touch full.txt
for number in $(seq 2 9999); do printf 'full (%d).txt\0' "$number"; done | xargs -0 touch
