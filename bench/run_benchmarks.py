#!/usr/bin/python3
"""Runs Morvanel's benchmarks and prints one table of figures.

    run_benchmarks.py BUILD_DIR [--rounds N] [--process-rounds N] [--window-rounds N]
                      [--window-only]

Each figure is the program's cost for some work divided by a floor's cost for
the same work, both measured in the same run, alternating, over several rounds
(the order swapped each round); the table gives the median of the per-round
ratios and their spread (min-max).

With --windows FOLDER (the Windows folder scripts/windows makes) and
--windows-floor EXE (the floor window built for Windows), one more figure:
Morvanel.exe's start-up under wine against the floor's, both run from a copy
of that folder, in a throwaway wine prefix whose COM1 is the pseudo-terminal
(wine's own start-up cost is in both).

The in-process figures come from BUILD_DIR/bench/bench_transfer (Google
Benchmark), started once per round.  The whole-process ones (start-up, memory, idle system calls)
start BUILD_DIR/morvanel and BUILD_DIR/bench/floor_window under a private
Xvfb inside a private mount namespace where a pseudo-terminal stands in for
/dev/ttyS0, exactly as the end-to-end test does; the machine's own serial
port is never opened.  Start-up ends when the X server reports the window
mapped (xdotool's --sync polls only every half second, too coarse here);
xdotool then confirms the window is the one shown.  Memory is VmRSS and idle
the system calls strace counts over all threads, both read once the window
has been up for a second with nothing arriving on the line.

The real-window text figures (window_response.py) run in the same namespace
on the same Xvfb: "NHAN" with 1, 4 and 16 MiB waiting, keys in the 16 MiB box,
and a 16 MiB paste into the upper box and its sending, each timed from outside
with X pings, against bench/floor_text_box (a bare QLineEdit, and a widget that
paints only what is visible).
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows"))

from e2e_harness import PrivateDev, Program, PtyLine, mount_namespace_id  # noqa: E402
from wine_harness import WinePrefix, WineProgram  # noqa: E402
import window_response  # noqa: E402

PRIVATE_LOCKS = os.path.join(HERE, "..", "tests", "with_private_locks.py")

TITLE = b"PELORIBAX"
WINDOW_WAIT = 30
SETTLE = 1.0        # after the window maps, before memory and system calls are read
IDLE_SECONDS = 3.0
DISPLAYS = range(71, 80)


# --------------------------------------------------------------------------
# figures


def spread(ratios):
    return statistics.median(ratios), min(ratios), max(ratios)


class Row:
    def __init__(self, figure, unit, ours, floor, ratios, goal, limit, ours_label="ours",
                 floor_label="floor"):
        self.figure, self.unit, self.goal, self.limit = figure, unit, goal, limit
        self.ours = statistics.median(ours)
        self.floor = statistics.median(floor)
        self.ours_label, self.floor_label = ours_label, floor_label
        self.ratio, self.low, self.high = spread(ratios) if ratios else (None, None, None)

    def met(self):
        if self.ratio is None:
            return self.ours <= self.floor
        return self.ratio <= self.limit

    def cells(self):
        ratio = "-" if self.ratio is None else f"{self.ratio:.2f}"
        band = "-" if self.ratio is None else f"{self.low:.2f}-{self.high:.2f}"
        return [self.figure, f"{self.ours_label} {number(self.ours, self.unit)}".strip(),
                f"{self.floor_label} {number(self.floor, self.unit)}".strip(), ratio, band,
                self.goal, "yes" if self.met() else "NO"]


class WindowRow:
    """A real-window figure: cells made by the caller, and whether it met its
    goal (None: a figure only to compare with, no goal of its own)."""

    def __init__(self, figure, ours, floor, ratios, goal, met):
        self.figure, self.ours, self.floor, self.goal, self._met = figure, ours, floor, goal, met
        self.ratios = [r for r in ratios if r is not None]

    def met(self):
        return self._met is not False

    def cells(self):
        if self.ratios:
            ratio, low, high = spread(self.ratios)
            ratio, band = f"{ratio:.3f}", f"{low:.3f}-{high:.3f}"
        else:
            ratio = band = "-"
        met = "-" if self._met is None else "yes" if self._met else "NO"
        return [self.figure, self.ours, self.floor, ratio, band, self.goal, met]


def number(value, unit):
    if unit == "calls":
        return f"{value:.0f}"
    if unit == "MiB":
        return f"{value:.1f} MiB"
    return f"{value:.1f} ms"


def ratios_of(ours, floor):
    return [o / f for o, f in zip(ours, floor) if f > 0]


def print_table(rows, rounds, process_rounds, window_rounds):
    header = ["figure", "ours", "floor", "ratio (median)", "spread (min-max)", "goal", "met"]
    lines = [r.cells() for r in rows]
    widths = [max(len(row[i]) for row in [header] + lines) for i in range(len(header))]

    def show(row):
        return "| " + " | ".join(cell.ljust(w) for cell, w in zip(row, widths)) + " |"

    print(f"Morvanel benchmarks: {process_rounds} rounds of whole processes, {rounds} in process, "
          f"{window_rounds} in the real window, ours and floor alternating; the ours and floor "
          "columns are medians")
    print(show(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in lines:
        print(show(row))


# --------------------------------------------------------------------------
# in process


def in_process(build, rounds, workdir):
    """Times per (figure, side), one per round, each round in a process of its own."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    times = {}
    for round_ in range(rounds):
        out = os.path.join(workdir, f"transfer-{round_}.json")
        # The serial control writes lock files for its pseudo-terminals: in lock
        # folders of their own.
        subprocess.run([sys.executable, PRIVATE_LOCKS,
                        os.path.join(build, "bench", "bench_transfer"), f"--round={round_}",
                        f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       env=env, check=True, stdout=sys.stderr)
        with open(out) as f:
            report = json.load(f)
        for b in report["benchmarks"]:
            if b.get("error_occurred"):
                raise SystemExit(f"benchmark {b['name']} failed: {b.get('error_message')}")
            figure, side, _ = b["run_name"].split("/", 2)
            scale = {"us": 1e-3, "ms": 1.0, "ns": 1e-6}[b["time_unit"]]
            times.setdefault((figure, side), []).append(b["real_time"] * scale)
            for counter in ("cpu_ms", "hold_ms", "rss_mib", "exact"):
                if counter in b:
                    times.setdefault((figure, side, counter), []).append(b[counter])
    return times


def in_process_rows(times):
    rows = []
    for figure, what, goal in [("collect", "collecting 1 MiB (Input)", 1.5),
                               ("show", "showing 1 MiB (NHAN)", 1.2),
                               ("send", "sending 1 MiB (Output)", 1.2)]:
        ours, floor = times[(figure, "ours")], times[(figure, "floor")]
        rows.append(Row(what, "ms", ours, floor, ratios_of(ours, floor), f"<= {goal}", goal))
    big, small = times[("growth", "16MiB")], times[("growth", "1MiB")]
    rows.append(Row("growth: collect+show 16 MiB / 1 MiB", "ms", big, small,
                    ratios_of(big, small), "<= 18 (16 linear)", 18.0, "16 MiB", "1 MiB"))
    logged, unlogged = times[("log", "logged")], times[("log", "unlogged")]
    rows.append(Row("receiving 16 MiB with --log / without", "ms", logged, unlogged,
                    ratios_of(logged, unlogged), "<= 1.10", 1.10, "--log", "without"))
    rows += capture_rows(times)
    return rows


def capture_rows(times):
    """256 MiB into --log on tmpfs, nobody collecting, against a plain read loop."""
    def of(side, counter):
        return times[("capture", side, counter)]
    mib = 256
    ours_cpu = [ms / mib for ms in of("ours", "cpu_ms")]
    floor_cpu = [ms / mib for ms in of("floor", "cpu_ms")]
    hold, growth = of("ours", "hold_ms"), of("ours", "rss_mib")
    exact = all(of("ours", "exact"))
    return [
        Row("256 MiB into --log, nobody collecting: CPU/MiB", "ms", ours_cpu, floor_cpu,
            ratios_of(ours_cpu, floor_cpu), "<= 1.5", 1.5, "ours", "read loop"),
        WindowRow("  the writer held up, longest", f"ours {max(hold):.1f} ms",
                  f"read loop {max(of('floor', 'hold_ms')):.1f} ms", [], "<= 100 ms",
                  max(hold) <= 100),
        WindowRow("  memory: resident growth", f"ours {max(growth):.1f} MiB", "-", [],
                  "<= 100 MiB", max(growth) <= 100),
        WindowRow("  the file byte-exact, the window's count exact", "yes" if exact else "NO",
                  "-", [], "yes", exact),
    ]


# --------------------------------------------------------------------------
# whole process, inside the namespace


class MapWatcher:
    """Reports the moment a top-level window with our title is mapped."""

    class _MapEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                    ("override_redirect", ctypes.c_int)]

    class _Event(ctypes.Union):
        pass

    _Event._fields_ = [("type", ctypes.c_int), ("xmap", _MapEvent), ("pad", ctypes.c_long * 24)]

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_char_p)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.dpy, 1)  # and drop what came before

    def wait(self, seconds, alive):
        """(monotonic() when our window mapped, its id), or None."""
        end = time.monotonic() + seconds
        event = self._Event()
        fd = self.x.XConnectionNumber(self.dpy)
        while time.monotonic() < end and alive():
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type == self.MAP_NOTIFY:
                    seen = time.monotonic()
                    name = ctypes.c_char_p()
                    if self.x.XFetchName(self.dpy, event.xmap.window, ctypes.byref(name)) \
                            and name.value == TITLE:
                        return seen, event.xmap.window
            select.select([fd], [], [], 0.05)
        return None

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def start_xvfb(log_path):
    for number in DISPLAYS:
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        log = open(log_path, "wb")
        proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-dpi", "96",
                                 "-nolisten", "tcp", "-noreset"], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        end = time.monotonic() + 20
        while time.monotonic() < end and proc.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                time.sleep(0.2)
                return proc, f":{number}"
            time.sleep(0.05)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    raise SystemExit(f"no Xvfb could start on displays :{DISPLAYS[0]} to :{DISPLAYS[-1]}")


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmRSS")


