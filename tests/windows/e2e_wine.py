#!/usr/bin/python3
"""End-to-end test of Morvanel.exe under wine, driven as a user would drive it.

    e2e_wine.py FOLDER [--prefix DIR] [--artifacts DIR] [--shim SOURCE.c] [--only CASE]

FOLDER is the Windows folder (build-windows/Morvanel-1.00-win64).  The driver
re-runs itself in a private mount namespace whose /dev has no /dev/ttyS*,
makes a throwaway wine prefix (DIR, default FOLDER/../wine-e2e/prefix) whose
COM1 is a pseudo-terminal the driver holds, starts its own Xvfb, and clicks
and types into the real window with xdotool, reading the boxes back through
the X clipboard, which wine shares with Windows programs.  The machine's own
serial ports are never opened.  SOURCE.c is compiled and preloaded into wine:
tests/wine/modem_status_shim.c, without which wine cannot wait for received
bytes on a pseudo-terminal.
"""

import argparse
import contextlib
import os
import re
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "wine"))

from e2e_harness import (VIETNAMESE, CheckFailed, Deadline, PrivateDev, PtyLine,  # noqa: E402
                         XSession, Xvfb, check, run_case)
from e2e_window import (ALL_BYTES, BOX_TITLE, CLIPBOARD_WAIT, EXIT, EXIT_WAIT,  # noqa: E402
                        LINE_SETTLE, LINE_WAIT, MAIN_TITLE, MARK_TIME, RECEIVE, SEND, TEXT1, TEXT2,
                        WINDOW_WAIT, Fixture, at_ok_exchange, clock_readings, collect,
                        expect_logged_as_it_arrives, expect_sent, first_difference, hex_shown,
                        marked_times, replace_text1, send_twice_and_collect, shown_by_value,
                        status_text, wait_file)
from com1_peer import build_shim, hide_other_ports  # noqa: E402
from wine_harness import (WinePrefix, WineProgram, WineShortcut, run_privately,  # noqa: E402
                          wine_loader)

EXE = "Morvanel.exe"


class WineFixture(Fixture):
    """The end-to-end test's fixture, with Morvanel.exe started under wine and
    COM1 as the prefix maps it; the window's checks are the Linux test's."""

    def __init__(self, exe, x, prefix, artifacts):
        super().__init__(exe, None, None, x, None, None, artifacts)
        self.prefix = prefix

    def expected_wm_class(self):
        # Wine names its X windows' class after the .exe; the desktop entry that
        # StartupWMClass serves is the Linux program's.
        return None

    @contextlib.contextmanager
    def launch(self, port=True, args=(), link=None, shortcut=None, language=None):
        """Start Morvanel.exe with `args` (or through the shortcut file
        `shortcut`, as a user would) and COM1 (or the port whose link is
        `link`) a fresh pty whose master the driver holds, or (before the
        prefix maps COM1) with none, in the locale `language` (vi_VN.UTF-8)
        when given; yields the program and the line."""
        line = PtyLine() if port else None
        try:
            if line:
                self.prefix.attach(line.slave_path, link)
            log = os.path.join(self.artifacts, f"{self.case}.log")
            if shortcut:
                self.program = WineShortcut(self.prefix, shortcut, self.x.display, log)
            else:
                self.program = WineProgram(self.prefix, self.binary, self.x.display, log, args,
                                           language=language)
            self.launched.append(self.program)
            yield self.program, line
        except Exception:
            self.screenshot = self.x.screenshot(os.path.join(self.artifacts, f"{self.case}.png"))
            raise
        finally:
            if self.program:
                self.program.kill()
            if line:
                line.close()
            self.prefix.detach()


# ----------------------------------------------------------------------------
# cases

# Typed, then pasted: wine drops the keys that xdotool maps for characters the
# keyboard lacks, so the text beyond ASCII comes through the clipboard.
TYPED_TEXT = "Hello, COM1 "
PASTED_TEXT = "✓ Xin chào"
SENT_TEXT = TYPED_TEXT + PASTED_TEXT

# (what the far end writes, in separate writes, before one press of "NHAN")
RECEIVED = [
    [b"line one\r\nline two"],
    [b"\x00\x01tab\there\r", b"\x1b[0m\x1f end \xe2\x9c", b"\x93"],
]


