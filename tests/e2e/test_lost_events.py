"""Runs when the hook misses or mistakes events, end to end: the real
Volleytapper.exe under Wine, the hand's mouse and keys through X, and the
clicks as the click recorder receives them.

What comes between the hand and the hook here: long stretches in which the
hook sees nothing of the run's own, a UI thread that stops answering (Wine
then passes each event on unexamined after 2 s, and never removes the hook),
input messages with extra information retrieved by the window's thread, and
another program injecting all the while. Each time, the run must go on until
the hand ends it, and end with the buttons as the hand holds them.
"""
import os
import subprocess
import time
import unittest

from winedesk import OVER_RECORDER, PROBE, RecorderTest, buttons, kinds, read_log

RIGHT = ("rdown", "rup", "rdouble")
# The extra information that pen and touch input promoted to mouse messages carry.
PEN_SIGNATURE = "0xFF515701"


def ini(wait_down_ms, wait_up_ms):
    return f"[Setting]\nEnabledStart=1\nWaitDown={wait_down_ms}\nWaitUp={wait_up_ms}\n"


def story(events):
    """The left and right buttons' events, with times from the first, for
    failure messages."""
    shown = buttons(events, ("ldown", "lup") + RIGHT)
    return " ".join(f"{e.kind}@{e.time - shown[0].time}" for e in shown)


