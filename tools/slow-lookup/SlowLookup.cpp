// Loaded with LD_PRELOAD into a program of ours: a lookup of one host name
// takes as long as a resolver that does not answer would, so that a stop in
// the middle of it can be tried. Every other name goes to the system as usual.
//
//   CORVANE_SLOW_LOOKUP_HOST  the name (e.g. slow-lookup.invalid)
//   CORVANE_SLOW_LOOKUP_MS    how long its lookup takes (default 8000)
//   CORVANE_SLOW_LOOKUP_MARK  a file that gets a line when the lookup begins
//                             and another when it ends
//
// After the wait the name stands for 127.0.0.1, as if the resolver had
// answered at last.

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using GetAddrInfo = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);

void mark(const char *text)
{
    const char *path = std::getenv("CORVANE_SLOW_LOOKUP_MARK");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, text, std::strlen(text));
    ::close(fd);
}

void pause(long ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
{
    static const auto real = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!real)
        return EAI_SYSTEM;
    const char *slow = std::getenv("CORVANE_SLOW_LOOKUP_HOST");
    if (!node || !slow || !*slow || std::strcmp(node, slow) != 0)
        return real(node, service, hints, result);
    const char *ms = std::getenv("CORVANE_SLOW_LOOKUP_MS");
    mark("lookup begins\n");
    pause(ms && *ms ? std::strtol(ms, nullptr, 10) : 8000);
    mark("lookup ends\n");
    return real("127.0.0.1", service, hints, result);
}
