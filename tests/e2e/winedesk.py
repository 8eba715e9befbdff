"""A desktop for end-to-end tests: an Xvfb display and a Wine prefix of its
own, the real Volleytapper.exe started on it, and the user's keyboard and
mouse through X, which Wine takes as physical input.

    with Desktop() as desk:
        exe, app = desk.open_app("app")
        app.wait_title(DISABLED)
        assert app.close() == 0
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

# The control window's titles, the tests' own copy: the probe takes them from
# the environment the desktop gives every program.
DISABLED = "無効 - Volleytapper"
ENABLED = "有効 - Volleytapper"
# Neither title holds a character that a regular expression reads otherwise.
TITLE_PATTERN = f"^({DISABLED}|{ENABLED})$"

HERE = os.path.dirname(os.path.abspath(__file__))
WIN32_DIR = os.environ.get("VT_WIN32_DIR", os.path.join(HERE, "..", "..", "build", "win32"))
EXE = os.path.join(WIN32_DIR, "Volleytapper.exe")
README = os.path.join(WIN32_DIR, "Volleytapper.txt")
PROBE = os.path.join(WIN32_DIR, "tools", "probe.exe")
RECORDER = os.path.join(WIN32_DIR, "tools", "recorder.exe")
FIELDHOST = os.path.join(WIN32_DIR, "tools", "fieldhost.exe")
PREFIX_SCRIPT = os.path.join(HERE, "..", "..", "scripts", "wine-prefix.sh")
# Where the recorder's window lies on the screen, and a spot inside it.
RECORDER_RECT = (0, 0, 760, 1000)
OVER_RECORDER = (380, 500)
# The control window opens centred on the pointer: put it here to keep it off the recorder.
AWAY_FROM_RECORDER = (1000, 300)
SLACK_MS = 1  # message times are whole milliseconds
LATE_MS = 80  # how much later a click may come on a loaded machine
WITNESSES = 4  # how many clicks back an on-time click may be found


def wait_for(what, predicate, timeout=20.0, interval=0.1):
    """Polls until predicate() gives something true, and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class App:
    def __init__(self, desk, process):
        self.desk = desk
        self.process = process
        self.window = None

    def wait_window(self):
        self.window = wait_for("the control window", lambda: self.desk.find_window(TITLE_PATTERN))
        return self.window

    def title(self):
        return self.desk.window_name(self.window)

    def wait_title(self, title):
        return wait_for(f"the title {title!r}", lambda: self.title() == title)

    def close(self):
        """Escape in the window, as a user closes it; returns the exit code."""
        self.activate()
        self.desk.key(self.window, "Escape")
        return self.wait_exit()

    def wait_exit(self, timeout=20.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end") from None

    def fields(self):
        """[title, WaitDown text, WaitUp text, LimitCount text, toggle button text]"""
        return self.desk.probe("fields")

    def activate(self):
        """Makes the control window the active one, clicking until it is."""
        def active():
            self.desk.activate(self.window)
            return (self.desk.probe("foreground") or [""])[0] in (DISABLED, ENABLED)
        wait_for("the control window to be active", active, interval=0.5)

    def click_control(self, control_id):
        left, top, right, bottom = map(int, self.desk.probe("rect", str(control_id))[0].split())
        self.desk.click_at(str((left + right) // 2), str((top + bottom) // 2))


class Desktop:
    def __enter__(self):
        self.processes = []
        self.root = tempfile.mkdtemp(prefix="vt-e2e-")
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        prefix = os.path.join(self.root, "prefix")
        self.env = dict(os.environ, DISPLAY=":" + display, WINEPREFIX=prefix, WINEDEBUG="-all",
                        VT_DISABLED_TITLE=DISABLED, VT_ENABLED_TITLE=ENABLED)
        # The prefix is set up as run.sh sets up the user's: the same font, the same file types.
        self.run([PREFIX_SCRIPT, prefix], timeout=180)
        # Wine only sees X input over its own windows: keep the pointer in a corner.
        self.xdotool("mousemove", "5", "5")
        return self

    def __exit__(self, *exc):
        self.end_all()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def run(self, argv, timeout=60, check=True):
        result = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"{argv} ended with {result.returncode}: {result.stderr.decode(errors='replace')}")
        return result

    def xdotool(self, *args):
        return self.run(["xdotool", *args], check=False).stdout.decode().strip()

    def install(self, folder="app", readme=False, name="Volleytapper.exe"):
        """Copies the exe under that name (and the readme) into a folder of its
        own; returns the exe's path."""
        target = os.path.join(self.root, folder)
        os.makedirs(target, exist_ok=True)
        shutil.copy(EXE, os.path.join(target, name))
        if readme:
            shutil.copy(README, target)
        return os.path.join(target, name)

    def spawn(self, argv, stdout=subprocess.DEVNULL):
        process = subprocess.Popen(argv, env=self.env, stdout=stdout, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def start_app(self, exe):
        return App(self, self.spawn(["wine", exe]))

    def open_app(self, folder, ini=None, readme=False, name="Volleytapper.exe"):
        """Installs the program into a folder of its own with that settings
        file, starts it and waits for its window; returns (exe, app)."""
        exe = self.install(folder, readme=readme, name=name)
        if ini is not None:
            write_ini(exe, ini)
        app = self.start_app(exe)
        app.wait_window()
        return exe, app

    def start_recorder(self, log):
        """Opens the click recorder's window, which never takes the activation.
        The recorder is the test's own tool: on a loaded machine its window
        once never came within 20 s, and a second start is tried before the
        test fails on it."""
        for attempt in (1, 2):
            process = self.spawn(["wine", RECORDER, log, *map(str, RECORDER_RECT)])
            try:
                wait_for("the click recorder", lambda: self.find_window("^click recorder$"), timeout=30.0)
                return process
            except AssertionError:
                if attempt == 2:
                    raise
                # The Windows process, not only its launcher: two recorders would log the same clicks.
                self.run(["wine", "taskkill", "/F", "/IM", os.path.basename(RECORDER)], check=False)
                process.kill()
                process.wait(30)

    def end_all(self):
        """Ends every Windows process of the prefix, so that a failed test
        leaves no window behind for the next one."""
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for process in self.processes:
            process.wait(30)
        self.processes.clear()

    def end_session(self):
        """Ends the session as Windows does at sign-out or shutdown: every
        window is asked, then told, and each process that then still runs is
        ended, in the order of their process ids."""
        self.run(["wineboot", "--end-session", "--shutdown"], timeout=60)

    def find_window(self, pattern):
        found = self.xdotool("search", "--onlyvisible", "--name", pattern).split()
        return found[0] if found else None

    def window_name(self, window):
        return self.xdotool("getwindowname", window)

    def activate(self, window):
        """Clicks the window's title bar: without a window manager, only a
        click makes Wine give a window back its activation once another had it."""
        self.click(window, 40, 8)

    def key(self, window, *keys, mouse_held=False):
        """Activates the window and types the keys, as a user at the keyboard.
        With mouse_held the modifiers are left as they are: clearing them would
        release the mouse buttons the test holds down too."""
        # Without a window manager, focusing the X window is what makes Wine
        # activate it.
        self.xdotool("windowfocus", "--sync", window)
        time.sleep(0.2)
        for key in keys:
            self.xdotool("key", *([] if mouse_held else ["--clearmodifiers"]), key)
            time.sleep(0.15)
        time.sleep(0.3)

    def type(self, window, text):
        self.key(window, *list(text))

    def click(self, window, x, y):
        """Clicks at (x, y) pixels inside the window."""
        self.click_at("--window", window, str(x), str(y))

    def click_at(self, *where):
        """Moves the pointer (xdotool mousemove arguments) and clicks the left button there."""
        self.xdotool("mousemove", *where)
        time.sleep(0.1)
        self.xdotool("click", "1")
        time.sleep(0.3)

    def mouse(self, *actions):
        """xdotool mouse actions with a pause after each: ("down", 1), ("up", 3), ("click", 2), ("move", (x, y)),
        ("wait", 0.5)."""
        for action, arg in actions:
            if action == "wait":
                time.sleep(arg)
            elif action == "move":
                self.xdotool("mousemove", *map(str, arg))
                time.sleep(0.05)
            else:
                self.xdotool({"down": "mousedown", "up": "mouseup", "click": "click"}[action], str(arg))
                time.sleep(0.05)

    # A run as the hand makes it, the one gesture of the tests and the benchmark.

    def start_run(self, hold=0.0):
        """Holds the left button down, then presses the right one, and holds
        both for hold seconds; returns when the right press went out
        (time.monotonic())."""
        self.mouse(("down", 1), ("wait", 0.2))
        pressed = time.monotonic()
        self.mouse(("down", 3), ("wait", hold))
        return pressed

    def latch_run(self):
        """Lets go of the left button first, then the right: the run goes on by itself."""
        self.mouse(("up", 1), ("up", 3))

    def end_held_run(self):
        """Lets go of the right button, then the left: the run ends. Returns
        when the right release went out (time.monotonic())."""
        self.mouse(("up", 3))
        released = time.monotonic()
        self.mouse(("wait", 0.1), ("up", 1))
        return released

    def held_run(self, seconds):
        """A run held for seconds and ended; returns the longest the right
        button can have been down (s)."""
        pressed = self.start_run(seconds)
        return self.end_held_run() - pressed

    def probe(self, *args, tool=PROBE):
        """The lines a console helper printed, or None when it failed."""
        result = self.run(["wine", tool, *args], check=False)
        if result.returncode != 0:
            return None
        return result.stdout.decode("utf-8").replace("\r", "").split("\n")[:-1]

    def screenshot(self, window, path):
        import xwdpng
        dump = subprocess.run(["xwd", "-silent", "-id", window], env=self.env, capture_output=True, check=True).stdout
        with open(path, "wb") as f:
            f.write(xwdpng.xwd_to_png(dump))


class DesktopTest(unittest.TestCase):
    """Tests that share one desktop (prefix and display) for the class; each
    test leaves no Windows process behind."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desk.__exit__(None, None, None)

    def setUp(self):
        self.addCleanup(self.desk.end_all)


class RecorderTest(DesktopTest):
    """Tests of runs as the click recorder sees them: each test has a log of its own."""

    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.desk.root, f"{self.id().rsplit('.', 1)[-1]}.log")

    def start(self, ini="[Setting]\nEnabledStart=1\n", recorder_last=False):
        """Opens the recorder and Volleytapper armed, away from the recorder,
        and puts the pointer over the recorder. recorder_last starts the
        recorder second, which gives it the higher process id."""
        if not recorder_last:
            self.desk.start_recorder(self.log)
        self.desk.xdotool("mousemove", *map(str, AWAY_FROM_RECORDER))
        self.exe, self.app = self.desk.open_app(self.id().rsplit(".", 1)[-1], ini)
        self.app.wait_title(ENABLED)
        if recorder_last:
            self.desk.start_recorder(self.log)
        self.point_at_recorder()

    def point_at_recorder(self, x=OVER_RECORDER[0], y=OVER_RECORDER[1]):
        self.desk.xdotool("mousemove", str(x), str(y))
        time.sleep(0.3)

    def events(self):
        time.sleep(0.3)
        return read_log(self.log)

    def assert_alternating_from_press(self, clicks):
        self.assertGreater(len(clicks), 0)
        for n, event in enumerate(clicks):
            self.assertEqual(event.kind, "ldown" if n % 2 == 0 else "lup", f"click {n} of {clicks}")

    def assert_intervals(self, clicks, first, last, wait_down, wait_up, note=""):
        """For each of clicks[first] to clicks[last] (first at least 2), against
        the click before it: each injected release at least WaitDown after its
        press, each press at least WaitUp after its release, and neither very
        late. note goes into the failure messages.

        The worker times each step from the clock reading taken before it
        injects the step before. Under Wine, mouse_event waits until the
        program's own UI thread has run the hook, so on a loaded machine a step
        can go out late and the next one follow sooner. A click therefore only
        has to be the configured time after one of the few clicks before it
        (any of them on time proves the worker waited); the clicks before
        `first` count as such witnesses too, all but clicks[0], the hand's own
        press, which the worker does not time."""
        def wait_after(event):
            return wait_down if event.kind == "ldown" else wait_up

        for n in range(first, last + 1):
            gap = clicks[n].time - clicks[n - 1].time
            self.assertLess(gap, wait_after(clicks[n - 1]) + LATE_MS, f"{clicks[n - 1]} -> {clicks[n]} {note}")
            shortfalls = []
            for witness in range(n - 1, max(0, n - 1 - WITNESSES), -1):
                due = sum(wait_after(clicks[i]) for i in range(witness, n))
                shortfalls.append(due - (clicks[n].time - clicks[witness].time))
            self.assertLessEqual(min(shortfalls), SLACK_MS, f"{clicks[max(0, n - WITNESSES):n + 1]} {note}")


def buttons(events, kinds=("ldown", "lup")):
    return [e for e in events if e.kind in kinds]


def kinds(events):
    return [e.kind for e in events]


class Event:
    """One line of the recorder's log."""

    def __init__(self, line):
        time, self.kind, x, y, self.wparam, handled = line.split()
        # time: when the input was made (ms); handled: when the recorder got it.
        self.time, self.x, self.y, self.handled = int(time), int(x), int(y), float(handled)

    def __repr__(self):
        return f"{self.time} {self.kind} ({self.x},{self.y})"


def read_log(path):
    with open(path) as f:
        return [Event(line) for line in f if line.strip()]


def read_ini(path):
    """The settings file's lines, or None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("ascii").split("\r\n")


def ini_path(exe):
    return exe[:-3] + "ini"


def settings_text(enabled_start, wait_down, wait_up, limit):
    return ["[Setting]", f"EnabledStart={enabled_start}", f"WaitDown={wait_down}", f"WaitUp={wait_up}",
            f"LimitCount={limit}", ""]


def write_ini(exe, text):
    with open(ini_path(exe), "wb") as f:
        f.write(re.sub(r"\r?\n", "\r\n", text).encode("ascii"))
