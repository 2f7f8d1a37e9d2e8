// Address normalisation on any typed text: the result can be fetched, differs
// from the lower-cased text only by the prefix and the slash, and stays as it
// is when normalised again.

#include "fuzzcheck.h"

#include "platform/ansitext.h"
#include "retrieval/address.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView typed(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray address = normaliseAddress(typed);

    const bool https = address.startsWith("https://");
    fuzzcheck::require(https || address.startsWith("http://"),
                       "result begins with http:// or https://");
    const qsizetype pathFrom = https ? 8 : 7;
    fuzzcheck::require(address.indexOf('/', pathFrom) >= 0, "a / follows the scheme");

    const QByteArray lowered = ansi::lower(typed);
    const bool hasScheme = lowered.startsWith("http://") || lowered.startsWith("https://");
    QByteArray expected = hasScheme ? lowered : "http://" + lowered;
    if (expected.indexOf('/', expected.startsWith("https://") ? 8 : 7) < 0)
        expected.append('/');
    fuzzcheck::requireSame(address, expected, "lower-cased text, prefix and slash only");

    fuzzcheck::requireSame(normaliseAddress(address), address, "normalising twice changes it");
    return 0;
}
