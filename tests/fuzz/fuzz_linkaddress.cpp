// The addresses of a document's hyperlinks and its <base href> on any bytes:
// the base finder gives the same for the document whole, cut in two at any
// place, in pieces of the sizes the input names and one byte at a time; every
// hyperlink the scan finds resolves without a crash (or is not resolved just
// when it holds no value), an http or https address comes out with no byte
// left unencoded and resolves to itself again.
//
// Input: byte 0 steers the run, bytes 1 to k (k = byte 0 & 7) are piece sizes
// used in turn (0 feeds an empty piece), and the rest is the document. Bit 3
// of byte 0 takes an https page as the document's address.

#include "fuzzcheck.h"

#include "links/linkaddress.h"
#include "report/attributevalue.h"
#include "report/basefinder.h"
#include "report/hyperlinkscan.h"
#include "support/collectedlinks.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using OptionalHref = std::optional<QByteArray>;

// Each piece is a copy that dies right after feed(), so a finder that kept a
// view into a piece reads freed memory.
void feedCopy(BaseFinder &finder, QByteArrayView piece)
{
    const std::vector<char> copy(piece.begin(), piece.end());
    finder.feed(QByteArrayView(copy.data(), qsizetype(copy.size())));
}

void requireSameHref(const OptionalHref &got, const OptionalHref &expected, const char *how)
{
    if (got.has_value() != expected.has_value()) {
        std::fprintf(stderr, "  %s: %s, expected %s\n", how, got ? "a base" : "none",
                     expected ? "a base" : "none");
        fuzzcheck::fail("base found or not");
    }
    if (got)
        fuzzcheck::requireSame(*got, *expected, how);
}

bool isHttpAddress(QByteArrayView address)
{
    return address.startsWith("http://") || address.startsWith("https://");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto [steer, sizes, doc] = fuzzcheck::steeredInput(data, size);

    BaseFinder whole;
    whole.feed(doc);
    whole.finish();
    const OptionalHref expected = whole.href();

    // Cut in two at the place the first size names (scaled to the document).
    if (!sizes.isEmpty()) {
        const qsizetype at = doc.size() * static_cast<unsigned char>(sizes[0]) / 255;
        BaseFinder two;
        feedCopy(two, doc.first(at));
        feedCopy(two, doc.sliced(at));
        two.finish();
        requireSameHref(two.href(), expected, "two pieces");
    }

    qsizetype sizeSum = 0;
    for (const char s : sizes)
        sizeSum += static_cast<unsigned char>(s);
    BaseFinder pieces;
    qsizetype at = 0;
    if (sizeSum > 0) {
        for (qsizetype k = 0; at < doc.size(); k = (k + 1) % sizes.size()) {
            const qsizetype piece =
                qMin<qsizetype>(static_cast<unsigned char>(sizes[k]), doc.size() - at);
            feedCopy(pieces, doc.sliced(at, piece));
            at += piece;
        }
    }
    feedCopy(pieces, doc.sliced(at));
    pieces.finish();
    requireSameHref(pieces.href(), expected, "pieces from the input");

    BaseFinder bytes;
    for (qsizetype i = 0; i < doc.size(); ++i)
        feedCopy(bytes, doc.sliced(i, 1));
    bytes.finish();
    requireSameHref(bytes.href(), expected, "one byte at a time");

    const QString page = (steer & 8) ? QStringLiteral("https://www.example.com/a/b/c.html?q=1#f")
                                     : QStringLiteral("http://www.example.com/a/b/c.html?q=1#f");
    const QUrl base = links::documentBase(page, expected);

    CollectedLinks found;
    HyperlinkScanner scanner;
    scanner.setSink(&found);
    scanner.feed(doc);
    scanner.finish();
    for (const QByteArray &hyperlink : std::as_const(found.links)) {
        const std::optional<QByteArray> value = attributeValue(hyperlink);
        const std::optional<QByteArray> resolved = links::resolvedAddress(hyperlink, base);
        if (value.has_value() != resolved.has_value()) {
            fuzzcheck::printBytes("hyperlink", hyperlink);
            fuzzcheck::fail("a value without an address, or an address without a value");
        }
        if (!resolved || *resolved == *value || !isHttpAddress(*resolved))
            continue;
        const QByteArray &address = *resolved;
        for (const char c : address) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u >= 0x7F) {
                fuzzcheck::printBytes("hyperlink", hyperlink);
                fuzzcheck::printBytes("address", address);
                fuzzcheck::fail("a byte left unencoded in an http address");
            }
        }
        // A reference in the address would be decoded once more.
        if (address.contains('&'))
            continue;
        fuzzcheck::requireSame(links::resolvedAddress(address, base).value_or("(none)"), address,
                               "an http address resolved again");
    }
    // The last base is kept for the next hyperlinks; an empty one frees it, so
    // that libFuzzer finds each run's allocations freed and skips its leak check.
    links::resolvedAddress("", QUrl());
    return 0;
}
