"""Start-up of the real Volleytapper.exe under Wine: one instance per
machine, whoever holds its name, and an executable path too long for the
settings file's name."""
import os
import shutil
import subprocess
import unittest

from winedesk import (DISABLED, ENABLED, EXE, PROBE, TITLE_PATTERN, DesktopTest, ini_path, read_ini, wait_for,
                      write_ini)

def exe_with_windows_path_length(desk, length):
    """Copies the exe to a folder chosen so that its Windows path (Z:\\...) has
    exactly this many characters."""
    base = os.path.join(desk.root, "long")
    rest = length - len("Z:") - len(base) - len("/Volleytapper.exe")
    parts = []
    while rest > 0:
        part = min(rest - 1, 120) if rest > 1 else 0
        if part <= 0:  # a last "/" with no name is not a folder: lengthen the one before
            parts[-1] += "e"
            rest -= 1
            continue
        parts.append("d" * part)
        rest -= part + 1
    folder = os.path.join(base, *parts)
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "Volleytapper.exe")
    shutil.copy(EXE, exe)
    assert len("Z:" + exe) == length, len("Z:" + exe)
    return exe


class StartUp(DesktopTest):
    def foreground(self):
        return (self.desk.probe("foreground") or [""])[0]

    def test_second_start_brings_the_first_window_forward_and_ends(self):
        # Either title is searched for: the first instance may be armed.
        for ini, title in ((None, DISABLED), ("[Setting]\nEnabledStart=1\n", ENABLED)):
            with self.subTest(title=title):
                self.desk.end_all()
                exe = self.desk.install("single-" + title[:2])
                if ini:
                    write_ini(exe, ini)
                first = self.desk.start_app(exe)
                first.wait_window()
                first.wait_title(title)
                self.desk.spawn(["wine", "notepad"])
                wait_for("another program in the foreground", lambda: "Notepad" in self.foreground())

                second = self.desk.start_app(exe)
                self.assertEqual(second.wait_exit(), 0)
                self.assertEqual(self.foreground(), title)
                windows = self.desk.xdotool("search", "--onlyvisible", "--name", TITLE_PATTERN).split()
                self.assertEqual(windows, [first.window])  # the second showed nothing
                self.assertEqual(read_ini(ini_path(exe)), None if ini is None else ["[Setting]", "EnabledStart=1", ""])
                self.assertIsNone(first.process.poll())

    def test_start_while_another_process_holds_the_instance_name_without_a_window(self):
        holder = self.desk.spawn(["wine", PROBE, "hold", "Global\\Volleytapper by korvane"], stdout=subprocess.PIPE)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        holder.stdout.close()
        exe = self.desk.install("held")
        app = self.desk.start_app(exe)
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(os.listdir(os.path.dirname(exe)), ["Volleytapper.exe"])  # no settings file
        self.assertIsNone(self.desk.find_window(TITLE_PATTERN))

    def test_path_of_259_characters_starts(self):
        exe = exe_with_windows_path_length(self.desk, 259)
        app = self.desk.start_app(exe)
        app.wait_window()
        self.assertEqual(app.close(), 0)
        self.assertIsNotNone(read_ini(ini_path(exe)))

    def test_path_of_260_characters_shows_the_error_and_ends_with_0(self):
        exe = exe_with_windows_path_length(self.desk, 260)
        app = self.desk.start_app(exe)
        box = wait_for("the error message", lambda: self.desk.find_window("^Volleytapper$"))
        self.assertEqual(self.desk.probe("message", "Volleytapper"), ["エラーが発生しました。"])
        self.assertIsNone(self.desk.find_window(TITLE_PATTERN))
        self.desk.activate(box)
        self.desk.key(box, "Return")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(os.listdir(os.path.dirname(exe)), ["Volleytapper.exe"])  # no settings file


if __name__ == "__main__":
    unittest.main()
