#!/bin/sh
# The guest's first and only process: mounts what the guest test needs, runs it
# on the console (its ttyS0, whose far end is qemu_uart.py), reports its exit
# status there and powers the guest off.
/bin/mount -t devtmpfs dev /dev
exec 0</dev/ttyS0 1>/dev/ttyS0 2>&1
/bin/mount -t proc proc /proc
/bin/mount -t sysfs sys /sys
/bin/mount -t tmpfs tmp /tmp
# Only emergencies from the kernel on the console from here on, so that its
# messages do not break into the test's lines.
echo 1 >/proc/sys/kernel/printk
# The USB serial adapter's drivers.
@MODULES@
# The console carries the test's requests and answers one line each, not echoed.
/bin/stty -echo icanon -ixon
export HOME=/root PATH=/bin
@EXPORTS@
cd /guest
./tst_uart_guest
echo "@guest-done $?"
/bin/poweroff -f