def count_syscalls(pid, seconds, workdir):
    """System calls made by all threads of `pid` during `seconds` after strace attached."""
    out = os.path.join(workdir, "strace.txt")
    strace = subprocess.Popen(["strace", "-f", "-c", "-o", out, "-p", str(pid)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    line = strace.stderr.readline().decode()  # "Process N attached [with M threads]"
    if "attached" not in line:
        strace.kill()
        raise RuntimeError(f"strace did not attach: {line}")
    time.sleep(seconds)
    strace.send_signal(signal.SIGINT)
    strace.communicate(timeout=20)
    with open(out) as f:
        total = [ln for ln in f if ln.rstrip().endswith("total")]
    if not total:
        return 0
    fields = total[-1].split()
    # % time, seconds, usecs/call, calls, [errors,] "total"
    return int(fields[3])


def measure_once(binary, display, dev, workdir, watcher, log):
    line = PtyLine()
    program = None
    try:
        dev.attach_port(line.slave_path)
        runtime = tempfile.mkdtemp(prefix="xdg-", dir=workdir)
        os.chmod(runtime, 0o700)
        start = time.monotonic()
        program = Program(binary, display, runtime, log)
        mapped = watcher.wait(WINDOW_WAIT, program.alive)
        if mapped is None:
            raise SystemExit(f"{binary}: window {TITLE.decode()} did not appear:\n{program.output()}")
        line.release_slave()
        startup = (mapped[0] - start) * 1000.0
        visible = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                  f"^{TITLE.decode()}$"], env=dict(os.environ, DISPLAY=display),
                                 capture_output=True, text=True).stdout.split()
        if str(mapped[1]) not in visible:
            raise SystemExit(f"{binary}: xdotool does not see the mapped window {mapped[1]}")
        time.sleep(SETTLE)
        rss = resident_mib(program.proc.pid)
        calls = count_syscalls(program.proc.pid, IDLE_SECONDS, workdir)
        if not program.alive():
            raise SystemExit(f"{binary} ended while measured:\n{program.output()}")
        return startup, rss, calls
    finally:
        if program:
            program.kill()
        line.close()
        dev.detach_port()


