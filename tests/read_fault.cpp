// An LD_PRELOAD library for the end-to-end test of a failing read: while the
// environment variable MORVANEL_FAIL_READS names a character device, every read()
// of that device fails with EINVAL, as a driver's read error would; every other
// read goes through unchanged.

#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readsFail(int fd)
{
    const char *device = std::getenv("MORVANEL_FAIL_READS");
    struct stat opened {};
    struct stat named {};
    return device && ::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && ::stat(device, &named) == 0
        && S_ISCHR(named.st_mode) && opened.st_rdev == named.st_rdev;
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    if (readsFail(fd)) {
        errno = EINVAL;
        return -1;
    }
    return real(fd, buffer, count);
}

// What read() becomes in code built with _FORTIFY_SOURCE.
extern "C" ssize_t __read_chk(int fd, void *buffer, size_t count, size_t bufferSize)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, size_t)>("__read_chk");
    if (readsFail(fd)) {
        errno = EINVAL;
        return -1;
    }
    return real(fd, buffer, count, bufferSize);
}
