#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdio>

// What a fuzz target does when a property fails: says which one and on what
// bytes, then stops hard so that libFuzzer keeps the input as a crash.
namespace fuzzcheck {

inline void printBytes(const char *label, QByteArrayView bytes)
{
    std::fprintf(stderr, "  %s (%lld bytes): ", label, static_cast<long long>(bytes.size()));
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\')
            std::fputc(u, stderr);
        else
            std::fprintf(stderr, "\\x%02X", u);
    }
    std::fputc('\n', stderr);
}

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "FUZZ PROPERTY FAILED: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

inline void require(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// Fails with both byte strings shown when they differ.
inline void requireSame(QByteArrayView got, QByteArrayView expected, const char *what)
{
    if (got == expected)
        return;
    printBytes("got     ", got);
    printBytes("expected", expected);
    fail(what);
}

} // namespace fuzzcheck
