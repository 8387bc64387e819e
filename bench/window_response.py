"""The real-window text figures of run_benchmarks.py: how long the window takes
to answer again after "NHAN" shows a large text, after keys in that text, and
after a large paste into the upper box, measured from outside the program.

Everything here runs inside run_benchmarks.py's private mount namespace, on its
Xvfb, with a pseudo-terminal over /dev/ttyS0.  Nothing runs a window manager.

How "answers again" is measured: an X client of our own sends the window a
_NET_WM_PING client message every PING_INTERVAL and reads the echo that Qt sends
back to the root window; Qt answers them on its main thread, between events, so
a ping waits for as long as the main thread is busy.  The press (or key) goes in
through XTest at t0.  Each ping that waited SLOW or more marks the main thread
busy from when it went to its echo; the busy spans that follow t0 with gaps
shorter than MERGE between them are the answer to the press (a gap that short
is one turn of the event loop, say between setText and the paint it asks for),
and the figure is their end minus t0: when the window answers again.  Where no
ping waited SLOW within QUIET, it is the longest any waited.  A later stall,
after the window had answered for MERGE, belongs to something else and does
not count.  A stall figure is the longest any ping waited over a span of time.
"""

import ctypes
import ctypes.util
import os
import select
import signal
import statistics
import subprocess
import tempfile
import threading
import time

# The XEvent union with its client-message member, as the end-to-end test has it
# (run_benchmarks.py puts tests/e2e on the path).
from e2e_harness import _XEvent as XEvent  # noqa: E402

PING_INTERVAL = 0.002
SLOW = 0.005
MERGE = 0.05
QUIET = 0.3
LINE_SETTLE = 0.3       # after the last byte is written, before NHAN
BLINK_SECONDS = 3.0     # of pinging while the caret blinks in the 16 MiB box
ANSWER_CAP = 90.0       # the old box takes about 24 s for 16 MiB of mixed text
KEY_CAP = 10.0
SENT_CAP = 60.0
MiB = 1024 * 1024
SIZES = (1, 4, 16)
TEXTS = ("ASCII", "mixed")
# What a device may send that is hard to show, each taken like the 16 MiB
# texts but with no floor: the window must answer within HOSTILE_GOAL seconds
# after NHAN, the click in the box and each key.
HOSTILE = ("a and 1,000,000 U+0301", "5,500,000 U+1100", "16 MiB Hebrew, no spaces",
           "16 MiB Thai, no spaces")
HOSTILE_GOAL = 1.0

