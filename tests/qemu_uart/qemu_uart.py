#!/usr/bin/env python3
"""Runs the serial device's guest test on the real Linux 8250 driver.

Boots a small QEMU guest (software emulation, no KVM needed) from Debian's own
kernel image and busybox, with the guest test program and its shared libraries
in an initramfs. The guest's ttyS1 is QEMU's emulated 16550, whose far end is a
unix socket this script holds; a PCI serial card sits beside it for the unplug
case, and a USB serial adapter (QEMU's usb-serial, an FTDI chip to the guest's
ftdi_sio driver, on an xHCI controller) whose far end is another socket, for
the cases that unplug it and plug it in again. The guest's console (its ttyS0) is a second socket: the guest test asks
for the far end's part there, one request a line, and QtTest reports there too.

Never connects an emulated port to a device of this machine: every QEMU serial
backend here is a socket in the work folder, or nothing.

    qemu_uart.py GUEST_TEST --work DIR [--cache DIR] [--timeout SECONDS]

Exit status 0 when the guest test ran to its end and every case passed.
"""

import argparse
import array
import fcntl
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# The guest test's requests and the script's answers, one line each.
REQUEST = "@far "
DONE = "@guest-done "

# The byte pattern both sides make: byte i of a stream started at `seed`.
def pattern(seed, start, count):
    return bytes(((seed + 31 * i + (i >> 8)) & 0xFF) for i in range(start, start + count))


# The same, in printable ASCII only, for a line where XON and XOFF are the
# driver's own.
def text_pattern(seed, start, count):
    return bytes(0x20 + byte % 95 for byte in pattern(seed, start, count))


XON, XOFF = 0x11, 0x13


class Failure(Exception):
    pass


def log(message):
    print(f"qemu_uart: {message}", flush=True)


# --------------------------------------------------------------------------
# the guest's kernel, from the Debian archive, unpacked and never installed


def kernel_package():
    """The kernel image package linux-image-amd64 depends on."""
    out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], check=True,
                         capture_output=True, text=True).stdout
    names = re.findall(r"^\s*Depends:\s*(linux-image-[0-9][^\s]*)$", out, re.M)
    if not names:
        raise Failure("apt-cache names no kernel image that linux-image-amd64 depends on "
                      "(are the package lists there? apt-get update):\n" + out)
    return names[0]


