#!/usr/bin/python3
"""Runs a Windows test program under wine with COM1 on a pseudo-terminal.

    com1_peer.py [--prefix DIR] [--dll-path DIR]... [--shim SOURCE.c] [--results FILE]
                 TEST.exe [TEST-ARGUMENT...]

The test program cannot make a pseudo-terminal itself, so this program plays
the far end of the line for it: it makes the pairs, points COM1 at the current
slave, and does what the test's fixture (tests/pty_fixture_win.cpp) asks over
loopback TCP (the port is passed in MORVANEL_PTY_PEER).

Everything runs in a private mount namespace whose /dev has none of the
machine's serial ports (tools/with_serial_port.py's PrivateDev), so neither
wine nor the test can reach a real port. COM1 is /dev/morvanel-com1 there, a
symlink to the current slave, named in the prefix's HKLM\\Software\\Wine\\Ports.

--prefix is the wine prefix, made on first use (10-15 s) and kept for later
runs. --dll-path folders are searched for DLLs (WINEPATH). --shim is compiled
with the host's C compiler and preloaded into wine (see modem_status_shim.c).
The test's QtTest log goes to --results (QtTest's output through a pipe is lost
under wine) and is printed when the test ends. The exit status is the test's.
"""

import argparse
import os
import selectors
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tools"))
import with_serial_port  # noqa: E402
import wine_loader  # noqa: E402

COM1 = "/dev/morvanel-com1"
# Serial nodes besides ttyS* that wine would map to further COM ports.
OTHER_PORTS = ("ttyUSB", "ttyACM", "rfcomm", "ttyAMA")
CMSPAR = 0o10000000000


def character(value):
    """A termios control character as a number (tcgetattr gives bytes or ints)."""
    return value if isinstance(value, int) else ord(value)


SPEEDS = {getattr(termios, name): int(name[1:])
          for name in dir(termios) if name.startswith("B") and name[1:].isdigit()}


# --------------------------------------------------------------------------
# the far end of the line


