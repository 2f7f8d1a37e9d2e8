#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>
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

// The input as the splitting targets read it: byte 0 steers the run, bytes
// 1 to k (k = byte 0 & 7) are piece sizes, the rest is the document.
struct SteeredInput
{
    unsigned steer = 0;
    QByteArrayView sizes;
    QByteArrayView doc;
};

inline SteeredInput steeredInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    SteeredInput steered;
    steered.steer = data[0];
    const qsizetype sizeCount = qMin<qsizetype>(steered.steer & 7, input.size() - 1);
    steered.sizes = input.sliced(1, sizeCount);
    steered.doc = input.sliced(1 + sizeCount);
    return steered;
}

} // namespace fuzzcheck