def cached_from_kernel_package(cache, name, keep):
    """The folder `name` in `cache`, made once from the kernel image package:
    `keep(unpacked, folder)` copies what is wanted from the unpacked package's
    tree into the folder being made. Returns (package, folder)."""
    package = kernel_package()
    folder = os.path.join(cache, name.format(package=package))
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(cache, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(folder):
            staging = folder + ".partial"
            shutil.rmtree(staging, ignore_errors=True)
            os.makedirs(staging)
            log(f"fetching {package} from the Debian archive into {folder}")
            subprocess.run(["apt-get", "download", "-q", package], cwd=staging, check=True,
                           stdout=subprocess.DEVNULL)
            debs = [name for name in os.listdir(staging) if name.endswith(".deb")]
            if len(debs) != 1:
                raise Failure(f"apt-get download {package} gave {debs}")
            unpacked = os.path.join(staging, "root")
            subprocess.run(["dpkg-deb", "-x", os.path.join(staging, debs[0]), unpacked], check=True)
            keep(unpacked, staging)
            shutil.rmtree(unpacked)
            os.remove(os.path.join(staging, debs[0]))
            os.rename(staging, folder)
    return package, folder


def guest_kernel(cache):
    """Path of the guest's vmlinuz, downloaded and unpacked into `cache` once."""
    def keep(unpacked, folder):
        for name in os.listdir(os.path.join(unpacked, "boot")):
            if name.startswith("vmlinuz-") or name.startswith("config-"):
                shutil.copy(os.path.join(unpacked, "boot", name), folder)
    package, folder = cached_from_kernel_package(cache, "{package}", keep)
    kernels = [name for name in os.listdir(folder) if name.startswith("vmlinuz-")]
    configs = [name for name in os.listdir(folder) if name.startswith("config-")]
    if len(kernels) != 1 or len(configs) != 1:
        raise Failure(f"{folder} holds no single kernel and config")
    config = open(os.path.join(folder, configs[0])).read()
    # What the cases rely on being part of the kernel itself, not a module.
    for option in ("SERIAL_8250", "SERIAL_8250_PCI", "HOTPLUG_PCI_ACPI", "DEVPORT", "DEVTMPFS"):
        if f"\nCONFIG_{option}=y\n" not in config:
            raise Failure(f"the guest kernel {package} does not have CONFIG_{option} built in")
    return os.path.join(folder, kernels[0])


# The modules the USB serial adapter needs, in the order they load; the guest
# kernel has them as modules, not built in.
USB_MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio"]


def guest_modules(cache):
    """Paths of USB_MODULES' files for the guest's kernel, unpacked into `cache`
    once, beside the kernel's own folder."""
    def keep(unpacked, folder):
        for top, _, files in os.walk(os.path.join(unpacked, "lib", "modules")):
            for name in files:
                if name.endswith(".ko") and name[:-3] in USB_MODULES:
                    shutil.copy(os.path.join(top, name), folder)
    package, folder = cached_from_kernel_package(cache, "{package}-modules", keep)
    paths = [os.path.join(folder, name + ".ko") for name in USB_MODULES]
    missing = [path for path in paths if not os.path.exists(path)]
    if missing:
        raise Failure(f"the guest kernel {package} has no module {', '.join(missing)}")
    return paths


# --------------------------------------------------------------------------
# the initramfs: busybox, the guest test and every shared library it loads


def library_closure(program):
    out = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    paths = []
    for line in out.splitlines():
        line = line.strip()
        if "not found" in line:
            raise Failure(f"{program} needs a library that is not there: {line}")
        match = re.match(r"(?:\S+ => )?(/\S+) \(0x", line)
        if match:
            paths.append(match.group(1))
    return paths


def build_initramfs(program, modules, tree, image, environment):
    shutil.rmtree(tree, ignore_errors=True)
    for folder in ("bin", "dev", "proc", "sys", "tmp", "root"):
        os.makedirs(os.path.join(tree, folder))

    def place(source, target):
        destination = os.path.join(tree, target.lstrip("/"))
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copyfile(source, destination)
        shutil.copymode(source, destination)

    busybox = "/bin/busybox"
    kind = subprocess.run(["file", "-L", busybox], capture_output=True, text=True).stdout
    if "statically linked" not in kind:
        raise Failure(f"{busybox} is not the static busybox (apt-get install busybox-static): {kind}")
    place(busybox, "/bin/busybox")
    for applet in ("sh", "mount", "stty", "poweroff", "cat", "echo", "sleep", "insmod"):
        os.symlink("busybox", os.path.join(tree, "bin", applet))
    place(program, "/guest/tst_uart_guest")
    for module in modules:
        place(module, "/modules/" + os.path.basename(module))
    for library in library_closure(program):
        place(library, library)
    # The sanitizers' suppressions are named by an absolute path.
    for value in environment.values():
        for path in re.findall(r"(?:^|:)suppressions=([^:]+)", value):
            place(path, path)

    exports = "".join(f"export {name}='{value}'\n" for name, value in sorted(environment.items()))
    loads = "".join(f"/bin/insmod /modules/{os.path.basename(module)}\n" for module in modules)
    init = open(os.path.join(HERE, "guest_init.sh")).read()
    init = init.replace("@EXPORTS@\n", exports).replace("@MODULES@\n", loads)
    with open(os.path.join(tree, "init"), "w") as f:
        f.write(init)
    os.chmod(os.path.join(tree, "init"), 0o755)

    names = subprocess.run(["find", "."], cwd=tree, check=True, capture_output=True).stdout
    with open(image, "wb") as out:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "--owner=0:0"], cwd=tree,
                       input=names, stdout=out, check=True)


# --------------------------------------------------------------------------
# the far end