class Line:
    """The current pseudo-terminal pair; COM1 points at its slave."""

    def __init__(self):
        self.lock = threading.Lock()
        self.master = None
        self.slave = None

    def open(self):
        self.close()
        master, slave = os.openpty()
        os.set_blocking(master, False)
        temporary = COM1 + ".new"
        if os.path.lexists(temporary):
            os.unlink(temporary)
        os.symlink(os.ttyname(slave), temporary)
        os.replace(temporary, COM1)
        with self.lock:
            self.master, self.slave = master, slave

    def hang_up(self):
        with self.lock:
            master, self.master = self.master, None
        if master is not None:
            os.close(master)

    def close(self):
        self.hang_up()
        with self.lock:
            slave, self.slave = self.slave, None
        if slave is not None:
            os.close(slave)

    def attributes(self):
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(self.slave)
        sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
        values = {
            "inputSpeed": SPEEDS.get(ispeed, 0),
            "outputSpeed": SPEEDS.get(ospeed, 0),
            "dataBits": sizes[cflag & termios.CSIZE],
            "twoStopBits": bool(cflag & termios.CSTOPB),
            "parity": bool(cflag & termios.PARENB),
            "oddParity": bool(cflag & termios.PARODD),
            "stickParity": bool(cflag & CMSPAR),
            "receiverOn": bool(cflag & termios.CREAD),
            "modemLinesIgnored": bool(cflag & termios.CLOCAL),
            "hardwareFlowControl": bool(cflag & termios.CRTSCTS),
            "softwareFlowControl": bool(iflag & (termios.IXON | termios.IXOFF)),
            "xonOutput": bool(iflag & termios.IXON),
            "xonInput": bool(iflag & termios.IXOFF),
            "anyRestarts": bool(iflag & termios.IXANY),
            "startCharacter": character(cc[termios.VSTART]),
            "stopCharacter": character(cc[termios.VSTOP]),
            "inputTranslated": bool(iflag & (termios.ICRNL | termios.INLCR | termios.ISTRIP)),
            "lineDiscipline": bool(lflag & (termios.ICANON | termios.ECHO | termios.ISIG
                                            | termios.IEXTEN)),
            "outputProcessed": bool(oflag & termios.OPOST),
            "parityMarked": bool(iflag & (termios.INPCK | termios.PARMRK)),
            "minimumRead": character(cc[termios.VMIN]),
        }
        return " ".join(f"{key}={int(value)}" for key, value in values.items())

    def set_attributes(self, speed, two_stop_bits):
        attributes = termios.tcgetattr(self.slave)
        code = next(code for code, baud in SPEEDS.items() if baud == speed)
        attributes[4] = attributes[5] = code
        if two_stop_bits:
            attributes[2] |= termios.CSTOPB
        else:
            attributes[2] &= ~termios.CSTOPB
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)

    def cook(self):
        """Leaves the slave as a terminal program might (see the fixture's
        setCookedAttributes)."""
        attributes = termios.tcgetattr(self.slave)
        attributes[0] |= termios.ICRNL | termios.IXON | termios.IXANY
        attributes[1] |= termios.OPOST | termios.ONLCR
        attributes[3] |= (termios.ICANON | termios.ECHO | termios.ECHOE | termios.ISIG
                          | termios.IEXTEN)
        attributes[2] |= termios.CSTOPB
        attributes[4] = attributes[5] = termios.B2400
        attributes[6][termios.VMIN] = 4
        attributes[6][termios.VTIME] = 7
        attributes[6][termios.VSTART] = b"\x05"
        attributes[6][termios.VSTOP] = b"\x06"
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)

    def snapshot(self):
        """Every termios field, as the POSIX fixture's attributesSnapshot gives it."""
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(self.slave)
        fields = [f"c_iflag={iflag:x}", f"c_oflag={oflag:x}", f"c_cflag={cflag:x}",
                  f"c_lflag={lflag:x}", f"ispeed={SPEEDS.get(ispeed, 0)}",
                  f"ospeed={SPEEDS.get(ospeed, 0)}"]
        fields += [f"c_cc[{i}]={c if isinstance(c, int) else ord(c)}" for i, c in enumerate(cc)]
        return " ".join(fields)

    def fill(self):
        """Writes into the line from the slave's side until it takes no more."""
        os.set_blocking(self.slave, False)
        try:
            while os.write(self.slave, b"F" * 4096) > 0:
                pass
        except BlockingIOError:
            return True
        finally:
            os.set_blocking(self.slave, True)
        return False

    def write_all(self, data, connection):
        """Writes data into the line; False when the line fails or the fixture
        gives up (closes its connection)."""
        done = 0
        while done < len(data):
            master = self.master
            if master is None:
                return False
            selector = selectors.DefaultSelector()
            try:
                selector.register(master, selectors.EVENT_WRITE)
                selector.register(connection, selectors.EVENT_READ)
                events = selector.select(0.1)
            except (OSError, ValueError):
                return False
            finally:
                selector.close()
            for key, _ in events:
                if key.fileobj is connection:
                    return False  # nothing else is sent while a chunk is written
            if not any(key.fileobj == master for key, _ in events):
                continue
            try:
                done += os.write(master, data[done:])
            except BlockingIOError:
                continue
            except OSError:
                return False
        return True

    def collect(self, count, quiet_ms):
        received = bytearray()
        while len(received) < count:
            master = self.master
            if master is None:
                break
            selector = selectors.DefaultSelector()
            try:
                selector.register(master, selectors.EVENT_READ)
                ready = selector.select(quiet_ms / 1000)
            except (OSError, ValueError):
                break
            finally:
                selector.close()
            if not ready:
                break
            try:
                chunk = os.read(master, min(65536, count - len(received)))
            except BlockingIOError:
                continue
            except OSError:
                break
            if not chunk:
                break
            received += chunk
        return bytes(received)


def read_exactly(connection, size):
    data = bytearray()
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise ConnectionError("the fixture went away")
        data += chunk
    return bytes(data)


def read_line(connection):
    line = bytearray()
    while True:
        c = connection.recv(1)
        if not c:
            raise ConnectionError("the fixture went away")
        if c == b"\n":
            return line.decode()
        line += c


