#!/usr/bin/python3
"""The setup program's round trip under wine: install, use, reinstall, uninstall.

    setup_wine.py SETUP.exe FOLDER [--prefix DIR] [--artifacts DIR] [--shim SOURCE.c]
                  [--screenshot PNG] [--page-language LANG] [--only CASE]

SETUP.exe is build-windows/Morvanel-1.00-setup.exe, FOLDER the Windows folder
it was made from (build-windows/Morvanel-1.00-win64), which the installed files
must equal.  In a fresh wine prefix (DIR, default FOLDER/../wine-setup/prefix)
inside the private mount namespace of e2e_wine.py, the setup installs silently
for the user; the test checks the files, the Start-menu shortcut and the entry
in the Apps list, runs the installed Morvanel.exe end to end on COM1 (a
pseudo-terminal) with e2e_wine.py's cases, installs again over it, uninstalls
silently and checks that nothing is left; then installs into a folder of the
user's with /D= and checks that uninstalling leaves the user's own file there.
Throughout, nothing may reach the desktop menus: neither the prefix's own XDG
folders nor those of the user who runs the test.

Between those, what the setup must refuse or take, with command lines passed
exactly as written (exact_command_line.c): options split as the C runtime
splits a command line, /S however quoted, the whole line read, values compared
whole and code unit by code unit (REFUSED, CHOICES), /D= folders written other
ways (FOLDER_FORMS), a folder of another program's files, under a stale entry
too, a second setup at once, an entry that names a newer version, an uninstall
while Morvanel.exe runs, and a port table longer than NSIS's strings with a
bidirectional override in it.
--only CASE runs only the cases named (repeatable), in their usual order.

The setup's pages are also clicked through once; --screenshot saves the
"Serial port" page as PNG (docs/setup-port-page.png), --page-language runs that
setup with LANG set so (vi_VN.UTF-8 shows the Vietnamese pages).
"""

import argparse
import filecmp
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import e2e_wine  # noqa: E402
from e2e_wine import (WineFixture, check_line_at_115200_8n1, map_com2,  # noqa: E402
                      port_missing_text, private_wine, run_cases)
from e2e_window import EXIT, EXIT_WAIT, WINDOW_WAIT, at_ok_send_and_receive  # noqa: E402
from e2e_harness import PtyLine  # noqa: E402
from wine_harness import (CheckFailed, WineProgram, check, desktop_isolation,  # noqa: E402
                          run_privately, wine_environment, wine_loader)

# The setup's record of the files it wrote, beside them.
RECORD = "Uninstall.files.ini"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvanel"
SETUP_WAIT = 120
# The setup window's title by the language of its pages.
SETUP_TITLES = {"en": "Morvanel 1.00 Setup", "vi": ".* Morvanel 1.00"}
PAGE_SETTLE = 1.0
# Where the page's port list is in the setup's window (x, y).
PORT_LIST = (160, 200)
# What the 8002 box adds in an installed copy: the way to choose another port.
SETUP_AGAIN = "Morvanel.exe --choose-port"
CHOOSER_TITLE = "Choose the serial port"

# (value, type, what it holds: a string, or a function of the install folder
# as Windows writes it)
ENTRY = [
    ("DisplayName", "REG_SZ", "Morvanel"),
    ("DisplayVersion", "REG_SZ", "1.00"),
    ("Publisher", "REG_SZ", "Morvanel Project"),
    ("DisplayIcon", "REG_SZ", lambda folder: folder + r"\Morvanel.exe,0"),
    ("InstallLocation", "REG_SZ", lambda folder: folder),
    ("UninstallString", "REG_SZ", lambda folder: f'"{folder}\\Uninstall.exe"'),
    ("QuietUninstallString", "REG_SZ", lambda folder: f'"{folder}\\Uninstall.exe" /S'),
    ("NoModify", "REG_DWORD", "0x1"),
    ("NoRepair", "REG_DWORD", "0x1"),
]