def case_send_and_receive(fx):
    """Type and paste, send twice, receive text, control characters and a
    character split across writes, collect again with nothing new, Esc."""
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        sent = SENT_TEXT.encode("utf-8")

        fx.x.click(window, *TEXT1)
        fx.x.type_text(TYPED_TEXT)
        fx.x.set_clipboard(PASTED_TEXT)
        fx.x.key("ctrl+v")
        typed = fx.copy_text(window, TEXT1)
        check(typed == SENT_TEXT, f"Text1 holds {typed!r} after typing {TYPED_TEXT!r} and "
              f"pasting {PASTED_TEXT!r} (typing, pasting or copying did not work; nothing "
              "about sending checked yet)")

        # Written apart, so the character split across two writes reaches the
        # program in two reads.
        send_twice_and_collect(fx, window, line, sent, RECEIVED, chunk_pause=0.1)


def case_exit_button(fx):
    """EXIT ends the program with status 0 and closes COM1."""
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "clicking EXIT")


def case_port_missing(fx):
    """No COM1: the error box says 8002, no main window, non-zero exit."""
    port_missing_text(fx)


def copied_box_text(fx, program, alone=False):
    """The text of the message box `program` shows, once it has come up, with
    the main window hidden when `alone`; the box keeps the focus."""
    box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
    check(box is not None, f"no window {BOX_TITLE!r} appeared "
          f"({status_text(program.proc.poll())})")
    check(not (alone and fx.x.visible_windows(MAIN_TITLE)),
          f"window {MAIN_TITLE!r} is showing next to the error box")
    fx.x.focus(box)
    # Qt for Windows copies a message box's whole text on ctrl+c.
    marker = fx.x.new_sentinel()
    fx.x.key("ctrl+c")
    text = fx.x.wait_clipboard_change(marker, CLIPBOARD_WAIT)
    check(text is not None, "ctrl+c in the message box copied nothing")
    return text


def opened_by_another_process(path):
    """Whether a process other than this one has `path` open (wine keeps a
    port's descriptor in the program or in its server)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                continue
    return False


def case_reconnect(fx):
    """Morvanel.exe --reconnect: COM1's link is swapped to a new pty and the old
    one hangs up; the window stays, COM1 is opened again by its name, NHAN marks
    both events, at the local times they happened, between the bytes before and
    after, and the new pty gets and gives the bytes.

    The link never dangles here: wine opens a mapped COM port whose device is
    missing as something that is no serial port, where Windows finds no port."""
    replugged = None
    try:
        with fx.launch(args=["--reconnect"]) as (program, line):
            window = fx.main_window(line)
            line.write(b"before")
            time.sleep(LINE_SETTLE)
            swapped = time.time()
            replugged = PtyLine()
            os.symlink(replugged.slave_path, fx.prefix.port_link + ".new")
            os.rename(fx.prefix.port_link + ".new", fx.prefix.port_link)
            line.close()
            deadline = Deadline(WINDOW_WAIT)
            while not opened_by_another_process(replugged.slave_path) and not deadline.passed():
                time.sleep(0.1)
            check(opened_by_another_process(replugged.slave_path), "COM1 was not reopened")
            replugged.release_slave()
            # The new pty is seen open before the reopen has ended (wine may give
            # it up again, a reopen that is retried), so NHAN is pressed until the
            # port is back, what each shows read in turn.
            shown = ""
            deadline = Deadline(WINDOW_WAIT)
            while "⟨port back" not in shown and not deadline.passed():
                fx.x.click(window, *RECEIVE)
                shown += fx.copy_text(window, TEXT2) or ""
            check(shown and re.fullmatch(f"before⟨port gone {MARK_TIME}⟩⟨port back {MARK_TIME}⟩",
                                         shown),
                  f"the NHAN after COM1 went and came back shows {shown!r}")
            check(set(marked_times(shown)) <= clock_readings(swapped, time.time()),
                  f"COM1 went and came back at {marked_times(shown)}, not between the swap "
                  "and the NHAN")
            fx.x.click(window, *TEXT1)
            fx.x.type_text("kept")
            fx.x.click(window, *SEND)
            got = replugged.read_at_least(4, LINE_WAIT)
            check(got == b"kept", f"TRUYEN after COM1 came back sent {got!r}")
            replugged.write(b"after")
            time.sleep(LINE_SETTLE)
            fx.x.click(window, *RECEIVE)
            shown = fx.copy_text(window, TEXT2)
            check(shown == "after", f"the NHAN after that shows {shown!r}")
            fx.x.click(window, *EXIT)
            fx.expect_clean_exit(replugged, "EXIT")
    finally:
        if replugged:
            replugged.close()


def port_missing_text(fx, language=None, first_line=r"Error 8002: \S", button="OK"):
    """Starts the program with no COM1 (in the locale `language` when given)
    and returns the text of its error box, once it has checked that the box
    has a line starting `first_line` and the button `button`, shows alone and
    ends the program with a non-zero status."""
    with fx.launch(port=False, language=language) as (program, _):
        text = copied_box_text(fx, program, alone=True)
        check(re.search(f"(?m)^{first_line}", text),
              f"error box text is {text!r}, expected a line {first_line!r}")
        # The copy holds the buttons too, between lines of dashes.
        check(re.search(f"(?m)^{button}\\s*$", text),
              f"error box text is {text!r}, expected the button {button!r}")
        fx.x.key("Return")
        code = program.wait_exit(EXIT_WAIT)
        check(code is not None and code > 0,
              f"after dismissing the box: {status_text(code)}, expected a non-zero exit status")
        return text


def map_com2(fx):
    """Maps the prefix's COM2 (once) and returns the link it goes through."""
    com2_link = fx.prefix.port_link + "-COM2"
    if fx.prefix.com1_target("com2") != com2_link:
        fx.prefix.map_port("COM2", com2_link)
    return com2_link


