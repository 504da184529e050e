// Preloaded into the program by the start-up tests: setenv, unsetenv and
// putenv write to stderr "environment written beside other threads: <call>
// <name>" when the process runs more than one thread at the call, then do
// what the C library does. A write beside another thread may move the
// environment under that thread's getenv, which then reads freed memory:
// the program sets its variables before its first thread starts.
//
// Any thread; no state but the C library's own functions, found once.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// The "Threads:" count of /proc/self/status, read without the heap (a
// variable may be written before the allocator is ready); 0 if unknown.
int threadCount()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[4096];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0) {
        return 0;
    }
    text[length] = '\0';
    const char* field = std::strstr(text, "\nThreads:");
    if (field == nullptr) {
        return 0;
    }
    int count = 0;
    for (const char* c = field + std::strlen("\nThreads:"); *c != '\0' && *c != '\n'; ++c) {
        if (*c >= '0' && *c <= '9') {
            count = count * 10 + (*c - '0');
        }
    }
    return count;
}

void writeText(const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void checkAlone(const char* call, const char* name)
{
    if (threadCount() <= 1) {
        return;
    }
    const char prefix[] = "environment written beside other threads: ";
    writeText(prefix, sizeof prefix - 1);
    writeText(call, std::strlen(call));
    writeText(" ", 1);
    const char* end = std::strchr(name, '=');
    writeText(name, end != nullptr ? static_cast<std::size_t>(end - name) : std::strlen(name));
    writeText("\n", 1);
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite)
{
    static const auto real = next<int (*)(const char*, const char*, int)>("setenv");
    checkAlone("setenv", name);
    return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name)
{
    static const auto real = next<int (*)(const char*)>("unsetenv");
    checkAlone("unsetenv", name);
    return real(name);
}

extern "C" int putenv(char* text)
{
    static const auto real = next<int (*)(char*)>("putenv");
    checkAlone("putenv", text);
    return real(text);
}