def measure_wine_once(prefix, exe, display, watcher, log):
    """Start-up in ms of a Windows program under wine, COM1 a fresh pty."""
    line = PtyLine()
    program = None
    try:
        prefix.attach(line.slave_path)
        start = time.monotonic()
        program = WineProgram(prefix, exe, display, log)
        mapped = watcher.wait(WINDOW_WAIT, program.alive)
        if mapped is None:
            raise SystemExit(f"{exe}: window {TITLE.decode()} did not appear under wine:\n"
                             f"{program.output()}")
        return (mapped[0] - start) * 1000.0
    finally:
        if program:
            program.kill()
        line.close()
        prefix.detach()


def wine_rounds(args, display, watcher):
    """Start-up of Morvanel.exe and of the floor window, both from one copy of
    the Windows folder, alternating."""
    folder = os.path.join(args.workdir, "windows")
    shutil.copytree(args.windows, folder)
    shutil.copy(args.windows_floor, os.path.join(folder, "floor_window.exe"))
    sides = {"ours": os.path.join(folder, "Morvanel.exe"),
             "floor": os.path.join(folder, "floor_window.exe")}
    prefix = WinePrefix(os.path.join(args.workdir, "wine-prefix"),
                        os.path.join(args.workdir, "COM1"),
                        os.path.join(args.workdir, "wine.log"))
    results = {side: [] for side in sides}
    log = os.path.join(args.workdir, "wine-program.log")
    try:
        prefix.create()
        prefix.map_com1()
        for side in sides:  # not counted: the first start loads wine's own DLLs
            measure_wine_once(prefix, sides[side], display, watcher, log)
        for round_ in range(args.process_rounds):
            order = ["ours", "floor"] if round_ % 2 == 0 else ["floor", "ours"]
            for side in order:
                results[side].append(measure_wine_once(prefix, sides[side], display, watcher,
                                                       log))
    finally:
        prefix.stop()
    return results