# Widget centres in client coordinates (as tests/e2e/e2e_window.py has them).
TEXT1 = (56 + 153 // 2, 104 + 57 // 2)
SEND = (232 + 81 // 2, 104 + 57 // 2)
TEXT2 = (56 + 153 // 2, 176 + 49 // 2)
RECEIVE = (232 + 81 // 2, 176 + 49 // 2)

# Pressed in this order KEY_CYCLES times, with Home after each cycle; each key's
# figure is the median of its presses.  (Even in a QLineEdit holding 2 KB, one
# press in four or so waits 50-250 ms on this shared machine; the median keeps
# that noise out, and the worst press is kept beside it.)
KEY_CYCLES = 3
KEYS = [("End", ["End"]), ("a typed x", ["x"]), ("Shift+Home", ["Shift_L", "Home"]),
        ("Ctrl+C", ["Control_L", "c"])]


# --------------------------------------------------------------------------
# the texts


def text_bytes(kind, size):
    """`size` bytes of UTF-8 in lines: plain ASCII, or mixed Vietnamese
    (precomposed and decomposed), CJK and emoji (a skin tone, a flag, a ZWJ
    sequence).  Never a character cut in two."""
    if kind == "ASCII":
        pattern = "PELORIBAX 0123456789 the quick brown fox, jumps over the lazy dog\t42 ok\r\n"
    else:
        pattern = ("Thi\u1ebft b\u1ecb \u0111o nhi\u1ec7t \u0111\u1ed9: 27,5 \u00b0C, "
                   "\u0111\u1ed9 \u1ea9m 61 % \u2014 Tie\u0302\u0301ng Vie\u0323\u0302t "
                   "\u6e29\u5ea6 \u6e7f\u5ea6 \u6b63\u5e38 \u65e5\u672c\u8a9e \ud55c\uad6d\uc5b4 "
                   "\U0001f44d\U0001f3fd \U0001f1fb\U0001f1f3 "
                   "\U0001f468\u200d\U0001f469\u200d\U0001f467 OK\r\n")
    piece = pattern.encode("utf-8")
    count = size // len(piece)
    return piece * count + b"." * (size - count * len(piece))


def hostile_bytes(kind):
    """One of HOSTILE as UTF-8: a letter with a million combining acutes (one
    cluster of 2 MB), the Hangul leading jamo KIYEOK 5.5 million times (one
    cluster of 16.5 MB), or 16 MiB of Hebrew or Thai letters with no space."""
    if kind == HOSTILE[0]:
        return b"a" + "\u0301".encode("utf-8") * 1_000_000
    if kind == HOSTILE[1]:
        return "\u1100".encode("utf-8") * 5_500_000
    letters = "\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd" if kind == HOSTILE[2] \
        else "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22"
    piece = letters.encode("utf-8")
    return piece * (16 * MiB // len(piece))


def warming(data):
    """The first lines of `data`, which every process shows before it is timed
    (without a line break in the first 4 KiB, as many whole characters)."""
    end = data.rfind(b"\n", 0, 4096) + 1
    if end == 0:
        end = min(4096, len(data))
        while end < len(data) and data[end] & 0xC0 == 0x80:
            end -= 1
    return data[:end]


def shown_text(data):
    """How the lower box shows `data` (only what text_bytes uses: the C0
    controls as pictures, the zero-width joiner as a mark)."""
    text = data.decode("utf-8")
    text = "".join(chr(0x2400 + ord(c)) if ord(c) < 0x20 else c for c in text)
    return text.replace("\u200d", "\u27e8U+200D\u27e9")


# --------------------------------------------------------------------------
# X: pings, XTest input, the focus, the clipboard's owner


CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17  # Qt echoes pings to the root with this mask


def _library(name, package):
    found = ctypes.util.find_library(name)
    if not found:
        raise SystemExit(f"lib{name} not found (Debian package {package})")
    return ctypes.CDLL(found)


class XClient:
    """One connection of our own to the display: sends pings and input."""

    def __init__(self, display):
        x = _library("X11", "libx11-6")
        t = _library("Xtst", "libxtst6")
        p, ul, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        for name, res, args in [
                ("XOpenDisplay", p, [ctypes.c_char_p]), ("XDefaultRootWindow", ul, [p]),
                ("XInternAtom", ul, [p, ctypes.c_char_p, i]), ("XSelectInput", i, [p, ul, ctypes.c_long]),
                ("XSendEvent", i, [p, ul, i, ctypes.c_long, p]), ("XFlush", i, [p]),
                ("XSync", i, [p, i]), ("XPending", i, [p]), ("XNextEvent", i, [p, p]),
                ("XConnectionNumber", i, [p]), ("XCloseDisplay", i, [p]),
                ("XStringToKeysym", ul, [ctypes.c_char_p]), ("XKeysymToKeycode", ctypes.c_ubyte, [p, ul]),
                ("XSetInputFocus", i, [p, ul, i, ul]), ("XGetSelectionOwner", ul, [p, ul]),
                ("XTranslateCoordinates", i, [p, ul, ul, i, i, ctypes.POINTER(i),
                                              ctypes.POINTER(i), ctypes.POINTER(ul)])]:
            getattr(x, name).restype = res
            getattr(x, name).argtypes = args
        t.XTestFakeMotionEvent.argtypes = [p, i, i, i, ul]
        t.XTestFakeButtonEvent.argtypes = [p, ctypes.c_uint, i, ul]
        t.XTestFakeKeyEvent.argtypes = [p, ctypes.c_uint, i, ul]
        self.x, self.t = x, t
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.protocols = x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping_atom = x.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        self.clipboard = x.XInternAtom(self.dpy, b"CLIPBOARD", 0)
        x.XSelectInput(self.dpy, self.root, STRUCTURE_NOTIFY_MASK)
        x.XSync(self.dpy, 1)
        self.fd = x.XConnectionNumber(self.dpy)
        self.sequence = 0
        self.window = 0

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    # input ------------------------------------------------------------------

    def use(self, window):
        """Aim at `window`, and give it the keyboard focus (Qt ignores the
        focus that only follows the pointer)."""
        self.window = window
        self.x.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        self.x.XSync(self.dpy, 0)

    def click(self, where):
        """Clicks at `where` in the window; returns when the click was sent."""
        wx, wy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.dpy, self.window, self.root, where[0], where[1],
                                     ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(child))
        self.t.XTestFakeMotionEvent(self.dpy, -1, wx.value, wy.value, 0)
        self.x.XSync(self.dpy, 0)
        start = time.monotonic()
        self.t.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.t.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x.XFlush(self.dpy)
        return start

    def key(self, names):
        """Presses the keys in order and lets them go in reverse."""
        codes = [self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(n.encode()))
                 for n in names]
        start = time.monotonic()
        for code in codes:
            self.t.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        for code in reversed(codes):
            self.t.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)
        return start

    def clipboard_owned(self):
        return self.x.XGetSelectionOwner(self.dpy, self.clipboard) != 0

    # pings ------------------------------------------------------------------

    def _ping(self):
        self.sequence += 1
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = self.window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.ping_atom
        event.xclient.data[1] = self.sequence  # where a window manager puts its time stamp
        event.xclient.data[2] = self.window
        self.x.XSendEvent(self.dpy, self.window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.dpy)
        return self.sequence

    def _echoes(self):
        """Sequence numbers of the pings echoed since the last call."""
        event = XEvent()
        echoed = []
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.xclient.type == CLIENT_MESSAGE and event.xclient.message_type == self.protocols \
                    and event.xclient.data[0] == self.ping_atom \
                    and event.xclient.data[2] == self.window:
                echoed.append(event.xclient.data[1])
        return echoed

    def _pinging(self, until):
        """Pings every PING_INTERVAL; after each batch of echoes calls
        until(now, sent, waits), where `sent` maps the pings not yet echoed
        to when they went and `waits` lists (echo time, wait) of the others.
        Stops when it returns True."""
        sent, waits = {}, []
        self._echoes()
        due = time.monotonic()
        while True:
            now = time.monotonic()
            if now >= due:
                sent[self._ping()] = now
                due = now + PING_INTERVAL
            select.select([self.fd], [], [], max(0.0, due - time.monotonic()))
            now = time.monotonic()
            for number in self._echoes():
                if number in sent:
                    waits.append((now, now - sent.pop(number)))
            if until(now, sent, waits):
                return sent, waits

    def answer(self, start, cap):
        """Seconds from `start` until the window answers again (see the module's
        doc), or None if it is still busy after `cap` seconds."""
        state = {"end": None, "longest": 0.0, "seen": 0}

        def in_period(went):
            return state["end"] is None or went <= state["end"] + MERGE

        def settled(now, sent, waits):
            for echoed, wait in waits[state["seen"]:]:
                state["longest"] = max(state["longest"], wait)
                if wait >= SLOW and in_period(echoed - wait):
                    state["end"] = max(state["end"] or 0.0, echoed)
            state["seen"] = len(waits)
            if now - start > cap:
                state["longest"] = None
                return True
            busy = any(now - went >= SLOW and in_period(went) for went in sent.values())
            if busy:
                return False
            if state["end"] is None:
                return now - start >= QUIET
            return now >= state["end"] + MERGE

        self._pinging(settled)
        if state["longest"] is None:
            return None
        return state["end"] - start if state["end"] else state["longest"]

    def longest_stall(self, seconds, done=None):
        """The longest any ping waited, over `seconds` (or until done() is true,
        at most `seconds`); a ping still unanswered counts for as long as it waited."""
        end = time.monotonic() + seconds

        def over(now, sent, waits):
            return now >= end or (done is not None and done())

        sent, waits = self._pinging(over)
        now = time.monotonic()
        return max([w for _, w in waits] + [now - went for went in sent.values()] + [0.0])


# --------------------------------------------------------------------------
# one program in the window


def memory(pid):
    """(VmRSS, VmHWM) of `pid` in MiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                values[line.split(":")[0]] = int(line.split()[1]) / 1024.0
    return values["VmRSS"], values["VmHWM"]


def write_all(line, data, seconds=60):
    view = memoryview(data)
    end = time.monotonic() + seconds
    while view:
        if time.monotonic() > end:
            raise SystemExit("the program did not take the bytes off the line")
        try:
            view = view[os.write(line.master, view):]
        except BlockingIOError:
            select.select([], [line.master], [], 0.5)


class Drain(threading.Thread):
    """Reads what the program sends until `count` bytes came or none for 2 s."""

    def __init__(self, line, count):
        super().__init__(daemon=True)
        self.line, self.count, self.got, self.finished = line, count, 0, False

    def run(self):
        while self.got < self.count:
            readable, _, _ = select.select([self.line.master], [], [], 2.0)
            if not readable:
                break
            try:
                self.got += len(os.read(self.line.master, 1 << 20))
            except BlockingIOError:
                continue
            except OSError:
                break
        self.finished = True


class Session:
    """What the figures need from run_benchmarks.py: the display, the private
    /dev, the map watcher, the program classes and a folder to work in."""

    def __init__(self, display, dev, watcher, pty_line, program, workdir):
        self.display, self.dev, self.watcher = display, dev, watcher
        self.pty_line, self.program, self.workdir = pty_line, program, workdir
        self.x = XClient(display)
        self.log = os.path.join(workdir, "window-program.log")

    def close(self):
        self.x.close()

    def start(self, command):
        """(program, pty line) with the window shown and focused."""
        line = self.pty_line()
        self.dev.attach_port(line.slave_path)
        runtime = tempfile.mkdtemp(prefix="xdg-", dir=self.workdir)
        os.chmod(runtime, 0o700)
        program = self.program(command[0], self.display, runtime, self.log, command=command)
        mapped = self.watcher.wait(30, program.alive)
        if mapped is None:
            program.kill()
            line.close()
            self.dev.detach_port()
            raise SystemExit(f"{command[0]}: no window appeared:\n{program.output()}")
        self.x.use(mapped[1])
        time.sleep(0.2)
        return program, line

    def stop(self, program, line):
        alive = program.alive()
        program.kill()
        line.close()
        self.dev.detach_port()
        if not alive:
            raise SystemExit(f"the program ended while measured:\n{program.output()}")

    def file_of(self, data, name="text.bin"):
        path = os.path.join(self.workdir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def warm_up(self, line, data):
        """NHAN with a few lines of the same kind of text, not timed: the first
        text a process shows loads its fallback fonts, a cost paid once."""
        write_all(line, warming(data))
        time.sleep(LINE_SETTLE)
        self.x.answer(self.x.click(RECEIVE), ANSWER_CAP)

    def clipboard_text(self):
        """The clipboard's text as UTF-8, None if its owner did not give it within 30 s."""
        try:
            return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                  env=dict(os.environ, DISPLAY=self.display), timeout=30).stdout
        except subprocess.TimeoutExpired:
            return None

    # NHAN -------------------------------------------------------------------

    def receive_ours(self, binary, data, full, verify):
        """Figures of pressing NHAN with `data` waiting; with `full`, those of
        the box afterwards; with `verify`, whether Ctrl+C copied it all."""
        program, line = self.start([binary])
        try:
            self.warm_up(line, data)
            write_all(line, data)
            time.sleep(LINE_SETTLE)
            before, _ = memory(program.proc.pid)
            result = {"answer": self.x.answer(self.x.click(RECEIVE), ANSWER_CAP)}
            after, peak = memory(program.proc.pid)
            result.update(growth=after - before, peak=peak - before)
            if full:
                # The click in the box places the caret (a figure only for HOSTILE).
                result["click"] = self.x.answer(self.x.click(TEXT2), KEY_CAP)
                result["blink"] = self.x.longest_stall(BLINK_SECONDS)
                presses = {name: [] for name, _ in KEYS}
                for cycle in range(KEY_CYCLES):
                    for name, keys in KEYS:
                        presses[name].append(self.x.answer(self.x.key(keys), KEY_CAP))
                    if verify and cycle == 0:
                        expected = (shown_text(data) + "x").encode("utf-8")
                        result["copied"] = self.clipboard_text() == expected
                    self.x.answer(self.x.key(["Home"]), KEY_CAP)
                for name, times in presses.items():
                    result[name] = median_of(times)
                    result[name + " worst"] = worst_of(times)
            return result
        finally:
            self.stop(program, line)

    def receive_floor(self, binary, box, data):
        program, line = self.start([binary, f"--box={box}", self.file_of(warming(data), "warm.bin"),
                                    self.file_of(data)])
        try:
            self.x.answer(self.x.click(RECEIVE), ANSWER_CAP)
            before, _ = memory(program.proc.pid)
            result = {"answer": self.x.answer(self.x.click(RECEIVE), ANSWER_CAP)}
            after, peak = memory(program.proc.pid)
            result.update(growth=after - before, peak=peak - before)
            return result
        finally:
            self.stop(program, line)

    # paste into Text1, and send -------------------------------------------

    def paste(self, binary, data):
        """Figures of Ctrl+V of `data` into the upper box, and of TRUYEN
        sending it afterwards."""
        owner = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard",
                                  self.file_of(data)], env=dict(os.environ, DISPLAY=self.display),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            end = time.monotonic() + 10
            while not self.x.clipboard_owned():
                if time.monotonic() > end or owner.poll() is not None:
                    raise SystemExit("xclip did not take the clipboard")
                time.sleep(0.02)
            program, line = self.start([binary])
            try:
                self.warm_up(line, data)
                self.x.answer(self.x.click(TEXT1), KEY_CAP)
                before, _ = memory(program.proc.pid)
                result = {"answer": self.x.answer(self.x.key(["Control_L", "v"]), ANSWER_CAP)}
                drain = Drain(line, len(data))
                drain.start()
                start = self.x.click(SEND)
                result["send"] = self.x.answer(start, SENT_CAP)
                drain.join(SENT_CAP)
                result["sent bytes"] = drain.got
                after, peak = memory(program.proc.pid)
                result.update(growth=after - before, peak=peak - before)
                return result
            finally:
                self.stop(program, line)
        finally:
            os.killpg(owner.pid, signal.SIGKILL)
            owner.wait()


