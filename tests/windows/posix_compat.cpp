/*
 * Builds temporary folders and edits environment variables through Win32 and C runtime calls,
 * reporting bad arguments the POSIX way, with errno set to EINVAL.
 */
#include "posix_compat.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" char* mkdtemp(char* pattern) {
    const size_t length = pattern ? std::strlen(pattern) : 0;
    // The length test must come first: it rejects null, counted as length 0, and keeps the
    // subtraction inside the string.
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long seed = GetTickCount64() ^ (unsigned long long)GetCurrentProcessId() << 20;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = length - 6; i < length; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift skips the generator's low bits, which repeat with short periods; the
            // modulus is 36, leaving out the terminating null.
            pattern[i] = letters[(seed >> 33) % (sizeof letters - 1)];
        }
        if (CreateDirectoryA(pattern, nullptr)) return pattern;
        // Only a name collision is retried, and seed carries over, so the next attempt tries
        // different letters.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    errno = EEXIST;
    return nullptr;
}

extern "C" int setenv(const char* name, const char* value, int overwrite) {
    if (!name || !*name || std::strchr(name, '=') || !value) {
        errno = EINVAL;
        return -1;
    }
    if (!overwrite && std::getenv(name)) return 0;
    // _putenv_s keeps the C library's copy and the process environment, which
    // the system calls read, in step.
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

extern "C" int unsetenv(const char* name) {
    if (!name || !*name || std::strchr(name, '=')) {
        errno = EINVAL;
        return -1;
    }
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