def listening(path):
    if os.path.exists(path):
        os.remove(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    return server


def accept(server, qemu, seconds):
    server.settimeout(0.2)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if qemu.poll() is not None:
            raise Failure(f"QEMU ended with status {qemu.returncode} before connecting")
        try:
            connection, _ = server.accept()
            connection.settimeout(None)
            return connection
        except socket.timeout:
            continue
    raise Failure("QEMU did not connect to its sockets")


class Line:
    """The far end of the guest's ttyS1."""

    def __init__(self, connection):
        self.sock = connection
        self.queued_when_full = None

    def queued(self):
        buf = array.array("i", [0])
        fcntl.ioctl(self.sock.fileno(), termios.FIONREAD, buf)
        return buf[0]

    def read_exactly(self, count, seconds=60):
        data = bytearray()
        end = time.monotonic() + seconds
        while len(data) < count:
            left = end - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                break
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                break
            data += chunk
        return bytes(data)

    def settle(self, seconds=20):
        """Waits until the line is stalled again: QEMU has filled the socket up
        to what it held when the guest first found the line stalled."""
        end = time.monotonic() + seconds
        while self.queued() < self.queued_when_full:
            if time.monotonic() > end:
                return False
            time.sleep(0.001)
        return True


class Pacer(threading.Thread):
    """Sends a stream as a device that honours XON/XOFF does: it stops at an XOFF
    from the guest and goes on at an XON. The socket's own buffer is made as
    small as it goes, so that little is still on its way when an XOFF comes."""

    def __init__(self, line, data):
        super().__init__(daemon=True)
        self.sock = line.sock
        self.data = data
        self.sent = 0
        self.paused = False
        self.xoffs = 0
        self.xons = 0
        self.stop = threading.Event()
        self.buffer_size = self.sock.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1)

    def run(self):
        while not self.stop.is_set():
            sending = not self.paused and self.sent < len(self.data)
            readable, writable, _ = select.select([self.sock], [self.sock] if sending else [], [], 0.05)
            if readable:
                for byte in self.sock.recv(4096, socket.MSG_DONTWAIT):
                    if byte == XOFF:
                        self.paused = True
                        self.xoffs += 1
                    elif byte == XON:
                        self.paused = False
                        self.xons += 1
            if writable and not self.paused:
                self.sent += self.sock.send(self.data[self.sent:self.sent + 64], socket.MSG_DONTWAIT)

    def finish(self):
        self.stop.set()
        self.join()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.buffer_size)

    def state(self):
        return f"paused={int(self.paused)} sent={self.sent} xoffs={self.xoffs} xons={self.xons}"


# The modem control register's offset in QEMU's serial trace events.
MODEM_CONTROL = 0x04
TRACE_WRITE = re.compile(r"serial_write write addr 0x([0-9a-f]+) val 0x([0-9a-f]+)")


class Qmp:
    def __init__(self, connection):
        self.file = connection.makefile("rw", encoding="utf-8", newline="\n")
        self.events = []
        self.read_message()  # the greeting
        self.execute("qmp_capabilities")

    def read_message(self):
        line = self.file.readline()
        if not line:
            raise Failure("QEMU's monitor closed")
        return json.loads(line)

    def execute(self, command, **arguments):
        self.file.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            message = self.read_message()
            if "event" in message:
                self.events.append(message)
                continue
            if "error" in message:
                raise Failure(f"QEMU refused {command}: {message['error']}")
            return message.get("return")

    def wait_event(self, name, device):
        """Whether QEMU reports event `name` for `device` within the monitor's timeout."""
        try:
            while True:
                for event in self.events:
                    if event["event"] == name and event.get("data", {}).get("device") == device:
                        return True
                self.events.append(self.read_message())
        except TimeoutError:
            return False


