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
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_harness import (CheckFailed, Deadline, PrivateDev, Program, PtyLine,  # noqa: E402
                         XSession, Xvfb, check, hold_port_lock, mount_namespace_id)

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

TOOLS = {"Xvfb": "xvfb", "xdotool": "xdotool", "xclip": "xclip", "unshare": "util-linux"}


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
    def __init__(self, binary, x, dev, workdir, artifacts):
        self.binary = binary
        self.x = x
        self.dev = dev
        self.workdir = workdir
        self.artifacts = artifacts
        self.case = "case"
        self.program = None
        self.launched = []
        self.screenshot = None

    @contextlib.contextmanager
    def launch(self, port="pty", lock=False):
        """Start the program with /dev/ttyS0 being a fresh pty ("pty") or
        missing (None); with lock, the driver holds the port's flock."""
        line = PtyLine() if port == "pty" else None
        lock_fd = None
        try:
            if line:
                self.dev.attach_port(line.slave_path)
            if lock:
                lock_fd = hold_port_lock()
            runtime = tempfile.mkdtemp(prefix="xdg-", dir=self.workdir)
            os.chmod(runtime, 0o700)
            log = os.path.join(self.artifacts, f"{self.case}.log")
            self.program = Program(self.binary, self.x.display, runtime, log)
            self.launched.append(self.program)
            yield self.program, line
        except Exception:
            # Picture the screen while the program is still up.
            self.screenshot = self.x.screenshot(os.path.join(self.artifacts, f"{self.case}.png"))
            raise
        finally:
            if self.program:
                self.program.kill()
            if lock_fd is not None:
                os.close(lock_fd)
            if line:
                line.close()
            self.dev.detach_port()

    def main_window(self, line):
        """Wait for "PELORIBAX", check its size and give it the keyboard."""
        window = self.x.wait_window(MAIN_TITLE, WINDOW_WAIT, self.program.alive)
        check(window is not None,
              f"window {MAIN_TITLE!r} did not appear ({status_text(self.program.proc.poll())})")
        # The port is open once the window shows; from here only the
        # program holds the pty slave.
        line.release_slave()
        size = self.x.geometry(window)
        check(size == CLIENT_SIZE, f"client area is {size[0]}x{size[1]}, expected "
              f"{CLIENT_SIZE[0]}x{CLIENT_SIZE[1]}")
        self.x.xdotool("mousemove", "--window", window, "10", "10")
        self.x.focus(window)
        return window

    def copy_text(self, window, where, barrier=None):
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
            return self.x.wait_clipboard_change(marker, CLIPBOARD_WAIT)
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

        def press_send(what):
            fx.x.click(window, *SEND)
            got = line.read_at_least(len(sent), LINE_WAIT)
            check(got == sent, f"{what} press of TRUYEN put {got!r} on the line, "
                  f"expected exactly {sent!r}")

        press_send("first")
        press_send("second")

        for chunks in RECEIVED:
            for chunk in chunks:
                line.write(chunk)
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


# (name, how to end it)
EXITS = [
    ("exit_button", "clicking EXIT", lambda fx, w: fx.x.click(w, *EXIT)),
    ("close_box", "the close request (WM_DELETE_WINDOW)", lambda fx, w: fx.x.request_close(w)),
]


def make_exit_case(how, action):
    def case(fx):
        with fx.launch() as (program, line):
            window = fx.main_window(line)
            action(fx, window)
            fx.expect_clean_exit(line, how)
    case.__doc__ = f"The program ends cleanly on {how} and closes the port."
    return case


# (name, is /dev/ttyS0 there, does the driver hold its lock, error number,
#  key that dismisses the box)
STARTUP_FAILURES = [
    ("port_missing", None, False, 8002, "Return"),
    ("port_in_use", "pty", True, 8005, "Escape"),
]


