"""Running Morvanel.exe under wine, for the Windows tests and benchmarks.

Everything here runs inside a private mount namespace whose /dev is the
PrivateDev of tools/with_serial_port.py: it holds no /dev/ttyS* at all, so
wine cannot find the machine's serial ports and map them.  COM1 is what the
prefix's registry says it is: HKLM\\Software\\Wine\\Ports "COM1" names a
symbolic link of ours (`WinePrefix.port_link`), which each case points at a
pseudo-terminal of its own; before that value is set, there is no COM1.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
import e2e_harness  # noqa: E402
from e2e_harness import (CheckFailed, LoggedProcess, check, in_language,  # noqa: E402,F401
                         session_members)
from com1_peer import desktop_isolation  # noqa: E402
import wine_loader  # noqa: E402

TOOLS = {wine_loader.WINE64: "wine64", wine_loader.WINESERVER64: "wine64", "Xvfb": "xvfb",
         "xdotool": "xdotool", "xclip": "xclip", "unshare": "util-linux"}

PORTS_KEY = r"HKLM\Software\Wine\Ports"


def run_privately(name, script, arguments):
    """e2e_harness.run_privately with the tools wine's tests need."""
    return e2e_harness.run_privately(name, TOOLS, script, arguments)


def wine_environment(prefix, display=None, preload=None):
    """The environment wine runs in: the prefix, no debug output, no
    installers for .NET and Gecko, no winemenubuilder and XDG folders of the
    prefix's own (com1_peer.desktop_isolation), nothing of the caller's Qt or
    session;
    the 64-bit loader, and `preload` preloaded, for the program under test
    only (see wine_loader)."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("QT_", "WAYLAND", "XDG_", "DBUS_", "SESSION_MANAGER",
                                  "WINE", "LD_PRELOAD"))}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all")
    env = in_language(env)
    env.update(desktop_isolation(prefix))
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return wine_loader.program_environment(env, preload)


class WinePrefix:
    """A throwaway wine prefix; COM1, once mapped, is `port_link`."""

    def __init__(self, path, port_link, log_path, preload=None):
        self.path = os.path.abspath(path)
        self.port_link = port_link
        self.log_path = log_path
        self.preload = preload
        self.server_running = False

    def env(self, display=None):
        """The environment of a program under test in this prefix."""
        return wine_environment(self.path, display, self.preload)

    def tool_env(self):
        """The environment of wine's own tools (wineboot, reg, the server)."""
        return wine_environment(self.path)

    def _run(self, args, timeout):
        with open(self.log_path, "ab") as log:
            try:
                result = subprocess.run(args, env=self.tool_env(), stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT, timeout=timeout)
            except subprocess.TimeoutExpired:
                raise CheckFailed(f"{' '.join(args)} did not finish within {timeout} s "
                                  f"(see {self.log_path})")
        check(result.returncode == 0, f"{' '.join(args)} failed with status "
              f"{result.returncode} (see {self.log_path})")

    def create(self):
        """A new prefix (wineboot) with no COM1 at all, and a persistent
        wineserver, which makes each later start take a fraction of a second."""
        check(not os.path.lexists("/dev/ttyS0"),
              "/dev/ttyS0 is visible here: wine would map the machine's port")
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        self._run(wine_loader.wine("wineboot", "-i"), 120)
        self._run(wine_loader.wineserver("-w"), 120)
        self.start_server()

    def map_com1(self):
        """Set COM1 to `port_link` in the registry. Wine's device manager maps
        the ports when it starts, and then holds a COM1 device even while the
        link's target is missing (opening it then fails as a non-serial
        device would, not as a missing port): so the server is restarted
        here, and a case that wants no COM1 runs before this."""
        self.map_port("COM1", self.port_link)

    def map_port(self, name, link):
        """Set port `name` (COM2, ...) to the symbolic link `link`, as map_com1
        does for COM1."""
        self._run(wine_loader.wine("reg", "add", PORTS_KEY, "/v", name, "/t", "REG_SZ",
                                   "/d", link, "/f"), 60)
        self._run(wine_loader.wineserver("-k"), 60)
        self._run(wine_loader.wineserver("-w"), 60)
        self.start_server()

    def start_server(self):
        self._run(wine_loader.wineserver("-p"), 60)
        self.server_running = True

    def stop_server(self):
        """End the persistent server, and with it every wine process of the
        prefix; the next wine program starts one that ends after it."""
        with open(self.log_path, "ab") as log:
            subprocess.run(wine_loader.wineserver("-k"), env=self.tool_env(),
                           stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                           timeout=60)
        self._run(wine_loader.wineserver("-w"), 60)
        self.server_running = False

    def wait_server(self):
        """Wait until the prefix's server has ended, which a server that is not
        persistent does once the last wine process of the prefix has."""
        self._run(wine_loader.wineserver("-w"), 120)

    def com1_target(self, name="com1"):
        """What the prefix's COM1 (or port `name`) device is a link to, or None."""
        path = os.path.join(self.path, "dosdevices", name)
        return os.readlink(path) if os.path.islink(path) else None

    def attach(self, device, link=None):
        """Point COM1's link (or `link`) at `device`."""
        self.detach()
        os.symlink(device, link or self.port_link)
        self.attached = link or self.port_link

    def detach(self):
        for link in {self.port_link, getattr(self, "attached", self.port_link)}:
            if os.path.lexists(link):
                os.unlink(link)

    def stop(self):
        """End every wine process of the prefix, and its server."""
        if self.server_running:
            with open(self.log_path, "ab") as log:
                subprocess.run(wine_loader.wineserver("-k"), env=self.tool_env(), stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT, timeout=60)
            self.server_running = False
        self.detach()


class WineProgram(LoggedProcess):
    """A Windows program under wine, in a session of its own, with `extra_env`
    added to wine's environment."""

    def __init__(self, prefix, exe, display, log_path, args=(), command=None, language=None,
                 debug=None):
        """Runs `exe` with `args` from its folder, or with `command` (wine's
        own `start /unix SHORTCUT`, say) the wine command line instead; with
        LANG and LC_ALL `language` (vi_VN.UTF-8) when given, and wine's debug
        channels `debug` (WINEDEBUG, "+listbox") into the log."""
        env = prefix.env(display)
        if language:
            env.update(LANG=language, LC_ALL=language)
        if debug:
            env["WINEDEBUG"] = debug
        super().__init__(wine_loader.wine(*command) if command else wine_loader.wine(exe, *args),
                         env, log_path, cwd=None if command else os.path.dirname(exe))


class WineShortcut(WineProgram):
    """A shortcut started as a user starts one: `wine start /unix SHORTCUT`.
    Start hands the shortcut to the shell and returns at once, so the program
    is what start leaves running in its session; its exit status is not seen."""

    def __init__(self, prefix, shortcut, display, log_path):
        super().__init__(prefix, None, display, log_path,
                         command=["start", "/unix", shortcut])
        self.start_status = None

    def alive(self):
        if self.start_status is None:
            self.start_status = self.proc.poll()
            if self.start_status is None:
                return True
        return bool(session_members(self.proc.pid))

    def wait_for_end(self, seconds):
        """Whether everything in the session has ended within `seconds`."""
        deadline = time.monotonic() + seconds
        while self.alive():
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.1)
        return True

    def kill(self):
        if self.alive():
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait()
