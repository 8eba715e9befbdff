#!/usr/bin/env python3
"""Measures Volleytapper.exe under Wine and prints a table (Markdown), each
row from one run here and now:

- the click period against the nominal WaitDown + WaitUp, for three settings,
  beside a peer (xdotool click --repeat N --delay D) driven into the same
  click recorder;
- the highest sustained click rate (WaitDown 0, WaitUp 1);
- the per-event cost of the hook and the gesture rules (the engine's
  benchmark on the simulated desktop);
- the program's CPU share over 10 s, armed and idle, and disarmed;
- the time from start to the window being shown, the exe's size and imports;

and with --plot draws the distributions of the press-to-press periods at
10/40 and 0/1, Volleytapper beside the peer, into a PNG (Debian's
python3-matplotlib).

    bench.py [--presses N] [--native-bench PATH] [--plot PNG]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import pefile  # noqa: E402

from winedesk import AWAY_FROM_RECORDER, ENABLED, EXE, OVER_RECORDER, TITLE_PATTERN, Desktop, read_log  # noqa: E402

SETTINGS = [(10, 40), (0, 1), (100, 400)]
PLOTTED = [(10, 40), (0, 1)]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def press_periods(events, volleytapper=True):
    """Press-to-press intervals (ms, from the messages' own times) and the
    mean period over the whole stretch (ms)."""
    presses = [e for e in events if e.kind == "ldown"]
    if volleytapper:
        # The first press is the hand's; the last may be the re-synchronising
        # press, which comes right after the last release when the run ends.
        presses = presses[1:-1]
    periods = [b.time - a.time for a, b in zip(presses, presses[1:])]
    mean = (presses[-1].time - presses[0].time) / (len(presses) - 1)
    return periods, mean


class Bench:
    def __init__(self, desk, presses):
        self.desk = desk
        self.presses = presses
        self.runs = 0

    def recorder(self):
        self.runs += 1
        log = os.path.join(self.desk.root, f"bench-{self.runs}.log")
        self.desk.start_recorder(log)
        return log

    def app(self, ini):
        self.desk.xdotool("mousemove", *map(str, AWAY_FROM_RECORDER))
        return self.desk.open_app(f"bench-{self.runs}", ini)[1]

    def volleytapper_periods(self, wait_down, wait_up, seconds=None):
        log = self.recorder()
        app = self.app(f"[Setting]\nEnabledStart=1\nWaitDown={wait_down}\nWaitUp={wait_up}\n")
        app.wait_title(ENABLED)
        self.desk.xdotool("mousemove", *map(str, OVER_RECORDER))
        time.sleep(0.3)
        nominal = max(wait_down + wait_up, 1)
        # The gesture the tests check, held for the presses wanted.
        self.desk.held_run(seconds if seconds else (self.presses + 5) * (nominal + 1.2) / 1000 + 0.3)
        time.sleep(0.5)
        events = read_log(log)
        self.desk.end_all()
        return press_periods(events)

    def peer_periods(self, delay):
        log = self.recorder()
        self.desk.xdotool("mousemove", *map(str, OVER_RECORDER))
        time.sleep(0.3)
        self.desk.run(["xdotool", "click", "--repeat", str(self.presses + 1), "--delay", str(delay), "1"],
                      timeout=600)
        time.sleep(0.5)
        events = read_log(log)
        self.desk.end_all()
        return press_periods(events, volleytapper=False)

    def cpu_share(self, armed, seconds=10):
        self.runs += 1
        self.app(f"[Setting]\nEnabledStart={1 if armed else 0}\n")
        newest = subprocess.run(["pgrep", "-n", "-f", f"bench-{self.runs}.Volleytapper.exe"], capture_output=True)
        pid = int(newest.stdout.split()[0])
        time.sleep(1)
        ticks_per_second = os.sysconf("SC_CLK_TCK")

        def cpu_ticks():
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # utime + stime

        before, started = cpu_ticks(), time.monotonic()
        time.sleep(seconds)
        used = (cpu_ticks() - before) / ticks_per_second
        wall = time.monotonic() - started
        self.desk.end_all()
        return 100 * used / wall

    def start_time(self, tries=5):
        times = []
        for _ in range(tries):
            exe = self.desk.install("start")
            self.desk.xdotool("mousemove", *map(str, AWAY_FROM_RECORDER))
            started = time.monotonic()
            self.desk.spawn(["wine", exe])
            while not self.desk.find_window(TITLE_PATTERN):
                time.sleep(0.005)
            times.append(1000 * (time.monotonic() - started))
            self.desk.end_all()
        return statistics.median(times), min(times)


def draw_periods(path, panels):
    """One panel for each (wait_down, wait_up, {who: periods}): the share of
    periods of each whole millisecond, the series side by side, and the
    nominal period as a dashed line."""
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot

    figure, axes = pyplot.subplots(1, len(panels), figsize=(11, 5))
    for ax, (wait_down, wait_up, series) in zip(axes, panels):
        nominal = wait_down + wait_up
        values = range(min(min(p) for p in series.values()), max(max(p) for p in series.values()) + 1)
        width = 0.8 / len(series)
        for n, (who, periods) in enumerate(series.items()):
            shares = [100 * periods.count(v) / len(periods) for v in values]
            ax.bar([v - 0.4 + width * (n + 0.5) for v in values], shares, width,
                   label=f"{who}: {len(periods)} periods, median {statistics.median(periods):g}, worst {max(periods)}")
        ax.axvline(nominal, color="black", linestyle="--", linewidth=1, label=f"nominal {nominal} ms")
        ax.set_title(f"WaitDown {wait_down} + WaitUp {wait_up}")
        ax.set_xlabel("press-to-press period (ms)")
        ax.set_ylabel("share of periods (%)")
        if len(values) <= 20:
            ax.set_xticks(list(values))
        ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.16))
    figure.suptitle("Click periods under Wine, timed by the click recorder")
    figure.tight_layout()
    figure.savefig(path, dpi=100, metadata={"Software": None})


def native_bench(path):
    result = subprocess.run([path, "--benchmark_format=json", "--benchmark_min_time=0.2"], capture_output=True,
                            check=True)
    out = {}
    for row in json.loads(result.stdout)["benchmarks"]:
        per_event = row["cpu_time"] / (2 if row["name"] in ("ClassifyLeftClick", "HookPhysicalButton") else 1)
        out[row["name"]] = per_event
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--presses", type=int, default=200)
    parser.add_argument("--native-bench", default=os.path.join(os.path.dirname(EXE), "..", "native", "tests",
                                                               "engine_bench"))
    parser.add_argument("--plot", help="where to draw the period distributions (PNG)")
    args = parser.parse_args()

    measured = {}

    rows = []
    with Desktop() as desk:
        bench = Bench(desk, args.presses)
        rows.append("| Clicks (press to press, ms) | nominal | median | 95th pct | worst | mean | mean / nominal |")
        rows.append("|---|---|---|---|---|---|---|")
        for wait_down, wait_up in SETTINGS:
            nominal = wait_down + wait_up
            for who, (periods, mean) in (
                    (f"Volleytapper {wait_down}/{wait_up}", bench.volleytapper_periods(wait_down, wait_up)),
                    (f"xdotool --delay {nominal}", bench.peer_periods(nominal))):
                measured.setdefault((wait_down, wait_up), {})[who] = periods
                rows.append(f"| {who} ({len(periods) + 1} presses) | {nominal} | {statistics.median(periods)} | "
                            f"{percentile(periods, 0.95)} | {max(periods)} | {mean:.2f} | {mean / nominal:.2f} |")
        periods, mean = bench.volleytapper_periods(0, 1, seconds=3)
        rows.append("")
        rows.append(f"Highest sustained rate (0/1, 3 s): {1000 / mean:.0f} presses per second "
                    f"({len(periods) + 1} presses, mean period {mean:.2f} ms).")
        rows.append("")
        idle, disarmed = bench.cpu_share(True), bench.cpu_share(False)
        rows.append(f"CPU share over 10 s: armed and idle {idle:.2f} %, disarmed {disarmed:.2f} % of one core.")
        median_start, fastest_start = bench.start_time()
        rows.append(f"Start to window shown (wine start included): median {median_start:.0f} ms, "
                    f"fastest {fastest_start:.0f} ms of 5.")

    pe = pefile.PE(EXE)
    imports = ", ".join(f"{e.dll.decode()} ({len(e.imports)})" for e in pe.DIRECTORY_ENTRY_IMPORT)
    rows.append(f"Volleytapper.exe: {os.path.getsize(EXE)} bytes; imports {imports}.")
    if os.path.exists(args.native_bench):
        costs = native_bench(args.native_bench)
        rows.append("")
        rows.append("| Per event (simulated desktop) | ns |")
        rows.append("|---|---|")
        for name, label in (("ClassifyMove/latched:0", "gesture rules, pointer move"),
                            ("ClassifyLeftClick", "gesture rules, left button event"),
                            ("HookPhysicalMove", "hook, physical move"),
                            ("HookPhysicalButton", "hook, physical button event"),
                            ("HookInjectedButton", "hook, injected event")):
            rows.append(f"| {label} | {costs[name]:.1f} |")
    print("\n".join(rows))
    if args.plot:
        draw_periods(args.plot, [(wait_down, wait_up, measured[(wait_down, wait_up)]) for wait_down, wait_up in PLOTTED])


if __name__ == "__main__":
    main()