def make_failure_case(port, lock, number, dismiss):
    def case(fx):
        with fx.launch(port=port, lock=lock) as (program, line):
            box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
            check(box is not None, f"no window {BOX_TITLE!r} appeared "
                  f"({status_text(program.proc.poll())})")
            check(not fx.x.visible_windows(MAIN_TITLE),
                  f"window {MAIN_TITLE!r} is showing next to the error box")
            text = fx.box_text(box)
            check(text is not None, "could not select any text in the error box")
            check(re.search(rf"(?m)^Error {number}: \S", text),
                  f"error box text is {text!r}, expected a line 'Error {number}: ...'")
            fx.x.focus(box)
            fx.x.key(dismiss)
            deadline = Deadline(EXIT_WAIT)
            while program.alive() and not deadline.passed():
                check(not fx.x.visible_windows(MAIN_TITLE),
                      f"window {MAIN_TITLE!r} appeared after the error box")
                time.sleep(0.1)
            code = program.proc.poll()
            check(code is not None and code > 0,
                  f"after dismissing the box with {dismiss}: {status_text(code)}, "
                  "expected a non-zero exit status")
    case.__doc__ = (f"/dev/ttyS0 {'missing' if port is None else 'locked by another program'}"
                    f": error {number}, no main window, non-zero exit after {dismiss}.")
    return case


CASES = [("send_and_receive", case_send_and_receive)]
CASES += [(name, make_exit_case(how, action)) for name, how, action in EXITS]
CASES += [(name, make_failure_case(port, lock, number, key))
          for name, port, lock, number, key in STARTUP_FAILURES]


# ----------------------------------------------------------------------------
# running


def run_inside(args):
    artifacts = args.artifacts
    os.makedirs(artifacts, exist_ok=True)
    dev = PrivateDev(os.path.join(args.workdir, "dev"))
    dev.setup(args.outer_namespace)
    xvfb = Xvfb(os.path.join(artifacts, "xvfb.log"))
    passed = failed = 0
    try:
        x = XSession(xvfb.start())
        fx = Fixture(args.binary, x, dev, args.workdir, artifacts)
        selected = [c for c in CASES if not args.only or c[0] in args.only]
        for name, case in selected:
            fx.case = name
            fx.program = None
            fx.launched = []
            fx.screenshot = None
            print(f"--- {name}: {case.__doc__.split(chr(10))[0]}", flush=True)
            try:
                case(fx)
                for program in fx.launched:
                    report = program.sanitizer_report()
                    check(report is None, f"the program reported: {report}")
            except Exception as exc:  # a failed check or a broken driver
                failed += 1
                detail = str(exc) if isinstance(exc, CheckFailed) else traceback.format_exc()
                print(f"FAIL {name}: {detail}", flush=True)
                if fx.screenshot:
                    print(f"  screenshot: {fx.screenshot}", flush=True)
                if fx.program and fx.program.output():
                    print(f"  program output:\n{fx.program.output()}", flush=True)
            else:
                passed += 1
                print(f"ok   {name}", flush=True)
    finally:
        xvfb.stop()
    print(f"e2e.window: {passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def run_outside(args):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        packages = " ".join(sorted({TOOLS[tool] for tool in missing}))
        print(f"e2e.window: missing {', '.join(missing)}; install the Debian packages: "
              f"apt-get install {packages}", file=sys.stderr)
        return 1
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print(f"e2e.window: {binary} is not an executable file", file=sys.stderr)
        return 1
    artifacts = os.path.abspath(args.artifacts or
                                tempfile.mkdtemp(prefix="morvanel-e2e-artifacts-"))
    workdir = tempfile.mkdtemp(prefix="morvanel-e2e-")
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 \
        else ["unshare", "-Urm", "--propagation", "private"]
    command = unshare + [sys.executable, os.path.abspath(__file__), binary,
                         "--artifacts", artifacts, "--inside", workdir,
                         "--outer-namespace", mount_namespace_id()]
    for name in args.only or []:
        command += ["--only", name]
    try:
        code = subprocess.call(command)
    finally:
        # The namespace is gone; its mounts never reached this one, so the
        # saved-/dev folder is an empty directory here.  rmdir, not rmtree.
        saved = os.path.join(workdir, "dev")
        if os.path.isdir(saved) and not os.path.ismount(saved):
            os.rmdir(saved)
        if not os.path.exists(saved):
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"e2e.window: logs in {artifacts}")
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--artifacts", help="folder for logs and screenshots")
    parser.add_argument("--only", action="append", help="run only this case (repeatable)")
    parser.add_argument("--inside", dest="workdir", help=argparse.SUPPRESS)
    parser.add_argument("--outer-namespace", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.workdir:
        return run_inside(args)
    return run_outside(args)


if __name__ == "__main__":
    sys.exit(main())