class Setup:
    """The setup program and what it leaves in the prefix."""

    def __init__(self, exe, folder, prefix, x, artifacts):
        self.exe = exe
        self.folder = folder
        self.prefix = prefix
        self.x = x
        self.artifacts = artifacts

    def wine(self, args, timeout=SETUP_WAIT):
        """Runs `wine ARGS...` to its end; returns (status, stdout). The output
        goes through a file: wine's services, which the first program of a
        prefix starts, would hold a pipe open after the program has ended."""
        with tempfile.TemporaryFile() as out, \
                open(os.path.join(self.artifacts, "setup.log"), "ab") as log:
            log.write(f"=== wine {' '.join(args)}\n".encode())
            log.flush()
            try:
                status = subprocess.run(wine_loader.wine(*args),
                                        env=wine_environment(self.prefix.path, self.x.display),
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=log,
                                        timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                raise CheckFailed(f"wine {' '.join(args)} did not end within {timeout} s")
            out.seek(0)
            text = out.read()
            log.write(text + f"--- status {status}\n".encode())
        return status, text.decode("utf-8", errors="replace")

    def install(self, *options):
        status, _ = self.wine([self.exe, "/S", *options])
        check(status == 0, f"the setup /S {' '.join(options)} ended with status {status}")

    def said(self):
        """What the last program run through wine() wrote to the standard error."""
        with open(os.path.join(self.artifacts, "setup.log"), encoding="utf-8",
                  errors="replace") as log:
            return log.read().rsplit("=== wine ", 1)[-1]

    def refused(self, what, message, run):
        """`run()` (a setup run) ends with status 2 and says `message`."""
        status = run()
        check(status == 2, f"{what} ended with status {status}, expected 2")
        check(message in self.said(), f"{what} did not say {message!r}: {self.said()!r}")

    def command_line(self, options, program=None):
        """Runs `program` (the setup by default; a Windows path) with `options`
        as the very text of its command line after its quoted name, through
        exact_command_line.exe (CreateProcessW with the string as given: wine's
        own command line and cmd would put a backslash before each quote);
        returns its status."""
        program = program or self.windows_path(self.exe)
        with open(os.path.join(self.prefix.path, "drive_c", "command-line.txt"), "w",
                  encoding="utf-8", newline="") as text:
            text.write(f'"{program}" {options}')
        status, _ = self.wine([self.launcher(), "C:\\command-line.txt"])
        return status

    def launcher(self):
        """exact_command_line.exe, built for this run with the mingw compiler."""
        target = os.path.join(self.artifacts, "exact_command_line.exe")
        if not os.path.exists(target):
            subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-o", target,
                            os.path.join(HERE, "exact_command_line.c")], check=True)
        return target

    def set_entry_value(self, name, data):
        status, _ = self.wine(["reg", "add", UNINSTALL_KEY, "/v", name, "/t", "REG_SZ",
                               "/d", data, "/f"])
        check(status == 0, f"reg add {UNINSTALL_KEY} /v {name} failed")

    def check_choice(self, port, speed, line_end, arguments, flow="none", dtr="on", rts="on",
                     reconnect="off"):
        """The Start-menu entry starts Morvanel.exe with `arguments`, and the
        Apps entry keeps the port, speed, line ending, flow control, DTR, RTS
        and reconnecting for the next install."""
        got = shortcut_arguments(self.shortcut())
        check(got == arguments, f"the shortcut's arguments are {got!r}, expected {arguments!r}")
        entry = self.entry() or {}
        for name, want in (("Port", port), ("Speed", speed), ("LineEnd", line_end),
                           ("Flow", flow), ("Dtr", dtr), ("Rts", rts), ("Reconnect", reconnect)):
            check(entry.get(name) == ("REG_SZ", want),
                  f"{UNINSTALL_KEY} {name} is {entry.get(name)}, expected {want!r}")

    def nothing_installed(self, what):
        check(not os.path.exists(self.default_folder()) and
              not os.path.lexists(self.shortcut()) and self.entry() is None,
              f"{what} installed something")

    def record_size(self, folder, name, data):
        """Writes `data` into `folder`/`name` and its size into the folder's
        record, as an older version's setup would have left them."""
        with open(os.path.join(folder, name.replace("\\", os.sep)), "wb") as file:
            file.write(data)
        path = os.path.join(folder, RECORD)
        with open(path, "rb") as record:
            raw = record.read()
        encoding = "utf-16" if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else "utf-8"
        text = raw.decode(encoding)
        windows_name = name.replace("/", "\\")
        line = re.compile(r"(?im)^" + re.escape(windows_name) + r"=\d*(?=\r?$)")
        check(line.search(text), f"{RECORD} does not name {windows_name}: {text!r}")
        with open(path, "wb") as record:
            record.write(line.sub(lambda _: f"{windows_name}={len(data)}", text).encode(encoding))

    def uninstall(self, folder):
        """Uninstall.exe /S from `folder` (a Unix path). It copies itself to
        %TEMP% and returns at once, so the test waits for every wine process to
        end: the persistent server goes first, and `wineserver -w` waits for
        the one the uninstaller starts."""
        uninstaller = os.path.join(folder, "Uninstall.exe")
        check(os.path.isfile(uninstaller), f"no {uninstaller}")
        self.prefix.stop_server()
        status, _ = self.wine([uninstaller, "/S"])
        self.prefix.wait_server()
        self.prefix.start_server()
        check(status == 0, f"Uninstall.exe /S ended with status {status}")

    def user_folder(self):
        users = [path for path in glob.glob(os.path.join(self.prefix.path, "drive_c", "users", "*"))
                 if os.path.basename(path) != "Public"]
        check(len(users) == 1, f"the prefix has the user folders {users}, expected one")
        return users[0]

    def default_folder(self):
        return os.path.join(self.user_folder(), "AppData", "Local", "Programs", "Morvanel")

    def shortcut(self):
        return os.path.join(self.user_folder(), "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs", "Morvanel.lnk")

    def chooser_shortcut(self):
        return os.path.join(os.path.dirname(self.shortcut()), "Choose the serial port.lnk")

    def windows_path(self, path):
        """`path`'s Windows name. winepath started through wine now and then
        fails at its start under load ("ShellExecuteEx failed: Internal
        error"), so a failed start is tried again; a name once read is kept."""
        known = getattr(self, "windows_paths", {})
        self.windows_paths = known
        if path not in known:
            for _ in range(3):
                status, out = self.wine(["winepath", "-w", path])
                if status == 0:
                    break
            check(status == 0, f"winepath -w {path} failed")
            known[path] = out.strip()
        return known[path]

    def entry(self):
        """The Apps list's entry as {value: (type, data)} (a DWORD's data as
        "0x1"), or None. Exported to a file, which holds every character as it
        is, where reg query's output would be in the console's code page."""
        self.exports = getattr(self, "exports", 0) + 1
        name = f"entry-{self.exports}.reg"
        exported = os.path.join(self.prefix.path, "drive_c", name)
        status, _ = self.wine(["reg", "export", UNINSTALL_KEY, "C:\\" + name, "/y"])
        if status != 0:
            return None
        check(os.path.exists(exported), f"reg export ended with status 0 and wrote no {exported}")
        with open(exported, "rb") as reg:
            raw = reg.read()
        os.unlink(exported)
        text = raw.decode("utf-16" if raw[:2] == b"\xff\xfe" else "utf-8")
        entry = {}
        for match in REG_VALUE.finditer(text):
            if match[3] is not None:
                entry[reg_unescape(match[1])] = ("REG_DWORD", f"0x{int(match[3], 16):x}")
            else:
                entry[reg_unescape(match[1])] = ("REG_SZ", reg_unescape(match[2]))
        return entry

    def installed_files(self, folder):
        return sorted(os.path.relpath(os.path.join(root, name), folder)
                      for root, _, names in os.walk(folder) for name in names)

    def check_installed(self, folder):
        """The folder's files, Uninstall.exe, the shortcut and the entry."""
        shipped = self.installed_files(self.folder)
        expected = shipped + ["Uninstall.exe", RECORD]
        got = self.installed_files(folder)
        check(got == sorted(expected), f"installed files differ from the folder's: missing "
              f"{sorted(set(expected) - set(got))}, extra {sorted(set(got) - set(expected))}")
        _, mismatch, errors = filecmp.cmpfiles(self.folder, folder, shipped, shallow=False)
        check(not mismatch and not errors, f"installed files differ in content: {mismatch + errors}")
        check(os.path.isfile(self.shortcut()), f"no Start-menu shortcut {self.shortcut()}")
        with open(self.shortcut(), "rb") as link:
            target = link.read()
        exe = self.windows_path(os.path.join(folder, "Morvanel.exe"))
        check(exe.encode("utf-16-le") in target or exe.encode("latin-1", "replace") in target,
              f"the shortcut does not point at {exe}")
        chooser = self.chooser_shortcut()
        check(os.path.isfile(chooser) and shortcut_arguments(chooser) == "--choose-port",
              f"no Start-menu shortcut {chooser} running Morvanel.exe --choose-port")
        entry = self.entry()
        check(entry is not None, f"no {UNINSTALL_KEY}")
        windows_folder = self.windows_path(folder)
        for name, kind, data in ENTRY:
            want = data(windows_folder) if callable(data) else data
            check(entry.get(name) == (kind, want),
                  f"{UNINSTALL_KEY} {name} is {entry.get(name)}, expected {(kind, want)}")
        kind, size = entry.get("EstimatedSize", (None, "0x0"))
        total = sum(os.path.getsize(os.path.join(self.folder, name)) for name in shipped) // 1024
        check(kind == "REG_DWORD" and total <= int(size, 16) <= 2 * total,
              f"EstimatedSize is {kind} {size}, expected about {total} KiB")

    def check_removed(self, folder):
        check(not os.path.lexists(folder), f"{folder} is still there after uninstalling, "
              f"holding {self.installed_files(folder) if os.path.isdir(folder) else '?'}")
        check(not os.path.lexists(self.shortcut()), "the Start-menu shortcut is still there")
        check(not os.path.lexists(self.chooser_shortcut()), "the port chooser's shortcut is still there")
        check(self.entry() is None, f"{UNINSTALL_KEY} is still there after uninstalling")


