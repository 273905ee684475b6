/* Preloaded into the engine by its process tests: the engine's first accept4 calls fail the
 * way a system short of something answers (ENOBUFS once, unless ACCEPT_FAILURE_ERRNO and
 * ACCEPT_FAILURE_COUNT say which number and how many); every later one is the system's.
 * The preload and its settings are taken out of the environment at once, so that no program
 * the engine starts inherits them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>

static int g_errno = ENOBUFS;
static int g_left = 1;

__attribute__((constructor)) static void ReadSettingsAndForgetPreload(void) {
    const char* number = getenv("ACCEPT_FAILURE_ERRNO");
    const char* count = getenv("ACCEPT_FAILURE_COUNT");
    if (number) g_errno = atoi(number);
    if (count) g_left = atoi(count);
    unsetenv("ACCEPT_FAILURE_ERRNO");
    unsetenv("ACCEPT_FAILURE_COUNT");
    unsetenv("LD_PRELOAD");
}

int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags) {
    static int (*real)(int, struct sockaddr*, socklen_t*, int);
    if (__atomic_sub_fetch(&g_left, 1, __ATOMIC_SEQ_CST) >= 0) {
        errno = g_errno;
        return -1;
    }
    if (!real) real = (int (*)(int, struct sockaddr*, socklen_t*, int))dlsym(RTLD_NEXT, "accept4");
    return real(fd, address, length, flags);
}