def run_inside(args):
    dev = PrivateDev(os.path.join(args.workdir, "dev"))
    dev.setup(args.outer_namespace)
    xvfb, display = start_xvfb(os.path.join(args.workdir, "xvfb.log"))
    sides = {"ours": os.path.join(args.build, "morvanel"),
             "floor": os.path.join(args.build, "bench", "floor_window")}
    results = {side: {"startup": [], "rss": [], "calls": []} for side in sides}
    try:
        watcher = MapWatcher(display)
        log = os.path.join(args.workdir, "program.log")
        for side in sides if args.process_rounds else []:  # warm the caches; not counted
            measure_once(sides[side], display, dev, args.workdir, watcher, log)
        for round_ in range(args.process_rounds):
            order = ["ours", "floor"] if round_ % 2 == 0 else ["floor", "ours"]
            for side in order:
                startup, rss, calls = measure_once(sides[side], display, dev, args.workdir,
                                                   watcher, log)
                results[side]["startup"].append(startup)
                results[side]["rss"].append(rss)
                results[side]["calls"].append(calls)
        if args.windows:
            results["wine"] = wine_rounds(args, display, watcher)
        if args.window_rounds:
            results["window"] = window_figures(args, display, dev, watcher)
        watcher.close()
    finally:
        xvfb.terminate()
        xvfb.wait()
    with open(args.result, "w") as f:
        json.dump(results, f)
    return 0


def window_figures(args, display, dev, watcher):
    session = window_response.Session(display, dev, watcher, PtyLine, Program, args.workdir)
    ours = os.path.join(args.build, "morvanel")
    floor = os.path.join(args.build, "bench", "floor_text_box")
    try:
        # Warm the page cache and the fallback fonts; not counted.
        warm = window_response.text_bytes("mixed", window_response.MiB)
        session.receive_ours(ours, warm, False, False)
        session.receive_floor(floor, "trivial", warm)
        return window_response.rounds(session, ours, floor, args.window_rounds,
                                      lambda what: print(what, file=sys.stderr, flush=True))
    finally:
        session.close()


def whole_process(args, workdir):
    result = os.path.join(workdir, "process.json")
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 \
        else ["unshare", "-Urm", "--propagation", "private"]
    inside = os.path.join(workdir, "ns")
    os.mkdir(inside)
    windows = ["--windows", args.windows, "--windows-floor", args.windows_floor] \
        if args.windows else []
    subprocess.run(unshare + [sys.executable, os.path.abspath(__file__), args.build,
                              "--process-rounds", str(args.process_rounds), "--inside", inside,
                              "--window-rounds", str(args.window_rounds),
                              "--outer-namespace", mount_namespace_id(), "--result", result,
                              *windows],
                   check=True)
    saved = os.path.join(inside, "dev")
    if os.path.isdir(saved) and not os.path.ismount(saved):
        os.rmdir(saved)
    with open(result) as f:
        return json.load(f)


