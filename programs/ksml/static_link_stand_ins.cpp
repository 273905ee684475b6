// Linked into ksml only when it is linked statically. ksml loads no libraries and looks up no
// host names; only SQLite's extension loading and the platform's table of system calls,
// neither of which it uses for them, refer to the loader and the name lookup. The link sends
// those references here (--wrap) instead of to the static C library's, which would only work
// with the very glibc ksml was built against.

struct addrinfo;

extern "C" void* __wrap_dlopen(const char*, int) {
    return nullptr;
}

extern "C" int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo**) {
    return -4;  // EAI_FAIL
}
