"""Plumbing for Morvanel's end-to-end window test.

Everything here runs inside a private mount namespace made by
e2e_window.py, with the private /dev of tools/with_serial_port.py: a pty
that stands in for /dev/ttyS0, a private Xvfb, and thin wrappers around
xdotool and xclip.  Nothing in this file writes to the real /dev.
"""

import array
import contextlib
import ctypes
import ctypes.util
import errno
import fcntl
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from with_serial_port import (PORT, PrivateDev, mount, mount_namespace_id,  # noqa: E402,F401
                              remove_workdir, umount)

# --------------------------------------------------------------------------
# failures


# --------------------------------------------------------------------------
# the language the program speaks

# The variables the program chooses its language from, as gettext reads them.
LANGUAGE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")
# A locale the program, and wine, speak Vietnamese in (scripts/test generates it).
VIETNAMESE = {"LANG": "vi_VN.UTF-8", "LC_ALL": "vi_VN.UTF-8"}


def in_language(env, locale=None):
    """`env` with the program's language set: English (the C.UTF-8 locale)
    unless `locale` gives the variables of another; whatever the caller's
    LANGUAGE and LC_MESSAGES say is dropped."""
    env = {key: value for key, value in env.items() if key not in LANGUAGE_VARIABLES}
    env.update(locale or {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    return env


class CheckFailed(Exception):
    """A check of the program's behaviour did not hold."""


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())

    def passed(self):
        return time.monotonic() >= self.end


# --------------------------------------------------------------------------
# the far end of the serial line


# ioctl asking whether a terminal is in exclusive mode (Linux, all architectures
# the program builds for).
TIOCGEXCL = 0x80045440

TERMIOS_FIELDS = ("c_iflag", "c_oflag", "c_cflag", "c_lflag", "input speed", "output speed",
                  "c_cc")


def termios_differences(got, expected):
    """Names of the fields in which two tcgetattr() lists differ."""
    return [name for name, a, b in zip(TERMIOS_FIELDS, got, expected) if a != b]


class PtyLine:
    """A pty whose slave is what the program opens as /dev/ttyS0."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.slave_path = os.ttyname(slave)
        self._slave = slave
        os.set_blocking(self.master, False)

    def release_slave(self):
        """Drop the driver's own slave fd, so EIO on the master means the
        program has closed the port."""
        if self._slave is not None:
            os.close(self._slave)
            self._slave = None

    def set_attributes(self, change):
        """Change the slave's line settings with `change`, a function of a
        tcgetattr() list, through the driver's slave fd; returns the settings
        as the kernel keeps them."""
        attributes = termios.tcgetattr(self._slave)
        change(attributes)
        termios.tcsetattr(self._slave, termios.TCSANOW, attributes)
        return termios.tcgetattr(self._slave)

    def slave_state(self):
        """(line settings, whether exclusive mode is on) of the slave, read
        through a descriptor opened for the purpose.  While it is open the
        master no longer sees EIO, so look for that first.  The settings are
        None when exclusive mode keeps this process out."""
        try:
            fd = os.open(self.slave_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError as exc:
            if exc.errno == errno.EBUSY:
                return None, True
            raise
        try:
            exclusive = array.array("i", [0])
            fcntl.ioctl(fd, TIOCGEXCL, exclusive)
            return termios.tcgetattr(fd), exclusive[0] != 0
        finally:
            os.close(fd)

    def close(self):
        self.release_slave()
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def write(self, data):
        view = memoryview(data)
        deadline = Deadline(5)
        while view:
            try:
                view = view[os.write(self.master, view):]
            except BlockingIOError:
                check(not deadline.passed(), "could not write to the line")
                select.select([], [self.master], [], deadline.left())

    def read_at_least(self, count, seconds):
        """Bytes the program sent, once `count` have arrived or time is up."""
        data = b""
        deadline = Deadline(seconds)
        while len(data) < count and not deadline.passed():
            chunk, closed = self._read_some(deadline.left())
            data += chunk
            if closed:
                break
        return data

    def read_until_closed(self, seconds):
        """(bytes still arriving, whether the master saw EIO) within `seconds`."""
        data = b""
        deadline = Deadline(seconds)
        while not deadline.passed():
            chunk, closed = self._read_some(deadline.left())
            data += chunk
            if closed:
                return data, True
        return data, False

    def _read_some(self, timeout):
        readable, _, _ = select.select([self.master], [], [], min(timeout, 0.2))
        if not readable:
            return b"", False
        try:
            return os.read(self.master, 4096), False
        except BlockingIOError:
            return b"", False
        except OSError as exc:
            if exc.errno == errno.EIO:
                return b"", True
            raise


class PortHolder:
    """Another serial program holding /dev/ttyS0 open with an exclusive
    flock, as Linux serial terminals do: util-linux flock(1) running sleep."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["flock", "--exclusive", "--nonblock", PORT, "sh", "-c", "echo held; exec sleep 3600"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        said = self.proc.stdout.readline()
        check(said == b"held\n", f"flock could not take {PORT}: {said!r}")

    def release(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self.proc.stdout.close()


LOCK_FOLDER = "/run/lock"


def lock_files():
    """{name: content} of the lock files in this namespace's /run/lock (a
    tmpfs of its own, see PrivateDev)."""
    found = {}
    for name in os.listdir(LOCK_FOLDER):
        if name.startswith("LCK.."):
            with open(os.path.join(LOCK_FOLDER, name), "rb") as lock:
                found[name] = lock.read()
    return found


def lock_content(pid):
    """What a UUCP lock file held by process `pid` says."""
    return b"%10d\n" % pid


@contextlib.contextmanager
def serial_link(kind, name, target):
    """/dev/serial/KIND/NAME, a link to `target`, for as long as the context
    lasts; /dev/serial is a tmpfs of this namespace's own meanwhile, so a
    machine's real /dev/serial (bound into the private /dev) is neither
    changed nor seen.  Yields the link's path."""
    folder = "/dev/serial"
    os.makedirs(folder, exist_ok=True)
    mount("morvanel-e2e-serial", folder, "tmpfs", 0, "mode=0755,size=64k")
    try:
        os.mkdir(os.path.join(folder, kind))
        link = os.path.join(folder, kind, name)
        os.symlink(target, link)
        yield link
    finally:
        umount(folder)


class Ser2net:
    """Debian's ser2net serving `device` (never one of the machine's ports)
    on a TCP port of the loopback interface, which opens the device when a
    client connects; it writes its UUCP lock for the device then."""

    def __init__(self, device, workdir, log_path):
        check(not os.path.basename(os.path.realpath(device)).startswith("ttyS"),
              f"ser2net is not to be given {device}, one of the machine's ports")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        config = os.path.join(workdir, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("connection: &morvanel\n"
                    f"  accepter: tcp,127.0.0.1,{self.port}\n"
                    f"  connector: serialdev,{device},9600n81,local\n")
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            ["ser2net", "-d", "-c", config,
             "-P", os.path.join(workdir, "ser2net.pid")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.client = None

    def connect(self, seconds=5):
        """Connects a client, which makes ser2net open the device; returns
        what ser2net says first within a second (b"" for nothing)."""
        deadline = Deadline(seconds)
        while True:
            try:
                self.client = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                break
            except OSError:
                check(self.proc.poll() is None and not deadline.passed(),
                      f"ser2net does not listen on port {self.port} "
                      f"({'ended' if self.proc.poll() is not None else 'still running'})")
                time.sleep(0.1)
        try:
            return self.client.recv(200)
        except socket.timeout:
            return b""

    def receive(self, count, seconds):
        """At least `count` bytes from the device through ser2net, or what
        came in `seconds`."""
        got = b""
        deadline = Deadline(seconds)
        while len(got) < count and not deadline.passed():
            try:
                piece = self.client.recv(4096)
            except socket.timeout:
                continue
            if not piece:
                break
            got += piece
        return got

    def stop(self):
        if self.client:
            self.client.close()
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self.log.close()


class SimDevice:
    """tools/sim_device, started in this namespace; `path` is its serial end."""

    def __init__(self, binary, args, log_path):
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.proc = subprocess.Popen([binary, *args], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=log)
        self.path = self.proc.stdout.readline().decode().strip()
        check(self.path.startswith("/dev/"),
              f"sim_device printed {self.path!r} instead of its path (see {log_path})")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")


# --------------------------------------------------------------------------
# X


class Xvfb:
    def __init__(self, log_path):
        self.log_path = log_path
        self.proc = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                 "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                pass_fds=[write_end], stdin=subprocess.DEVNULL,
                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        os.close(write_end)
        text = b""
        deadline = Deadline(30)
        try:
            while not text.endswith(b"\n") and not deadline.passed():
                readable, _, _ = select.select([read_end], [], [], deadline.left())
                if not readable:
                    break
                chunk = os.read(read_end, 64)
                if not chunk:
                    break
                text += chunk
        finally:
            os.close(read_end)
        check(text.strip().isdigit(),
              f"Xvfb did not report a display (see {self.log_path})")
        self.display = ":" + text.strip().decode()
        return self.display

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def kill(self):
        """End the server at once, as a crash would: its clients lose the
        connection without a goodbye."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class XSession:
    """xdotool / xclip against one display."""

    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self._sentinel_count = 0

    def _run(self, args, timeout=10, stdin=None):
        try:
            return subprocess.run(args, env=self.env, input=stdin, capture_output=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise CheckFailed(f"{' '.join(args)} did not finish within {timeout} s")

    def xdotool(self, *args):
        result = self._run(["xdotool", *args])
        check(result.returncode == 0,
              f"xdotool {' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode()

    def visible_windows(self, title):
        """Ids of mapped windows whose name is exactly `title`."""
        result = self._run(["xdotool", "search", "--onlyvisible", "--name",
                            "^" + title + "$"])
        return [line for line in result.stdout.decode().split() if line]

    def wait_window(self, title, seconds, alive=lambda: True):
        deadline = Deadline(seconds)
        while True:
            found = self.visible_windows(title)
            if found:
                return found[-1]
            if deadline.passed() or not alive():
                return None
            time.sleep(0.1)

    def geometry(self, window):
        fields = dict(line.split("=", 1)
                      for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(fields["WIDTH"]), int(fields["HEIGHT"])

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def click(self, window, x, y):
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", "--", text)

    # clipboard -----------------------------------------------------------

    def set_clipboard(self, text, selection="clipboard"):
        """Own `selection` with `text` (served by xclip in the background)."""
        proc = subprocess.Popen(["xclip", "-i", "-selection", selection], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        proc.communicate(text.encode("utf-8"), timeout=10)
        deadline = Deadline(5)
        while self.clipboard(selection) != text:
            check(not deadline.passed(), f"could not put text on the {selection} selection")
            time.sleep(0.05)

    def new_sentinel(self, selection="clipboard"):
        """Put a marker of ours on `selection` and return it."""
        self._sentinel_count += 1
        marker = f"<morvanel-e2e marker {self._sentinel_count}>"
        self.set_clipboard(marker, selection)
        return marker

    def clipboard(self, selection="clipboard"):
        result = self._run(["xclip", "-o", "-selection", selection], timeout=20)
        if result.returncode != 0:
            return None
        return result.stdout.decode("utf-8", errors="replace")

    def wait_clipboard_change(self, marker, seconds, selection="clipboard"):
        """The selection's text once it is no longer `marker`, or None."""
        deadline = Deadline(seconds)
        while True:
            text = self.clipboard(selection)
            if text != marker:
                return text
            if deadline.passed():
                return None
            time.sleep(0.05)

    def triple_click(self, window, x, y):
        self.xdotool("mousemove", "--window", window, str(x), str(y),
                     "click", "--repeat", "3", "--delay", "80", "1")

    # close box -------------------------------------------------------------

    def request_close(self, window):
        """Send WM_DELETE_WINDOW, which is what a window manager's close
        box does; there is no window manager on this display."""
        send_delete_window(self.display, int(window))

    def ensure_keysyms(self, text):
        """Give every character of `text` a key of its own in the keymap.

        xdotool types a character missing from the keymap by remapping a
        spare key for that one keystroke and mapping it back at once; a
        client that reads the event after the second change sees nothing.
        Mapping the characters up front, before the program starts, avoids
        that race.
        """
        keysyms = sorted({0x1000000 + ord(c) if ord(c) > 0xff else ord(c)
                          for c in text if not (0x20 <= ord(c) < 0x7f)})
        if keysyms:
            map_spare_keys(self.display, keysyms)

    def screenshot(self, path):
        if shutil.which("import"):
            self._run(["import", "-window", "root", path], timeout=20)
            return path if os.path.exists(path) else None
        return None


def _x11():
    name = ctypes.util.find_library("X11")
    check(name is not None, "libX11 not found (Debian package libx11-6)")
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_long, ctypes.c_void_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


@contextlib.contextmanager
def _open_display(display):
    x11 = _x11()
    dpy = x11.XOpenDisplay(display.encode())
    check(dpy, f"cannot open display {display}")
    try:
        yield x11, dpy
    finally:
        x11.XSync(dpy, 0)
        x11.XCloseDisplay(dpy)


def map_spare_keys(display, keysyms):
    """Bind each keysym not yet in the keymap to a keycode that has none."""
    with _open_display(display) as (x11, dpy):
        low, high = ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        per = ctypes.c_int()
        table = x11.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        rows = [[table[i * per.value + j] for j in range(per.value)] for i in range(count)]
        x11.XFree(table)
        present = {sym for row in rows for sym in row}
        spare = [low.value + i for i, row in enumerate(rows) if not any(row)]
        wanted = [sym for sym in keysyms if sym not in present]
        check(len(spare) >= len(wanted), "no spare keycodes left in the keymap")
        for keycode, keysym in zip(reversed(spare), wanted):
            syms = (ctypes.c_ulong * 2)(keysym, keysym)
            x11.XChangeKeyboardMapping(dpy, keycode, 2, syms, 1)


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    with _open_display(display) as (x11, dpy):
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        check(x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)) != 0,
              "XSendEvent failed")


# --------------------------------------------------------------------------
# the program


# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print when
# they report, in a program built with them.
SANITIZER_REPORT = re.compile(r"ERROR: \w+Sanitizer|SUMMARY: \w+Sanitizer|: runtime error: ")


def session_members(session):
    """Pids of the live processes in session `session`."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat_file:
                fields = stat_file.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == session and fields[0] != "Z":
            members.append(int(entry))
    return members


class LoggedProcess:
    """`command` in a session of its own, with `env`, its output in `log_path`."""

    def __init__(self, command, env, log_path, cwd=None):
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.proc = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT,
                                         start_new_session=True)

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, seconds):
        """Exit status, or None if still running after `seconds`."""
        try:
            return self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.alive():
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def output(self):
        try:
            with open(self.log_path, "rb") as log:
                return log.read().decode(errors="replace").strip()
        except OSError:
            return ""


class Program(LoggedProcess):
    """The program under test, or `command` that starts it, with `extra_env`
    added to its environment."""

    def __init__(self, binary, display, runtime_dir, log_path, command=None, extra_env=None):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "WAYLAND", "XDG_", "DBUS_", "SESSION_MANAGER"))}
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime_dir,
                   NO_AT_BRIDGE="1")
        env = in_language(env)
        env.update(extra_env or {})
        super().__init__(command or [binary], env, log_path)

    def cpu_seconds(self):
        """User and system CPU time the program has used so far."""
        with open(f"/proc/{self.proc.pid}/stat") as stat_file:
            fields = stat_file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def session_members(self):
        """Pids of processes still in the program's session (the program's
        own helpers, when it was started through a script)."""
        return session_members(self.proc.pid)

    def sanitizer_report(self):
        """The first line of a sanitizer report in the program's output, or None.

        A report ends the program (the sanitizer build makes every report fatal),
        but a case that expects a failing exit status must not take a program
        stopped by its sanitizer for one."""
        text = self.output()
        match = SANITIZER_REPORT.search(text)
        if not match:
            return None
        start = text.rfind("\n", 0, match.start()) + 1
        end = text.find("\n", match.end())
        return text[start:end if end >= 0 else len(text)]


# --------------------------------------------------------------------------
# running the cases


def run_case(fx, name, case, after=lambda fx: None):
    """Runs `case` on the fixture `fx` as the case `name`, then `after(fx)`,
    which checks what must hold after every case; prints "ok" or "FAIL" with
    the reason, the screenshot and the program's output. Returns whether it
    passed."""
    fx.case, fx.program, fx.screenshot, fx.launched = name, None, None, []
    print(f"--- {name}: {case.__doc__.split(chr(10))[0]}", flush=True)
    try:
        case(fx)
        after(fx)
    except Exception as exc:  # a failed check or a broken driver
        detail = str(exc) if isinstance(exc, CheckFailed) else traceback.format_exc()
        print(f"FAIL {name}: {detail}", flush=True)
        if fx.screenshot:
            print(f"  screenshot: {fx.screenshot}", flush=True)
        if fx.program and fx.program.output():
            print(f"  program output:\n{fx.program.output()}", flush=True)
        return False
    print(f"ok   {name}", flush=True)
    return True


def run_privately(name, tools, script, arguments):
    """Runs `script` again with `arguments` in a private mount namespace (as
    root `unshare -m`, otherwise `unshare -Urm`), adding --inside WORKDIR and
    --outer-namespace ID for it to set up its private /dev with; returns its
    exit status, or 1 with a message naming the Debian packages when one of
    `tools` (command: package) is missing."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        packages = " ".join(sorted({tools[tool] for tool in missing}))
        print(f"{name}: missing {', '.join(missing)}; install the Debian packages: "
              f"apt-get install {packages}", file=sys.stderr)
        return 1
    workdir = tempfile.mkdtemp(prefix="morvanel-e2e-")
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 \
        else ["unshare", "-Urm", "--propagation", "private"]
    try:
        return subprocess.call(unshare + [sys.executable, script, *arguments,
                                          "--inside", workdir,
                                          "--outer-namespace", mount_namespace_id()])
    finally:
        remove_workdir(workdir)
