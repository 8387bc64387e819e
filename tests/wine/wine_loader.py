"""The wine commands the Windows tests and benchmarks run.

Morvanel.exe and its test programs are 64-bit. Debian's `wine` command runs
the 32-bit loader whenever wine32:i386 is installed too (the usual set-up),
and a process of that loader that meets a 64-bit prefix it did not make
cannot load kernel32.dll (status c0000135). So the tests name the 64-bit
loader and its server themselves, and tell wine to start them for its own
processes as well; the result is the same with and without wine32.

The modem-status shim is built for x86_64: it is preloaded only into the
program under test (`program_environment`), never into wineboot, the server
or wine's services, some of which are 32-bit on a machine with wine32.
"""

import os

WINE_FOLDER = "/usr/lib/wine"
WINE64 = os.path.join(WINE_FOLDER, "wine64")
WINESERVER64 = os.path.join(WINE_FOLDER, "wineserver64")


def available():
    """Whether the 64-bit loader and server are installed (Debian's wine64)."""
    return os.access(WINE64, os.X_OK) and os.access(WINESERVER64, os.X_OK)


def wine(*args):
    """The command that runs `args` (a program and its arguments, or one of
    wine's own tools such as wineboot or reg) with the 64-bit loader."""
    return [WINE64, *args]


def wineserver(*args):
    return [WINESERVER64, *args]


def loader_environment(env):
    """`env` with wine's own processes pinned to the 64-bit loader and server,
    and no preloaded library."""
    env = {key: value for key, value in env.items() if key != "LD_PRELOAD"}
    env.update(WINELOADER=WINE64, WINESERVER=WINESERVER64, WINEARCH="win64")
    return env


def program_environment(env, preload=None):
    """The environment for the program under test: `env` as loader_environment
    makes it, with `preload` (a 64-bit library) preloaded when given."""
    env = loader_environment(env)
    if preload:
        env["LD_PRELOAD"] = preload
    return env