def answer(request, lines, qmp, state):
    """Does the far end's part of one request; returns the answer line. A
    request for the USB adapter's line starts with "usb". `state` keeps what
    spans requests: the pacer, the trace file and where a trace began."""
    words = request.split()
    line = lines["line"]
    if words[0] == "usb":
        line = lines["usbline"]
        words = words[1:]
    verb = words[0]
    if verb == "paced":
        # paced SEED START COUNT: sends the text pattern, stopping at XOFF.
        seed, start, count = map(int, words[1:4])
        state["pacer"] = Pacer(line, text_pattern(seed, start, count))
        state["pacer"].start()
        return "ok"
    if verb == "paced-state":
        return "ok " + state["pacer"].state()
    if verb == "paced-done":
        pacer = state.pop("pacer")
        pacer.finish()
        return ("ok " if pacer.sent == len(pacer.data) else "bad not all sent: ") + pacer.state()
    if verb == "trace-start":
        # The UART writes from here on go into the trace file.
        state["trace_from"] = os.path.getsize(state["trace"])
        qmp.execute("trace-event-set-state", name="serial_write", enable=True)
        return "ok"
    if verb == "trace-stop":
        # What was written to a modem control register since trace-start, in order.
        qmp.execute("trace-event-set-state", name="serial_write", enable=False)
        with open(state["trace"], "rb") as trace:
            trace.seek(state.pop("trace_from"))
            text = trace.read().decode("ascii", "replace")
        values = [value for address, value in TRACE_WRITE.findall(text)
                  if int(address, 16) == MODEM_CONTROL]
        return "ok " + " ".join(values)
    if verb == "expect":
        # expect SEED START COUNT: reads COUNT bytes, which must be the pattern.
        seed, start, count = map(int, words[1:4])
        data = line.read_exactly(count)
        wanted = pattern(seed, start, count)
        if data == wanted:
            return "ok"
        at = next((i for i, (a, b) in enumerate(zip(data, wanted)) if a != b), min(len(data), count))
        return f"bad got {len(data)} of {count} bytes, first difference at {at}"
    if verb == "send":
        # send SEED START COUNT: sends the pattern, from a thread of its own so
        # that the guest can read while QEMU takes it.
        seed, start, count = map(int, words[1:4])
        threading.Thread(target=line.sock.sendall, args=(pattern(seed, start, count),),
                         daemon=True).start()
        return "ok"
    if verb == "flood":
        # flood SEED START COUNT: sends the pattern and answers once the socket
        # has taken all of it, however little the guest reads.
        seed, start, count = map(int, words[1:4])
        line.sock.sendall(pattern(seed, start, count))
        return "ok"
    if verb == "take":
        # take SEED START COUNT: reads COUNT bytes of the pattern, whatever QEMU
        # does next.
        seed, start, count = map(int, words[1:4])
        return "ok" if line.read_exactly(count) == pattern(seed, start, count) else "bad not the pattern"
    if verb == "full":
        # The line has just stalled: note how much the socket holds when full.
        line.queued_when_full = line.queued()
        return f"ok {line.queued_when_full}"
    if verb == "release":
        # release SEED START COUNT: reads COUNT bytes (the pattern), then waits
        # until QEMU has moved as many from the UART into the socket.
        seed, start, count = map(int, words[1:4])
        data = line.read_exactly(count)
        if data != pattern(seed, start, count):
            return f"bad got {len(data)} of {count} bytes, not the pattern"
        return "ok" if line.settle() else "bad the line did not fill again"
    if verb == "discard":
        # Drops whatever the far end has been sent and not yet read.
        line.sock.setblocking(False)
        try:
            while line.sock.recv(65536):
                pass
        except BlockingIOError:
            pass
        line.sock.setblocking(True)
        return "ok"
    if verb == "unplug":
        device = words[1]
        qmp.execute("device_del", id=device)
        return "ok" if qmp.wait_event("DEVICE_DELETED", device) else "bad no DEVICE_DELETED"
    if verb == "plug" and words[1:] == ["adapter"]:
        # The same device again, on the same far end, once the old one is gone.
        qmp.execute("device_add", **USB_ADAPTER)
        return "ok"
    return f"bad unknown request {request!r}"


# QEMU's USB serial adapter, as device_add takes it.
# Its serial number is its own, as an FTDI chip's is, so it keeps its by-id name in
# another socket (QEMU's default one names the socket).
USB_ADAPTER = {"driver": "usb-serial", "id": "adapter", "chardev": "usbline", "bus": "xhci.0",
               "serial": "MV0001"}

# What the test needs from the machine, and the Debian package that has it.
TOOLS = {"qemu-system-x86_64": "qemu-system-x86", "cpio": "cpio", "file": "file",
         "apt-get": "apt", "apt-cache": "apt", "dpkg-deb": "dpkg", "ldd": "libc-bin"}


