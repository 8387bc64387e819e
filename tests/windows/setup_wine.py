#!/usr/bin/python3
"""The setup program's round trip under wine: install, use, reinstall, uninstall.

    setup_wine.py SETUP.exe FOLDER [--prefix DIR] [--artifacts DIR] [--shim SOURCE.c]
                  [--screenshot PNG] [--page-language LANG]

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

The setup's pages are also clicked through once; --screenshot saves the
"Serial port" page as PNG (docs/setup-port-page.png), --page-language runs that
setup with LANG set so (vi_VN.UTF-8 shows the Vietnamese pages).
"""

import argparse
import filecmp
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import e2e_wine  # noqa: E402
from e2e_wine import (WineFixture, check_line_at_115200_8n1, map_com2,  # noqa: E402
                      port_missing_text, private_wine, run_cases)
from e2e_window import EXIT, EXIT_WAIT, at_ok_send_and_receive  # noqa: E402
from e2e_harness import PtyLine  # noqa: E402
from wine_harness import (CheckFailed, WineProgram, check, desktop_isolation,  # noqa: E402
                          run_privately, wine_environment, wine_loader)

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvanel"
SETUP_WAIT = 120
# The setup window's title by the language of its pages.
SETUP_TITLES = {"en": "Morvanel 1.00 Setup", "vi": ".* Morvanel 1.00"}
PAGE_SETTLE = 1.0
# Where the page's port list is in the setup's window (x, y).
PORT_LIST = (160, 150)
# The sentence the 8002 box adds in an installed copy.
SETUP_AGAIN = "run Morvanel's setup program again"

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

    def check_choice(self, port, speed, arguments):
        """The Start-menu entry starts Morvanel.exe with `arguments`, and the
        Apps entry keeps `port` and `speed` for the next install."""
        got = shortcut_arguments(self.shortcut())
        check(got == arguments, f"the shortcut's arguments are {got!r}, expected {arguments!r}")
        entry = self.entry() or {}
        for name, want in (("Port", port), ("Speed", speed)):
            check(entry.get(name) == ("REG_SZ", want),
                  f"{UNINSTALL_KEY} {name} is {entry.get(name)}, expected {want!r}")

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

    def windows_path(self, path):
        status, out = self.wine(["winepath", "-w", path])
        check(status == 0, f"winepath -w {path} failed")
        return out.strip()

    def entry(self):
        """The Apps list's entry as {value: (type, data)}, or None."""
        status, out = self.wine(["reg", "query", UNINSTALL_KEY])
        if status != 0:
            return None
        return {match[1]: (match[2], match[3].rstrip("\r"))
                for match in re.finditer(r"(?m)^ +(\S+) +(REG_\w+) +(.*)$", out)}

    def installed_files(self, folder):
        return sorted(os.path.relpath(os.path.join(root, name), folder)
                      for root, _, names in os.walk(folder) for name in names)

    def check_installed(self, folder):
        """The folder's files, Uninstall.exe, the shortcut and the entry."""
        expected = self.installed_files(self.folder) + ["Uninstall.exe"]
        got = self.installed_files(folder)
        check(got == sorted(expected), f"installed files differ from the folder's: missing "
              f"{sorted(set(expected) - set(got))}, extra {sorted(set(got) - set(expected))}")
        _, mismatch, errors = filecmp.cmpfiles(self.folder, folder, expected[:-1], shallow=False)
        check(not mismatch and not errors, f"installed files differ in content: {mismatch + errors}")
        check(os.path.isfile(self.shortcut()), f"no Start-menu shortcut {self.shortcut()}")
        with open(self.shortcut(), "rb") as link:
            target = link.read()
        exe = self.windows_path(os.path.join(folder, "Morvanel.exe"))
        check(exe.encode("utf-16-le") in target or exe.encode("latin-1", "replace") in target,
              f"the shortcut does not point at {exe}")
        entry = self.entry()
        check(entry is not None, f"no {UNINSTALL_KEY}")
        windows_folder = self.windows_path(folder)
        for name, kind, data in ENTRY:
            want = data(windows_folder) if callable(data) else data
            check(entry.get(name) == (kind, want),
                  f"{UNINSTALL_KEY} {name} is {entry.get(name)}, expected {(kind, want)}")
        kind, size = entry.get("EstimatedSize", (None, "0x0"))
        total = sum(os.path.getsize(os.path.join(self.folder, name))
                    for name in expected[:-1]) // 1024
        check(kind == "REG_DWORD" and total <= int(size, 16) <= 2 * total,
              f"EstimatedSize is {kind} {size}, expected about {total} KiB")

    def check_removed(self, folder):
        check(not os.path.lexists(folder), f"{folder} is still there after uninstalling, "
              f"holding {self.installed_files(folder) if os.path.isdir(folder) else '?'}")
        check(not os.path.lexists(self.shortcut()), "the Start-menu shortcut is still there")
        check(self.entry() is None, f"{UNINSTALL_KEY} is still there after uninstalling")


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


