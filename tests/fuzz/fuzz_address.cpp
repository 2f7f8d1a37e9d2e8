// Address normalisation on any typed text: the result can be fetched, differs
// from the lower-cased text only by the prefix and the slash, and stays as it
// is when normalised again.

#include "fuzzcheck.h"

#include "platform/ansitext.h"
#include "retrieval/address.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void check(QByteArrayView typed)
{
    const QByteArray address = normaliseAddress(typed);

    const bool https = address.startsWith("https://");
    fuzzcheck::require(https || address.startsWith("http://"),
                       "result begins with http:// or https://");
    fuzzcheck::require(address.indexOf('/', https ? 8 : 7) >= 0, "a / follows the scheme");

    const QByteArray lowered = ansi::lower(typed);
    const bool hasScheme = lowered.startsWith("http://") || lowered.startsWith("https://");
    QByteArray expected = hasScheme ? lowered : "http://" + lowered;
    if (expected.indexOf('/', expected.startsWith("https://") ? 8 : 7) < 0)
        expected.append('/');
    fuzzcheck::requireSame(address, expected, "lower-cased text, prefix and slash only");

    fuzzcheck::requireSame(normaliseAddress(address), address, "normalising twice changes it");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Lower-casing happens inside Qt's case tables, which the fuzzer cannot see
    // into, so every character that has a case (all lie in the first two
    // planes) is tried once, alone and after a typed scheme.
    for (char32_t cp = 0x80; cp <= 0x1FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QByteArray character = QStringView(QChar::fromUcs4(cp)).toUtf8();
        check(character);
        check("HTTP:/" + character);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