# A value of an exported key: "name"="text" or "name"=dword:0000000f.
REG_VALUE = re.compile(r'(?m)^"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))\r?$')


def reg_unescape(text):
    """A name or text of an exported key as it is, its \\\\ and \\" undone."""
    return re.sub(r"\\(.)", r"\1", text)


def shortcut_arguments(path):
    """The command-line arguments a .lnk file holds (MS-SHLLINK: the header,
    the optional item list and link info, then counted strings)."""
    with open(path, "rb") as link:
        data = link.read()
    check(len(data) >= 0x4C and data[:4] == b"\x4c\x00\x00\x00", f"{path} is not a shortcut")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x01:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & 0x02:  # HasLinkInfo
        offset += struct.unpack_from("<I", data, offset)[0]
    unicode = flags & 0x80
    for bit in (0x04, 0x08, 0x10, 0x20):  # name, relative path, working dir, arguments
        if not flags & bit:
            if bit == 0x20:
                return ""
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        size = count * (2 if unicode else 1)
        text = data[offset + 2:offset + 2 + size]
        offset += 2 + size
        if bit == 0x20:
            # Wine counts the string's terminating NUL too.
            return text.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
    return ""


def desktop_files(folder):
    """The .desktop files and icons wine's menu builder would write under `folder`."""
    found = []
    for sub in ("applications", "icons", "desktop-directories", "mime"):
        for root, _, names in os.walk(os.path.join(folder, sub)):
            found += [os.path.join(root, name) for name in names]
    return sorted(found)


# ----------------------------------------------------------------------------
# cases, run in this order on one prefix


def case_speeds(fx):
    """The setup offers and takes exactly the standard speeds Morvanel takes."""
    with open(os.path.join(REPO, "packaging", "windows", "morvanel.nsi"), encoding="utf-8") as nsi:
        setup = re.search(r'(?m)^!define SPEEDS "([0-9 ]+)"$', nsi.read())
    with open(os.path.join(REPO, "control", "line_settings.cpp"), encoding="utf-8") as source:
        program = re.search(r"kStandardSpeeds\{([^}]*)\}", source.read())
    check(setup and program, "the speed lists were not found in morvanel.nsi and line_settings.cpp")
    setup_speeds = [int(speed) for speed in setup[1].split()]
    program_speeds = [int(speed) for speed in re.findall(r"[0-9]+", program[1])]
    check(setup_speeds == program_speeds, f"the setup's speeds {setup_speeds} are not the "
          f"program's {program_speeds}")


# The command line's padding past what the setup reads.
PADDING = " " * 1100

# What follows the setup's quoted name on its command line (or a function of
# that name's length giving it), and what the refusal says. Each is refused with
# status 2, installing nothing, and silently: a wizard or a message box would
# wait for a click until the run's time is up.
REFUSED = [
    ("/S /PORT=COMX", "/PORT=COMX is not a port name"),
    ("/S /PORT=COM257", "/PORT=COM257 is not a port name"),
    ("/S /SPEED=9601", "/SPEED=9601 is not a standard speed"),
    # The value used to run to the next "/", and be looked for in the list of
    # speeds: the shortcut got --settings 57600 115200,n,8,1.
    ("/S /SPEED=57600 115200 /PORT=COM3", "115200 is not an option of this setup"),
    ('/S "/SPEED=57600 115200"', "/SPEED=57600 115200 is not a standard speed"),
    ("/S /LINEEND=crlfx", "/LINEEND=crlfx is not a line ending"),
    ('/S "/LINEEND=cr lf"', "/LINEEND=cr lf is not a line ending"),
    ("/S /LINEEND=", "/LINEEND= is not a line ending"),
    ("/S /PORT=COM2 /PORT=COM3", "/PORT= is given more than once"),
    ("/S /port=COM2 /PORT=COM3", "/PORT= is given more than once"),
    # /S quoted, followed by a tab, or after the fault, is /S: silent (the
    # Welcome page used to open and wait).
    ('"/S" /PORT=COM3 /SPEED=bogus', "/SPEED=bogus is not a standard speed"),
    ("/S\t/PORT=COM3\t/SPEED=bogus", "/SPEED=bogus is not a standard speed"),
    ('/SPEED=bogus "/S"', "/SPEED=bogus is not a standard speed"),
    ("/S\r /SPEED=bogus", "/SPEED=bogus is not a standard speed"),
    ("/SPEED=bogus /S\r\n", "/SPEED=bogus is not a standard speed"),
    # The whole line is read (1,023 characters of it used to be), and one
    # longer than the setup can hold is refused whole.
    ("/S" + PADDING + "/SPEED=bogus", "too long for this setup"),
    ("/S /PORT=COM3" + PADDING + "/PORT=COM4", "too long for this setup"),
    (lambda head: "/S" + " " * (1023 - head - len("/S/PORT=COM12")) + "/PORT=COM123",
     "too long for this setup"),
    ("/S " + '"" ' * 10000 + "/BOGUS", "too long for this setup"),
    # Invisible and look-alike characters are characters of their own, shown
    # escaped (a soft hyphen used to spin the setup for ever, an RLM to
    # vanish, a Kelvin sign to be a K).
    ("/S /LINEEND=cr\u00adlf", "/LINEEND=cr\\u00ADlf is not a line ending"),
    ("/S /PORT=COM3\u00ad4", "/PORT=COM3\\u00AD4 is not a port name"),
    ("/S /PORT=COM3\u200f", "/PORT=COM3\\u200F is not a port name"),
    ("/S /PORT=COM\uff13", "/PORT=COM\\uFF13 is not a port name"),
    ("/S /PORT=\u212a1", "/PORT=\\u212A1 is not a port name"),
    ("/S /P\u00adORT=COM3", "/P\\u00ADORT=COM3 is not an option of this setup"),
    ("/S /PORT=COM3 \u00a0", "\\u00A0 is not an option of this setup"),
    ("/S /FLOW=rts-cts", "/FLOW=rts-cts is not a flow control"),
    ("/S /FLOW=xonxoff\u200b", "/FLOW=xonxoff\\u200B is not a flow control"),
    ("/S /DTR=yes", "/DTR=yes is neither on nor off"),
    ("/S /RECONNECT=1", "/RECONNECT=1 is neither on nor off"),
    ("/S /Rts=on /RTS=off", "/RTS= is given more than once"),
    ("/S /FLOW=rtscts /RTS=on", "/RTS= cannot be given with the flow control RTS/CTS"),
    ("/S /D=Tools\\Morvanel", "/D=Tools\\Morvanel is not a folder"),
    ("/S /D=", "/D= is not a folder"),
    ("/S /D=C:\\Tools\\Mor|vanel", "/D=C:\\Tools\\Mor|vanel is not a folder"),
    ("/S /D=C:\\Tools\\notes.txt:Morvanel", "/D=C:\\Tools\\notes.txt:Morvanel is not a folder"),
    ("/S /D=C:\\Tools\tMorvanel", "/D=C:\\Tools\\u0009Morvanel is not a folder"),
]


