#!/usr/bin/python3
"""End-to-end test of Morvanel's window, driven as a user would drive it.

    e2e_window.py PATH/TO/morvanel [--artifacts DIR]

The program always opens /dev/ttyS0.  This driver re-runs itself inside a
private mount namespace, puts a tmpfs over /dev there and makes
/dev/ttyS0 a pty whose master end the driver holds, starts its own Xvfb,
and then clicks and types into the real window with xdotool, reading
text boxes back through the clipboard with xclip.  The machine's own
/dev/ttyS0 is never opened.
"""

import argparse
import contextlib
import ctypes
import datetime
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import zoneinfo

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_harness import (LOCK_FOLDER, VIETNAMESE, CheckFailed, Deadline, PortHolder,  # noqa: E402
                         PrivateDev, Program, PtyLine, Ser2net, SimDevice, XSession, Xvfb,
                         _open_display, check, in_language, lock_content, lock_files, run_case,
                         run_privately, serial_link, termios_differences)
from with_serial_port import MS_BIND, PORT, mount, umount  # noqa: E402  (on the path through e2e_harness)

MAIN_TITLE = "PELORIBAX"
BOX_TITLE = "Morvanel"
CLIENT_SIZE = (439, 302)

# Widget centres in client coordinates (no window manager, so the X
# window is the client area).
TEXT1 = (56 + 153 // 2, 104 + 57 // 2)
SEND = (232 + 81 // 2, 104 + 57 // 2)
TEXT2 = (56 + 153 // 2, 176 + 49 // 2)
RECEIVE = (232 + 81 // 2, 176 + 49 // 2)
EXIT = (328 + 81 // 2, 104 + 121 // 2)

WINDOW_WAIT = 30
EXIT_WAIT = 15
LINE_WAIT = 5
CLIPBOARD_WAIT = 5
# Bytes written to the pty have no signal of their own when the program
# has taken them off the line; this gives its event loop a moment before
# "NHAN" is pressed.  Nothing is asserted about how long anything takes.
LINE_SETTLE = 0.5

TOOLS = {"Xvfb": "xvfb", "xdotool": "xdotool", "xclip": "xclip", "unshare": "util-linux",
         "flock": "util-linux", "ser2net": "ser2net"}

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE_ANSWERS = os.path.join(REPO, "tools", "sim_device", "example_answers.txt")
DESKTOP_ENTRY = os.path.join(REPO, "resources", "org.morvanel.Morvanel.desktop")


def startup_wm_class():
    """The window class the desktop entry says the program's windows have."""
    with open(DESKTOP_ENTRY, encoding="utf-8") as entry:
        found = re.search(r"(?m)^StartupWMClass=(.*)$", entry.read())
    check(found, f"{DESKTOP_ENTRY} has no StartupWMClass")
    return found.group(1)


def first_difference(got, expected):
    """Where two long texts part, in a few words."""
    if got is None:
        return "nothing"
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return (f"{len(got)} characters, expected {len(expected)}; they differ from index {at}: "
            f"{got[at:at + 24]!r} instead of {expected[at:at + 24]!r}")


def numbered_text(size, piece):
    """Exactly `size` bytes of UTF-8: numbered copies of `piece`, so that a
    lost, doubled or reordered stretch shows."""
    chunks, length, number = [], 0, 0
    while length < size:
        chunk = f"{number:07d} {piece}|"
        chunks.append(chunk)
        length += len(chunk.encode("utf-8"))
        number += 1
    data = "".join(chunks).encode("utf-8")[:size]
    while True:
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            data = data[:-1] + b"."


def status_text(code):
    if code is None:
        return "still running"
    if code < 0:
        return f"killed by signal {-code}"
    return f"exit status {code}"


def visible(received):
    """How Text2 shows received bytes: control characters as U+24xx."""
    return "".join(chr(0x2400 + ord(c)) if ord(c) < 0x20 else c
                   for c in received.decode("utf-8"))


class Fixture:
    def __init__(self, binary, sim, read_fault, x, dev, workdir, artifacts):
        self.binary = binary
        self.sim = sim
        self.read_fault = read_fault
        self.x = x
        self.dev = dev
        self.workdir = workdir
        self.artifacts = artifacts
        self.case = "case"
        self.program = None
        self.launched = []
        self.screenshot = None

    @contextlib.contextmanager
    def launch(self, port="pty", held=False, sim_args=(), command=None, before_start=None,
               extra_env=None):
        """Start the program with /dev/ttyS0 being a fresh pty whose master
        the driver holds ("pty"), the simulated device started with
        `sim_args` ("sim"), or missing (None); with `held`, another program
        holds the port's flock.  `command` starts the program another way;
        `before_start`, if given, is called with the line just before;
        `extra_env` is added to its environment.
        Yields the program and the far end of the line."""
        line = None
        holder = None
        try:
            if port == "pty":
                line = PtyLine()
            elif port == "sim":
                check(self.sim is not None, "this case needs --sim PATH/TO/sim_device")
                line = SimDevice(self.sim, sim_args,
                                 os.path.join(self.artifacts, f"{self.case}.sim.log"))
            if line:
                self.dev.attach_port(line.path if port == "sim" else line.slave_path)
            if held:
                holder = PortHolder()
            if before_start:
                before_start(line)
            runtime = tempfile.mkdtemp(prefix="xdg-", dir=self.workdir)
            os.chmod(runtime, 0o700)
            log = os.path.join(self.artifacts, f"{self.case}.log")
            self.program = Program(self.binary, self.x.display, runtime, log, command, extra_env)
            self.launched.append(self.program)
            yield self.program, line
        except Exception:
            # Picture the screen while the program is still up.
            self.screenshot = self.x.screenshot(os.path.join(self.artifacts, f"{self.case}.png"))
            raise
        finally:
            if self.program:
                self.program.kill()
            if holder:
                holder.release()
            if port == "sim" and line:
                line.stop()
            elif line:
                line.close()
            self.dev.detach_port()

    def expected_wm_class(self):
        """The WM_CLASS class the main window must have, or None where the
        program does not choose it."""
        return startup_wm_class()

    def main_window(self, line):
        """Wait for "PELORIBAX", check its size and give it the keyboard."""
        window = self.x.wait_window(MAIN_TITLE, WINDOW_WAIT, self.program.alive)
        check(window is not None,
              f"window {MAIN_TITLE!r} did not appear ({status_text(self.program.proc.poll())})")
        # The port is open once the window shows; from here only the
        # program holds the pty slave.
        if isinstance(line, PtyLine):
            line.release_slave()
        # What a window manager shows as the caption (_NET_WM_NAME), which Qt
        # would extend with an application display name.
        caption = self.x.xdotool("getwindowname", window).rstrip("\n")
        check(caption == MAIN_TITLE, f"the window's caption is {caption!r}, expected "
              f"{MAIN_TITLE!r}")
        # Docks and menus join the window to its desktop entry by WM_CLASS.
        wm_class = self.expected_wm_class()
        if wm_class is not None:
            classed = self.x.xdotool("search", "--class", "^" + re.escape(wm_class) + "$").split()
            check(window in classed, f"the window's WM_CLASS class is not {wm_class!r}, the "
                  "desktop entry's StartupWMClass")
        size = self.x.geometry(window)
        check(size == CLIENT_SIZE, f"client area is {size[0]}x{size[1]}, expected "
              f"{CLIENT_SIZE[0]}x{CLIENT_SIZE[1]}")
        self.x.xdotool("mousemove", "--window", window, "10", "10")
        self.x.focus(window)
        return window

    def copy_text(self, window, where, barrier=None, seconds=CLIPBOARD_WAIT):
        """Text of the box at `where`, read by select-all and copy.

        Returns None when copying put nothing on the clipboard (an empty
        box).  For that answer to mean anything the copy must have been
        handled, so `barrier` (a callable that proves the program has
        processed the input sent before it) is required when an empty box
        is possible.
        """
        marker = self.x.new_sentinel()
        self.x.click(window, *where)
        self.x.key("ctrl+a")
        self.x.key("ctrl+c")
        if barrier is None:
            return self.x.wait_clipboard_change(marker, seconds)
        barrier()
        text = self.x.clipboard()
        return None if text == marker else text

    def box_text(self, box):
        """The message of a message box, or None.

        Qt copies a message box's text on ctrl+c only on Windows, but its
        label is selectable with the mouse: a triple click on the message
        selects the paragraph into the PRIMARY selection.  Where the label
        sits depends on the style, so try points down the middle of the
        box, keeping clear of the button row at the bottom.
        """
        width, height = self.x.geometry(box)
        for y in range(8, max(9, height - 48), 6):
            for x in (width // 2, width * 2 // 5, width * 3 // 5):
                check(self.program.alive() and self.x.visible_windows(BOX_TITLE),
                      "the error box went away while its text was being read "
                      f"({status_text(self.program.proc.poll())})")
                marker = self.x.new_sentinel("primary")
                self.x.triple_click(box, x, y)
                text = self.x.wait_clipboard_change(marker, 1, "primary")
                if text:
                    return text
        return None

    def dismissed_warning(self, what, dismiss):
        """The text of the warning box that `what` brought up (None when none
        could be selected), once the key `dismiss` has closed it and the
        program has gone on."""
        program = self.program
        box = self.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
        check(box is not None, f"no warning appeared for {what} ({status_text(program.proc.poll())})")
        text = self.box_text(box)
        self.x.focus(box)
        self.x.key(dismiss)
        deadline = Deadline(EXIT_WAIT)
        while self.x.visible_windows(BOX_TITLE) and not deadline.passed():
            time.sleep(0.1)
        check(not self.x.visible_windows(BOX_TITLE), f"{dismiss} did not close the warning")
        check(program.alive(), f"the warning's {dismiss} ended the program "
              f"({status_text(program.proc.poll())})")
        return text

    def expect_error_box(self, number, dismiss, main_hidden=False):
        """Wait for the error box, check it says "Error <number>: ...",
        dismiss it with the key `dismiss` and expect a non-zero exit; with
        `main_hidden`, the main window must not show at any point."""
        program = self.program
        box = self.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
        check(box is not None, f"no window {BOX_TITLE!r} appeared "
              f"({status_text(program.proc.poll())})")
        text = self.box_text(box)
        check(text is not None, "could not select any text in the error box")
        check(re.search(rf"(?m)^Error {number}: \S", text),
              f"error box text is {text!r}, expected a line 'Error {number}: ...'")
        self.x.focus(box)
        self.x.key(dismiss)
        deadline = Deadline(EXIT_WAIT)
        while program.alive() and not deadline.passed():
            check(not (main_hidden and self.x.visible_windows(MAIN_TITLE)),
                  f"window {MAIN_TITLE!r} appeared after the error box")
            time.sleep(0.1)
        code = program.proc.poll()
        check(code is not None and code > 0,
              f"after dismissing the box with {dismiss}: {status_text(code)}, "
              "expected a non-zero exit status")

    def expect_port_closed(self, line):
        leftover, closed = line.read_until_closed(EXIT_WAIT)
        check(not leftover, f"unexpected bytes on the line at exit: {leftover!r}")
        check(closed, "the port is still open after the program ended (no EIO on the pty)")

    def expect_clean_exit(self, line, how):
        code = self.program.wait_exit(EXIT_WAIT)
        check(code == 0, f"after {how}: {status_text(code)}, expected exit status 0")
        self.expect_port_closed(line)


# ----------------------------------------------------------------------------
# cases


SENT_TEXT = "Hello, ttyS0 ✓"

# (what the far end writes, in separate writes, before one press of "NHAN")
RECEIVED = [
    [b"line one\nline two"],
    [b"\x00\x01tab\there\r", b"\x1b[0m\x1f end"],
]


def send_twice_and_collect(fx, window, line, sent, received, chunk_pause=0):
    """With `sent`'s text in Text1: TRUYEN twice puts exactly `sent` on the
    line each time; each list of chunks in `received`, written `chunk_pause`
    seconds apart, shows after NHAN; NHAN with nothing new empties Text2; Esc
    from the lower box ends the program cleanly."""
    def press_send(what):
        fx.x.click(window, *SEND)
        got = line.read_at_least(len(sent), LINE_WAIT)
        check(got == sent, f"{what} press of TRUYEN put {got!r} on the line, "
              f"expected exactly {sent!r}")

    press_send("first")
    press_send("second")

    for chunks in received:
        for chunk in chunks:
            line.write(chunk)
            time.sleep(chunk_pause)
        time.sleep(LINE_SETTLE)
        fx.x.click(window, *RECEIVE)
        expected = visible(b"".join(chunks))
        shown = fx.copy_text(window, TEXT2)
        check(shown == expected, f"after receiving {b''.join(chunks)!r} and pressing "
              f"NHAN, Text2 shows {shown!r}, expected {expected!r}")

    # Nothing new arrived: collecting again empties Text2.  A third
    # send proves the copy keystrokes were handled before we look.
    fx.x.click(window, *RECEIVE)
    shown = fx.copy_text(window, TEXT2, barrier=lambda: press_send("third"))
    check(shown is None, f"NHAN with nothing received left {shown!r} in Text2, "
          "expected it empty")

    fx.x.click(window, *TEXT2)
    fx.x.key("Escape")
    fx.expect_clean_exit(line, "Esc in Text2")


def at_ok_exchange(fx, window, line, device):
    """TRUYEN puts a typed "AT" on the line, the line's "OK" shows after NHAN,
    and EXIT ends the program cleanly; `device` names the line in messages."""
    at_ok_send_and_receive(fx, window, line, device)
    fx.x.click(window, *EXIT)
    fx.expect_clean_exit(line, "EXIT")


def at_ok_send_and_receive(fx, window, line, device, ending=b""):
    """TRUYEN puts a typed "AT" on the line, followed by the line ending
    `ending` the program was started with, and the line's "OK" shows after
    NHAN; `device` names the line in messages."""
    fx.x.click(window, *TEXT1)
    fx.x.type_text("AT")
    fx.x.click(window, *SEND)
    sent = b"AT" + ending
    got = line.read_at_least(len(sent), LINE_WAIT)
    check(got == sent, f"TRUYEN put {got!r} on {device}, expected {sent!r}")
    answer = b"OK\r\n"
    line.write(answer)
    time.sleep(LINE_SETTLE)
    fx.x.click(window, *RECEIVE)
    shown = fx.copy_text(window, TEXT2)
    check(shown == visible(answer), f"after {device} sent {answer!r}, Text2 shows "
          f"{shown!r}, expected {visible(answer)!r}")


def case_send_and_receive(fx):
    """Type, send twice, receive text and control characters, collect
    again with nothing new, leave with Esc from the lower box."""
    fx.x.ensure_keysyms(SENT_TEXT)
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        sent = SENT_TEXT.encode("utf-8")

        fx.x.click(window, *TEXT1)
        fx.x.type_text(SENT_TEXT)
        typed = fx.copy_text(window, TEXT1)
        check(typed == SENT_TEXT, f"Text1 holds {typed!r} after typing {SENT_TEXT!r} "
              "(typing or copying did not work; nothing about sending checked yet)")

        send_twice_and_collect(fx, window, line, sent, RECEIVED)


# (name, how to end it)
EXITS = [
    ("exit_button", "clicking EXIT", lambda fx, w: fx.x.click(w, *EXIT)),
    ("close_box", "the close request (WM_DELETE_WINDOW)", lambda fx, w: fx.x.request_close(w)),
]


def expect_port_locked(program):
    """While it holds /dev/ttyS0, the program's lock file for it names it."""
    found = lock_files()
    expected = lock_content(program.proc.pid)
    check(found.get("LCK..ttyS0") == expected,
          f"while the program holds the port, {LOCK_FOLDER} holds {found}, expected "
          f"LCK..ttyS0 with {expected!r}")


def expect_no_locks(how):
    found = lock_files()
    check(not found, f"after {how}, {LOCK_FOLDER} still holds {sorted(found)}")


def make_exit_case(how, action):
    def case(fx):
        with fx.launch() as (program, line):
            window = fx.main_window(line)
            expect_port_locked(program)
            action(fx, window)
            fx.expect_clean_exit(line, how)
            expect_no_locks(how)
    case.__doc__ = f"The program ends cleanly on {how}, closes the port and removes its locks."
    return case


# (name, is /dev/ttyS0 there, does another program hold its flock, error
#  number, key that dismisses the box)
STARTUP_FAILURES = [
    ("port_missing", None, False, 8002, "Return"),
    ("port_in_use", "pty", True, 8005, "Escape"),
]


def make_failure_case(port, held, number, dismiss):
    def case(fx):
        with fx.launch(port=port, held=held) as (program, line):
            box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
            check(box is not None, f"no window {BOX_TITLE!r} appeared "
                  f"({status_text(program.proc.poll())})")
            check(not fx.x.visible_windows(MAIN_TITLE),
                  f"window {MAIN_TITLE!r} is showing next to the error box")
            fx.expect_error_box(number, dismiss, main_hidden=True)
    case.__doc__ = (f"/dev/ttyS0 {'missing' if port is None else 'held by another program'}"
                    f": error {number}, no main window, non-zero exit after {dismiss}.")
    return case


# ----------------------------------------------------------------------------
# faults and loads


def case_device_gone(fx):
    """The device goes away: the program idles, shows what came before, then
    reports 68 and ends non-zero."""
    before = "arrived before the hang-up ✓".encode("utf-8")
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        line.write(before)
        time.sleep(LINE_SETTLE)
        line.close()
        start = program.cpu_seconds()
        time.sleep(2)
        used = program.cpu_seconds() - start
        check(used < 0.2, f"the program used {used:.2f} s of CPU in the 2 s after the "
              "device went away, expected it idle")
        fx.x.click(window, *RECEIVE)
        shown = fx.copy_text(window, TEXT2)
        check(shown == visible(before), f"the NHAN after the hang-up shows {shown!r}, "
              f"expected what arrived before it, {visible(before)!r}")
        fx.x.click(window, *RECEIVE)
        fx.expect_error_box(68, "Return")
        expect_no_locks("the failure box")


BY_ID = "/dev/serial/by-id/usb-Morvanel_Test_Adapter_0001-if00-port0"
MARK_TIME = r"\d\d:\d\d:\d\d"
# A zone with no summer time, seven hours from UTC, so that a mark in UTC, or
# in the machine's own zone, is told from one in the program's local time.
MARK_ZONE = "Asia/Ho_Chi_Minh"


def marked_times(shown):
    """The times of day of the port's marks in `shown`, in order."""
    return re.findall(r"⟨port (?:gone|back) (\d\d:\d\d:\d\d)⟩", shown or "")


def clock_readings(since, until, zone=None):
    """Each time of day, HH:MM:SS, that a clock in `zone` (the local one when
    None) shows from `since` to `until` (seconds since the epoch)."""
    tz = zoneinfo.ZoneInfo(zone) if zone else None
    return {datetime.datetime.fromtimestamp(second, tz).strftime("%H:%M:%S")
            for second in range(int(since), int(until) + 2)}


def taken_by_program(path):
    """Whether another process holds the device at `path` with a flock, as
    the program does once it has opened it."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


class Adapter:
    """A USB adapter as udev shows it: a pty bound at /dev/ttyUSBn and the
    by-id link to that node, in a /dev/serial of the case's own (one that
    would hide the machine's)."""

    def __init__(self, number):
        os.makedirs("/dev/serial/by-id", exist_ok=True)
        self.line = PtyLine()
        self.node = f"/dev/ttyUSB{number}"
        with open(self.node, "w"):
            pass
        mount(self.line.slave_path, self.node, None, MS_BIND)
        os.symlink(f"../../ttyUSB{number}", BY_ID + ".new")
        os.rename(BY_ID + ".new", BY_ID)

    def unplug(self):
        """The device goes: its line hangs up, then its node and link go."""
        self.line.close()
        if os.path.lexists(BY_ID) and os.readlink(BY_ID).endswith(self.node[5:]):
            os.unlink(BY_ID)
        umount(self.node)
        os.unlink(self.node)


def case_reconnect(fx):
    """--reconnect: ttyUSB0 is unplugged and comes back as ttyUSB1 under the
    same by-id link; the window stays, warns on TRUYEN while the port is gone
    (the text kept), marks both events among the bytes at the times they
    happened in the program's time zone, and the log holds the line's bytes
    only."""
    log = os.path.join(fx.workdir, "reconnect.log")
    os.makedirs("/dev/serial", exist_ok=True)
    mount("morvanel-e2e-serial", "/dev/serial", "tmpfs", 0, "mode=0755,size=64k")
    first = Adapter(0)
    second = None
    try:
        command = [fx.binary, "--reconnect", "--log", log, first.node]
        with fx.launch(port=None, command=command, extra_env={"TZ": MARK_ZONE}) as (program, _):
            window = fx.main_window(first.line)
            held = lock_content(program.proc.pid)
            check(lock_files().get("LCK..ttyUSB0") == held, f"with ttyUSB0 open, {LOCK_FOLDER} "
                  f"holds {lock_files()}")
            first.line.write("before ✓".encode("utf-8"))
            time.sleep(LINE_SETTLE)
            unplugged = time.time()
            first.unplug()
            fx.x.click(window, *TEXT1)
            fx.x.type_text("kept")
            fx.x.click(window, *SEND)
            text = fx.dismissed_warning("TRUYEN with the port gone", "Return")
            check(text and text.startswith("The port is gone; Morvanel reopens it when it comes back"),
                  f"the box says {text!r}")
            fx.x.click(window, *RECEIVE)
            shown = fx.copy_text(window, TEXT2)
            check(shown and re.fullmatch(f"before ✓⟨port gone {MARK_TIME}⟩", shown),
                  f"the NHAN after the port went shows {shown!r}")
            check(set(marked_times(shown)) <= clock_readings(unplugged, time.time(), MARK_ZONE),
                  f"the port went at {MARK_ZONE}'s {marked_times(shown)}, not between "
                  "the unplugging and the NHAN")
            expect_no_locks("the port went")

            plugged = time.time()
            second = Adapter(1)
            deadline = Deadline(LINE_WAIT)
            while not taken_by_program(second.node) and not deadline.passed():
                time.sleep(0.1)
            check(taken_by_program(second.node), "the adapter back as ttyUSB1 was not reopened")
            found = lock_files()
            check(found.get("LCK..ttyUSB1") == held and "LCK..ttyUSB0" not in found,
                  f"with the adapter back as ttyUSB1, {LOCK_FOLDER} holds {found}")
            second.line.release_slave()
            kept = fx.copy_text(window, TEXT1)
            check(kept == "kept", f"Text1 holds {kept!r} after the warning, expected 'kept'")
            fx.x.click(window, *SEND)
            got = second.line.read_at_least(4, LINE_WAIT)
            check(got == b"kept", f"TRUYEN after the port came back sent {got!r}")
            second.line.write(b"after")
            time.sleep(LINE_SETTLE)
            fx.x.click(window, *RECEIVE)
            shown = fx.copy_text(window, TEXT2)
            check(shown and re.fullmatch(f"⟨port back {MARK_TIME}⟩after", shown),
                  f"the NHAN after the port came back shows {shown!r}")
            check(set(marked_times(shown)) <= clock_readings(plugged, time.time(), MARK_ZONE),
                  f"the port came back at {MARK_ZONE}'s {marked_times(shown)}, not between "
                  "the plugging in and the NHAN")
            with open(log, "rb") as logged:
                content = logged.read()
            check(content == "before ✓after".encode("utf-8"), f"the log holds {content!r}")
            fx.x.click(window, *EXIT)
            fx.expect_clean_exit(second.line, "EXIT")
    finally:
        for adapter in (first, second):
            if adapter and os.path.lexists(adapter.node):
                adapter.unplug()
        umount("/dev/serial")


def case_read_error(fx):
    """Every read of the port fails (EINVAL injected into read()): the 8020 box
    comes up, the program idles under it, then ends non-zero."""
    check(fx.read_fault is not None, "this case needs --read-fault PATH/TO/libmorvanel_read_fault.so")
    env = {"LD_PRELOAD": fx.read_fault, "MORVANEL_FAIL_READS": PORT}
    if os.environ.get("ASAN_OPTIONS"):
        # The sanitizer runtime otherwise insists on being loaded before anything preloaded.
        env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":verify_asan_link_order=0"
    with fx.launch(extra_env=env) as (program, line):
        fx.main_window(line)
        line.write(b"x")
        box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
        check(box is not None, f"no window {BOX_TITLE!r} appeared after a read of the port "
              f"failed ({status_text(program.proc.poll())})")
        start = program.cpu_seconds()
        time.sleep(2)
        used = program.cpu_seconds() - start
        check(used < 0.2, f"the program used {used:.2f} s of CPU in 2 s with the read error's "
              "box up, expected it idle")
        fx.expect_error_box(8020, "Return")


PASTED = numbered_text(64 * 1024, "Xin chào, thiết bị ✓")


def case_paste_and_send(fx):
    """64 KiB pasted into Text1, TRUYEN, then EXIT at once: every byte
    reaches the device, in order, and the program ends cleanly."""
    sent = PASTED.encode("utf-8")
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        fx.x.set_clipboard(PASTED)
        fx.x.click(window, *TEXT1)
        fx.x.key("ctrl+v")
        pasted = fx.copy_text(window, TEXT1, seconds=20)
        check(pasted == PASTED, "Text1 after pasting 64 KiB holds "
              f"{first_difference(pasted, PASTED)} (nothing about sending checked yet)")
        fx.x.click(window, *SEND)
        fx.x.click(window, *EXIT)
        got = line.read_at_least(len(sent), 60)
        check(got == sent, "the line got " + first_difference(got, sent))
        fx.expect_clean_exit(line, "EXIT straight after TRUYEN")


RECEIVED_MEBIBYTE = numbered_text(1024 * 1024, "Dữ liệu từ thiết bị ✓")


def case_receive_a_mebibyte(fx):
    """1 MiB written by the device while nobody presses anything, then NHAN:
    all of it shows, in order."""
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        line.write(RECEIVED_MEBIBYTE.encode("utf-8"))
        time.sleep(LINE_SETTLE)
        fx.x.click(window, *RECEIVE)
        shown = fx.copy_text(window, TEXT2, seconds=60)
        check(shown == RECEIVED_MEBIBYTE, "Text2 shows " +
              first_difference(shown, RECEIVED_MEBIBYTE))
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT after collecting 1 MiB")


# ----------------------------------------------------------------------------
# the simulated device

# The device answers once the line has been quiet this long (sim_device --pause).
SIM_PAUSE_MS = 100


def exchange_ping(fx, window):
    """Send PING to a device answering from the example table, expect PONG."""
    fx.x.click(window, *TEXT1)
    fx.x.type_text("PING")
    fx.x.click(window, *SEND)
    time.sleep(SIM_PAUSE_MS / 1000 + 1)
    fx.x.click(window, *RECEIVE)
    shown = fx.copy_text(window, TEXT2)
    check(shown == "PONG", f"after sending PING to the simulated device, Text2 shows "
          f"{shown!r}, expected 'PONG'")


def case_simulated_device(fx):
    """A first exchange with tools/sim_device answering from its example table."""
    with fx.launch(port="sim", sim_args=["--answers", EXAMPLE_ANSWERS,
                                         "--pause", str(SIM_PAUSE_MS)]) as (program, sim):
        window = fx.main_window(sim)
        exchange_ping(fx, window)
        fx.x.click(window, *EXIT)
        code = program.wait_exit(EXIT_WAIT)
        check(code == 0, f"after EXIT: {status_text(code)}, expected exit status 0")
        check('received "PING"' in sim.log(), f"the device's log does not show PING:\n{sim.log()}")


def case_demo(fx):
    """scripts/demo's way of running: with no /dev/ttyS0 at all, the program
    runs against the simulated device, with the options after --; closing the
    window stops both."""
    check(fx.sim is not None, "this case needs --sim PATH/TO/sim_device")
    build = os.path.dirname(os.path.dirname(os.path.dirname(fx.sim)))
    script = ('source "$0/scripts/lib/common.sh" && source "$0/scripts/lib/demo.sh" && '
              'run_demo "$1" --answers "$2" --pause "$3" -- --line-end cr')
    command = ["bash", "-c", script, REPO, build, EXAMPLE_ANSWERS, str(SIM_PAUSE_MS)]
    with fx.launch(port=None, command=command) as (program, _):
        window = fx.main_window(None)
        exchange_ping(fx, window)
        check('received "PING\\r"' in program.output(),
              f"the device did not get PING and the CR that --line-end cr adds:\n{program.output()}")
        fx.x.request_close(window)
        code = program.wait_exit(EXIT_WAIT)
        check(code == 0, f"after closing the window: {status_text(code)}, expected 0")
        left = program.session_members()
        check(not left, f"processes of the demo still running after it ended: {left}")


# ----------------------------------------------------------------------------
# the port as it was found, whatever ends the program

def found_settings(attributes):
    """Settings another program might have left on the port: cooked, echoing,
    at 2400 baud, nothing like the program's raw 9600,n,8,1."""
    iflag, oflag, _, lflag, ispeed, ospeed, cc = range(7)
    attributes[iflag] |= termios.ICRNL | termios.IXON
    attributes[oflag] |= termios.OPOST | termios.ONLCR
    attributes[lflag] |= termios.ICANON | termios.ECHO | termios.ECHOE | termios.ISIG
    attributes[ispeed] = attributes[ospeed] = termios.B2400
    attributes[cc][termios.VMIN] = 4
    attributes[cc][termios.VTIME] = 7


# Starts the program with the ending signals at their default handling, as a
# user's session starts it, whatever this driver inherited (a background job or
# nohup would pass them on ignored, and the program keeps ignored signals
# ignored).  exec keeps the pid, so signals sent to it reach the program.
DEFAULT_SIGNALS = ("import os, signal, sys\n"
                   "for s in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):\n"
                   "    signal.signal(s, signal.SIG_DFL)\n"
                   "os.execv(sys.argv[1], sys.argv[1:])")


# What ends the program, called as end(fx, program, window, display server);
# the server is the case's own, or None on the shared display.
def send_signal(number):
    return lambda fx, program, window, server: os.kill(program.proc.pid, number)


def click_exit(fx, program, window, server):
    fx.x.click(window, *EXIT)


def lose_display(fx, program, window, server):
    server.kill()


# (name, how it ends, what ends it, expected exit status, on a display of its own)
PORT_RESTORED = [
    ("restored_after_exit", "clicking EXIT", click_exit, 0, False),
    ("restored_after_sigterm", "SIGTERM", send_signal(signal.SIGTERM), 128 + signal.SIGTERM, False),
    ("restored_after_sighup", "SIGHUP", send_signal(signal.SIGHUP), 128 + signal.SIGHUP, False),
    ("restored_after_sigint", "SIGINT", send_signal(signal.SIGINT), 128 + signal.SIGINT, False),
    ("restored_after_display_loss", "the X server going away", lose_display, 1, True),
]


@contextlib.contextmanager
def own_display(fx):
    """A private Xvfb for one case, which the case may kill."""
    shared = fx.x
    xvfb = Xvfb(os.path.join(fx.artifacts, f"{fx.case}.xvfb.log"))
    try:
        fx.x = XSession(xvfb.start())
        yield xvfb
    finally:
        fx.x = shared
        xvfb.stop()


def make_port_restored_case(how, end, expected_status, separate_display):
    def case(fx):
        found = {}

        def prepare(line):
            found["settings"] = line.set_attributes(found_settings)

        with contextlib.ExitStack() as stack:
            server = stack.enter_context(own_display(fx)) if separate_display else None
            program, line = stack.enter_context(fx.launch(
                before_start=prepare, command=[sys.executable, "-c", DEFAULT_SIGNALS, fx.binary]))
            window = fx.main_window(line)
            # Started through Python, which execs it: the same process.
            expect_port_locked(program)
            end(fx, program, window, server)
            code = program.wait_exit(EXIT_WAIT)
            check(code == expected_status, f"after {how}: {status_text(code)}, expected "
                  f"exit status {expected_status}")
            fx.expect_port_closed(line)
            expect_no_locks(how)
            settings, exclusive = line.slave_state()
            check(not exclusive, f"after {how} the port is still in exclusive mode")
            differences = termios_differences(settings, found["settings"])
            check(not differences, f"after {how} the port's settings differ from those it "
                  f"had before the start in {', '.join(differences)}")
    case.__doc__ = (f"After {how}, exit status {expected_status}, the port out of exclusive "
                    "mode, with the settings it had before the start and no lock file left.")
    return case


# ----------------------------------------------------------------------------
# another serial program: ser2net, given the port by its stable name

SER2NET_LINK = "usb-Morvanel_Test_Port_T1-if00-port0"
# ser2net's name for /dev/serial/by-id/SER2NET_LINK.
SER2NET_LOCK = "LCK..serial_by-id_" + SER2NET_LINK


def case_ser2net_refused(fx):
    """The program holds /dev/ttyS0, which a by-id link also names: ser2net,
    given the link, finds its own lock name taken and refuses the port; the
    device's bytes all reach the program."""
    with contextlib.ExitStack() as stack:
        links = []

        def prepare(line):
            links.append(stack.enter_context(serial_link("by-id", SER2NET_LINK, line.slave_path)))

        program, line = stack.enter_context(fx.launch(before_start=prepare))
        window = fx.main_window(line)
        found = lock_files()
        check(found.get(SER2NET_LOCK) == lock_content(program.proc.pid),
              f"while the program holds the port, {LOCK_FOLDER} holds {found}, expected "
              f"{SER2NET_LOCK} naming it (pid {program.proc.pid})")
        ser2net = Ser2net(links[0], fx.workdir, os.path.join(fx.artifacts, f"{fx.case}.ser2net.log"))
        stack.callback(ser2net.stop)
        said = ser2net.connect()
        check(b"already in use" in said, f"ser2net said {said!r} to its client, expected it to "
              "refuse the port as already in use")
        check(lock_files().get(SER2NET_LOCK) == lock_content(program.proc.pid),
              "ser2net's refusal changed the program's lock file")
        at_ok_send_and_receive(fx, window, line, "the port ser2net was refused")
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")
        expect_no_locks("EXIT")


def case_port_held_by_ser2net(fx):
    """ser2net serves the port through a by-id link (its lock file only: no
    flock, no exclusive mode); the program given that link shows 8005 naming
    ser2net and its lock file, and ser2net's client keeps every byte."""
    line = PtyLine()
    with contextlib.ExitStack() as stack:
        stack.callback(line.close)
        link = stack.enter_context(serial_link("by-id", SER2NET_LINK, line.slave_path))
        ser2net = Ser2net(link, fx.workdir, os.path.join(fx.artifacts, f"{fx.case}.ser2net.log"))
        stack.callback(ser2net.stop)
        said = ser2net.connect()
        check(b"failure" not in said, f"ser2net could not open the port: {said!r}")
        held = lock_files()
        check(held.get(SER2NET_LOCK) == lock_content(ser2net.proc.pid),
              f"with ser2net serving the port, {LOCK_FOLDER} holds {held}, expected "
              f"{SER2NET_LOCK} naming ser2net (pid {ser2net.proc.pid})")
        line.release_slave()

        program, _ = stack.enter_context(fx.launch(port=None, command=[fx.binary, link]))
        box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
        check(box is not None, f"no window {BOX_TITLE!r} appeared "
              f"({status_text(program.proc.poll())})")
        text = fx.box_text(box) or ""
        named = [f"{LOCK_FOLDER}/{SER2NET_LOCK}", '"ser2net"', f"process {ser2net.proc.pid}"]
        check(all(part in text for part in named),
              f"the box says {text!r}, expected it to name {named}")
        fx.expect_error_box(8005, "Return", main_hidden=True)

        check(lock_files() == held, f"after the refused start {LOCK_FOLDER} holds "
              f"{lock_files()}, expected ser2net's lock alone, {held}")
        sent = b"for ser2net's client \x00\xff"
        line.write(sent)
        got = ser2net.receive(len(sent), LINE_WAIT)
        check(got == sent, f"ser2net's client got {got!r} of the device's {sent!r}")


# ----------------------------------------------------------------------------
# the command line

COMMAND_LINE_SETTINGS = "115200,n,8,1"


def case_device_on_command_line(fx):
    """A pty's path, --settings and --flow on the command line: that device, those
    settings, that flow control.

    There is no /dev/ttyS0 here: the program opens the device it is given, at
    the settings given, and sends and receives on it. A pty has no modem lines,
    so --dtr off changes nothing there and fails nothing."""
    line = PtyLine()
    try:
        command = [fx.binary, "--settings", COMMAND_LINE_SETTINGS, "--flow", "RtsCts",
                   "--dtr", "off", line.slave_path]
        with fx.launch(port=None, command=command) as (program, _):
            window = fx.main_window(line)
            # Termios requests on a pty's master act on its slave.
            _, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(line.master)
            check((ispeed, ospeed) == (termios.B115200, termios.B115200),
                  f"the device's speed is {ispeed}/{ospeed}, expected B115200 "
                  f"({termios.B115200}) from --settings {COMMAND_LINE_SETTINGS}")
            framing = cflag & (termios.CSIZE | termios.PARENB | termios.CSTOPB)
            check(framing == termios.CS8, f"the device's framing flags are {framing:#o}, "
                  f"expected CS8 alone ({termios.CS8:#o})")
            check(cflag & termios.CRTSCTS, "--flow RtsCts did not set CRTSCTS on the device")

            at_ok_exchange(fx, window, line, "the device")
    finally:
        line.close()


def expect_missing_device_box(fx, program, first, advice):
    """The 8002 box of `program` starts with `first` and gives one of the
    `advice` texts (the ports of this machine, or that it has none); Return
    closes it and the program ends with status 1."""
    box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
    check(box is not None, f"no window {BOX_TITLE!r} appeared "
          f"({status_text(program.proc.poll())})")
    text = fx.box_text(box)
    check(text is not None and text.startswith(first) and any(a in text for a in advice),
          f"error box text is {text!r}, expected {first!r}... and one of {advice}")
    fx.x.focus(box)
    fx.x.key("Return")
    code = program.wait_exit(EXIT_WAIT)
    check(code == 1, f"after dismissing the box: {status_text(code)}, expected exit status 1")


def case_missing_device_on_command_line(fx):
    """A device path that does not exist on the command line: the 8002 box.

    It is no usage error: the box names the device and says what to do next."""
    path = "/nonexistent/ttyUSB0"
    with fx.launch(port=None, command=[fx.binary, path]) as (program, _):
        expect_missing_device_box(
            fx, program, f"Error 8002: The serial port device {path} does not exist",
            ("Serial ports on this machine: ", "No serial port was found"))


def case_bad_argument(fx):
    """A bad argument: exit status 2, the problem and the usage on stderr, no window.

    There is no display to open, and the device named beside the bad argument
    is left untouched: a program that started Qt first, or opened the device,
    could not answer so."""
    line = PtyLine()
    try:
        attributes = termios.tcgetattr(line.master)
        attributes[4] = attributes[5] = termios.B1200
        termios.tcsetattr(line.master, termios.TCSANOW, attributes)
        before = termios.tcgetattr(line.master)
        env = in_language({key: value for key, value in os.environ.items()
                           if key not in ("DISPLAY", "WAYLAND_DISPLAY")
                           and not key.startswith("QT_")})
        result = subprocess.run([fx.binary, "--settings", "9600,x,8,1", line.slave_path],
                                env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=EXIT_WAIT)
        err = result.stderr.decode(errors="replace")
        check(result.returncode == 2, f"{status_text(result.returncode)}, expected exit status 2; "
              f"stderr: {err!r}")
        check(result.stdout == b"", f"a usage error printed {result.stdout!r} on stdout")
        lines = err.splitlines()
        problem = ("morvanel: Invalid line settings '9600,x,8,1': write them as "
                   "BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.")
        check(lines[:1] == [problem] and lines[1].startswith("Usage: morvanel [--settings "),
              f"stderr is {err!r}, expected {problem!r} and then the usage")
        after = termios.tcgetattr(line.master)
        check(after == before, f"the device's settings changed from {before} to {after}")
    finally:
        line.close()


def case_vietnamese(fx):
    """In a Vietnamese locale the 8002 box gives its number and a Vietnamese
    description, its advice too; the window keeps its caption and ends on EXIT."""
    with fx.launch(port=None, extra_env=VIETNAMESE) as (program, _):
        expect_missing_device_box(
            fx, program,
            f"Lỗi 8002: Thiết bị cổng nối tiếp {PORT} không tồn tại hoặc không có phần cứng",
            ("Các cổng nối tiếp trên máy này: ",
             "Không tìm thấy cổng nối tiếp nào trên máy này."))
    with fx.launch(extra_env=VIETNAMESE) as (program, line):
        window = fx.main_window(line)
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "clicking EXIT")


# ----------------------------------------------------------------------------
# a long send: its progress dialog, repainting under it, cancelling

PROGRESS_TITLE = "Sending"
LONG_SEND = numbered_text(100_000, "a long text going out slowly")
# Where Label1's red text is, in client coordinates.
LABEL1 = (104, 16, 257, 33)
COVER_PIXEL = 0xFF00FF  # magenta: nothing in the window is drawn in it


class SlowDevice:
    """Reads what the program sends from `line`'s master at a slow pace of
    its own (512 bytes every 0.1 s) on a thread, keeping all of it."""

    def __init__(self, line):
        self.master = line.master
        self.data = bytearray()
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping.wait(0.1):
            try:
                chunk = os.read(self.master, 512)
            except (BlockingIOError, OSError):
                continue
            with self.lock:
                self.data += chunk

    def received(self):
        with self.lock:
            return bytes(self.data)

    def stop(self):
        self.stopping.set()
        self.thread.join()


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def _x11_drawing(x11):
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    return x11


def window_rect(x, window):
    """(left, top, width, height) of `window` on the screen."""
    fields = dict(line.split("=", 1)
                  for line in x.xdotool("getwindowgeometry", "--shell", window).split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def cover_and_uncover(x, rect):
    """Map a magenta window over `rect` and take it away again, as another
    program's window passing over would: what was under it must be drawn again."""
    with _open_display(x.display) as (x11, dpy):
        x11 = _x11_drawing(x11)
        left, top, width, height = rect
        cover = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), left, top, width,
                                        height, 0, 0, COVER_PIXEL)
        x11.XMapRaised(dpy, cover)
        x11.XSync(dpy, 0)
        time.sleep(0.3)
        x11.XDestroyWindow(dpy, cover)
        x11.XSync(dpy, 0)


def screen_pixels(x, rect):
    """{(column, row): 0xRRGGBB} of the screen over `rect`, relative to it."""
    left, top, width, height = rect
    with _open_display(x.display) as (x11, dpy):
        x11 = _x11_drawing(x11)
        image = x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), left, top, width, height,
                              0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        check(bool(image), "XGetImage gave nothing")
        info = image.contents
        check(info.bits_per_pixel == 32 and info.byte_order == 0,
              f"unexpected screen format: {info.bits_per_pixel} bits, order {info.byte_order}")
        raw = ctypes.string_at(info.data, info.bytes_per_line * info.height)
        stride = info.bytes_per_line
        x11.XFree(ctypes.c_void_p(info.data))
        x11.XFree(image)
    return {(col, row): int.from_bytes(raw[row * stride + col * 4:row * stride + col * 4 + 3],
                                       "little")
            for row in range(height) for col in range(width)}


def count_pixels(pixels, colour, within=None):
    return sum(1 for (col, row), value in pixels.items() if value == colour and
               (within is None or (within[0] <= col < within[0] + within[2] and
                                   within[1] <= row < within[1] + within[3])))


def wait_progress_dialog(fx, seconds=10):
    dialog = fx.x.wait_window(PROGRESS_TITLE, seconds, fx.program.alive)
    check(dialog is not None, f"no window {PROGRESS_TITLE!r} appeared during a 100,000-character "
          f"send ({status_text(fx.program.proc.poll())})")
    return dialog


def expect_flow_stopped(fx, device, since, how):
    """After `how`, the dialog goes, and soon after the device gets nothing more:
    what it got since `since` is the text's beginning, not all of it."""
    deadline = Deadline(5)
    while fx.x.visible_windows(PROGRESS_TITLE):
        check(not deadline.passed(), f"the progress dialog is still up 5 s after {how}")
        time.sleep(0.05)
    time.sleep(1)
    settled = device.received()
    time.sleep(1.5)
    later = device.received()
    check(len(later) == len(settled), f"after {how} the device still got {len(later) - len(settled)} "
          "bytes more than a second after the dialog went")
    got = later[since:]
    sent = LONG_SEND.encode("ascii")
    check(len(got) < len(sent) and got == sent[:len(got)],
          f"after {how} the device holds {first_difference(got.decode('ascii', 'replace'), LONG_SEND)}"
          " (expected a beginning of the text)")
    check(fx.program.alive(), f"the program ended after {how} ({status_text(fx.program.proc.poll())})")
    return len(later)


def case_long_send_progress(fx):
    """A 100,000-character send to a device that reads slowly: the progress
    dialog shows, the window repaints under it, the close box waits, Cancel and
    Esc stop the flow, TRUYEN works again, and a few bytes show no dialog."""
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        fx.x.set_clipboard(LONG_SEND)
        fx.x.click(window, *TEXT1)
        fx.x.key("ctrl+v")
        pasted = fx.copy_text(window, TEXT1, seconds=20)
        check(pasted == LONG_SEND, "Text1 after pasting 100,000 characters holds "
              f"{first_difference(pasted, LONG_SEND)} (nothing about sending checked yet)")
        main_rect = window_rect(fx.x, window)
        device = SlowDevice(line)
        try:
            fx.x.click(window, *SEND)
            dialog = wait_progress_dialog(fx)

            # Repainting: a window passing over a stopped program leaves its
            # colour behind (so the check can see a window that does not
            # repaint); the running program draws its window again mid-send.
            os.kill(program.proc.pid, signal.SIGSTOP)
            try:
                cover_and_uncover(fx.x, main_rect)
                frozen = count_pixels(screen_pixels(fx.x, main_rect), COVER_PIXEL)
            finally:
                os.kill(program.proc.pid, signal.SIGCONT)
            check(frozen > 0, "covering the stopped program's window left no trace; the "
                  "repaint check cannot see anything")
            deadline = Deadline(5)
            while True:
                pixels = screen_pixels(fx.x, main_rect)
                left = count_pixels(pixels, COVER_PIXEL)
                if left == 0 or deadline.passed():
                    break
                time.sleep(0.2)
            check(left == 0, f"{left} pixels of the window that passed over are still on the "
                  "screen 5 s later: the window did not repaint during the send")
            check(count_pixels(pixels, 0xFF0000, LABEL1) > 0,
                  "Label1's red text is not on the screen after the repaint")
            check(fx.x.visible_windows(PROGRESS_TITLE),
                  "the send ended before the repaint was checked")

            # The close box of the blocked main window does nothing while the
            # send goes on; nor does EXIT.
            before = len(device.received())
            fx.x.request_close(window)
            fx.x.click(window, *EXIT)
            time.sleep(1)
            check(program.alive(), "the close request ended the program in the middle of a send "
                  f"({status_text(program.proc.poll())})")
            check(fx.x.visible_windows(PROGRESS_TITLE) and fx.x.visible_windows(MAIN_TITLE),
                  "the close request took the windows away in the middle of a send")
            check(len(device.received()) > before, "the send stopped after the close request")

            # Cancel, clicked: the dialog's one button sits in its lower right
            # corner, a style's margin in from both edges.
            _, _, width, height = window_rect(fx.x, dialog)
            fx.x.click(dialog, width - 50, height - 24)
            seen = expect_flow_stopped(fx, device, 0, "clicking Cancel")

            # TRUYEN again sends the text from its beginning; Esc cancels.
            fx.x.click(window, *SEND)
            dialog = wait_progress_dialog(fx)
            fx.x.focus(dialog)
            fx.x.key("Escape")
            seen = expect_flow_stopped(fx, device, seen, "Esc in the dialog")
            check(fx.x.visible_windows(MAIN_TITLE), "Esc in the dialog closed the main window")

            # A few bytes go out at once, with no dialog.
            fx.x.click(window, *TEXT1)
            fx.x.key("ctrl+a")
            fx.x.type_text("AT")
            fx.x.click(window, *SEND)
            deadline = Deadline(1.5)
            while not deadline.passed():
                check(not fx.x.visible_windows(PROGRESS_TITLE),
                      "the progress dialog showed for a send of two bytes")
            got = device.received()[seen:]
            check(got == b"AT", f"the send of 'AT' after the cancelled ones put {got!r} on the line")
        finally:
            device.stop()
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT after the cancelled sends")


# ----------------------------------------------------------------------------
# talking to real devices: line endings, hex, bytes shown by value


def shown_by_value(received):
    """How Text2 shows received bytes by default: UTF-8 as text, each byte that
    is not part of a valid character as its mark, controls as pictures."""
    shown = []
    for c in received.decode("utf-8", "surrogateescape"):
        code = ord(c)
        if 0xDC80 <= code <= 0xDCFF:
            shown.append(f"\u27e80x{code & 0xFF:02X}\u27e9")
        elif code < 0x20:
            shown.append(chr(0x2400 + code))
        elif code == 0x7F:
            shown.append("\u2421")
        else:
            shown.append(c)
    return "".join(shown)


def hex_shown(received):
    return " ".join(f"{b:02X}" for b in received)


def replace_text1(fx, window, text):
    fx.x.click(window, *TEXT1)
    fx.x.key("ctrl+a")
    if text:
        fx.x.type_text(text)
    else:
        fx.x.key("BackSpace")


def expect_sent(fx, line, expected, what):
    """TRUYEN puts exactly `expected` on the line, and nothing after it."""
    got = line.read_at_least(len(expected), LINE_WAIT) if expected else b""
    time.sleep(0.3)
    got += line.read_at_least(1, 0.2)
    check(got == expected, f"{what} put {got!r} on the line, expected {expected!r}")


def collect(fx, window, line, sent):
    """The far end writes `sent`; NHAN; Text2's text (None when empty)."""
    if sent:
        line.write(sent)
    time.sleep(LINE_SETTLE)
    fx.x.click(window, *RECEIVE)
    return fx.copy_text(window, TEXT2, barrier=lambda: time.sleep(0.5))


# (options, [(typed text, bytes TRUYEN puts on the line)])
LINE_ENDINGS = [
    ([], [("AT", b"AT"), ("", b"")]),
    (["--line-end", "cr"], [("AT", b"AT\r"), ("", b"\r")]),
    (["--line-end=lf"], [("PING", b"PING\n"), ("", b"\n")]),
    (["--line-end", "CRLF"], [("AT+GMR", b"AT+GMR\r\n"), ("", b"\r\n"), ("Vi\u1ec7t", "Vi\u1ec7t\r\n".encode())]),
]


def case_line_endings(fx):
    """Each --line-end: TRUYEN sends the text and then the ending, an empty box
    the ending alone, and the box keeps its text."""
    fx.x.ensure_keysyms("".join(t for _, sends in LINE_ENDINGS for t, _ in sends))
    for options, sends in LINE_ENDINGS:
        with fx.launch(command=[fx.binary, *options]) as (program, line):
            window = fx.main_window(line)
            for typed, expected in sends:
                replace_text1(fx, window, typed)
                fx.x.click(window, *SEND)
                expect_sent(fx, line, expected, f"{' '.join(options) or 'no option'} with {typed!r}")
                if typed:
                    kept = fx.copy_text(window, TEXT1)
                    check(kept == typed, f"Text1 holds {kept!r} after TRUYEN, expected {typed!r}")
            fx.x.click(window, *EXIT)
            fx.expect_clean_exit(line, "EXIT")


ALL_BYTES = bytes(range(256))


def case_bytes_by_value(fx):
    """By default every received byte that is not UTF-8 shows as its mark, a
    character cut in two by a collection waits for its end, and a U+FFFD that
    arrived shows as itself."""
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        for sent in (ALL_BYTES, b"\x01\x03\x02\x00\xa5\xb8\x44", b"ok \xef\xbf\xbd"):
            shown = collect(fx, window, line, sent)
            check(shown == shown_by_value(sent), f"after {sent[:16]!r}..., Text2 shows: "
                  + first_difference(shown, shown_by_value(sent)))
        # "é" and "😀" cut by the collections.
        for sent, expected in ((b"caf\xc3", "caf"), (b"\xa9 \xf0\x9f", "\u00e9 "),
                               (b"\x98\x80", "\U0001F600")):
            shown = collect(fx, window, line, sent)
            check(shown == expected, f"after {sent!r}, Text2 shows {shown!r}, expected {expected!r}")
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")


def case_hex(fx):
    """--hex --line-end crlf: hex text is sent as its bytes and the ending; a
    text that is not hex sends nothing and warns, Esc closes the warning and the
    window goes on with the text kept; NHAN shows every byte in hex."""
    with fx.launch(command=[fx.binary, "--hex", "--line-end", "crlf"]) as (program, line):
        window = fx.main_window(line)
        for typed, expected in (("41 54", b"AT\r\n"), ("0x41,0X54", b"AT\r\n"),
                                ("4154, 0d", b"AT\r\r\n"), ("", b"\r\n")):
            replace_text1(fx, window, typed)
            fx.x.click(window, *SEND)
            expect_sent(fx, line, expected, f"--hex with {typed!r}")

        for typed, named in (("41 5G", "Character 5, \"G\", is not a hexadecimal digit."),
                             ("41 545", "A digit is missing in characters 4 to 6")):
            replace_text1(fx, window, typed)
            fx.x.click(window, *SEND)
            text = fx.dismissed_warning(repr(typed), "Escape")
            check(text is not None and named in text and "Nothing was sent" in text,
                  f"the warning for {typed!r} says {text!r}, expected it to name {named!r}")
            expect_sent(fx, line, b"", f"--hex with {typed!r}")
            kept = fx.copy_text(window, TEXT1)
            check(kept == typed, f"Text1 holds {kept!r} after the warning, expected {typed!r}")

        replace_text1(fx, window, "4f4b")
        fx.x.click(window, *SEND)
        expect_sent(fx, line, b"OK\r\n", "--hex after the warnings")
        for sent in (ALL_BYTES, b"\xc3", b"\xa9"):
            shown = collect(fx, window, line, sent)
            check(shown == hex_shown(sent), f"after {sent[:16]!r}..., Text2 shows in hex: "
                  + first_difference(shown, hex_shown(sent)))

        # A signal ends the program while a warning is up, as it does otherwise.
        replace_text1(fx, window, "zz")
        fx.x.click(window, *SEND)
        check(fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive) is not None,
              "no warning appeared for 'zz'")
        program.proc.send_signal(signal.SIGTERM)
        code = program.wait_exit(EXIT_WAIT)
        check(code == 128 + signal.SIGTERM, f"SIGTERM with the warning up: {status_text(code)}, "
              f"expected exit status {128 + signal.SIGTERM}")
        fx.expect_port_closed(line)


# ----------------------------------------------------------------------------
# --log FILE

# Every byte value, then text: what the device sends while the program logs.
LOGGED = bytes(range(256)) + numbered_text(64 * 1024, "nhật ký ✓").encode("utf-8")


def wait_file(path, expected, seconds=LINE_WAIT):
    """The content of `path` once it is `expected` or time is up."""
    deadline = Deadline(seconds)
    while True:
        try:
            with open(path, "rb") as log:
                content = log.read()
        except FileNotFoundError:
            content = None
        if content == expected or deadline.passed():
            return content
        time.sleep(0.05)


def describe_bytes(got, expected):
    if got is None:
        return "no file"
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return f"{len(got)} bytes, expected {len(expected)}; they differ from byte {at}"


def expect_logged_as_it_arrives(fx, window, line, path, before, sent):
    """The far end writes `sent` in two writes, with NHAN between them and
    after neither; the file at `path`, which held `before`, holds each as it
    arrives, and all of it after EXIT."""
    expected = before
    for what, part in (("before NHAN", sent[:256]), ("without NHAN", sent[256:])):
        line.write(part)
        expected += part
        got = wait_file(path, expected)
        check(got == expected, f"{what} the file holds " + describe_bytes(got, expected))
        if what == "before NHAN":
            fx.x.click(window, *RECEIVE)
    fx.x.click(window, *EXIT)
    fx.expect_clean_exit(line, "EXIT")
    got = wait_file(path, expected, 0)
    check(got == expected, "after EXIT the file holds " + describe_bytes(got, expected))


def case_log_every_byte(fx):
    """--log: what the device sends is in the file as it arrives, collected by
    NHAN or not, and after EXIT the file holds all of it."""
    path = os.path.join(fx.workdir, "every_byte.log")
    with open(path, "wb") as log:
        log.write(b"from an earlier run\n")
    with fx.launch(command=[fx.binary, "--log", path]) as (program, line):
        window = fx.main_window(line)
        expect_logged_as_it_arrives(fx, window, line, path, b"from an earlier run\n", LOGGED)


# What the window keeps uncollected while --log takes everything.
KEPT_UNCOLLECTED = 16 * 1024 * 1024


def case_log_never_stops(fx):
    """--log with nobody pressing NHAN: 64 MiB go into the file as sent, reading
    never pauses, and NHAN then shows the newest 16 MiB after a mark that counts
    the bytes before them and names the file."""
    path = os.path.join(fx.workdir, "flood.log")
    sent = numbered_text(64 * 1024 * 1024, "log").encode("ascii")
    with fx.launch(command=[fx.binary, "--log", path]) as (program, line):
        window = fx.main_window(line)
        line.write(sent)
        got = wait_file(path, sent, seconds=60)
        check(got == sent, "the file holds " + describe_bytes(got, sent))
        fx.x.click(window, *RECEIVE)
        shown = fx.copy_text(window, TEXT2, seconds=120)
        expected = (f"\u27e8{len(sent) - KEPT_UNCOLLECTED} earlier bytes are only in {path}\u27e9"
                    + sent[-KEPT_UNCOLLECTED:].decode("ascii"))
        check(shown == expected, "Text2 shows " + first_difference(shown, expected))
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT after 64 MiB logged")


def case_log_time(fx):
    """--log-time: each line in the file begins with its time, the bytes between
    the times the device's own, and a run starts a timed line even when the file
    ends mid-line."""
    path = os.path.join(fx.workdir, "timed.log")
    with open(path, "wb") as log:
        log.write(b"unfinished")
    stamp = rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} "
    wanted = re.compile(b"unfinished" + stamp + b"OK\r\n" + stamp + b"\x00\xff\r" + stamp + b"end\n")
    with fx.launch(command=[fx.binary, "--log", path, "--log-time"]) as (program, line):
        window = fx.main_window(line)
        line.write(b"OK\r\n\x00\xff\r")
        time.sleep(LINE_SETTLE)
        line.write(b"end\n")
        deadline = Deadline(LINE_WAIT)
        while True:
            with open(path, "rb") as log:
                content = log.read()
            if wanted.fullmatch(content) or deadline.passed():
                break
            time.sleep(0.05)
        check(wanted.fullmatch(content), f"the file holds {content!r}")
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")


# (name, how it ends, what ends it, expected exit status, on a display of its own)
LOG_ENDS = [
    ("log_after_sigterm", "SIGTERM", send_signal(signal.SIGTERM), 128 + signal.SIGTERM, False),
    ("log_after_close_box", "the close request",
     lambda fx, program, window, server: fx.x.request_close(window), 0, False),
    ("log_after_display_loss", "the X server going away", lose_display, 1, True),
]


def make_log_end_case(how, end, expected_status, separate_display):
    def case(fx):
        path = os.path.join(fx.workdir, f"{fx.case}.log")
        command = [sys.executable, "-c", DEFAULT_SIGNALS, fx.binary, "--log", path]
        with contextlib.ExitStack() as stack:
            server = stack.enter_context(own_display(fx)) if separate_display else None
            program, line = stack.enter_context(fx.launch(command=command))
            window = fx.main_window(line)
            line.write(LOGGED)
            got = wait_file(path, LOGGED)
            check(got == LOGGED, "while running the file holds " + describe_bytes(got, LOGGED))
            end(fx, program, window, server)
            code = program.wait_exit(EXIT_WAIT)
            check(code == expected_status, f"after {how}: {status_text(code)}, expected exit "
                  f"status {expected_status}")
            fx.expect_port_closed(line)
        got = wait_file(path, LOGGED, 0)
        check(got == LOGGED, f"after {how} the file holds " + describe_bytes(got, LOGGED))
    case.__doc__ = f"--log: after {how} the file holds every byte the device sent."
    return case


def run_without_display(fx, arguments):
    """Run the program with `arguments` (str or bytes) and no display, as a run
    that must end before any window; returns its exit status and standard
    error, and fails when it does not end (it would have gone on to the port)."""
    env = in_language({key: value for key, value in os.environ.items()
                       if key not in ("DISPLAY", "WAYLAND_DISPLAY") and not key.startswith("QT_")})
    try:
        result = subprocess.run([fx.binary, *arguments], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=EXIT_WAIT)
    except subprocess.TimeoutExpired:
        raise CheckFailed(f"with {arguments} the program did not end (did it open the port?)")
    return result.returncode, result.stderr.decode(errors="replace")


def case_log_unusable(fx):
    """--log with a file the program cannot use: exit status 2 before any window
    or port, the file and the reason on stderr, nothing made or changed."""
    fifo = os.path.join(fx.workdir, "fifo")
    os.mkfifo(fifo)
    line = PtyLine()
    try:
        fx.dev.attach_port(line.slave_path)
        for path, problem in [
                (fx.workdir, "it is a directory"),
                (fifo, "it is a named pipe (FIFO)"),
                (PORT, "it is the serial port itself"),
                ("/dev/null", "it is a device"),
                (os.path.join(fx.workdir, "missing", "x.log"),
                 "cannot be opened for appending: No such file or directory")]:
            before = termios.tcgetattr(line.master)
            code, err = run_without_display(fx, ["--log", path])
            first = err.splitlines()[0] if err else ""
            check(code == 2, f"--log {path}: {status_text(code)}, expected exit status 2; "
                  f"stderr: {err!r}")
            check(first.startswith(f"morvanel: The log file {path} ") and problem in first,
                  f"--log {path}: stderr starts {first!r}, expected the file and {problem!r}")
            after = termios.tcgetattr(line.master)
            check(after == before, f"--log {path} changed the port's settings")
        check(not os.path.exists(os.path.join(fx.workdir, "missing")), "a folder was made")
    finally:
        fx.dev.detach_port()
        line.close()


def expect_held_by_another_run(fx, path, arguments):
    """A run with --log `path` and `arguments` ends with status 2, saying that
    the file is being written by another program."""
    code, err = run_without_display(fx, ["--log", path, *arguments])
    first = err.splitlines()[0] if err else ""
    check(code == 2 and first == f"morvanel: {path} is being written by another program",
          f"a second run on {path}: {status_text(code)}, stderr {err!r}; expected exit status 2 "
          "and that the file is being written by another program")


def case_log_one_run_at_a_time(fx):
    """--log: a second run given the file another run holds ends with status 2
    before any window, each way round. A run whose port failed holds the file
    it made while its 8002 box is up, and removes it only as it ends; a run
    that cannot have the file removes nothing, and the run that holds it goes
    on writing into the file of that name."""
    path = os.path.join(fx.workdir, "shared.log")
    with fx.launch(command=[fx.binary, "--log", path, "/dev/nonexistent"]) as (program, _):
        box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
        check(box is not None, f"no 8002 box for /dev/nonexistent ({status_text(program.proc.poll())})")
        expect_held_by_another_run(fx, path, [])
        fx.expect_error_box(8002, "Return", main_hidden=True)
    check(not os.path.exists(path), "the file the failed run made, never written, is still there")

    with fx.launch(command=[fx.binary, "--log", path]) as (program, line):
        window = fx.main_window(line)
        first, then = LOGGED[:1000], LOGGED[1000:]
        line.write(first)
        got = wait_file(path, first)
        check(got == first, "before the second run the file holds " + describe_bytes(got, first))
        expect_held_by_another_run(fx, path, ["/dev/nonexistent"])
        line.write(then)
        got = wait_file(path, LOGGED)
        check(got == LOGGED, "after the second run the file of that name holds "
              + describe_bytes(got, LOGGED))
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")


def case_names_keep_their_bytes(fx):
    """A port and a log file named by bytes that are not UTF-8: the port opens
    by those very bytes and the log is written under them, beside no other
    name; a message writes such a byte as \\xHH."""
    folder = os.path.join(fx.workdir, "bytes").encode()
    os.mkdir(folder)
    port, log = folder + b"/port-caf\xe9", folder + b"/log-caf\xe9"
    os.symlink(PORT.encode(), port)
    sent = b"caf\xe9 \xff\r\n"
    with fx.launch(command=[fx.binary.encode(), b"--log", log, port]) as (program, line):
        window = fx.main_window(line)
        line.write(sent)
        got = wait_file(log, sent)
        check(got == sent, "the log file holds " + describe_bytes(got, sent))
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")
    names = sorted(os.listdir(folder))
    check(names == [log.rsplit(b"/", 1)[1], port.rsplit(b"/", 1)[1]],
          f"the folder holds {names!r}, expected the log and the port's link only")
    code, err = run_without_display(fx, [b"--log", folder + b"/caf\xe9/x.log"])
    said = f"morvanel: The log file {folder.decode()}/caf\\xE9/x.log cannot be opened"
    check(code == 2 and err.startswith(said),
          f"a log file in a missing folder: {status_text(code)}, stderr {err!r}; expected {said!r}")


def case_log_disk_full(fx):
    """--log on a full disk: the 61 box names the file, exit status 1, and the
    file keeps everything written before."""
    disk = os.path.join(fx.workdir, "small-disk")
    os.mkdir(disk)
    mount("tmpfs", disk, "tmpfs", 0, "size=64k")
    try:
        path = os.path.join(disk, "full.log")
        with fx.launch(command=[fx.binary, "--log", path]) as (program, line):
            window = fx.main_window(line)
            first = LOGGED[:1000]
            line.write(first)
            got = wait_file(path, first)
            check(got == first, "before the disk filled the file holds " + describe_bytes(got, first))
            fx.x.click(window, *RECEIVE)
            # Past the disk's 64 KiB, by less than the line itself holds once the
            # program has stopped reading.
            overflow = LOGGED[1000:] + b"overflow " * 1000
            line.write(overflow)
            box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
            check(box is not None, f"no box when the disk filled ({status_text(program.proc.poll())})")
            text = fx.box_text(box)
            check(text is not None and text.startswith(f"Error 61: The log file {path} "),
                  f"the box says {text!r}, expected Error 61 naming {path}")
            fx.expect_error_box(61, "Return")
            code = program.proc.poll()
            check(code == 1, f"after the box: {status_text(code)}, expected exit status 1")
        with open(path, "rb") as log:
            kept = log.read()
        sent = first + overflow
        check(len(kept) >= len(first) and sent.startswith(kept),
              f"the full disk's file holds {describe_bytes(kept, sent)}, expected the start "
              "of what was sent")
    finally:
        umount(disk)


def case_log_port_fails(fx):
    """--log with no port: the 8002 box, and a log file this run made, still
    empty, is gone again; one that was there stays."""
    made = os.path.join(fx.workdir, "made.log")
    there = os.path.join(fx.workdir, "there.log")
    open(there, "wb").close()
    for path in (made, there):
        with fx.launch(port=None, command=[fx.binary, "--log", path]) as (program, _):
            check(wait_file(path, b"", WINDOW_WAIT) == b"", f"{path} was not made before the port")
            fx.expect_error_box(8002, "Return", main_hidden=True)
    check(not os.path.exists(made), "the log file made for a port that never opened is still there")
    check(os.path.exists(there), "the log file that was there before is gone")


# ----------------------------------------------------------------------------
# the port chooser

CHOOSER_TITLE = "Choose the serial port"
ADAPTER_NODE = "ttyUSB0"
ADAPTER_BY_ID = "usb-Morvanel_Test_Adapter_E2E0001-if00-port0"


@contextlib.contextmanager
def usb_adapter():
    """A USB serial adapter as the system shows one: sysfs's tty class holds
    only ttyUSB0, under a USB device with its ids and product, and /dev has
    ttyUSB0 and its /dev/serial/by-id link.  All of it on tmpfs mounts in
    this namespace; yields a function that binds a pty's slave to ttyUSB0
    (None unbinds it)."""
    tty_class = "/sys/class/tty"
    node = os.path.join("/dev", ADAPTER_NODE)
    bound = []

    def plug(slave_path):
        if bound:
            umount(node)
            bound.clear()
        if slave_path:
            mount(slave_path, node, None, MS_BIND)
            bound.append(slave_path)

    mount("morvanel-e2e-sys", tty_class, "tmpfs", 0, "mode=0755,size=1m")
    try:
        usb = os.path.join(tty_class, ".usb", "1-1")
        interface = os.path.join(usb, "1-1:1.0", ADAPTER_NODE)
        os.makedirs(interface)
        for name, value in (("idVendor", "0403"), ("idProduct", "6001"),
                            ("manufacturer", "Morvanel"), ("product", "Test Adapter")):
            with open(os.path.join(usb, name), "w") as attribute:
                attribute.write(value + "\n")
        os.makedirs(os.path.join(tty_class, ADAPTER_NODE))
        os.symlink(interface, os.path.join(tty_class, ADAPTER_NODE, "device"))
        with open(node, "w"):
            pass
        with serial_link("by-id", ADAPTER_BY_ID, f"../../{ADAPTER_NODE}"):
            yield plug
    finally:
        plug(None)
        if os.path.lexists(node):
            os.unlink(node)
        umount(tty_class)


def line_speed(line):
    """The output speed the program set on the line, as termios gives it."""
    return line.slave_state()[0][5]


def case_choose_port(fx):
    """--choose-port from the keyboard: the adapter is offered by its by-id name, Open
    saves the choice in the per-user desktop entry and opens the window on it;
    the entry, started as the desktop starts it (gio launch), opens it again."""
    check(shutil.which("gio"), "gio not found; install the Debian package libglib2.0-bin")
    check(shutil.which("desktop-file-validate"),
          "desktop-file-validate not found; install the Debian package desktop-file-utils")
    home = tempfile.mkdtemp(prefix="home-", dir=fx.workdir)
    installed = os.path.join(home, "bin")
    os.makedirs(installed)
    # The copy the desktop's entry starts: morvanel on the PATH.
    os.symlink(fx.binary, os.path.join(installed, "morvanel"))
    path = installed + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
    env = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"), "PATH": path}
    entry = os.path.join(home, "data", "applications", "org.morvanel.Morvanel.desktop")
    by_id = f"/dev/serial/by-id/{ADAPTER_BY_ID}"

    with usb_adapter() as plug:
        line = PtyLine()
        plug(line.slave_path)
        with fx.launch(port=None, command=["morvanel", "--choose-port"], extra_env=env) as (program, _):
            dialog = fx.x.wait_window(CHOOSER_TITLE, WINDOW_WAIT, program.alive)
            check(dialog is not None, f"no window {CHOOSER_TITLE!r} appeared "
                  f"({status_text(program.proc.poll())})")
            fx.x.focus(dialog)
            # The adapter is pre-selected, the only port; 115200 is four
            # speeds above 9600, CR LF the last line ending.
            fx.x.key("alt+s")
            fx.x.key("Down", "Down", "Down", "Down")
            fx.x.key("alt+l")
            fx.x.key("End")
            fx.x.key("alt+w")
            # A mnemonic clicks its check box as a press shown on the screen,
            # a moment later; Return before that would open without it.
            time.sleep(LINE_SETTLE)
            fx.x.key("Return")
            window = fx.main_window(line)
            check(not fx.x.visible_windows(CHOOSER_TITLE), "the dialog is still up")
            check(line_speed(line) == termios.B115200, "the window did not open the port at 115200")
            at_ok_send_and_receive(fx, window, line, ADAPTER_NODE, b"\r\n")
            fx.x.click(window, *EXIT)
            fx.expect_clean_exit(line, "EXIT")
        line.close()

        check(os.path.isfile(entry), f"Open wrote no {entry}")
        with open(entry, encoding="utf-8") as written:
            lines = written.read().splitlines()
        expected = f"Exec=morvanel --settings 115200,n,8,1 --line-end crlf --reconnect {by_id}"
        check(expected in lines, f"the entry's lines are {lines}, expected {expected!r}")
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        check(validated.returncode == 0 and not validated.stdout.strip(),
              f"desktop-file-validate: {validated.stdout}{validated.stderr}")

        # As the desktop starts it: gio starts the entry's Exec and ends.
        line = PtyLine()
        plug(line.slave_path)
        runtime = tempfile.mkdtemp(prefix="xdg-", dir=fx.workdir)
        os.chmod(runtime, 0o700)
        desktop_env = {key: value for key, value in os.environ.items()
                       if not key.startswith(("QT_", "WAYLAND", "XDG_", "DBUS_", "SESSION_MANAGER"))}
        desktop_env.update(env, DISPLAY=fx.x.display, XDG_RUNTIME_DIR=runtime, NO_AT_BRIDGE="1")
        log_path = os.path.join(fx.artifacts, f"{fx.case}.gio.log")
        with open(log_path, "wb") as log:
            # The program keeps gio's output: a file, which nobody waits on.
            launcher = subprocess.run(["gio", "launch", entry], env=in_language(desktop_env),
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      timeout=EXIT_WAIT)
        with open(log_path, "rb") as log:
            check(launcher.returncode == 0, f"gio launch failed: {log.read()!r}")
        window = fx.x.wait_window(MAIN_TITLE, WINDOW_WAIT)
        check(window is not None, f"gio launch {entry} showed no {MAIN_TITLE!r}")
        pid = int(fx.x.xdotool("getwindowpid", window))
        try:
            line.release_slave()
            fx.x.focus(window)
            check(line_speed(line) == termios.B115200, "the entry did not open the port at 115200")
            at_ok_send_and_receive(fx, window, line, by_id, b"\r\n")
            fx.x.click(window, *EXIT)
            deadline = Deadline(EXIT_WAIT)
            while os.path.exists(f"/proc/{pid}") and not deadline.passed():
                time.sleep(0.1)
            check(not os.path.exists(f"/proc/{pid}"), "the program the entry started did not end on EXIT")
        finally:
            if os.path.exists(f"/proc/{pid}"):
                os.kill(pid, signal.SIGKILL)
            line.close()
            plug(None)


def case_usage_error_from_desktop(fx):
    """Started as the desktop starts a program, its standard error no terminal
    and a display set, a usage error shows in a box as well, then status 2."""
    home = tempfile.mkdtemp(prefix="home-", dir=fx.workdir)
    problem = "Unknown value 'maybe' for --dtr: give on or off."
    with fx.launch(port=None, command=[fx.binary, "--dtr", "maybe"], extra_env={"HOME": home}) \
            as (program, _):
        box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
        check(box is not None, f"no box {BOX_TITLE!r} for the usage error "
              f"({status_text(program.proc.poll())})")
        text = fx.box_text(box)
        check(text is not None and problem in text, f"the box says {text!r}, expected {problem!r}")
        fx.x.focus(box)
        fx.x.key("Return")
        code = program.wait_exit(EXIT_WAIT)
        check(code == 2, f"after the box: {status_text(code)}, expected exit status 2")
        check(problem in program.output(), f"the standard error lacks {problem!r}")


CASES = [("send_and_receive", case_send_and_receive)]
CASES += [(name, make_exit_case(how, action)) for name, how, action in EXITS]
CASES += [(name, make_failure_case(port, held, number, key))
          for name, port, held, number, key in STARTUP_FAILURES]
CASES += [("device_gone", case_device_gone),
          ("reconnect", case_reconnect),
          ("read_error", case_read_error),
          ("paste_and_send", case_paste_and_send),
          ("receive_a_mebibyte", case_receive_a_mebibyte),
          ("simulated_device", case_simulated_device),
          ("demo", case_demo)]
CASES += [(name, make_port_restored_case(how, end, status, separate))
          for name, how, end, status, separate in PORT_RESTORED]
CASES += [("ser2net_refused", case_ser2net_refused),
          ("port_held_by_ser2net", case_port_held_by_ser2net)]
CASES += [("device_on_command_line", case_device_on_command_line),
          ("missing_device_on_command_line", case_missing_device_on_command_line),
          ("bad_argument", case_bad_argument),
          ("vietnamese", case_vietnamese)]
CASES += [("long_send_progress", case_long_send_progress)]
CASES += [("line_endings", case_line_endings),
          ("bytes_by_value", case_bytes_by_value),
          ("hex", case_hex)]
CASES += [("log_every_byte", case_log_every_byte),
          ("log_never_stops", case_log_never_stops),
          ("log_time", case_log_time)]
CASES += [(name, make_log_end_case(how, end, status, separate))
          for name, how, end, status, separate in LOG_ENDS]
CASES += [("log_unusable", case_log_unusable),
          ("log_disk_full", case_log_disk_full),
          ("log_port_fails", case_log_port_fails),
          ("log_one_run_at_a_time", case_log_one_run_at_a_time),
          ("names_keep_their_bytes", case_names_keep_their_bytes)]
CASES += [("choose_port", case_choose_port),
          ("usage_error_from_desktop", case_usage_error_from_desktop)]


# ----------------------------------------------------------------------------
# running


def no_sanitizer_report(fx):
    for program in fx.launched:
        report = program.sanitizer_report()
        check(report is None, f"the program reported: {report}")


def run_inside(args):
    artifacts = args.artifacts
    os.makedirs(artifacts, exist_ok=True)
    dev = PrivateDev(os.path.join(args.workdir, "dev"))
    dev.setup(args.outer_namespace)
    xvfb = Xvfb(os.path.join(artifacts, "xvfb.log"))
    passed = failed = 0
    try:
        x = XSession(xvfb.start())
        fx = Fixture(args.binary, args.sim, args.read_fault, x, dev, args.workdir, artifacts)
        selected = [c for c in CASES if not args.only or c[0] in args.only]
        for name, case in selected:
            if run_case(fx, name, case, no_sanitizer_report):
                passed += 1
            else:
                failed += 1
    finally:
        xvfb.stop()
    print(f"e2e.window: {passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def run_outside(args):
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print(f"e2e.window: {binary} is not an executable file", file=sys.stderr)
        return 1
    artifacts = os.path.abspath(args.artifacts or
                                tempfile.mkdtemp(prefix="morvanel-e2e-artifacts-"))
    arguments = [binary, "--artifacts", artifacts,
                 *(["--sim", os.path.abspath(args.sim)] if args.sim else []),
                 *(["--read-fault", os.path.abspath(args.read_fault)]
                   if args.read_fault else [])]
    for name in args.only or []:
        arguments += ["--only", name]
    code = run_privately("e2e.window", TOOLS, os.path.abspath(__file__), arguments)
    print(f"e2e.window: logs in {artifacts}")
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--artifacts", help="folder for logs and screenshots")
    parser.add_argument("--only", action="append", help="run only this case (repeatable)")
    parser.add_argument("--sim", help="tools/sim_device, for the cases that use it")
    parser.add_argument("--read-fault", help="the library that makes reads of the port fail, "
                        "for the case that uses it")
    parser.add_argument("--inside", dest="workdir", help=argparse.SUPPRESS)
    parser.add_argument("--outer-namespace", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.workdir:
        return run_inside(args)
    return run_outside(args)


if __name__ == "__main__":
    sys.exit(main())
