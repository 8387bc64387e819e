#!/usr/bin/python3
"""What a screen reader meets in Morvanel's window, read through AT-SPI.

    e2e_screen_reader.py PATH/TO/morvanel [--artifacts DIR] [--measure MIB]

This driver re-runs itself inside a private mount namespace with a private
/dev (no /dev/ttyS* there, so the machine's own ports are never opened),
starts its own Xvfb and, with dbus-run-session, its own D-Bus session, where
at-spi2-core's accessibility bus and registry start on demand.  The program
runs with Qt's AT-SPI bridge on and a pseudo-terminal as its port; a separate
process (pyatspi, as screen readers such as Orca use it) reads its controls,
listens to the text boxes' events and drives the window through the
accessible interfaces.  Nothing is asserted about how long anything takes.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_harness import (SANITIZER_REPORT, VIETNAMESE, Deadline, LoggedProcess,  # noqa: E402
                         PrivateDev, PtyLine, Xvfb, check, in_language, run_case, run_privately)

TOOLS = {"Xvfb": "xvfb", "unshare": "util-linux", "dbus-run-session": "dbus-daemon"}
# What the client needs besides: Python's AT-SPI bindings and at-spi2-core's bus.
CLIENT_PACKAGES = "python3-pyatspi at-spi2-core"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

APPLICATION_WAIT = 30
EVENT_WAIT = 10
EXIT_WAIT = 15
# Bytes written to the pty have no signal of their own when the program has
# taken them off the line; this gives its event loop a moment before "NHAN".
LINE_SETTLE = 0.5
# What the interface gives at most: in an event, and as the line at an offset.
REACH = 4096

ENGLISH = [
    ("filler", "PELORIBAX", "Sends text on serial port 1 and shows what arrives there."),
    ("label", "MSCOM CONTROL  BACSIC", ""),
    ("text", "Text to send", "Type here the text that TRUYEN sends on the serial line"),
    ("push button", "TRUYEN", "Send: sends the text of the upper box on the serial line"),
    ("text", "Received text",
     "Shows what NHAN collected from the serial line the last time it was pressed"),
    ("push button", "NHAN", "Receive: shows in the lower box everything received since the last time"),
    ("push button", "EXIT", "Exit: ends the program; Esc does the same"),
]


# --------------------------------------------------------------------------
# the screen reader's side


class Reader:
    """A client of the accessibility bus: the program's accessible objects and
    the text events its boxes send."""

    def __init__(self):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        pyatspi.Registry.registerEventListener(self._heard, "object:text-changed")

    def _heard(self, event):
        try:
            source = event.source.name
        except Exception:  # the object went away with its program
            source = None
        text = event.any_data if isinstance(event.any_data, str) else None
        self.events.append((event.type, event.detail1, text, source))

    def pump(self, seconds, done=lambda: False):
        """Hands the bus's messages to the listener for `seconds`, or until
        `done()`; returns whether it was done."""
        deadline = Deadline(seconds)
        while not deadline.passed():
            while self.context.iteration(False):
                pass
            if done():
                return True
            time.sleep(0.01)
        return done()

    def application(self, pid):
        """The accessible application of process `pid`, once it has its window."""
        found = []

        def shown():
            for application in self.pyatspi.Registry.getDesktop(0):
                if application is not None and application.get_process_id() == pid \
                        and application.childCount > 0:
                    found.append(application)
                    return True
            return False

        check(self.pump(APPLICATION_WAIT, shown),
              f"the program's window did not show on the accessibility bus in {APPLICATION_WAIT} s")
        return found[0]

    @staticmethod
    def described(application):
        """(role, name, description) of every object under the application."""
        def walk(accessible):
            for child in accessible:
                yield child
                yield from walk(child)
        return [(a.getRoleName(), a.name, a.description) for a in walk(application)]

    @staticmethod
    def control(application, role, name):
        def walk(accessible):
            for child in accessible:
                if child.getRoleName() == role and child.name == name:
                    return child
                found = walk(child)
                if found is not None:
                    return found
            return None
        found = walk(application)
        check(found is not None, f"no {role} named {name!r}")
        return found

    def press(self, button):
        button.queryAction().doAction(0)

    def changes_of(self, name, count):
        """The first `count` text changes the object `name` announces from
        now on, as (kind, position, text)."""
        start = len(self.events)

        def heard():
            return len([e for e in self.events[start:] if e[3] == name]) >= count
        self.pump(EVENT_WAIT, heard)
        # Anything more that comes with them.
        self.pump(0.3)
        return [(kind.rsplit(":", 1)[1], position, text)
                for kind, position, text, source in self.events[start:] if source == name]


# --------------------------------------------------------------------------
# the cases


class Fixture:
    def __init__(self, binary, display, workdir, artifacts):
        self.binary, self.display, self.workdir, self.artifacts = binary, display, workdir, artifacts
        self.reader = Reader()
        self.case = "case"
        self.program = None
        self.screenshot = None
        self.launched = []

    def launch(self, locale=None):
        """Starts the program on a fresh pty with its AT-SPI bridge on; returns
        the pty and the program's accessible application."""
        line = PtyLine()
        runtime = tempfile.mkdtemp(prefix="xdg-", dir=self.workdir)
        os.chmod(runtime, 0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "WAYLAND", "XDG_", "NO_AT_BRIDGE"))}
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env = in_language(env, locale)
        log = os.path.join(self.artifacts, f"{self.case}.log")
        self.program = LoggedProcess([self.binary, line.slave_path], env, log)
        application = self.reader.application(self.program.proc.pid)
        line.release_slave()
        return line, application

    def finish(self, application):
        """Ends the program through "EXIT"'s action, as a screen reader's user
        would, and expects it to end cleanly (in the sanitizer build, with no
        report: leaks are checked at its exit)."""
        self.reader.press(Reader.control(application, "push button", "EXIT"))
        code = self.program.wait_exit(EXIT_WAIT)
        check(code == 0, f"the program ended with {code} after EXIT "
              f"(None: still running after {EXIT_WAIT} s)")

    def stop(self, line):
        if self.program:
            self.program.kill()
            self.launched.append(self.program)
        line.close()

    def receive(self, line, application, data):
        """Puts `data` on the line and presses "NHAN" through its action."""
        if data:
            line.write(data)
        time.sleep(LINE_SETTLE)
        self.reader.press(Reader.control(application, "push button", "NHAN"))