def case_command_line_port(fx):
    """Morvanel.exe COM2: the port named on the command line, COM1 left alone.

    COM1 has no device behind it here, so a window that sends and receives
    shows the program opened COM2."""
    with fx.launch(args=["COM2"], link=map_com2(fx)) as (program, line):
        window = fx.main_window(line)
        at_ok_exchange(fx, window, line, "COM2")


def case_command_line_settings(fx):
    """Morvanel.exe --settings 115200,n,8,1 COM1: the pty runs at 115200."""
    with fx.launch(args=["--settings", "115200,n,8,1", "COM1"]) as (program, line):
        window = fx.main_window(line)
        check_line_at_115200_8n1(line)
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")


def case_hex_line_end(fx):
    """Morvanel.exe --hex --line-end crlf: hex text goes out as its bytes and CR
    LF, every received byte shows in hex; without --hex, bytes that are not
    UTF-8 show by value."""
    with fx.launch(args=["--hex", "--line-end", "crlf"]) as (program, line):
        window = fx.main_window(line)
        for typed, expected in (("41 54", b"AT\r\n"), ("0x4f,0x4b", b"OK\r\n"), ("", b"\r\n")):
            replace_text1(fx, window, typed)
            fx.x.click(window, *SEND)
            expect_sent(fx, line, expected, f"--hex --line-end crlf with {typed!r}")
        shown = collect(fx, window, line, ALL_BYTES)
        check(shown == hex_shown(ALL_BYTES), "after every byte value, Text2 shows in hex: "
              + first_difference(shown, hex_shown(ALL_BYTES)))
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")
    with fx.launch(args=["--line-end", "cr"]) as (program, line):
        window = fx.main_window(line)
        replace_text1(fx, window, "AT")
        fx.x.click(window, *SEND)
        expect_sent(fx, line, b"AT\r", "--line-end cr with 'AT'")
        sent = b"\x01\x03\x02\x00\xa5\xb8D caf\xe9!"
        shown = collect(fx, window, line, sent)
        check(shown == shown_by_value(sent), f"after {sent!r}, Text2 shows {shown!r}, expected "
              f"{shown_by_value(sent)!r}")
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")


def check_line_at_115200_8n1(line):
    """The program has set the pty to 115200 bit/s, 8 data bits, no parity, one
    stop bit."""
    # Termios requests on a pty's master act on its slave.
    _, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(line.master)
    check((ispeed, ospeed) == (termios.B115200, termios.B115200),
          f"the pty's speed is {ispeed}/{ospeed}, expected B115200 ({termios.B115200})")
    framing = cflag & (termios.CSIZE | termios.PARENB | termios.CSTOPB)
    check(framing == termios.CS8, f"the pty's framing flags are {framing:#o}, expected CS8 "
          f"alone ({termios.CS8:#o})")


USAGE_LINE = ("Usage: Morvanel.exe [--settings BAUD,PARITY,DATA,STOP] [--line-end ENDING] [--flow FLOW] "
              "[--dtr on|off] [--rts on|off] [--hex] [--log FILE [--log-time]] [--reconnect] [PORT]\n")

