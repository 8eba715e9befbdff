#!/usr/bin/env bash
# Makes a Wine prefix of the project's own, set up as Volleytapper expects a
# Windows desktop to be, and leaves the user's default prefix alone. Used by
# run.sh, the Wine tests, the screenshot and the benchmark.
#
#   wine-prefix.sh DIR             creates DIR as a prefix, once
#   wine-prefix.sh DIR COMMAND...  then runs COMMAND in it
#
# What it sets in the prefix:
# - "MS UI Gothic", the window's font, which Wine does not have, is drawn with
#   IPAPGothic (Debian's fonts-ipafont-gothic), a proportional Japanese font of
#   nearly the same metrics, so that the labels are Japanese text, not boxes;
# - .txt files open in Notepad, as on every Windows (the readme button);
# - winemenubuilder stays off, so that nothing is added to the host's menus or
#   file associations; Mono and Gecko are not offered.
set -euo pipefail

if [ $# -lt 1 ]; then
    sed -n '6,7s/^#  *//p' "$0" >&2
    exit 2
fi
WINEPREFIX=$(realpath -m "$1")
shift
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The mark is written last: a set-up that was cut short is done again.
ready="$WINEPREFIX/.volleytapper-ready"
if [ ! -e "$ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d IPAPGothic /f >/dev/null 2>&1
    wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1
    # Until the server has written the registry out, the prefix is not made.
    wineserver -w
    touch "$ready"
fi
[ $# -eq 0 ] || exec "$@"
