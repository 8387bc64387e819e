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
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from e2e_harness import CheckFailed, LoggedProcess, check  # noqa: E402,F401
import wine_loader  # noqa: E402

TOOLS = {wine_loader.WINE64: "wine64", wine_loader.WINESERVER64: "wine64", "Xvfb": "xvfb",
         "xdotool": "xdotool", "xclip": "xclip", "unshare": "util-linux"}

PORTS_KEY = r"HKLM\Software\Wine\Ports"


def wine_environment(prefix, display=None, preload=None):
    """The environment wine runs in: the prefix, no debug output, no
    installers for .NET and Gecko, nothing of the caller's Qt or session;
    the 64-bit loader, and `preload` preloaded, for the program under test
    only (see wine_loader)."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("QT_", "WAYLAND", "XDG_", "DBUS_", "SESSION_MANAGER",
                                  "WINE", "LD_PRELOAD"))}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               LANG="C.UTF-8", LC_ALL="C.UTF-8")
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
    """A Windows program under wine, in a session of its own."""

    def __init__(self, prefix, exe, display, log_path, args=()):
        super().__init__(wine_loader.wine(exe, *args), prefix.env(display), log_path,
                         cwd=os.path.dirname(exe))