def whole_process_rows(r):
    ours, floor = r["ours"], r["floor"]
    wine = [Row("start-up under wine: Morvanel.exe", "ms", r["wine"]["ours"],
                r["wine"]["floor"], ratios_of(r["wine"]["ours"], r["wine"]["floor"]),
                "<= 1.10", 1.10)] if "wine" in r else []
    return [
        Row("start-up: start to window shown", "ms", ours["startup"], floor["startup"],
            ratios_of(ours["startup"], floor["startup"]), "<= 1.10", 1.10),
        Row("memory: resident after shown", "MiB", ours["rss"], floor["rss"],
            ratios_of(ours["rss"], floor["rss"]), "<= 1.10", 1.10),
        Row(f"idle: system calls in {IDLE_SECONDS:.0f} s", "calls", ours["calls"], floor["calls"],
            ratios_of(ours["calls"], floor["calls"]) or None, "<= floor", 1.0),
    ] + wine


def window_rows(w):
    """The real-window rows, per text (window_response.py says how each is taken)."""
    median = window_response.median_of
    cap = window_response.KEY_CAP

    def ms(value, limit=None):
        return f"> {limit or window_response.ANSWER_CAP:.0f} s" if value is None \
            else f"{value * 1000:.1f} ms"

    def within(value, limit):
        return value is not None and value <= limit

    def per_round(a, b):
        return [x / y if x is not None and y else None for x, y in zip(a, b)]

    rows = []
    for kind in window_response.TEXTS:
        def of(figure, side, field="answer"):
            return [r[field] for r in w[f"{figure}|{kind}|{side}"]]

        ours, lineedit, trivial = of("receive", "ours"), of("receive", "lineedit"), \
            of("receive", "trivial")
        ratios = per_round(ours, lineedit)
        rows.append(WindowRow(f"NHAN 16 MiB {kind}: until the window answers", f"ours {ms(median(ours))}",
                              f"QLineEdit {ms(median(lineedit))}", ratios, "<= 0.05",
                              all(within(r, 0.05) for r in ratios)
                              and median(ratios) is not None and median(ratios) <= 0.05))
        rows.append(WindowRow(f"  the same against a paint-only widget", f"ours {ms(median(ours))}",
                              f"paint-only {ms(median(trivial))}", per_round(ours, trivial),
                              "aim 1", None))
        for size in window_response.SIZES[1:]:
            small = of("receive 1", "ours")
            big = ours if size == 16 else of(f"receive {size}", "ours")
            ratios = per_round(big, small)
            good = [r for r in ratios if r is not None]
            rows.append(WindowRow(f"  growth: {size} MiB / 1 MiB", f"{size} MiB {ms(median(big))}",
                                  f"1 MiB {ms(median(small))}", ratios, f"<= {size} (linear)",
                                  len(good) == len(ratios) and median(good) <= size))
        growth, peak = of("receive", "ours", "growth"), of("receive", "ours", "peak")
        floor_growth = of("receive", "lineedit", "growth")
        rows.append(WindowRow("  memory: resident growth (peak)",
                              f"ours {median(growth):.1f} MiB ({median(peak):.0f})",
                              f"QLineEdit {median(floor_growth):.1f} MiB", [], "<= 100 MiB",
                              median(growth) <= 100))
        keys = [median(of("receive", "ours", name)) for name, _ in window_response.KEYS]
        worst = [window_response.worst_of(of("receive", "ours", name + " worst"))
                 for name, _ in window_response.KEYS]
        copied = all(r.get("copied", True) for r in w[f"receive|{kind}|ours"])
        rows.append(WindowRow("  then " + ", ".join(n for n, _ in window_response.KEYS),
                              " / ".join(ms(k, cap) for k in keys)
                              + ("" if copied else " (copy wrong)"),
                              "worst " + " / ".join(ms(k, cap).replace(" ms", "") for k in worst),
                              [], "each <= 100 ms",
                              copied and all(within(k, 0.1) for k in keys)))
        blink = median(of("receive", "ours", "blink"))
        rows.append(WindowRow(f"  caret blinking: longest stall in "
                              f"{window_response.BLINK_SECONDS:.0f} s", f"ours {ms(blink)}", "-",
                              [], "<= 100 ms", within(blink, 0.1)))
        pasted = of("paste", "ours")
        ratios = per_round(pasted, lineedit)
        rows.append(WindowRow(f"paste 16 MiB {kind} into Text1: until it answers",
                              f"ours {ms(median(pasted))}", f"QLineEdit {ms(median(lineedit))}",
                              ratios, "<= 0.05", all(within(r, 0.05) for r in ratios)))
        sending, sent = of("paste", "ours", "send"), min(of("paste", "ours", "sent bytes"))
        size = 16 * window_response.MiB
        ratios = per_round(sending, lineedit)
        rows.append(WindowRow("  then TRUYEN: until it answers", f"ours {ms(median(sending))}"
                              + ("" if sent == size else f" (only {sent} of {size} bytes sent)"),
                              f"QLineEdit {ms(median(lineedit))}", ratios, "<= 0.05",
                              sent == size and all(within(r, 0.05) for r in ratios)))
        growth, peak = of("paste", "ours", "growth"), of("paste", "ours", "peak")
        rows.append(WindowRow("  memory: resident growth (peak)",
                              f"ours {median(growth):.1f} MiB ({median(peak):.0f})", "-", [],
                              "<= 100 MiB", median(growth) <= 100))
    goal = window_response.HOSTILE_GOAL
    for kind in window_response.HOSTILE:
        def of(field):
            return [r[field] for r in w[f"receive|{kind}|ours"]]

        answer = median(of("answer"))
        rows.append(WindowRow(f"NHAN {kind}: until the window answers", f"ours {ms(answer)}", "-",
                              [], f"<= {goal:.0f} s", within(answer, goal)))
        names = ["click"] + [name for name, _ in window_response.KEYS]
        keys = [median(of(name)) for name in names]
        worst = [window_response.worst_of(of(name + " worst")) for name, _ in window_response.KEYS]
        copied = all(r.get("copied", True) for r in w[f"receive|{kind}|ours"])
        rows.append(WindowRow("  then " + ", ".join(names), " / ".join(ms(k, cap) for k in keys)
                              + ("" if copied else " (copy wrong)"),
                              "worst - / " + " / ".join(ms(k, cap).replace(" ms", "") for k in worst),
                              [], f"each <= {goal:.0f} s",
                              copied and all(within(k, goal) for k in keys)))
        growth, peak = of("growth"), of("peak")
        rows.append(WindowRow("  memory: resident growth (peak)",
                              f"ours {median(growth):.1f} MiB ({median(peak):.0f})", "-", [],
                              "<= 100 MiB", median(growth) <= 100))
    hex_answer, hex_growth = [r["answer"] for r in w["receive|hex|ours"]], \
        [r["growth"] for r in w["receive|hex|ours"]]
    goal, limit = window_response.HEX_ANSWER_GOAL, window_response.HEX_GROWTH_GOAL
    rows.append(WindowRow("NHAN 16 MiB with --hex (48 MiB of text): until it answers",
                          f"ours {ms(median(hex_answer))}", "-", [], f"<= {goal * 1000:.0f} ms",
                          within(median(hex_answer), goal)))
    rows.append(WindowRow("  memory: resident growth (peak)",
                          f"ours {median(hex_growth):.1f} MiB "
                          f"({median([r['peak'] for r in w['receive|hex|ours']]):.0f})", "-", [],
                          f"<= {limit} MiB", median(hex_growth) <= limit))
    return rows