# What the command line prints, read through pipes as a shell's redirection
# would hand them to Morvanel.exe: (arguments, exit status, what stdout
# starts with, what stderr starts with).
COMMAND_LINE_TEXTS = [
    (["--version"], 0, "Morvanel 1.00\n", ""),
    (["--help"], 0, USAGE_LINE, ""),
    (["--settings", "9600,x,8,1", "COM1"], 2, "",
     "Morvanel.exe: Invalid line settings '9600,x,8,1': write them as BAUD,PARITY,DATA,STOP, "
     "for example 115200,n,8,1.\nUsage: Morvanel.exe "),
    (["17"], 2, "", "Morvanel.exe: Port number 17 is out of range: give 1 to 16, or a port "
     "name such as COM3.\n"),
    # Windows' own ways of asking for the help.
    (["/?"], 0, USAGE_LINE, ""),
    (["-?"], 0, USAGE_LINE, ""),
    # The command line is read as UTF-16: a character the ANSI code page lacks
    # comes back as given.
    (["--settings", "9600,\u1ed5,8,1", "COM1"], 2, "",
     "Morvanel.exe: Invalid line settings '9600,\u1ed5,8,1': write them as "),
    (["--settings", "9600,n,8,1.5", "COM1"], 2, "",
     "Morvanel.exe: The line settings '9600,n,8,1.5' cannot be used: 1.5 stop bits go only with "
     "5 data bits, and 2 stop bits only with 6 to 8.\nUsage: Morvanel.exe "),
    (["--settings", "9600,n,8,1\x1b[2J"], 2, "",
     "Morvanel.exe: Invalid line settings '9600,n,8,1\\x1B[2J': "),
    # A log file that is a device is refused before the port is opened.
    (["--log", "NUL"], 2, "", "Morvanel.exe: The log file NUL cannot be used: it is a device."),
    (["--log", "com1.txt", "COM1"], 2, "",
     "Morvanel.exe: The log file com1.txt cannot be used: it is a device."),
    # So is any name in a device namespace, by its spelling, for either file.
    (["--log", "\\\\?\\pipe\\morvanel", "COM1"], 2, "",
     "Morvanel.exe: The log file \\\\?\\pipe\\morvanel cannot be used: it is a device."),
    (["--log", "//?/GLOBALROOT/Device/Serial0", "COM1"], 2, "",
     "Morvanel.exe: The log file //?/GLOBALROOT/Device/Serial0 cannot be used: it is a device."),
    (["--port-table=\\\\.\\COM1"], 1, "",
     "Morvanel.exe: cannot write the port table to \\\\.\\COM1: it names a device, not a file\n"),
]


def run_piped(fx, args, extra_env=None):
    """Morvanel.exe with `args`, its output read through pipes as a shell's
    redirection would hand them over; returns the exit status, the standard
    output and the standard error."""
    try:
        result = subprocess.run(wine_loader.wine(fx.binary, *args),
                                env=dict(fx.prefix.env(), **(extra_env or {})),
                                cwd=os.path.dirname(fx.binary), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=EXIT_WAIT)
    except subprocess.TimeoutExpired:
        raise CheckFailed(f"Morvanel.exe {' '.join(args)} did not end within {EXIT_WAIT} s")
    return (result.returncode, result.stdout.decode(errors="replace").replace("\r\n", "\n"),
            result.stderr.decode(errors="replace").replace("\r\n", "\n"))


def case_command_line_text(fx, texts=COMMAND_LINE_TEXTS, extra_env=None):
    """--version, --help and usage errors reach a pipe, with no window."""
    for args, status, out_start, err_start in texts:
        code, out, err = run_piped(fx, args, extra_env)
        what = f"Morvanel.exe {' '.join(args)}"
        check(code == status, f"{what}: {status_text(code)}, expected "
              f"exit status {status}; stdout {out!r}, stderr {err!r}")
        check(out.startswith(out_start) and (out_start or not out),
              f"{what} printed {out!r} on stdout, expected {out_start!r}...")
        check(err.startswith(err_start) and (err_start or not err),
              f"{what} printed {err!r} on stderr, expected {err_start!r}...")
        if args == ["--help"] and not extra_env:
            words = " ".join(out.split())  # the help wraps its lines
            check("port N is COMN" in words and "\\\\.\\COM10" in out,
                  f"the help does not say that port N is COMN, or name \\\\.\\COM10: {out!r}")


