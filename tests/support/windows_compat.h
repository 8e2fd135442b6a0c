// The few POSIX calls the tests use to set up their world (environment, scratch folders),
// in their Windows form. Included before every test source of the Windows build.
#pragma once

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <cstdio>
#include <random>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && getenv(name) != nullptr) {
        return 0;
    }
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}

// Replaces the trailing XXXXXX with random characters and makes the folder.
inline char* mkdtemp(char* tmpl) {
    const size_t n = strlen(tmpl);
    if (n < 6) {
        errno = EINVAL;
        return nullptr;
    }
    static std::mt19937 random{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = n - 6; i < n; ++i) {
            tmpl[i] = kChars[random() % (sizeof kChars - 1)];
        }
        if (_mkdir(tmpl) == 0) {
            return tmpl;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}
#endif