class LostEvents(RecorderTest):
    def begin_case(self, name, ini_text, other_hook_first=False):
        """A case of a table on a fresh start: no process of the case before
        it, and a log of its own; other_hook_first has another program hook
        the mouse before Volleytapper starts."""
        self.desk.end_all()
        self.log = os.path.join(self.desk.root, f"{self.id().rsplit('.', 1)[-1]}-{name}.log")
        if other_hook_first:
            self.start_other_hook()
        self.start(ini_text)

    def left_count(self):
        return len(buttons(read_log(self.log)))

    def wait_for_clicks(self, count, timeout):
        """Until the recorder has seen count left events, or timeout seconds
        have passed: a run that stopped shows in the assertions that follow."""
        deadline = time.monotonic() + timeout
        while self.left_count() < count and time.monotonic() < deadline:
            time.sleep(0.01)

    def start_other_hook(self):
        other = self.desk.spawn(["wine", PROBE, "hook", "3"], stdout=subprocess.PIPE)
        self.assertEqual(other.stdout.readline().strip(), b"hooked")
        other.stdout.close()

    def test_slow_latched_run_lasts_until_the_right_click(self):
        """With seconds between the run's own clicks, the hook sees only the
        hand's held-back moves and keys for longer than a live hook may take
        to answer: a latched run must still last until the right click, and
        leave the button up."""
        # (WaitDown, WaitUp in ms), rounds, moves and keys in each round. A
        # round begins as a click of the run's comes in: after the hand's
        # press and the run's first release, which come at once, one more for
        # each round. Keys are input that the hook never sees.
        cases = [
            # Each press held 10 s: the one round, with keys for three
            # seconds, lies inside the run's first press.
            ((9999, 1), 1, 2, 15),
            # A click every 2 s: a move and a key right behind a click leave
            # 1.5 s and more until the next. None of the rounds may end the
            # run; the first two each give it a chance to.
            ((2000, 2000), 3, 1, 1),
            # One move (held back; under Wine it takes the pointer along),
            # then keys for 4 s, past two of the run's clicks.
            ((2000, 2000), 1, 1, 20),
        ]
        for (wait_down_ms, wait_up_ms), rounds, moves, keys in cases:
            with self.subTest(wait_down_ms=wait_down_ms, wait_up_ms=wait_up_ms, keys=keys):
                self.begin_case(f"{wait_down_ms}-{wait_up_ms}-{keys}", ini(wait_down_ms, wait_up_ms))
                self.desk.start_run(0.2)
                self.desk.latch_run()
                latched = self.left_count()
                x = OVER_RECORDER[0]
                for round_ in range(rounds):
                    self.wait_for_clicks(3 + round_, (wait_down_ms + wait_up_ms) / 1000 + 1.0)
                    for _ in range(moves):
                        x += 20  # held back, and still over the recorder
                        self.desk.xdotool("mousemove", str(x), str(OVER_RECORDER[1]))
                    for _ in range(keys):
                        time.sleep(0.2)
                        self.desk.xdotool("key", "shift")
                time.sleep(0.2)
                before_right_click = self.left_count()
                self.desk.mouse(("click", 3), ("wait", 0.5))
                events = self.events()
                lefts = buttons(events)
                self.assert_alternating_from_press(lefts)
                # Every round had a click of the run's to begin with.
                self.assertGreaterEqual(before_right_click, 2 + rounds, story(events))
                # Until the right click, the clicks are the worker's steps, on
                # time: nothing ended the run before it.
                self.assert_intervals(lefts, max(latched, 2), before_right_click - 1, wait_down_ms, wait_up_ms,
                                      story(events))
                # The right click ended the run: it was held back, and after it
                # at most the release that lets the button go.
                self.assertEqual(buttons(events, RIGHT), [], story(events))
                self.assertIn(kinds(lefts[before_right_click:]), ([], ["lup"]), story(events))
                self.assertEqual(lefts[-1].kind, "lup", story(events))

    def test_right_click_during_a_stalled_ui_thread_leaves_no_button_down(self):
        """The UI thread stops answering during a latched run, and the hand
        right-clicks meanwhile: the hook sees the click late or not at all.
        Once the thread answers again and things settle, neither the right nor
        the left button may be left down for the windows, and no click may go
        on."""
        for stall_s in (3.0, 5.5):
            with self.subTest(stall_s=stall_s):
                self.begin_case(f"{stall_s}", ini(10, 40))
                self.desk.start_run(0.2)
                self.desk.latch_run()
                self.desk.mouse(("wait", 0.3))
                self.assertGreater(self.left_count(), 6)  # latched: the run goes on by itself
                stall = self.desk.spawn(["wine", PROBE, "stall", str(int(stall_s * 1000))], stdout=subprocess.PIPE)
                self.assertEqual(stall.stdout.readline().strip(), b"stalled")
                self.desk.mouse(("wait", 0.1), ("click", 3))
                self.assertEqual(stall.stdout.readline().strip(), b"resumed")
                stall.stdout.close()
                time.sleep(3.0)
                settled = self.left_count()
                time.sleep(1.0)
                events = self.events()
                lefts = buttons(events)
                self.assert_alternating_from_press(lefts)
                self.assertIn(kinds(buttons(events, RIGHT)), ([], ["rdown", "rup"]), story(events))
                self.assertEqual(lefts[-1].kind, "lup", story(events))
                self.assertEqual(len(lefts), settled, story(events))

    def test_held_run_goes_on_through_a_stall_within_the_hook_timeout(self):
        """Wine waits 2 s for the hook and loses nothing sooner: a held run
        whose hand keeps both buttons through a stall of the UI thread goes
        on clicking once the thread answers again, ends as the hand lets go,
        and the windows see nothing of the right button, no release alone
        above all (which would open a context menu)."""
        for stall_ms in (500, 1000):
            with self.subTest(stall_ms=stall_ms):
                self.begin_case(f"{stall_ms}", ini(10, 40))
                self.desk.start_run(0.3)
                stall = self.desk.spawn(["wine", PROBE, "stall", str(stall_ms)], stdout=subprocess.PIPE)
                self.assertEqual(stall.stdout.readline().strip(), b"stalled")
                self.assertEqual(stall.stdout.readline().strip(), b"resumed")
                stall.stdout.close()
                time.sleep(0.3)
                before = self.left_count()
                time.sleep(0.5)
                # Half a second at 10/40: about ten clicks, twenty events.
                clicked = self.left_count() - before
                self.desk.end_held_run()
                self.desk.mouse(("wait", 0.5))
                events = self.events()
                lefts = buttons(events)
                self.assert_alternating_from_press(lefts)
                self.assertGreaterEqual(clicked, 10, story(events))
                self.assertEqual(buttons(events, RIGHT), [], story(events))
                self.assertEqual(lefts[-1].kind, "lup", story(events))

    def test_quick_let_gos_beside_another_programs_hook_leave_the_left_up(self):
        """Another program's low-level hook passes every event on after 3 ms.
        Held runs let go of quickly, the right and at once the left, at phases
        across a click: the hand's left release may reach our hook in another
        order than the windows get it beside the worker's re-synchronising
        press. The left is up after every let-go."""
        let_gos = int(os.environ.get("VT_QUICK_LET_GOS", "100"))
        cases = [
            # Hooked after Volleytapper armed, so called before our hook: the
            # hand's release waits 3 ms on its way to ours, while the worker's
            # press waits on its own.
            ("called-before-ours", False),
            # Hooked before Volleytapper starts, so called after ours, from
            # inside our CallNextHookEx: while the UI thread waits there, Wine
            # calls our hook again for the next event.
            ("called-after-ours", True),
        ]
        for name, hooked_first in cases:
            with self.subTest(case=name):
                self.begin_case(name, ini(10, 40), other_hook_first=hooked_first)
                if not hooked_first:
                    self.start_other_hook()
                left_down = []
                for i in range(let_gos):
                    self.desk.start_run(0.1 + (i % 10) * 0.005)
                    self.desk.xdotool("mouseup", "3", "mouseup", "1")
                    time.sleep(0.2)
                    if buttons(read_log(self.log))[-1].kind != "lup":
                        left_down.append(i)
                print(f"quick let-gos, the other hook {name}: the left down after {len(left_down)} of {let_gos}")
                self.assertEqual(left_down, [], story(self.events()))

    def test_click_with_extra_information_on_the_window_leaves_the_gesture_to_the_hand(self):
        """The window's own thread retrieves a click that carries extra
        information (a pen's, on the window): the hand's gesture over another
        window right afterwards still fires a run."""
        self.start(ini(10, 40))
        # Windows keeps the extra information of the last input message the
        # thread retrieved until the next one; Wine clears it with any message
        # retrieved, the window's own timer's four times a second among them.
        # So the hand's press follows the tap at once, in one xdotool call, and
        # the gesture comes three times, each of which must fire.
        fired = []
        for _ in range(3):
            before = self.left_count()
            tap = self.desk.spawn(["wine", PROBE, "tap", PEN_SIGNATURE], stdout=subprocess.PIPE)
            self.assertEqual(tap.stdout.readline().strip(), b"tapped")
            tap.stdout.close()
            self.desk.xdotool("mousemove", *map(str, OVER_RECORDER), "mousedown", "1")
            self.desk.mouse(("wait", 0.2), ("down", 3), ("wait", 0.5))
            self.desk.end_held_run()
            self.desk.mouse(("wait", 0.3))
            # The hand's press is one of them.
            fired.append(kinds(buttons(read_log(self.log))[before:]).count("ldown") - 1)
        events = self.events()
        lefts = buttons(events)
        self.assert_alternating_from_press(lefts)
        # Half a second at 10/40: about ten presses each time.
        self.assertGreaterEqual(min(fired), 5, f"{fired}: {story(events)}")
        self.assertEqual(buttons(events, RIGHT), [], story(events))
        self.assertEqual(lefts[-1].kind, "lup", story(events))

    def test_runs_fire_and_end_while_another_program_injects(self):
        """Another program injects 1-pixel moves, and in one case clicks of
        the middle button, every few milliseconds all through a held and a
        latched run; in others the moves carry the engine's own mark in their
        extra information (as a tool that replays recorded input has it, with
        and without the re-synchronising bit), or time stamps of their own an
        hour ahead or behind: each run fires and ends, and afterwards the
        buttons are as the hand has them."""
        # name, button, extra information, time stamp from the tick count (0: the system's)
        cases = [
            ("none", "none", "0", "0"),
            ("middle", "middle", "0", "0"),
            ("mark", "none", "0x56540123", "0"),
            ("mark-resync", "none", "0x56548123", "0"),
            ("hour-ahead", "none", "0", "3600000"),
            ("hour-behind", "none", "0", "-3600000"),
        ]
        for name, button, extra, stamp in cases:
            with self.subTest(case=name):
                self.begin_case(name, ini(10, 40))
                injector = self.desk.spawn(["wine", PROBE, "inject", "5500", "3", extra, button, stamp],
                                           stdout=subprocess.PIPE)
                self.assertEqual(injector.stdout.readline().strip(), b"injecting")
                self.desk.held_run(1.0)
                self.desk.mouse(("wait", 0.3))
                held = self.left_count()
                self.desk.mouse(("wait", 0.5))
                held_settled = self.left_count()
                self.desk.start_run(0.2)
                self.desk.latch_run()
                self.desk.mouse(("wait", 1.0), ("click", 3), ("wait", 0.3))
                latched = self.left_count()
                injected = injector.stdout.readline().split()
                injector.stdout.close()
                self.assertEqual(injected[:1], [b"injected"])
                self.assertGreater(int(injected[1]), 0)
                events = self.events()
                lefts = buttons(events)
                self.assert_alternating_from_press(lefts)
                # Each run fired, and had nothing left to click once it ended,
                # while the injector went on.
                self.assertGreaterEqual(kinds(lefts[:held]).count("ldown") - 1, 10, story(events))
                self.assertGreaterEqual(kinds(lefts[held:latched]).count("ldown") - 1, 10, story(events))
                self.assertEqual(held_settled, held, story(events))
                self.assertEqual(len(lefts), latched, story(events))
                self.assertEqual(lefts[-1].kind, "lup", story(events))
                self.assertEqual(buttons(events, RIGHT), [], story(events))
                # The injector's events reached the recorder during each run.
                for first, last in ((0, held - 1), (held, latched - 1)):
                    during = events[events.index(lefts[first]):events.index(lefts[last])]
                    self.assertIn("move", kinds(during))
                    if button == "middle":
                        self.assertIn("mdown", kinds(during))
                middles = kinds(buttons(events, ("mdown", "mup")))
                self.assertEqual(middles[-1:], ["mup"] if button == "middle" else [])


if __name__ == "__main__":
    unittest.main()
