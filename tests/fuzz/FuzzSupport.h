#pragma once

// Shared by the fuzz targets: each target defines LLVMFuzzerTestOneInput, which libFuzzer calls in the fuzz
// build and the replay program calls in the normal build with every file of the target's corpus and
// regression folders. A target reports a finding by crashing (a failed FuzzCheck aborts).

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

inline QByteArray FuzzBytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// A core application for targets that process events or use Qt's time zones; created once.
inline void FuzzEnsureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// Aborts with the failed condition: an input that breaks a property is a finding like a crash.
#define FuzzCheck(condition)                                                                                           \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
