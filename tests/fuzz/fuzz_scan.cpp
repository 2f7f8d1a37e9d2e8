// The hyperlink scan against the tests' plain reference of the rule, and fed in pieces
// against the whole document at once.
//
// Input: byte 0 steers the run, bytes 1 to k (k = byte 0 & 7) are piece sizes
// used in turn (0 feeds an empty piece), and the rest is the document.
// Bit 3 of byte 0 has the scanner used on other text and reset first; bit 4
// picks whether that text leaves a marker half seen or a hyperlink open.

#include "fuzzcheck.h"

#include "report/hyperlinkscan.h"
#include "support/collectedlinks.h"
#include "support/referencescan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Links = QList<QByteArray>;

void requireSameLinks(const Links &got, const Links &expected, const char *how)
{
    if (got.size() != expected.size()) {
        std::fprintf(stderr, "  %s: %lld hyperlinks, expected %lld\n", how,
                     static_cast<long long>(got.size()), static_cast<long long>(expected.size()));
        fuzzcheck::fail("number of hyperlinks");
    }
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (got.at(i) != expected.at(i)) {
            std::fprintf(stderr, "  %s: hyperlink %lld differs\n", how, static_cast<long long>(i));
            fuzzcheck::requireSame(got.at(i), expected.at(i), "hyperlink bytes");
        }
    }
}

// Each piece is a copy that dies right after feed(), so a scanner that kept a
// view into a piece instead of copying its hyperlink bytes reads freed memory.
void feedCopy(HyperlinkScanner &scanner, QByteArrayView piece)
{
    const std::vector<char> copy(piece.begin(), piece.end());
    scanner.feed(QByteArrayView(copy.data(), qsizetype(copy.size())));
}

void requireFinished(const HyperlinkScanner &scanner, const CollectedLinks &collected,
                     QByteArrayView doc, const Links &expected, const char *how)
{
    requireSameLinks(collected.links, expected, how);
    fuzzcheck::require(scanner.documentLength() == doc.size(), "documentLength()");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto [steer, sizes, doc] = fuzzcheck::steeredInput(data, size);

    const Links expected = referencescan::links(doc);

    CollectedLinks whole;
    HyperlinkScanner wholeScanner;
    wholeScanner.setSink(&whole);
    wholeScanner.feed(doc);
    wholeScanner.finish();
    requireFinished(wholeScanner, whole, doc, expected, "whole document");

    CollectedLinks collected;
    HyperlinkScanner scanner;
    if (steer & 8) {
        CollectedLinks other;
        scanner.setSink(&other);
        feedCopy(scanner, (steer & 16) ? QByteArrayView("x hRe") : QByteArrayView("href=\"ab"));
        scanner.reset();
        fuzzcheck::require(scanner.documentLength() == 0, "reset() leaves the length behind");
    }
    scanner.setSink(&collected);
    qsizetype at = 0;
    qsizetype sizeSum = 0;
    for (const char s : sizes)
        sizeSum += static_cast<unsigned char>(s);
    if (sizeSum == 0) {
        // Only empty pieces (or none): they go first, then the document whole.
        for (qsizetype k = 0; k < sizes.size(); ++k)
            feedCopy(scanner, QByteArrayView());
    } else {
        for (qsizetype k = 0; at < doc.size(); k = (k + 1) % sizes.size()) {
            const qsizetype piece =
                qMin<qsizetype>(static_cast<unsigned char>(sizes[k]), doc.size() - at);
            feedCopy(scanner, doc.sliced(at, piece));
            at += piece;
            fuzzcheck::require(scanner.documentLength() == at, "documentLength() while fed");
        }
    }
    feedCopy(scanner, doc.sliced(at));
    scanner.finish();
    requireFinished(scanner, collected, doc, expected, "pieces from the input");

    CollectedLinks bytes;
    HyperlinkScanner bytewise;
    bytewise.setSink(&bytes);
    for (qsizetype i = 0; i < doc.size(); ++i)
        feedCopy(bytewise, doc.sliced(i, 1));
    bytewise.finish();
    requireFinished(bytewise, bytes, doc, expected, "one byte at a time");
    return 0;
}