def case_bad_choice(fx):
    """/PORT=COMX or /SPEED=9601 ends the setup with a message and status 2, installing nothing."""
    for option, message in (("/PORT=COMX", "/PORT=COMX is not a port name"),
                            ("/PORT=COM257", "/PORT=COM257 is not a port name"),
                            ("/SPEED=9601", "/SPEED=9601 is not a standard speed")):
        status, _ = fx.setup.wine([fx.setup.exe, "/S", option])
        check(status == 2, f"the setup /S {option} ended with status {status}, expected 2")
        with open(os.path.join(fx.artifacts, "setup.log"), encoding="utf-8",
                  errors="replace") as log:
            said = log.read().rsplit("=== wine ", 1)[-1]
        check(message in said, f"the setup /S {option} did not say {message!r}: {said!r}")
        check(not os.path.exists(fx.setup.default_folder()) and
              not os.path.lexists(fx.setup.shortcut()) and fx.setup.entry() is None,
              f"the setup /S {option} installed something")


def case_install(fx):
    """Setup /S installs into %LOCALAPPDATA%\\Programs\\Morvanel, with shortcut and entry."""
    fx.setup.install()
    fx.setup.check_installed(fx.setup.default_folder())
    # COM1 at 9600: the program's own default, started with no arguments.
    fx.setup.check_choice("COM1", "9600", "")


def case_installed_advice(fx):
    """With no port, the installed copy's 8002 box points at the setup; the zip's does not."""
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
    """Installing the same version again writes every file again."""
    folder = fx.setup.default_folder()
    for name in ("Morvanel.exe", os.path.join("LICENSES", "README.txt")):
        with open(os.path.join(folder, name), "wb") as spoiled:
            spoiled.write(b"left from an older version")
    fx.setup.install()
    fx.setup.check_installed(folder)


def case_shortcut_port(fx):
    """Setup /S /PORT=COM2 /SPEED=115200: the Start-menu entry opens COM2 at 115200."""
    fx.setup.install("/PORT=COM2", "/SPEED=115200")
    fx.setup.check_choice("COM2", "115200", "--settings 115200,n,8,1 COM2")
    link = map_com2(fx)
    # As a user starts it: wine's start runs a shortcut with its arguments.
    with fx.launch(link=link, shortcut=fx.setup.shortcut()) as (program, line):
        window = fx.main_window(line)
        check_line_at_115200_8n1(line)
        at_ok_send_and_receive(fx, window, line, "COM2")
        fx.x.click(window, *EXIT)
        check(program.wait_for_end(EXIT_WAIT), "Morvanel.exe is still running after EXIT")
        fx.expect_port_closed(line)


def case_reinstall_keeps_choice(fx):
    """A silent reinstall without /PORT keeps COM2 at 115200."""
    fx.setup.install()
    fx.setup.check_choice("COM2", "115200", "--settings 115200,n,8,1 COM2")
    fx.setup.install("/SPEED=9600")
    fx.setup.check_choice("COM2", "9600", "--settings 9600,n,8,1 COM2")


def case_port_page(fx):
    """The setup's pages, clicked through: the "Serial port" page offers the earlier COM2 at 9600."""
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
    fx.setup.check_choice("COM2", "9600", "--settings 9600,n,8,1 COM2")


def case_uninstall(fx):
    """Uninstall.exe /S removes the files, the folder, the shortcut and the entry."""
    folder = fx.setup.default_folder()
    fx.setup.uninstall(folder)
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


def case_no_desktop_files(fx):
    """No .desktop file or icon reached the prefix's XDG folders or the user's."""
    own = desktop_isolation(fx.prefix.path)["XDG_DATA_HOME"]
    check(not desktop_files(own), f"wine wrote desktop files: {desktop_files(own)}")
    new = sorted(set(desktop_files(fx.user_data)) - set(fx.user_data_before))
    check(not new, f"wine wrote into the user's {fx.user_data}: {new}")


CASES = [("speeds", case_speeds, False),
         ("bad_choice", case_bad_choice, False),
         ("install", case_install, False),
         ("installed_advice", case_installed_advice, False),
         ("installed_program", case_installed_program, True),
         ("reinstall", case_reinstall, True),
         ("shortcut_port", case_shortcut_port, True),
         ("reinstall_keeps_choice", case_reinstall_keeps_choice, True),
         ("port_page", case_port_page, True),
         ("uninstall", case_uninstall, True),
         ("own_folder", case_own_folder, True),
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
            passed, failed = run_cases(fx, prefix, CASES)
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
    code = run_privately("setup.wine", os.path.abspath(__file__), arguments)
    print(f"setup.wine: logs in {artifacts}")
    return code


if __name__ == "__main__":
    sys.exit(main())
