// The hyperlink scan against the rule written out plainly, and fed in pieces
// against the whole document at once.
//
// Input: byte 0 steers the run, bytes 1 to k (k = byte 0 & 7) are piece sizes
// used in turn (0 feeds an empty piece), and the rest is the document.
// Bit 3 of byte 0 has the scanner used on other text and reset first; bit 4
// picks whether that text leaves a marker half seen or a hyperlink open.

#include "fuzzcheck.h"

#include "report/hyperlinkscan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Links = std::vector<std::string>;

bool isLetter(char c, char lower)
{
    return c == lower || c == lower - 32;
}

// One position at a time, exactly as the rule reads.
Links referenceScan(QByteArrayView doc)
{
    const qsizetype n = doc.size();
    Links links;
    qsizetype p = 0;
    while (p < n) {
        if (p + 4 <= n && isLetter(doc[p], 'h') && isLetter(doc[p + 1], 'r')
            && isLetter(doc[p + 2], 'e') && isLetter(doc[p + 3], 'f')) {
            p += 5; // the letters and the one character after them
            if (p < n && doc[p] == '"')
                ++p;
            std::string link;
            while (p < n && doc[p] != '"' && doc[p] != '>')
                link.push_back(doc[p++]);
            links.push_back(link);
        }
        ++p; // passes the delimiter after a hyperlink
    }
    return links;
}

void requireSameLinks(const HyperlinkList &got, const Links &expected, const char *how)
{
    if (got.count() != qsizetype(expected.size())) {
        std::fprintf(stderr, "  %s: %lld hyperlinks, expected %zu\n", how,
                     static_cast<long long>(got.count()), expected.size());
        fuzzcheck::fail("number of hyperlinks");
    }
    QByteArray lines;
    QByteArray records;
    for (size_t i = 0; i < expected.size(); ++i) {
        const QByteArrayView want(expected[i].data(), qsizetype(expected[i].size()));
        if (got.at(qsizetype(i)) != want) {
            std::fprintf(stderr, "  %s: hyperlink %zu differs\n", how, i);
            fuzzcheck::requireSame(got.at(qsizetype(i)), want, "hyperlink bytes");
        }
        lines.append("\r\n").append(want);
        records.append("\r\n").append(want).append("\r\n");
    }
    fuzzcheck::requireSame(got.reportLines(), lines, "reportLines()");
    fuzzcheck::requireSame(got.linkFileRecords(), records, "linkFileRecords()");
}

// Each piece is a copy that dies right after feed(), so a scanner that kept a
// view into a piece instead of copying its hyperlink bytes reads freed memory.
void feedCopy(HyperlinkScanner &scanner, QByteArrayView piece)
{
    const std::vector<char> copy(piece.begin(), piece.end());
    scanner.feed(QByteArrayView(copy.data(), qsizetype(copy.size())));
}

void requireFinished(const HyperlinkScanner &scanner, QByteArrayView doc, const Links &expected,
                     const char *how)
{
    requireSameLinks(scanner.links(), expected, how);
    fuzzcheck::require(scanner.documentLength() == doc.size(), "documentLength()");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const unsigned steer = data[0];
    const qsizetype sizeCount = qMin<qsizetype>(steer & 7, input.size() - 1);
    const QByteArrayView sizes = input.sliced(1, sizeCount);
    const QByteArrayView doc = input.sliced(1 + sizeCount);

    const Links expected = referenceScan(doc);
    requireSameLinks(scanHyperlinks(doc), expected, "whole document");

    HyperlinkScanner scanner;
    if (steer & 8) {
        feedCopy(scanner, (steer & 16) ? QByteArrayView("x hRe") : QByteArrayView("href=\"ab"));
        scanner.reset();
        fuzzcheck::require(scanner.links().count() == 0 && scanner.documentLength() == 0,
                           "reset() leaves hyperlinks or length behind");
    }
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
    requireFinished(scanner, doc, expected, "pieces from the input");

    HyperlinkScanner bytewise;
    for (qsizetype i = 0; i < doc.size(); ++i)
        feedCopy(bytewise, doc.sliced(i, 1));
    bytewise.finish();
    requireFinished(bytewise, doc, expected, "one byte at a time");
    return 0;
}
