#!/usr/bin/env python3
"""Takes the README's picture of the control window under Xvfb, in a prefix
set up as run.sh sets up its own (IPAPGothic drawing "MS UI Gothic").

    screenshot.py OUT.png
"""
import sys

from winedesk import Desktop

if len(sys.argv) != 2:
    sys.exit(__doc__)
with Desktop() as desk:
    _, app = desk.open_app("app")
    desk.xdotool("mousemove", "5", "5")
    desk.screenshot(app.window, sys.argv[1])