def case_refused(fx):
    """Each command line of REFUSED, passed exactly as written, ends the setup
    silently with its message and status 2, installing nothing."""
    head = len(f'"{fx.setup.windows_path(fx.setup.exe)}" ')
    for options, message in REFUSED:
        if callable(options):
            options = options(head)
        what = f"the setup {options[:60]!r}"
        fx.setup.refused(what, message, lambda: fx.setup.command_line(options))
        fx.setup.nothing_installed(what)


def case_install(fx):
    """Setup /S installs into %LOCALAPPDATA%\\Programs\\Morvanel, with shortcut and entry."""
    fx.setup.install()
    fx.setup.check_installed(fx.setup.default_folder())
    # COM1 at 9600 with no line ending: the program's own default, started
    # with no arguments.
    fx.setup.check_choice("COM1", "9600", "none", "")


# Installs one after another, each passed exactly as written, keeping what the
# one before chose unless given: (what follows the setup's name, status, then
# the Apps entry's Port, Speed, LineEnd, Flow, Dtr, Rts and Reconnect, and the
# shortcut's arguments).
CHOICES = [
    ('"/S" "/PORT=COM3" "/LINEEND=CR"', 0,
     "COM3", "9600", "cr", "none", "on", "on", "off", "--settings 9600,n,8,1 --line-end cr COM3"),
    ("/S\t/PORT=COM4\t/FLOW=RTSCTS\t/DTR=off", 0,
     "COM4", "9600", "cr", "rtscts", "off", "on", "off",
     "--settings 9600,n,8,1 --line-end cr --flow rtscts --dtr off COM4"),
    ("/S /RECONNECT=On", 0,
     "COM4", "9600", "cr", "rtscts", "off", "on", "on",
     "--settings 9600,n,8,1 --line-end cr --flow rtscts --dtr off --reconnect COM4"),
    # RTS/CTS kept from the last install: /RTS= still does not go with it.
    ("/S /RTS=off", 2,
     "COM4", "9600", "cr", "rtscts", "off", "on", "on",
     "--settings 9600,n,8,1 --line-end cr --flow rtscts --dtr off --reconnect COM4"),
    ("/S /FLOW=xonxoff /RTS=off", 0,
     "COM4", "9600", "cr", "xonxoff", "off", "off", "on",
     "--settings 9600,n,8,1 --line-end cr --flow xonxoff --dtr off --rts off --reconnect COM4"),
    # RTS/CTS takes RTS over again.
    ("/S /FLOW=rtscts", 0,
     "COM4", "9600", "cr", "rtscts", "off", "on", "on",
     "--settings 9600,n,8,1 --line-end cr --flow rtscts --dtr off --reconnect COM4"),
    ("/S /PORT=COM1 /LINEEND=none /FLOW=none /DTR=ON /RECONNECT=off", 0,
     "COM1", "9600", "none", "none", "on", "on", "off", ""),
]


def case_command_line_choices(fx):
    """The rows of CHOICES in order: quoted options and tabs are taken, each
    value goes into the shortcut only when it is not the program's default,
    and a reinstall keeps what it is not given; a refused one changes nothing."""
    for options, status, port, speed, line_end, flow, dtr, rts, reconnect, arguments in CHOICES:
        got = fx.setup.command_line(options)
        check(got == status, f"the setup {options!r} ended with status {got}, expected {status}")
        fx.setup.check_choice(port, speed, line_end, arguments, flow, dtr, rts, reconnect)
    fx.setup.check_installed(fx.setup.default_folder())


def case_stale_entry(fx):
    """Files decide what is Morvanel's, not the entry: in a folder emptied
    under its entry, another program's Qt6Core.dll and qt.conf are not written
    over; nor is a recorded file whose size has changed since."""
    folder = fx.setup.default_folder()
    theirs = {"Qt6Core.dll": b"another program's Qt", "qt.conf": b"[Paths]\r\nPrefix = .\r\n"}
    for emptied in (True, False):
        if emptied:
            shutil.rmtree(folder)
            os.makedirs(folder)
        for name, data in theirs.items():
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        fx.setup.refused("the setup /S over another program's files", "already holds",
                         lambda: fx.setup.wine([fx.setup.exe, "/S"])[0])
        for name, data in theirs.items():
            with open(os.path.join(folder, name), "rb") as file:
                check(file.read() == data, f"the refused setup wrote over {name}")
        for name in theirs:
            os.unlink(os.path.join(folder, name))
        fx.setup.install()
        fx.setup.check_installed(folder)