# What the command line prints in Vietnamese.
VIETNAMESE_TEXTS = [
    (["--help"], 0, "Cách dùng: Morvanel.exe [--settings BAUD,PARITY,DATA,STOP] [--line-end ENDING] "
     "[--flow FLOW] [--dtr on|off] [--rts on|off] [--hex] [--log FILE [--log-time]] [--reconnect] [PORT]\n", ""),
    (["17"], 2, "", "Morvanel.exe: Số cổng 17 nằm ngoài phạm vi: hãy chỉ định một số từ 1 đến 16, "
     "hoặc một tên cổng như COM3.\n"),
]


def case_vietnamese(fx):
    """With wine in a Vietnamese locale, the 8002 box, its button and the
    command line speak Vietnamese; the error's number stays."""
    port_missing_text(fx, VIETNAMESE["LANG"], r"Lỗi 8002: Cổng nối tiếp \S+ không tồn tại", "Đồng ý")
    case_command_line_text(fx, VIETNAMESE_TEXTS, VIETNAMESE)


def case_command_line_output_fails(fx):
    """--version and --help to an output that takes nothing end with 1 and say why."""
    for args, output in ((["--version"], "/dev/full"), (["--help"], "a pipe closed at its far end")):
        if output == "/dev/full":
            sink = os.open("/dev/full", os.O_WRONLY)
        else:
            reader, sink = os.pipe()
            os.close(reader)
        try:
            result = subprocess.run(wine_loader.wine(fx.binary, *args), env=fx.prefix.env(),
                                    cwd=os.path.dirname(fx.binary), stdin=subprocess.DEVNULL,
                                    stdout=sink, stderr=subprocess.PIPE, timeout=EXIT_WAIT)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"Morvanel.exe {' '.join(args)} to {output} did not end within "
                              f"{EXIT_WAIT} s")
        finally:
            os.close(sink)
        err = result.stderr.decode(errors="replace").replace("\r\n", "\n")
        what = f"Morvanel.exe {' '.join(args)} to {output}"
        check(result.returncode == 1, f"{what}: {status_text(result.returncode)}, expected exit "
              f"status 1; stderr {err!r}")
        check(err.startswith("Morvanel.exe: cannot write to the standard output: "),
              f"{what} printed {err!r} on stderr, expected the write error")


def case_log_file(fx):
    """--log C:\\line.log: every byte from COM1 is in the file as it arrives,
    collected or not, and all of it after EXIT."""
    windows_path = "C:\\line.log"
    path = os.path.join(fx.prefix.path, "drive_c", "line.log")
    if os.path.exists(path):
        os.unlink(path)
    sent = bytes(range(256)) + "nhật ký ✓\r\n".encode("utf-8") * 200
    with fx.launch(args=["--log", windows_path]) as (program, line):
        window = fx.main_window(line)
        expect_logged_as_it_arrives(fx, window, line, path, b"", sent)


def case_log_one_run_at_a_time(fx):
    """--log: a second run given the file a running one holds ends with status
    2, each way round. A run whose port is missing holds the file it made while
    its 8002 box is up and removes it as it ends; the run that holds the file
    goes on writing into it."""
    windows_path = "C:\\shared.log"
    path = os.path.join(fx.prefix.path, "drive_c", "shared.log")
    if os.path.exists(path):
        os.unlink(path)
    refused = f"Morvanel.exe: {windows_path} is being written by another program\n"

    def expect_refused(args):
        code, out, err = run_piped(fx, ["--log", windows_path, *args])
        check(code == 2 and err.startswith(refused),
              f"a second run on {windows_path}: {status_text(code)}, stderr {err!r}; expected "
              f"exit status 2 and {refused!r}")

    with fx.launch(args=["--log", windows_path, "COM9"]) as (program, _):
        box = fx.x.wait_window(BOX_TITLE, WINDOW_WAIT, program.alive)
        check(box is not None, f"no 8002 box for COM9 ({status_text(program.proc.poll())})")
        expect_refused([])
        fx.x.focus(box)
        fx.x.key("Return")
        code = program.wait_exit(EXIT_WAIT)
        check(code is not None and code > 0,
              f"after dismissing the box: {status_text(code)}, expected a non-zero exit status")
    check(not os.path.exists(path), "the file the failed run made, never written, is still there")

    sent = "nhật ký ✓\r\n".encode("utf-8") * 100
    with fx.launch(args=["--log", windows_path]) as (program, line):
        window = fx.main_window(line)
        line.write(sent[:256])
        got = wait_file(path, sent[:256])
        check(got == sent[:256], f"before the second run the file holds {got!r}")
        expect_refused(["COM9"])
        expect_logged_as_it_arrives(fx, window, line, path, sent[:256], sent[256:] * 2)


