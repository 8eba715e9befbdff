#!/usr/bin/env bash
# Formatting and static analysis: fails on an unformatted file or on any
# clang-tidy finding in engine/, hook/ and app/. Needs the win32 build's
# compile_commands.json; clang analyses the sources as the MinGW build sees
# them, with the cross compiler's own C++ headers.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "clang-format: every file is formatted"

extra=(--extra-arg=--target=i686-w64-mingw32)
while read -r dir; do
    extra+=("--extra-arg=-isystem$dir")
done < <(echo | i686-w64-mingw32-g++ -E -x c++ - -v 2>&1 |
         sed -n '/#include <...> search starts here:/,/End of search list./p' | sed -n 's/^ \(\/.*\)$/\1/p')
clang-tidy -p build/win32 --quiet "${extra[@]}" $(git ls-files 'engine/*.cpp' 'hook/*.cpp' 'app/*.cpp')
echo "clang-tidy: no findings"