def case_names(fx):
    """Every control is named and described; the buttons by their captions in either language"""
    for locale in (None, VIETNAMESE):
        line, application = fx.launch(locale)
        try:
            described = Reader.described(application)
            fx.finish(application)
        finally:
            fx.stop(line)
        if locale is None:
            check(described == ENGLISH, f"the window reads {described}, expected {ENGLISH}")
            continue
        check(len(described) == len(ENGLISH), f"the window reads {described} in Vietnamese")
        for (role, name, description), (_, english_name, english_description) in zip(described, ENGLISH):
            if role == "push button":
                check(name == english_name, f"a button is named {name!r} in Vietnamese, "
                      f"expected its caption {english_name!r}")
            if english_description:
                check(description and description != english_description,
                      f"{english_name!r} is described as {description!r} in Vietnamese")
        check(("push button", "NHAN",
               "Nhận: hiển thị trong ô phía dưới mọi thứ đã nhận được kể từ lần trước") in described,
              f"NHAN is not described in Vietnamese: {described}")


def case_whole_characters(fx):
    """Changes carry whole characters; offsets count code points"""
    line, application = fx.launch()
    try:
        box = Reader.control(application, "text", "Received text")
        for old, now, expected in (
                ("😀 ok", "😁 ok", [("delete", 0, "😀"), ("insert", 0, "😁")]),
                ("🇻🇳", "🇻🇪", [("delete", 0, "🇻🇳"), ("insert", 0, "🇻🇪")]),
                ("a😀b😀", "a😀b😁", [("delete", 3, "😀"), ("insert", 3, "😁")])):
            fx.receive(line, application, old.encode())
            fx.reader.changes_of("Received text", 1)
            fx.receive(line, application, now.encode())
            heard = fx.reader.changes_of("Received text", 2)
            check(heard == expected, f"{old!r} then {now!r} announced {heard}, expected {expected}")
            text = box.queryText()
            check(text.characterCount == len(now) and text.caretOffset == len(now),
                  f"{now!r}: {text.characterCount} characters, the caret at {text.caretOffset}; "
                  f"expected {len(now)} and {len(now)}")
            check(text.getText(0, -1) == now, f"the box reads {text.getText(0, -1)!r}")
            # The character where the change was: a whole cluster, in code points.
            changed = expected[-1][1]
            cluster = text.getTextAtOffset(changed, fx.reader.pyatspi.TEXT_BOUNDARY_CHAR)
            inserted = expected[-1][2]
            check(tuple(cluster) == (inserted, changed, changed + len(inserted)),
                  f"the character at {changed} of {now!r} reads {tuple(cluster)}")
        fx.finish(application)
    finally:
        fx.stop(line)