def case_one_setup_at_a_time(fx):
    """While a setup shows its pages, a second one, silent, is refused at once
    with its own message and status 2, and writes nothing."""
    folder = fx.setup.default_folder()
    marker = os.path.join(folder, "LICENSES", "README.txt")
    fx.setup.record_size(folder, "LICENSES/README.txt", b"as the first setup left it")
    log = os.path.join(fx.artifacts, "first_setup.log")
    fx.program = WineProgram(fx.prefix, fx.setup.exe, fx.x.display, log)
    fx.launched.append(fx.program)
    try:
        window = fx.x.wait_window(SETUP_TITLES["en"], SETUP_WAIT, fx.program.alive)
        check(window is not None, f"no window {SETUP_TITLES['en']!r} appeared")
        fx.setup.refused("a second setup /S", "Another Morvanel setup is running",
                         lambda: fx.setup.wine([fx.setup.exe, "/S"])[0])
        with open(marker, "rb") as file:
            check(file.read() == b"as the first setup left it", "the second setup wrote files")
    finally:
        fx.program.kill()
    fx.setup.install()
    fx.setup.check_installed(folder)


def case_installed_advice(fx):
    """With no port, the installed copy's 8002 box names --choose-port; the zip's does not."""
    fx.binary = os.path.join(fx.setup.default_folder(), "Morvanel.exe")
    text = port_missing_text(fx)
    check(SETUP_AGAIN in text, f"the installed copy's box does not say {SETUP_AGAIN!r}: {text!r}")
    fx.binary = os.path.join(fx.setup.folder, "Morvanel.exe")
    text = port_missing_text(fx)
    check(SETUP_AGAIN not in text, f"the zip's copy's box says {SETUP_AGAIN!r}: {text!r}")


def case_installed_program(fx):
    """The installed Morvanel.exe sends and receives on COM1 and ends with EXIT."""
    fx.binary = os.path.join(fx.setup.default_folder(), "Morvanel.exe")
    e2e_wine.case_send_and_receive(fx)
    e2e_wine.case_exit_button(fx)


def case_reinstall(fx):
    """Installing the same version again writes every file again, those
    recorded with another size by an older setup too."""
    folder = fx.setup.default_folder()
    for name in ("Morvanel.exe", "LICENSES/README.txt"):
        fx.setup.record_size(folder, name, b"left from an older version")
    fx.setup.install()
    fx.setup.check_installed(folder)


def case_no_downgrade(fx):
    """Over an entry that names a newer version (compared part by part, as
    numbers), /S refuses with status 2 and writes nothing; over an older one
    it installs."""
    folder = fx.setup.default_folder()
    spoiled = os.path.join(folder, "LICENSES", "README.txt")
    fx.setup.record_size(folder, "LICENSES/README.txt", b"left by a newer version")
    for newer in ("2.00", "1.01", "1.0.1", "01.50", "1.10"):
        fx.setup.set_entry_value("DisplayVersion", newer)
        fx.setup.refused(f"the setup /S over {newer}",
                         f"Morvanel {newer} is installed, which is newer than the 1.00",
                         lambda: fx.setup.wine([fx.setup.exe, "/S"])[0])
        with open(spoiled, "rb") as left:
            check(left.read() == b"left by a newer version",
                  f"the setup /S over {newer} wrote {spoiled}")
        entry = fx.setup.entry() or {}
        check(entry.get("DisplayVersion") == ("REG_SZ", newer),
              f"the setup /S over {newer} changed the entry's version to {entry.get('DisplayVersion')}")
    fx.setup.set_entry_value("DisplayVersion", "0.99")
    fx.setup.install()
    fx.setup.check_installed(folder)


def case_shortcut_port(fx):
    """Setup /S /PORT=COM2 /SPEED=115200 /LINEEND=crlf with XON/XOFF, DTR and
    RTS off and reconnecting: the Start-menu entry opens COM2 at 115200 so, and
    TRUYEN sends the text and CR LF."""
    fx.setup.install("/PORT=COM2", "/SPEED=115200", "/LINEEND=crlf", "/FLOW=xonxoff", "/DTR=off",
                     "/RTS=off", "/RECONNECT=on")
    fx.setup.check_choice("COM2", "115200", "crlf", "--settings 115200,n,8,1 --line-end crlf "
                          "--flow xonxoff --dtr off --rts off --reconnect COM2", "xonxoff", "off",
                          "off", "on")
    link = map_com2(fx)
    # As a user starts it: wine's start runs a shortcut with its arguments.
    with fx.launch(link=link, shortcut=fx.setup.shortcut()) as (program, line):
        window = fx.main_window(line)
        check_line_at_115200_8n1(line)
        iflag = termios.tcgetattr(line.master)[0]
        check(iflag & (termios.IXON | termios.IXOFF) == termios.IXON | termios.IXOFF,
              f"the pty's input flags are {iflag:#o}: XON/XOFF did not reach the line")
        at_ok_send_and_receive(fx, window, line, "COM2", ending=b"\r\n")
        fx.x.click(window, *EXIT)
        check(program.wait_for_end(EXIT_WAIT), "Morvanel.exe is still running after EXIT")
        fx.expect_port_closed(line)
    fx.setup.install("/FLOW=none", "/DTR=on", "/RTS=on", "/RECONNECT=off")


def case_reinstall_keeps_choice(fx):
    """A silent reinstall keeps what it is not given: COM2 at 115200 with CR LF;
    COM1 at 9600 with a line ending gives the line ending alone."""
    fx.setup.install()
    fx.setup.check_choice("COM2", "115200", "crlf", "--settings 115200,n,8,1 --line-end crlf COM2")
    fx.setup.install("/SPEED=9600")
    fx.setup.check_choice("COM2", "9600", "crlf", "--settings 9600,n,8,1 --line-end crlf COM2")
    fx.setup.install("/PORT=COM1", "/LINEEND=LF")
    fx.setup.check_choice("COM1", "9600", "lf", "--line-end lf")
    fx.setup.install("/LINEEND=None")
    fx.setup.check_choice("COM1", "9600", "none", "")
    fx.setup.install("/PORT=COM2", "/LINEEND=crlf")
    fx.setup.check_choice("COM2", "9600", "crlf", "--settings 9600,n,8,1 --line-end crlf COM2")


def choose_with_keys(fx, args, keys, ending=b""):
    """Starts Morvanel.exe `args` with COM2 on a pty, waits for the port
    chooser and presses `keys` (xdotool's names); unless the last is Escape,
    the window then opens on COM2 and sends with `ending`."""
    with fx.launch(link=map_com2(fx), args=args) as (program, line):
        dialog = fx.x.wait_window(CHOOSER_TITLE, WINDOW_WAIT, program.alive)
        check(dialog is not None, f"no window {CHOOSER_TITLE!r} appeared")
        fx.x.focus(dialog)
        for key in keys:
            fx.x.key(key)
            # A mnemonic clicks a check box a moment after the key.
            time.sleep(0.3)
        if keys[-1] == "Escape":
            code = program.wait_exit(EXIT_WAIT)
            check(code == 0, f"Esc in the chooser: exit status {code}, expected 0")
            return
        window = fx.main_window(line)
        at_ok_send_and_receive(fx, window, line, "COM2", ending=ending)
        fx.x.click(window, *EXIT)
        check(program.wait_exit(EXIT_WAIT) == 0, "Morvanel.exe did not end with status 0 on EXIT")


