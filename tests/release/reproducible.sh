#!/usr/bin/env bash
# Builds the release a second time in another folder and compares the bytes:
# the same sources must give the same exe and the same archive.
set -euo pipefail
source_dir=$1
reference=$2
second=$(mktemp -d)
trap 'rm -rf "$second"' EXIT
cmake --preset win32 -S "$source_dir" -B "$second" >/dev/null
cmake --build "$second" --target release >/dev/null
cmake --build "$reference" --target release >/dev/null
for file in Volleytapper.exe Volleytapper.txt Volleytapper-1.0.0.zip; do
    cmp "$reference/$file" "$second/$file"
    echo "same bytes: $file ($(stat -c %s "$reference/$file") bytes)"
done
python3 -m zipfile -l "$reference/Volleytapper-1.0.0.zip"
