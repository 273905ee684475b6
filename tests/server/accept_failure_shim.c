/* Preloaded into the engine by its process tests: the engine's first accept4 fails with
 * ENOBUFS, the way a system short of buffers answers; every later one is the system's.
 * The preload is taken out of the environment at once, so that no program the engine
 * starts inherits it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>

static int g_failed;

__attribute__((constructor)) static void ForgetPreload(void) {
    unsetenv("LD_PRELOAD");
}

int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags) {
    static int (*real)(int, struct sockaddr*, socklen_t*, int);
    if (!__atomic_exchange_n(&g_failed, 1, __ATOMIC_SEQ_CST)) {
        errno = ENOBUFS;
        return -1;
    }
    if (!real) real = (int (*)(int, struct sockaddr*, socklen_t*, int))dlsym(RTLD_NEXT, "accept4");
    return real(fd, address, length, flags);
}
