// Compiled into the crash driver only: the driver's own definitions of the
// C library's file-changing calls, which every caller in the process binds
// to (the executable comes first in symbol lookup, shared libraries
// included). Each call that changes a file below CRAYON_KILL_ROOT counts as
// one operation; when CRAYON_KILL_AT=N is set, the process raises SIGKILL
// at the N-th one, before performing it, after printing to stderr what it
// was about to do ("kill-switch: op N rename FROM -> TO"). With
// CRAYON_KILL_KIND=write|rename|unlink|truncate only operations of that kind
// count towards N, so "the 3rd rename" is the same point in every run even
// when network timing changes how many writes come first. So a test kills
// the content updater deterministically mid-download (a write of a file
// being fetched), mid-move (a rename) or mid-extraction (a write of an
// extracted file), on whichever thread it happens.
// The driver prints at exit how many operations of each kind the run made
// (when CRAYON_KILL_COUNT is set), so a test can spread its kill points over
// a whole run.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <string>

#include "tests/content/crash/FileOpKillSwitch.h"

namespace {

const char* const kKinds[] = {"write", "rename", "unlink", "truncate"};
constexpr int kKindCount = 4;

struct Settings {
    std::string root;  // with a trailing "/"
    long killAt = 0;
    int killKind = -1;  // index in kKinds; -1: every kind counts
};

// Never destroyed: files are still written while static objects go at exit
// (the key-value store closes its database then).
const Settings& GetSettings() {
    static const Settings& settings = *[] {
        auto* made = new Settings;
        Settings& s = *made;
        if (const char* root = ::getenv("CRAYON_KILL_ROOT")) {
            char resolved[PATH_MAX];
            s.root = ::realpath(root, resolved) ? resolved : root;
            if (!s.root.empty() && s.root.back() != '/') s.root += '/';
        }
        if (const char* at = ::getenv("CRAYON_KILL_AT")) s.killAt = ::atol(at);
        if (const char* kind = ::getenv("CRAYON_KILL_KIND")) {
            for (int i = 0; i < kKindCount; ++i)
                if (std::strcmp(kind, kKinds[i]) == 0) s.killKind = i;
        }
        return made;
    }();
    return settings;
}

std::atomic<long> g_operations{0};
std::atomic<long> g_byKind[kKindCount];

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool Below(const std::string& path) {
    const std::string& root = GetSettings().root;
    return !root.empty() && path.compare(0, root.size(), root) == 0;
}

std::string FdPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// An absolute form of `path` as seen from `dirfd`, good enough to compare
// with the root (the folders exist; the leaf may not).
std::string AtPath(int dirfd, const char* path) {
    if (path == nullptr) return {};
    if (path[0] == '/') {
        std::string p = path;
        const auto slash = p.rfind('/');
        char resolved[PATH_MAX];
        if (slash != std::string::npos && slash > 0 && ::realpath(p.substr(0, slash).c_str(), resolved))
            return std::string(resolved) + p.substr(slash);
        return p;
    }
    std::string base;
    if (dirfd == AT_FDCWD) {
        char cwd[PATH_MAX];
        base = ::getcwd(cwd, sizeof cwd) ? cwd : "";
    } else {
        base = FdPath(dirfd);
    }
    return base + "/" + path;
}

bool IsRegularFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int KindIndex(const char* kind) {
    for (int i = 0; i < kKindCount; ++i)
        if (std::strcmp(kind, kKinds[i]) == 0) return i;
    return 0;
}

// Counts one operation on `what`; at the chosen one, says so and dies.
void Count(const char* kind, const std::string& what, const std::string& to = {}) {
    const int index = KindIndex(kind);
    const long all = g_operations.fetch_add(1) + 1;
    const long ofKind = g_byKind[index].fetch_add(1) + 1;
    const Settings& settings = GetSettings();
    const long n = settings.killKind < 0 ? all : ofKind;
    if (settings.killAt == 0 || n != settings.killAt || (settings.killKind >= 0 && settings.killKind != index)) return;
    std::string line = "kill-switch: op " + std::to_string(n) + " " + kind + " " + what;
    if (!to.empty()) line += " -> " + to;
    line += "\n";
    static const auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
    realWrite(STDERR_FILENO, line.data(), line.size());
    ::raise(SIGKILL);
}

void CountFd(const char* kind, int fd) {
    if (GetSettings().root.empty() || fd <= STDERR_FILENO || !IsRegularFile(fd)) return;
    const std::string path = FdPath(fd);
    if (Below(path)) Count(kind, path);
}

void CountAt(const char* kind, int dirfd, const char* path) {
    if (GetSettings().root.empty()) return;
    const std::string full = AtPath(dirfd, path);
    if (Below(full)) Count(kind, full);
}

void CountRename(int fromfd, const char* from, int tofd, const char* to) {
    if (GetSettings().root.empty()) return;
    const std::string a = AtPath(fromfd, from), b = AtPath(tofd, to);
    if (Below(a) || Below(b)) Count("rename", a, b);
}

}  // namespace

long FileOpKillSwitch::Operations() { return g_operations.load(); }

std::string FileOpKillSwitch::Summary() {
    std::string text = "kill-switch: operations";
    for (int i = 0; i < kKindCount; ++i) text += std::string(" ") + kKinds[i] + "=" + std::to_string(g_byKind[i].load());
    return text;
}

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    CountFd("write", fd);
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    CountFd("write", fd);
    return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    CountFd("write", fd);
    return real(fd, data, size, offset);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static const auto real = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (stream != nullptr) CountFd("write", ::fileno(stream));
    return real(data, size, count, stream);
}

int ftruncate(int fd, off_t length) {
    static const auto real = Next<int (*)(int, off_t)>("ftruncate");
    CountFd("truncate", fd);
    return real(fd, length);
}

int rename(const char* from, const char* to) {
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    CountRename(AT_FDCWD, from, AT_FDCWD, to);
    return real(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    CountRename(fromfd, from, tofd, to);
    return real(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    static const auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    CountRename(fromfd, from, tofd, to);
    return real(fromfd, from, tofd, to, flags);
}

int unlink(const char* path) {
    static const auto real = Next<int (*)(const char*)>("unlink");
    CountAt("unlink", AT_FDCWD, path);
    return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    CountAt("unlink", dirfd, path);
    return real(dirfd, path, flags);
}

int remove(const char* path) {
    static const auto real = Next<int (*)(const char*)>("remove");
    CountAt("unlink", AT_FDCWD, path);
    return real(path);
}

}  // extern "C"
