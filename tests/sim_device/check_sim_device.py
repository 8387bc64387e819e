#!/usr/bin/python3
"""Checks the simulated device as a program on the serial end sees it.

    check_sim_device.py PATH/TO/sim_device
"""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

SIM = None


class Device:
    """A running sim_device and the serial end it printed, opened raw."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([SIM, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.path = self.proc.stdout.readline().decode().strip()
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def send(self, data):
        os.write(self.fd, data)

    def receive(self, count, seconds=5):
        """Bytes from the device once `count` have come or time is up."""
        data = b""
        end = time.monotonic() + seconds
        while len(data) < count and time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                chunk = os.read(self.fd, 65536)
                if not chunk:
                    break
                data += chunk
        return data

    def quiet_for(self, seconds):
        """Whatever arrives within `seconds` (expected: nothing)."""
        return self.receive(1 << 30, seconds)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(10)
        log = self.proc.stderr.read().decode(errors="replace")
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status, log

    def close(self):
        os.close(self.fd)
        if self.proc.poll() is None:
            self.stop()


class SimDeviceTest(unittest.TestCase):
    def device(self, *args):
        device = Device(*args)
        self.addCleanup(device.close)
        return device

    def answers_file(self, text):
        handle = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
        handle.write(text)
        handle.close()
        self.addCleanup(os.unlink, handle.name)
        return handle.name

    def test_prints_a_serial_path(self):
        device = self.device()
        self.assertTrue(device.path.startswith("/dev/pts/"), device.path)
        self.assertTrue(os.isatty(device.fd))

    def test_echoes_every_byte_in_order(self):
        device = self.device("--quiet")
        data = bytes(range(256)) * 256 + "ĐÂY LÀ\r\n".encode()
        for start in range(0, len(data), 4096):
            device.send(data[start:start + 4096])
        self.assertEqual(device.receive(len(data)), data)

    def test_answers_requests(self):
        table = self.answers_file("PING -> PONG\nAT -> OK\\r\\n\n")
        cases = [
            ("ended by CR", b"AT\r", b"OK\r\n"),
            ("ended by LF", b"PING\n", b"PONG"),
            ("CR LF answers once", b"AT\r\n", b"OK\r\n"),
            ("two in one write", b"PING\rAT\r", b"PONGOK\r\n"),
            ("split across writes", b"PI", b""),
        ]
        device = self.device("--answers", table, "--pause", "0")
        for name, request, reply in cases:
            with self.subTest(name):
                device.send(request)
                self.assertEqual(device.receive(len(reply), 2), reply)
                self.assertEqual(device.quiet_for(0.3), b"")
        device.send(b"NG\r")
        self.assertEqual(device.receive(4), b"PONG")
        device.send(b"unknown\r")
        self.assertEqual(device.quiet_for(0.5), b"")
        status, log = device.stop()
        self.assertEqual(status, 0)
        self.assertIn('no answer for "unknown"', log)

    def test_pause_ends_a_request_without_line_ending(self):
        table = self.answers_file("hello -> Hello!\n")
        device = self.device("--answers", table, "--pause", "200")
        device.send(b"hel")
        time.sleep(0.05)
        device.send(b"lo")
        self.assertEqual(device.receive(6, 3), b"Hello!")

    def test_sends_every_period(self):
        device = self.device("--every", "0.2", "tick\\r\\n", "--quiet")
        self.assertEqual(device.receive(18, 5), b"tick\r\n" * 3)

    def test_stopping_hangs_up_the_line(self):
        device = self.device()
        status, log = device.stop()
        self.assertEqual(status, 0)
        self.assertIn("is ready", log)
        ready, _, _ = select.select([device.fd], [], [], 5)
        self.assertTrue(ready)
        try:
            self.assertEqual(os.read(device.fd, 16), b"")
        except OSError:
            pass  # EIO is a hang-up too

    def test_bad_arguments_fail_clearly(self):
        bad_table = self.answers_file("PING PONG\n")
        cases = [
            (["--answers", bad_table], f"{bad_table}:1: expected \"request -> reply\""),
            (["--answers", "/nonexistent/answers.txt"], "/nonexistent/answers.txt: cannot be read"),
            (["--every", "0", "x"], "--every SECONDS must be at least 0.01"),
            (["--every", "1"], "--every needs 2 value(s)"),
            (["--pause", "soon"], "--pause must be a number"),
            (["--every", "1", "\\q"], "unknown escape \\q"),
            (["--verbose"], "unknown option --verbose"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([SIM, *args], capture_output=True, timeout=10)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr.decode())


if __name__ == "__main__":
    SIM = os.path.abspath(sys.argv.pop(1))
    sys.dont_write_bytecode = True
    unittest.main(verbosity=2)
