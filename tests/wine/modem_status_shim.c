/* Preloaded into wine's processes by com1_peer.py for the serial tests.
 *
 * Wine answers GetCommModemStatus with ioctl(TIOCMGET), which a pseudo-terminal
 * refuses; WaitCommEvent then ends at once instead of waiting for received
 * bytes. On a pseudo-terminal this reports the modem lines of a plain cable
 * (CTS, DSR and carrier up) instead. Every other ioctl, and TIOCMGET on anything
 * else, goes through unchanged. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* Unix98 pty slaves have majors 136 to 143. */
static int is_pty_slave(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136
        && major(st.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    va_list args;
    void *argument;

    va_start(args, request);
    argument = va_arg(args, void *);
    va_end(args);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");

    int result = real_ioctl(fd, request, argument);
    if (result != 0 && request == TIOCMGET && argument && is_pty_slave(fd)) {
        *(int *)argument = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
        errno = 0;
        return 0;
    }
    return result;
}