def case_choose_port(fx):
    """Morvanel.exe --choose-port: Open rewrites the Start-menu shortcut's
    arguments and the values a reinstall offers, and makes the shortcut again
    when it is gone; Esc writes nothing; the zip's copy only opens the window."""
    installed = os.path.join(fx.setup.default_folder(), "Morvanel.exe")
    zipped = os.path.join(fx.setup.folder, "Morvanel.exe")
    fx.setup.install("/PORT=COM2", "/SPEED=9600", "/LINEEND=crlf", "/FLOW=none", "/DTR=on",
                     "/RTS=on", "/RECONNECT=off")
    # COM2 at 9600 with CR LF is pre-selected: 115200 is four speeds down the
    # list, CR two line endings up; the port is reopened when it comes back.
    fx.binary = installed
    choose_with_keys(fx, ["--choose-port"], ["alt+s", "Down", "Down", "Down", "Down",
                                             "alt+l", "Up", "Up", "alt+w", "Return"],
                     b"\r")
    arguments = "--settings 115200,n,8,1 --line-end cr --reconnect COM2"
    fx.setup.check_choice("COM2", "115200", "cr", arguments, reconnect="on")
    # A reinstall keeps the choice.
    fx.setup.install()
    fx.setup.check_choice("COM2", "115200", "cr", arguments, reconnect="on")
    kept = shortcut_arguments(fx.setup.shortcut())

    fx.binary = zipped
    choose_with_keys(fx, ["--choose-port"], ["alt+l", "Home", "Return"])
    check(shortcut_arguments(fx.setup.shortcut()) == kept, "the zip's copy changed the shortcut")

    os.unlink(fx.setup.shortcut())
    fx.binary = installed
    choose_with_keys(fx, ["--choose-port"], ["Escape"])
    check(not os.path.lexists(fx.setup.shortcut()), "Esc in the chooser made a shortcut")
    choose_with_keys(fx, ["--choose-port"], ["alt+p", "End", "alt+l", "End", "Return"], b"\r\n")
    check(os.path.isfile(fx.setup.shortcut()), "Open did not make the missing shortcut again")
    got = shortcut_arguments(fx.setup.shortcut())
    check(got.endswith("--line-end crlf COM2"), f"the shortcut made again has the arguments {got!r}")


def case_port_page(fx):
    """The setup's pages, clicked through: the "Serial port" page offers the
    earlier COM2 at 9600 with CR LF."""
    link = map_com2(fx)
    # COM1 and COM2 both there, as ports the setup lists.
    lines = [PtyLine(), PtyLine()]
    fx.prefix.attach(lines[0].slave_path)
    os.symlink(lines[1].slave_path, link)
    try:
        log = os.path.join(fx.artifacts, "port_page.log")
        fx.program = WineProgram(fx.prefix, fx.setup.exe, fx.x.display, log,
                                 language=fx.page_language)
        fx.launched.append(fx.program)
        title = SETUP_TITLES.get((fx.page_language or "en").split("_")[0], SETUP_TITLES["en"])
        window = fx.x.wait_window(title, SETUP_WAIT, fx.program.alive)
        if window is None:
            shown = [fx.x.xdotool("getwindowname", found).strip()
                     for found in fx.x.visible_windows(".*")]
            raise CheckFailed(f"no window {title!r} appeared; there are {shown}")
        # Welcome, then the folder (the earlier one), then the port page.
        for _ in range(2):
            fx.x.focus(window)
            fx.x.key("Return")
            time.sleep(PAGE_SETTLE)
        # The page runs the program twice before it shows.
        time.sleep(PAGE_SETTLE * 3)
        # The port list open, for the picture; a second click closes it.
        fx.x.click(window, *PORT_LIST)
        time.sleep(PAGE_SETTLE)
        fx.screenshot = fx.x.screenshot(os.path.join(fx.artifacts, "port_page.png"))
        fx.x.click(window, *PORT_LIST)
        time.sleep(PAGE_SETTLE)
        check(fx.screenshot is not None, "no screenshot of the port page (imagemagick's import)")
        if fx.page_screenshot:
            # The window alone, without the empty screen around it.
            subprocess.run(["convert", fx.screenshot, "-trim", "+repage", "-strip",
                            fx.page_screenshot], check=True)
        for _ in range(2):  # Install, then Finish
            fx.x.focus(window)
            fx.x.key("Return")
            time.sleep(PAGE_SETTLE * 4)
        code = fx.program.wait_exit(SETUP_WAIT)
        check(code == 0, f"the setup ended with {code}, expected status 0")
    finally:
        fx.program.kill()
        os.unlink(link)
        fx.prefix.detach()
        for line in lines:
            line.close()
    fx.setup.check_choice("COM2", "9600", "crlf", "--settings 9600,n,8,1 --line-end crlf COM2")


# Ports beyond COM1 and COM2 for the page: more than 1,023 characters of table,
# and one whose device name would read backwards ("...xexe.png").
EXTRA_PORTS = [(f"\\Device\\Extra{n}", f"COM{n}") for n in range(3, 49)]
BIDI_PORT = ("\\Device\\x\u202egnp.exe", "COM94")
SERIALCOMM = r"HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM"


def set_serialcomm(fx, values):
    """Imports `values` ({device: COM name, or None to delete it}) into the
    registry's list of serial devices, which --port-table reads."""
    lines = ["Windows Registry Editor Version 5.00", "", f"[{SERIALCOMM}]"]
    for device, com in values.items():
        name = device.replace("\\", "\\\\")
        lines.append(f'"{name}"=' + (f'"{com}"' if com else "-"))
    path = os.path.join(fx.prefix.path, "drive_c", "ports.reg")
    with open(path, "w", encoding="utf-16", newline="\r\n") as reg:
        reg.write("\n".join(lines) + "\n")
    status, _ = fx.setup.wine(["reg", "import", "C:\\ports.reg"])
    check(status == 0, f"reg import of {len(values)} serial devices failed")