def run(args):
    started = time.monotonic()
    missing = sorted({package for tool, package in TOOLS.items() if not shutil.which(tool)})
    if not os.path.exists("/bin/busybox"):
        missing.append("busybox-static")
    if missing:
        raise Failure("missing tools; install the Debian packages " + " ".join(missing))
    kernel = guest_kernel(args.cache)
    modules = guest_modules(args.cache)
    os.makedirs(args.work, exist_ok=True)
    environment = {name: value for name, value in os.environ.items()
                   if name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
    image = os.path.join(args.work, "initramfs.cpio")
    build_initramfs(args.guest_test, modules, os.path.join(args.work, "initramfs"), image,
                    environment)
    log(f"kernel {kernel}, initramfs {os.path.getsize(image) // 1024} KiB")

    sockets = {name: listening(os.path.join(args.work, name + ".sock"))
               for name in ("console", "line", "usbline", "monitor")}
    console_log = open(os.path.join(args.work, "console.log"), "wb")
    trace = os.path.join(args.work, "serial-trace.log")
    open(trace, "wb").close()
    qemu_command = [
        "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "512", "-smp", "1",
        "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
        "-kernel", kernel, "-initrd", image,
        "-append", "console=ttyS0 8250.nr_uarts=5 panic=-1 loglevel=4 rdinit=/init",
        "-chardev", f"socket,id=console,path={args.work}/console.sock",
        "-chardev", f"socket,id=line,path={args.work}/line.sock",
        "-chardev", f"socket,id=monitor,path={args.work}/monitor.sock",
        "-chardev", "null,id=cardline",
        "-chardev", f"socket,id=usbline,path={args.work}/usbline.sock",
        "-serial", "chardev:console", "-serial", "chardev:line",
        "-mon", "chardev=monitor,mode=control",
        "-device", "pci-serial,id=card,chardev=cardline",
        "-device", "qemu-xhci,id=xhci",
        "-device", ",".join(["usb-serial"] + [f"{key}={value}" for key, value in USB_ADAPTER.items()
                                              if key != "driver"]),
        # Every event off until a case asks (trace-start).
        "-trace", f"file={trace}",
    ]
    qemu = subprocess.Popen(qemu_command, stdin=subprocess.DEVNULL,
                            stdout=console_log, stderr=subprocess.STDOUT)
    try:
        console = accept(sockets["console"], qemu, 30)
        lines = {name: Line(accept(sockets[name], qemu, 30)) for name in ("line", "usbline")}
        monitor = accept(sockets["monitor"], qemu, 30)
        monitor.settimeout(60)
        qmp = Qmp(monitor)
        result = converse(console, lines, qmp, console_log, args.timeout, {"trace": trace})
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()
        console_log.close()
    log(f"the guest run took {time.monotonic() - started:.1f} s")
    return result


def converse(console, lines, qmp, console_log, timeout, state):
    """Plays the far end for the guest until it is done; returns the exit status."""
    end = time.monotonic() + timeout
    pending = b""
    status = None
    console.setblocking(False)
    while status is None:
        left = end - time.monotonic()
        if left <= 0:
            log(f"the guest did not finish within {timeout} s")
            return 1
        ready, _, _ = select.select([console], [], [], left)
        if not ready:
            continue
        chunk = console.recv(65536)
        if not chunk:
            log("the guest's console closed before the guest test ended")
            return 1
        console_log.write(chunk)
        console_log.flush()
        pending += chunk
        while b"\n" in pending:
            raw, pending = pending.split(b"\n", 1)
            text = raw.decode("utf-8", "replace").rstrip("\r")
            if text.startswith(REQUEST):
                reply = answer(text[len(REQUEST):], lines, qmp, state)
                if reply != "ok" and not reply.startswith("ok "):
                    log(f"far end: {text[len(REQUEST):]}: {reply}")
                console.setblocking(True)
                console.sendall((reply + "\n").encode())
                console.setblocking(False)
            elif text.startswith(DONE):
                status = int(text[len(DONE):])
            else:
                print(text, flush=True)
    return 0 if status == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("guest_test")
    parser.add_argument("--work", required=True)
    parser.add_argument("--cache", default=os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "morvanel", "guest-kernel"))
    parser.add_argument("--timeout", type=float, default=240)
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    try:
        return run(args)
    except (Failure, subprocess.CalledProcessError) as failure:
        log(f"failed: {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