def case_editing(fx):
    """deleteText(5, -1) leaves "Hello"; insertText with a length in bytes inserts the text alone"""
    line, application = fx.launch()
    try:
        box = Reader.control(application, "text", "Text to send")
        editable = box.queryEditableText()
        send = Reader.control(application, "push button", "TRUYEN")

        def sent_after_truyen(expected):
            fx.reader.press(send)
            got = line.read_at_least(len(expected), 5)
            return got + line.read_at_least(1, 0.5)

        editable.setTextContents("Hello world")
        editable.deleteText(5, -1)
        left = box.queryText().getText(0, -1)
        check(left == "Hello", f"the box holds {left!r}, expected 'Hello'")
        sent = sent_after_truyen(b"Hello")
        check(sent == b"Hello", f"the line got {sent!r}, expected b'Hello'")
        # GTK counts an insertion's length in bytes; Qt's bridge stretches the
        # text to it with whatever its memory held.
        text = "Tiếng 😀"
        editable.setTextContents("")
        editable.insertText(0, text, len(text.encode()))
        sent = sent_after_truyen(text.encode())
        check(sent == text.encode(), f"the line got {sent!r}, expected {text.encode()!r}")
        fx.finish(application)
    finally:
        fx.stop(line)


def case_bounded(fx):
    """A large text: events and the line at the caret carry at most 4,096 characters"""
    text = "abc😀 " * (300_000 // 5)
    line, application = fx.launch()
    try:
        box = Reader.control(application, "text", "Received text")
        fx.receive(line, application, text.encode())
        heard = fx.reader.changes_of("Received text", 1)
        check(heard == [("insert", 0, text[:REACH])],
              f"the insertion announced {[(k, p, len(t or '')) for k, p, t in heard]}, expected "
              f"one insertion at 0 of the text's first {REACH} characters")
        reading = box.queryText()
        count, caret = reading.characterCount, reading.caretOffset
        check(count == len(text) and caret == len(text),
              f"{count} characters, the caret at {caret}; expected {len(text)} and {len(text)}")
        content, start, end = reading.getTextAtOffset(caret, fx.reader.pyatspi.TEXT_BOUNDARY_LINE_START)
        check((start, end) == (count - REACH, count) and content == text[-REACH:],
              f"the line at the caret is {len(content)} characters from {start} to {end}, expected "
              f"the last {REACH} of the text, from {count - REACH} to {count}")
        check(reading.getText(start, end) == content, "the line is not the text at its offsets")
        fx.receive(line, application, b"")
        heard = fx.reader.changes_of("Received text", 1)
        check(heard == [("delete", 0, text[:REACH])],
              f"emptying the box announced {[(k, p, len(t or '')) for k, p, t in heard]}, expected "
              f"one removal at 0 of the text's first {REACH} characters")
        fx.finish(application)
    finally:
        fx.stop(line)


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def accessibility_bus():
    """The pid of the accessibility bus of this D-Bus session: the newest
    dbus-daemon on at-spi2-core's configuration that started after this process."""
    def started(pid):
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[19])
    mine = started(os.getpid())
    buses = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                if b"at-spi2/accessibility.conf" in cmdline.read() and started(entry) >= mine:
                    buses.append(int(entry))
        except (OSError, ValueError):
            continue
    return max(buses, key=started) if buses else None