def serve(connection, line):
    with connection:
        try:
            words = read_line(connection).split()
            command = words[0] if words else ""
            if command == "OPEN":
                line.open()
                connection.sendall(b"OK\n")
            elif command == "ATTRS":
                connection.sendall(line.attributes().encode() + b"\n")
            elif command == "SETATTRS":
                line.set_attributes(int(words[1]), words[2] == "1")
                connection.sendall(b"OK\n")
            elif command == "COOK":
                line.cook()
                connection.sendall(b"OK\n")
            elif command == "SNAPSHOT":
                connection.sendall(line.snapshot().encode() + b"\n")
            elif command == "FILL":
                connection.sendall(b"OK\n" if line.fill() else b"ERROR the line did not fill\n")
            elif command == "SEND":
                total = 0
                while True:
                    (size,) = struct.unpack("<I", read_exactly(connection, 4))
                    if size == 0:
                        connection.sendall(struct.pack("<I", total))
                        return
                    data = read_exactly(connection, size)
                    if not line.write_all(data, connection):
                        connection.sendall(struct.pack("<I", 0xFFFFFFFF))
                        return
                    total += size
                    connection.sendall(struct.pack("<I", total))
            elif command == "COLLECT":
                data = line.collect(int(words[1]), int(words[2]))
                connection.sendall(struct.pack("<I", len(data)) + data)
            elif command == "HANGUP":
                line.hang_up()
                connection.sendall(b"OK\n")
            elif command == "CLOSE":
                line.close()
                connection.sendall(b"OK\n")
            else:
                connection.sendall(b"ERROR unknown request\n")
        except (ConnectionError, OSError, StopIteration, termios.error):
            pass


def start_peer(line):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def accept_loop():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=serve, args=(connection, line), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener


# --------------------------------------------------------------------------
# wine


def hide_other_ports():
    for name in os.listdir("/dev"):
        if name.startswith(OTHER_PORTS):
            path = os.path.join("/dev", name)
            if os.path.ismount(path):
                with_serial_port.umount(path)
            os.unlink(path)


# No installers for .NET and Gecko, and no winemenubuilder: it would turn the
# prefix's shortcuts and file types into .desktop files and icons.
WINEDLLOVERRIDES = "mscoree,mshtml,winemenubuilder.exe="


def desktop_isolation(prefix):
    """The environment that keeps wine's desktop integration inside the test's
    own folders: winemenubuilder off and XDG folders of the prefix's own, so
    that nothing lands in the ~/.local/share, ~/.config or ~/.cache of whoever
    runs the tests, whatever part of wine still looks there."""
    base = os.path.abspath(prefix).rstrip("/") + ".xdg"
    return {"WINEDLLOVERRIDES": WINEDLLOVERRIDES,
            "XDG_DATA_HOME": os.path.join(base, "data"),
            "XDG_CONFIG_HOME": os.path.join(base, "config"),
            "XDG_CACHE_HOME": os.path.join(base, "cache"),
            "XDG_DATA_DIRS": os.path.join(base, "data-dirs"),
            "XDG_CONFIG_DIRS": os.path.join(base, "config-dirs")}


def wine_environment(args):
    env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
    env.pop("DISPLAY", None)
    env["WINEPREFIX"] = args.prefix
    env["WINEDEBUG"] = "-all"
    env.update(desktop_isolation(args.prefix))
    env["WINEPATH"] = ";".join("Z:" + path.replace("/", "\\") for path in args.dll_path)
    return wine_loader.loader_environment(env)


def build_shim(source, prefix):
    target = os.path.join(os.path.dirname(prefix), "modem_status_shim.so")
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", target, source, "-ldl"],
                       check=True)
    return target