def case_port_page_table(fx):
    """With 49 ports the page offers every one (1,023 characters cut the table
    at 34 of 45), and a device name with U+202E in it shows written out; with
    RTS/CTS kept from the last install, the "RTS on" box is greyed."""
    ports = dict(EXTRA_PORTS + [BIDI_PORT])
    set_serialcomm(fx, ports)
    try:
        log = os.path.join(fx.artifacts, "port_page_table.log")
        fx.setup.set_entry_value("Flow", "rtscts")
        # Wine traces each item added to a list box, each window made and
        # each one enabled or disabled.
        fx.program = WineProgram(fx.prefix, fx.setup.exe, fx.x.display, log, debug="+listbox,+win")
        fx.launched.append(fx.program)
        window = fx.x.wait_window(SETUP_TITLES["en"], SETUP_WAIT, fx.program.alive)
        check(window is not None, f"no window {SETUP_TITLES['en']!r} appeared")
        for _ in range(2):
            fx.x.focus(window)
            fx.x.key("Return")
            time.sleep(PAGE_SETTLE)
        items = []
        deadline = time.monotonic() + SETUP_WAIT
        # The flow-control list is the page's last; the boxes follow it.
        while time.monotonic() < deadline and "XON/XOFF" not in items:
            time.sleep(PAGE_SETTLE)
            with open(log, encoding="utf-8", errors="replace") as trace:
                items = re.findall(r'added item -?\d+ L"(.*)"\s*$', trace.read(), re.MULTILINE)
        time.sleep(PAGE_SETTLE)
        with open(log, encoding="utf-8", errors="replace") as trace:
            made = trace.read()
    finally:
        fx.program.kill()
        set_serialcomm(fx, {device: None for device in ports})
        fx.setup.set_entry_value("Flow", "none")
    rts_box = re.search(r'WIN_CreateWindowEx L"RTS on".*?created window (0x[0-9a-f]+)', made, re.DOTALL)
    check(rts_box, "the page made no \"RTS on\" box")
    enabled = re.findall(r"enable_window \( " + rts_box[1] + r", (\d) \)", made)
    check(enabled[-1:] == ["0"], f"the \"RTS on\" box under RTS/CTS was enabled and disabled "
          f"{enabled} (0: greyed)")
    # debugstr_w writes a backslash as \\ and U+202E as \x202e.
    offered = [item.replace("\\\\", "\\") for item in items]
    for device, com in EXTRA_PORTS:
        check(f"{com} ({device})" in offered, f"the page does not offer {com} ({device}): {offered}")
    bidi = [item for item in offered if item.startswith("COM94")]
    check(bidi == ["COM94 (\\Device\\x\\u202Egnp.exe)"],
          f"the page shows COM94 as {bidi}, expected U+202E written out")
    for choice in ("No line ending (the program's default)", "CR", "LF", "CR LF",
                   "None (the program's default)", "RTS/CTS", "XON/XOFF"):
        check(choice in offered, f"the page does not offer {choice!r}")


def case_uninstall_while_running(fx):
    """While the installed Morvanel.exe runs, Uninstall.exe /S removes nothing
    (it used to leave the exe and its DLLs with no entry to remove them) and
    ends with status 2."""
    folder = fx.setup.default_folder()
    fx.binary = os.path.join(folder, "Morvanel.exe")
    with fx.launch() as (program, line):
        window = fx.main_window(line)
        # In place (_?=), so that its status is the uninstall's own.
        uninstall = [os.path.join(folder, "Uninstall.exe"), "/S",
                     "_?=" + fx.setup.windows_path(folder)]
        fx.setup.refused("Uninstall.exe /S while Morvanel.exe runs", "Morvanel is running from",
                         lambda: fx.setup.wine(uninstall)[0])
        fx.setup.check_installed(folder)
        fx.x.click(window, *EXIT)
        fx.expect_clean_exit(line, "EXIT")


def case_uninstall(fx):
    """Uninstall.exe /S removes the files, the folder, the shortcut and the entry."""
    folder = fx.setup.default_folder()
    fx.setup.uninstall(folder)
    fx.setup.check_removed(folder)


# /D= as written, last on the line, and the folder Windows reads it as (under
# drive_c).
FOLDER_FORMS = [
    ("C:\\X\\Morvanel.", "X/Morvanel"),
    ("C:\\X\\.\\Morvanel", "X/Morvanel"),
    ("C:\\X\\Old\\..\\Morvanel. .", "X/Morvanel"),
    ("C:\\Công cụ\\Morvanel", "Công cụ/Morvanel"),
]


def case_folder_forms(fx):
    """A /D= folder written another way installs into the folder Windows reads,
    the entry names that folder, and uninstalling through the entry's
    UninstallString leaves no entry or shortcut behind (they used to stay,
    pointing at a deleted program)."""
    for written, folder in FOLDER_FORMS:
        folder = os.path.join(fx.prefix.path, "drive_c", *folder.split("/"))
        status = fx.setup.command_line(f"/S /PORT=COM3 /D={written}")
        check(status == 0, f"the setup /S /D={written} ended with status {status}")
        fx.setup.check_installed(folder)
        uninstall = fx.setup.entry()["UninstallString"][1]
        check(uninstall.startswith('"') and uninstall.endswith('"'),
              f"UninstallString is {uninstall!r}")
        fx.prefix.stop_server()
        status = fx.setup.command_line("/S", program=uninstall[1:-1])
        fx.prefix.wait_server()
        fx.prefix.start_server()
        check(status == 0, f"{uninstall} /S ended with status {status}")
        fx.setup.check_removed(folder)


def case_own_folder(fx):
    """/D= installs into a folder of the user's; uninstalling leaves the user's file."""
    folder = os.path.join(fx.prefix.path, "drive_c", "Tools", "Serial")
    os.makedirs(folder)
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w") as user_file:
        user_file.write("mine")
    fx.setup.install("/D=C:\\Tools\\Serial")
    got = fx.setup.installed_files(folder)
    check("notes.txt" in got, "the user's notes.txt is gone after installing")
    os.unlink(notes)
    fx.setup.check_installed(folder)
    with open(notes, "w") as user_file:
        user_file.write("mine")
    check(not os.path.exists(fx.setup.default_folder()),
          "/D= installed into the default folder too")
    fx.setup.uninstall(folder)
    left = fx.setup.installed_files(folder) if os.path.isdir(folder) else []
    check(left == ["notes.txt"], f"after uninstalling, {folder} holds {left}, expected only "
          "the user's notes.txt")
    check(not os.path.lexists(fx.setup.shortcut()) and fx.setup.entry() is None,
          "the shortcut or the entry is still there after uninstalling")