def rounds(session, binary, floor, count, progress):
    """All the figures, `count` rounds, ours and the floors alternating; a dict
    of lists, one entry per round, keyed by "figure|text|side".  The paste has
    no floor of its own: a QLineEdit taking 16 MiB from the clipboard pays the
    same layout as setText plus the transfer, so the setText floor is the
    stricter bar, and it saves a minute a round."""
    results = {}

    def keep(key, value):
        results.setdefault(key, []).append(value)
        progress("    " + ", ".join(f"{k} {v:.3f}" if isinstance(v, float) else f"{k} {v}"
                                    for k, v in value.items()))

    for round_ in range(count):
        for kind in TEXTS:
            big = text_bytes(kind, 16 * MiB)
            steps = [
                ("ours", lambda: session.receive_ours(binary, big, True, round_ == 0)),
                ("lineedit", lambda: session.receive_floor(floor, "lineedit", big)),
                ("trivial", lambda: session.receive_floor(floor, "trivial", big)),
            ]
            for side, step in steps if round_ % 2 == 0 else reversed(steps):
                progress(f"round {round_ + 1}/{count}: NHAN 16 MiB {kind}, {side}")
                keep(("receive", kind, side), step())
            for size in SIZES[:-1]:
                progress(f"round {round_ + 1}/{count}: NHAN {size} MiB {kind}, ours")
                keep((f"receive {size}", kind, "ours"),
                     session.receive_ours(binary, text_bytes(kind, size * MiB), False, False))
            progress(f"round {round_ + 1}/{count}: paste 16 MiB {kind}, ours")
            keep(("paste", kind, "ours"), session.paste(binary, big))
        for kind in HOSTILE:
            progress(f"round {round_ + 1}/{count}: NHAN {kind}, ours")
            keep(("receive", kind, "ours"),
                 session.receive_ours(binary, hostile_bytes(kind), True, round_ == 0))
    return {"|".join(key): value for key, value in results.items()}


def worst_of(values):
    return None if any(v is None for v in values) else max(values)


def median_of(values):
    """The median, None (not answered within the cap) counting as the largest."""
    if any(v is None for v in values):
        ordered = sorted(values, key=lambda v: float("inf") if v is None else v)
        return ordered[len(ordered) // 2]
    return statistics.median(values)