def prepare_prefix(env):
    prefix = env["WINEPREFIX"]
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(wine_loader.wine("wineboot", "-i"), env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with open(os.path.join(prefix, "system.reg"), encoding="utf-8",
                  errors="replace") as registry:
            mapped = f'"COM1"="{COM1}"' in registry.read()
    except FileNotFoundError:  # the server has not saved it yet
        mapped = False
    if not mapped:
        subprocess.run(wine_loader.wine("reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM1",
                        "/d", COM1, "/f"), env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The mapping is read when the prefix starts; make it now as well.
    com1 = os.path.join(prefix, "dosdevices", "com1")
    if os.path.lexists(com1):
        os.unlink(com1)
    os.symlink(COM1, com1)


def run_inside(args):
    dev = with_serial_port.PrivateDev(os.path.join(args.workdir, "dev"))
    dev.setup(args.outer_namespace)
    hide_other_ports()
    line = Line()
    line.open()
    listener = start_peer(line)

    env = wine_environment(args)
    preload = build_shim(args.shim, args.prefix) if args.shim else None
    # A persistent server: the prefix's set-up and the test then share it.
    os.makedirs(args.prefix, exist_ok=True)
    # Its own output goes to a log: on a kill it dumps every object it holds.
    with open(args.prefix + ".wineserver.log", "w") as server_log:
        # A test that ctest killed on its time-out leaves its server running, and a
        # second server for the same prefix would refuse to start.
        subprocess.run(wine_loader.wineserver("-k"), env=env, stderr=server_log)
        subprocess.run(wine_loader.wineserver("-w"), env=env, stderr=server_log)
        subprocess.run(wine_loader.wineserver("-p"), env=env, check=True, stderr=server_log)
    try:
        prepare_prefix(env)
        env["MORVANEL_PTY_PEER"] = str(listener.getsockname()[1])
        results = os.path.abspath(args.results)
        if os.path.exists(results):
            os.unlink(results)
        started = time.monotonic()
        # Wine's own messages go to a log; its services would otherwise hold
        # this program's output open after it ends.
        with open(results + ".wine.log", "w") as wine_log:
            status = subprocess.call(wine_loader.wine(args.test, *args.test_args,
                                                      "-o", os.path.basename(results) + ",txt"),
                                     env=wine_loader.program_environment(env, preload), cwd=os.path.dirname(results),
                                     stdin=subprocess.DEVNULL, stdout=wine_log, stderr=wine_log)
        if os.path.exists(results):
            with open(results, encoding="utf-8", errors="replace") as log:
                sys.stdout.write(log.read())
        else:
            print(f"com1_peer: {args.test} wrote no results", file=sys.stderr)
            status = status or 1
        print(f"com1_peer: {os.path.basename(args.test)} ended with status {status} after "
              f"{time.monotonic() - started:.1f} s", file=sys.stderr)
        return status
    finally:
        # SIGINT, then SIGKILL: the server takes wine's own services with it.
        subprocess.run(wine_loader.wineserver("-k"), env=env)
        subprocess.run(wine_loader.wineserver("-w"), env=env)
        listener.close()
        line.close()


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--dll-path", action="append", default=[])
    parser.add_argument("--shim")
    parser.add_argument("--results")
    parser.add_argument("--inside", nargs=2, metavar=("WORKDIR", "NAMESPACE"),
                        help=argparse.SUPPRESS)
    parser.add_argument("test")
    parser.add_argument("test_args", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    args.prefix = os.path.abspath(args.prefix)
    args.test = os.path.abspath(args.test)
    args.shim = args.shim and os.path.abspath(args.shim)
    args.results = os.path.abspath(args.results or os.path.splitext(args.test)[0] + ".results.txt")
    return args


def main(argv):
    args = parse(argv[1:])
    if args.inside:
        args.workdir, args.outer_namespace = args.inside
        try:
            return run_inside(args)
        except (with_serial_port.NamespaceError, OSError, subprocess.CalledProcessError) as error:
            print(f"com1_peer: {error}", file=sys.stderr)
            return 1
    if not wine_loader.available() or \
            subprocess.run(["which", "unshare"], capture_output=True).returncode != 0:
        print(f"com1_peer: {wine_loader.WINE64} or unshare not found; install the Debian "
              "packages wine, wine64 and util-linux", file=sys.stderr)
        return 1
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 \
        else ["unshare", "-Urm", "--propagation", "private"]
    workdir = tempfile.mkdtemp(prefix="morvanel-wine-")
    try:
        return subprocess.call(unshare + [sys.executable, os.path.abspath(__file__),
                                          "--inside", workdir,
                                          with_serial_port.mount_namespace_id(), *argv[1:]])
    finally:
        with_serial_port.remove_workdir(workdir)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv))