# --------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=7,
                        help="rounds of the in-process figures (default 7)")
    parser.add_argument("--process-rounds", type=int, default=11,
                        help="rounds of the whole-process figures (default 11)")
    parser.add_argument("--window-rounds", type=int, default=3,
                        help="rounds of the real-window text figures (default 3; 0: none)")
    parser.add_argument("--window-only", action="store_true",
                        help="only the real-window text figures")
    parser.add_argument("--windows", help="the Windows folder, for the start-up under wine")
    parser.add_argument("--windows-floor", help="the floor window built for Windows")
    parser.add_argument("--inside", dest="workdir", help=argparse.SUPPRESS)
    parser.add_argument("--outer-namespace", help=argparse.SUPPRESS)
    parser.add_argument("--result", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.windows:
        if not args.windows_floor:
            parser.error("--windows needs --windows-floor")
        args.windows = os.path.abspath(args.windows)
        args.windows_floor = os.path.abspath(args.windows_floor)
    if args.workdir:
        return run_inside(args)

    if args.window_only:
        args.process_rounds = args.rounds = 0
        args.windows = None
    workdir = tempfile.mkdtemp(prefix="morvanel-bench-")
    try:
        print("whole-process figures...", file=sys.stderr, flush=True)
        process = whole_process(args, workdir)
        times = None
        if args.rounds:
            print("in-process figures...", file=sys.stderr, flush=True)
            times = in_process(args.build, args.rounds, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    rows = (whole_process_rows(process) if args.process_rounds else []) \
        + (in_process_rows(times) if times else []) \
        + (window_rows(process["window"]) if "window" in process else [])
    print_table(rows, args.rounds, args.process_rounds, args.window_rounds)
    return 0 if all(r.met() for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
