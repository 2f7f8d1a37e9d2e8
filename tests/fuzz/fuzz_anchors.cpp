// The anchor reader fed in pieces against the whole document at once, and
// with a bound on what it keeps against the anchors it gives without one.
//
// Input: byte 0 steers the run: bits 0 to 2 give k, bytes 1 to k are piece
// sizes used in turn (0 feeds an empty piece); bits 3 to 7 the longest anchor
// kept (0 to 31 bytes) for the bounded reading. The rest is the document.

#include "fuzzcheck.h"

#include "report/anchorreader.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Anchors = QList<QByteArray>;

Anchors readWhole(QByteArrayView doc, qsizetype longest)
{
    Anchors anchors;
    AnchorReader reader(longest, [&](QByteArrayView anchor) { anchors << anchor.toByteArray(); });
    reader.feed(doc);
    return anchors;
}

void requireSameAnchors(const Anchors &got, const Anchors &expected, const char *how)
{
    if (got.size() != expected.size()) {
        std::fprintf(stderr, "  %s: %lld anchors, expected %lld\n", how,
                     static_cast<long long>(got.size()), static_cast<long long>(expected.size()));
        fuzzcheck::fail("number of anchors");
    }
    for (qsizetype i = 0; i < expected.size(); ++i)
        fuzzcheck::requireSame(got.at(i), expected.at(i), how);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto [steer, sizes, doc] = fuzzcheck::steeredInput(data, size);
    const qsizetype longest = qsizetype(steer >> 3);

    // No anchor decodes to more than three times its bytes (a NUL reads as
    // the three of U+FFFD), so this bound keeps every one.
    const qsizetype everything = 3 * doc.size() + 16;
    const Anchors all = readWhole(doc, everything);

    // In pieces, each a copy that dies right after feed(): a reader that kept
    // a view into a piece reads freed memory.
    Anchors pieced;
    AnchorReader reader(everything, [&](QByteArrayView anchor) { pieced << anchor.toByteArray(); });
    qsizetype at = 0;
    for (qsizetype turn = 0; at < doc.size(); ++turn) {
        const qsizetype want = sizes.isEmpty() ? doc.size()
                                               : qsizetype(uchar(sizes.at(turn % sizes.size())));
        const qsizetype n = qMin(want, doc.size() - at);
        const std::vector<char> copy(doc.begin() + at, doc.begin() + at + n);
        reader.feed(QByteArrayView(copy.data(), qsizetype(copy.size())));
        at += n;
        if (turn > 4 * doc.size() + 8)
            break; // only empty pieces: the rest whole
    }
    if (at < doc.size())
        reader.feed(doc.sliced(at));
    requireSameAnchors(pieced, all, "fed in pieces");

    // Bounded: exactly the anchors no longer than the bound.
    Anchors bounded;
    for (const QByteArray &anchor : all) {
        if (anchor.size() <= longest)
            bounded << anchor;
    }
    requireSameAnchors(readWhole(doc, longest), bounded, "bounded");
    return 0;
}