# (name, case, whether it needs COM1): those without COM1 run first, before
# the prefix maps it.
CASES = [("port_missing", case_port_missing, False),
         ("command_line_text", case_command_line_text, False),
         ("vietnamese", case_vietnamese, False),
         ("command_line_output_fails", case_command_line_output_fails, False),
         ("send_and_receive", case_send_and_receive, True),
         ("exit_button", case_exit_button, True),
         ("command_line_settings", case_command_line_settings, True),
         ("command_line_port", case_command_line_port, True),
         ("hex_line_end", case_hex_line_end, True),
         ("log_file", case_log_file, True),
         ("log_one_run_at_a_time", case_log_one_run_at_a_time, True),
         ("reconnect", case_reconnect, True)]


# ----------------------------------------------------------------------------
# running


def run_cases(fx, prefix, cases):
    """Runs (name, case, whether it needs COM1) in turn on `fx`, mapping COM1
    when the first case that needs it comes; prints each result and returns
    (passed, failed)."""
    passed = failed = 0
    for name, case, needs_com1 in cases:
        if needs_com1 and prefix.com1_target() is None:
            prefix.map_com1()

        def com1_as_it_was(fx, needs_com1=needs_com1):
            check(prefix.com1_target() == (prefix.port_link if needs_com1 else None),
                  f"wine's COM1 is {prefix.com1_target()!r} after the case")
        if run_case(fx, name, case, com1_as_it_was):
            passed += 1
        else:
            failed += 1
    return passed, failed


@contextlib.contextmanager
def private_wine(args):
    """Inside the private mount namespace: a /dev with no serial ports, the
    shim built, a fresh wine prefix with no COM1 yet and a private Xvfb;
    yields (prefix, X session) and ends them all afterwards."""
    os.makedirs(args.artifacts, exist_ok=True)
    dev = PrivateDev(os.path.join(args.workdir, "dev"))
    dev.setup(args.outer_namespace)
    hide_other_ports()
    preload = build_shim(args.shim, args.prefix) if args.shim else None
    prefix = WinePrefix(args.prefix, os.path.join(args.workdir, "COM1"),
                        os.path.join(args.artifacts, "wine.log"), preload)
    xvfb = Xvfb(os.path.join(args.artifacts, "xvfb.log"))
    try:
        started = time.monotonic()
        prefix.create()
        print(f"--- wine prefix ready in {time.monotonic() - started:.1f} s", flush=True)
        yield prefix, XSession(xvfb.start())
    finally:
        prefix.stop()
        xvfb.stop()


def run_inside(args):
    passed = failed = 0
    try:
        with private_wine(args) as (prefix, x):
            fx = WineFixture(os.path.join(args.folder, EXE), x, prefix, args.artifacts)
            passed, failed = run_cases(fx, prefix, [c for c in CASES
                                                    if not args.only or c[0] in args.only])
    except CheckFailed as exc:
        failed += 1
        print(f"FAIL setting up wine: {exc}", flush=True)
    print(f"e2e.wine: {passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def run_outside(args):
    folder = os.path.abspath(args.folder)
    if not os.path.isfile(os.path.join(folder, EXE)):
        print(f"e2e.wine: no {EXE} in {folder}", file=sys.stderr)
        return 1
    artifacts = os.path.abspath(args.artifacts or
                                os.path.join(os.path.dirname(folder), "wine-e2e", "artifacts"))
    prefix = os.path.abspath(args.prefix or
                             os.path.join(os.path.dirname(folder), "wine-e2e", "prefix"))
    arguments = [folder, "--artifacts", artifacts, "--prefix", prefix]
    if args.shim:
        arguments += ["--shim", os.path.abspath(args.shim)]
    for name in args.only or []:
        arguments += ["--only", name]
    code = run_privately("e2e.wine", os.path.abspath(__file__), arguments)
    print(f"e2e.wine: logs in {artifacts}")
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--artifacts", help="folder for logs and screenshots")
    parser.add_argument("--prefix", help="the throwaway wine prefix (made afresh)")
    parser.add_argument("--shim", help="C source of a library to preload into wine")
    parser.add_argument("--only", action="append", help="run only this case (repeatable)")
    parser.add_argument("--inside", dest="workdir", help=argparse.SUPPRESS)
    parser.add_argument("--outer-namespace", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.workdir:
        return run_inside(args)
    return run_outside(args)


if __name__ == "__main__":
    sys.exit(main())