def case_foreign_folder(fx):
    """/D= a folder with another program's files that the setup would write
    over is refused with status 2, and nothing is written; a folder holding
    Morvanel's own Morvanel.exe or Uninstall.exe is Morvanel's."""
    theirs = {"Qt6Core.dll": b"another program's Qt", "qt.conf": b"[Paths]\r\n",
              "COPYRIGHT.txt": b"another program's", "libstdc++-6.dll": b"another runtime",
              "Uninstall.exe": b"MZ another program's uninstaller"}
    other = os.path.join(fx.prefix.path, "drive_c", "Other", "App")
    os.makedirs(other)
    for name, data in theirs.items():
        with open(os.path.join(other, name), "wb") as file:
            file.write(data)
    fx.setup.refused("the setup /S /D=C:\\Other\\App", "already holds",
                     lambda: fx.setup.wine([fx.setup.exe, "/S", "/D=C:\\Other\\App"])[0])
    check(fx.setup.installed_files(other) == sorted(theirs),
          f"after refusing, {other} holds {fx.setup.installed_files(other)}")
    for name, data in theirs.items():
        with open(os.path.join(other, name), "rb") as file:
            check(file.read() == data, f"the refused setup wrote over {name}")
    check(not os.path.lexists(fx.setup.shortcut()) and fx.setup.entry() is None,
          "the refused setup made a shortcut or an entry")

    # An older copy unzipped there: its Morvanel.exe makes the folder Morvanel's.
    shutil.copy(os.path.join(fx.setup.folder, "Morvanel.exe"), other)
    fx.setup.install("/D=C:\\Other\\App")
    fx.setup.check_installed(other)
    # A folder with Morvanel's uninstaller, and no entry for it.
    old = os.path.join(fx.prefix.path, "drive_c", "Other", "Old")
    os.makedirs(old)
    shutil.copy(os.path.join(other, "Uninstall.exe"), old)
    with open(os.path.join(old, "qt.conf"), "wb") as file:
        file.write(b"[Paths]\r\n")
    fx.setup.install("/D=C:\\Other\\Old")
    fx.setup.check_installed(old)
    # Old's uninstaller removes the entry and the shortcut, which name it.
    fx.setup.uninstall(old)
    fx.setup.uninstall(other)
    for folder in (old, other):
        fx.setup.check_removed(folder)


def case_no_desktop_files(fx):
    """No .desktop file or icon reached the prefix's XDG folders or the user's."""
    own = desktop_isolation(fx.prefix.path)["XDG_DATA_HOME"]
    check(not desktop_files(own), f"wine wrote desktop files: {desktop_files(own)}")
    new = sorted(set(desktop_files(fx.user_data)) - set(fx.user_data_before))
    check(not new, f"wine wrote into the user's {fx.user_data}: {new}")


CASES = [("speeds", case_speeds, False),
         ("refused", case_refused, False),
         ("install", case_install, False),
         ("command_line_choices", case_command_line_choices, False),
         ("stale_entry", case_stale_entry, False),
         ("one_setup_at_a_time", case_one_setup_at_a_time, False),
         ("installed_advice", case_installed_advice, False),
         ("installed_program", case_installed_program, True),
         ("reinstall", case_reinstall, True),
         ("no_downgrade", case_no_downgrade, True),
         ("shortcut_port", case_shortcut_port, True),
         ("reinstall_keeps_choice", case_reinstall_keeps_choice, True),
         ("choose_port", case_choose_port, True),
         ("port_page", case_port_page, True),
         ("port_page_table", case_port_page_table, True),
         ("uninstall_while_running", case_uninstall_while_running, True),
         ("uninstall", case_uninstall, True),
         ("folder_forms", case_folder_forms, True),
         ("own_folder", case_own_folder, True),
         ("foreign_folder", case_foreign_folder, True),
         ("no_desktop_files", case_no_desktop_files, True)]


# ----------------------------------------------------------------------------
# running


def run_inside(args):
    passed = failed = 0
    try:
        with private_wine(args) as (prefix, x):
            fx = WineFixture(None, x, prefix, args.artifacts)
            fx.setup = Setup(args.setup, args.folder, prefix, x, args.artifacts)
            fx.user_data = args.user_data
            fx.user_data_before = desktop_files(args.user_data)
            fx.page_screenshot, fx.page_language = args.screenshot, args.page_language
            passed, failed = run_cases(fx, prefix, [case for case in CASES
                                                    if not args.only or case[0] in args.only])
    except CheckFailed as exc:
        failed += 1
        print(f"FAIL setting up wine: {exc}", flush=True)
    print(f"setup.wine: {passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 and passed > 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("setup")
    parser.add_argument("folder")
    parser.add_argument("--artifacts", help="folder for logs and screenshots")
    parser.add_argument("--prefix", help="the throwaway wine prefix (made afresh)")
    parser.add_argument("--shim", help="C source of a library to preload into wine")
    parser.add_argument("--screenshot", help="save the port page here (PNG)")
    parser.add_argument("--page-language", help="LANG for the setup whose pages are shown")
    parser.add_argument("--only", action="append", help="run only this case (repeatable)")
    parser.add_argument("--user-data", help=argparse.SUPPRESS)
    parser.add_argument("--inside", dest="workdir", help=argparse.SUPPRESS)
    parser.add_argument("--outer-namespace", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.workdir:
        return run_inside(args)
    setup, folder = os.path.abspath(args.setup), os.path.abspath(args.folder)
    for path in (setup, os.path.join(folder, e2e_wine.EXE)):
        if not os.path.isfile(path):
            print(f"setup.wine: no {path}", file=sys.stderr)
            return 1
    base = os.path.join(os.path.dirname(folder), "wine-setup")
    artifacts = os.path.abspath(args.artifacts or os.path.join(base, "artifacts"))
    prefix = os.path.abspath(args.prefix or os.path.join(base, "prefix"))
    user_data = os.environ.get("XDG_DATA_HOME") or os.path.expanduser("~/.local/share")
    arguments = [setup, folder, "--artifacts", artifacts, "--prefix", prefix,
                 "--user-data", user_data]
    if args.shim:
        arguments += ["--shim", os.path.abspath(args.shim)]
    if args.screenshot:
        arguments += ["--screenshot", os.path.abspath(args.screenshot)]
    if args.page_language:
        arguments += ["--page-language", args.page_language]
    for name in args.only or []:
        arguments += ["--only", name]
    code = run_privately("setup.wine", os.path.abspath(__file__), arguments)
    print(f"setup.wine: logs in {artifacts}")
    return code


if __name__ == "__main__":
    sys.exit(main())
