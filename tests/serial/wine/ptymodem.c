/* A test-only preload library for Wine: makes the modem-control requests succeed on a terminal that
 * has no modem lines (a pseudo-terminal), as they do on a real port. Without it Wine's WaitCommEvent
 * on a pty ends at once with error 995, hundreds of times a second.
 * Build: cc -shared -fPIC -o libzarvik_ptymodem.so ptymodem.c -ldl; use: LD_PRELOAD=/path/to/it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/* The lines a connected device shows: carrier, data set ready and clear to send, with our RTS and DTR. */
#define PTYMODEM_LINES (TIOCM_CAR | TIOCM_DSR | TIOCM_CTS | TIOCM_RTS | TIOCM_DTR)

typedef int (*ioctl_fn)(int, unsigned long, ...);

int ioctl(int fd, unsigned long request, ...) {
    static ioctl_fn real_ioctl;
    va_list args;
    void *arg;
    int result, saved;

    va_start(args, request);
    arg = va_arg(args, void *);
    va_end(args);
    if (!real_ioctl) real_ioctl = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    result = real_ioctl(fd, request, arg);
    if (result == 0) return 0;
    if (request != TIOCMGET && request != TIOCMBIS && request != TIOCMBIC && request != TIOCMSET) return result;
    saved = errno;
    if (!isatty(fd)) {
        errno = saved;
        return result;
    }
    if (request == TIOCMGET && arg) *(int *)arg = PTYMODEM_LINES;
    errno = 0;
    return 0;
}