def measure(fx, mib):
    """Figures for a screen reader and `mib` MiB of mixed text received (not a test)."""
    piece = "dòng Tiếng Việt 中文 👩‍💻 🇻🇳 😀 ".encode()
    data = (piece * ((mib << 20) // len(piece) + 1))[:mib << 20]
    while True:
        try:
            text = data.decode()
            break
        except UnicodeDecodeError:
            data = data[:-1]
    line, application = fx.launch()
    try:
        bus = accessibility_bus()
        box = Reader.control(application, "text", "Received text")
        processes = {"the accessibility bus": bus, "the listener": os.getpid(),
                     "the program": fx.program.proc.pid}
        before = {name: resident_mib(pid) for name, pid in processes.items()}

        def memory():
            return ", ".join(f"{name} {resident_mib(pid):.0f} MiB ({resident_mib(pid) - before[name]:+.0f})"
                             for name, pid in processes.items())
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(line.master, view):]
            except BlockingIOError:
                fx.reader.pump(0.05)
        fx.receive(line, application, b"")
        heard = fx.reader.changes_of("Received text", 1)
        print(f"NHAN with {mib} MiB ({len(text)} characters sent): announced "
              f"{[(k, p, len(t or '')) for k, p, t in heard]} (kind, position, characters carried)")
        reading = box.queryText()
        start = time.monotonic()
        content, begin, end = reading.getTextAtOffset(reading.caretOffset,
                                                      fx.reader.pyatspi.TEXT_BOUNDARY_LINE_START)
        print(f"line at the caret: {len(content)} characters, {begin} to {end} of "
              f"{reading.characterCount}, in {(time.monotonic() - start) * 1000:.1f} ms")
        print(f"resident, growth since before NHAN: {memory()}")
        fx.receive(line, application, b"")
        heard = fx.reader.changes_of("Received text", 1)
        print(f"NHAN with nothing new: {[(k, p, len(t or '')) for k, p, t in heard]}")
        print(f"resident: {memory()}")
    finally:
        fx.stop(line)


def no_sanitizer_report(fx):
    for program in fx.launched:
        found = SANITIZER_REPORT.search(program.output())
        check(found is None, f"the program reported: {program.output()[found.start():][:300] if found else ''}")


CASES = [
    ("names", case_names),
    ("whole-characters", case_whole_characters),
    ("editing", case_editing),
    ("bounded", case_bounded),
]


# --------------------------------------------------------------------------
# running


def run_client(args):
    """In the D-Bus session: the cases."""
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        print(f"e2e.screen_reader: pyatspi is missing; install the Debian packages: "
              f"apt-get install {CLIENT_PACKAGES}", file=sys.stderr)
        return 1
    fx = Fixture(args.binary, args.display, args.workdir, args.artifacts)
    if args.measure:
        measure(fx, args.measure)
        return 0
    passed = failed = 0
    for name, case in CASES:
        if args.only and name not in args.only:
            continue
        if run_case(fx, name, case, no_sanitizer_report):
            passed += 1
        else:
            failed += 1
    print(f"e2e.screen_reader: {passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def run_inside(args):
    """In the private mount namespace: the private /dev, Xvfb and a D-Bus
    session for the client."""
    os.makedirs(args.artifacts, exist_ok=True)
    if not os.access(BUS_LAUNCHER, os.X_OK):
        print(f"e2e.screen_reader: {BUS_LAUNCHER} is missing; install the Debian packages: "
              f"apt-get install {CLIENT_PACKAGES}", file=sys.stderr)
        return 1
    dev = PrivateDev(os.path.join(args.workdir, "dev"))
    dev.setup(args.outer_namespace)
    xvfb = Xvfb(os.path.join(args.artifacts, "xvfb.log"))
    try:
        display = xvfb.start()
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("DBUS_", "AT_SPI", "XDG_RUNTIME"))}
        env["DISPLAY"] = display
        command = ["dbus-run-session", "--", "/usr/bin/python3", os.path.abspath(__file__),
                   args.binary, "--artifacts", args.artifacts, "--client", "--display", display,
                   "--inside", args.workdir]
        for name in args.only or []:
            command += ["--only", name]
        if args.measure:
            command += ["--measure", str(args.measure)]
        with open(os.path.join(args.artifacts, "bus.log"), "wb") as bus_log:
            client = subprocess.Popen(command, env=env, stderr=bus_log)
            return client.wait()
    finally:
        xvfb.stop()


def run_outside(args):
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print(f"e2e.screen_reader: {binary} is not an executable file", file=sys.stderr)
        return 1
    artifacts = os.path.abspath(args.artifacts or
                                tempfile.mkdtemp(prefix="morvanel-screen-reader-"))
    arguments = [binary, "--artifacts", artifacts]
    for name in args.only or []:
        arguments += ["--only", name]
    if args.measure:
        arguments += ["--measure", str(args.measure)]
    code = run_privately("e2e.screen_reader", TOOLS, os.path.abspath(__file__), arguments)
    print(f"e2e.screen_reader: logs in {artifacts}")
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--artifacts", help="folder for logs")
    parser.add_argument("--only", action="append", help="run only this case (repeatable)")
    parser.add_argument("--measure", type=int, metavar="MIB",
                        help="instead of the cases, print what a screen reader meets with MIB MiB "
                        "of mixed text received: the announcements, the line at the caret, memory")
    parser.add_argument("--inside", dest="workdir", help=argparse.SUPPRESS)
    parser.add_argument("--outer-namespace", help=argparse.SUPPRESS)
    parser.add_argument("--client", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--display", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.client:
        return run_client(args)
    if args.workdir:
        return run_inside(args)
    return run_outside(args)


if __name__ == "__main__":
    sys.exit(main())
