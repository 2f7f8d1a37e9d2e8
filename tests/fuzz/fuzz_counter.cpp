// The counter file reader on any bytes, against a plain reading of the same
// rule, and the printed form read back.

#include "fuzzcheck.h"

#include "retrieval/counterfile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Drops every blank, tab and line feed first (they are ignored wherever they
// stand), then reads sign, digits and fraction off the front of what is left.
std::optional<int> referenceParse(QByteArrayView text)
{
    std::string t;
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n')
            t.push_back(c);
    }
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::string whole;
    while (i < t.size() && isDigit(t[i]))
        whole.push_back(t[i++]);
    std::string fraction;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            fraction.push_back(t[i++]);
    }

    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.size() > 15)
        return std::nullopt;
    long long value = whole.empty() ? 0 : std::stoll(whole);

    fraction.erase(fraction.find_last_not_of('0') + 1);
    const bool aboveHalf = !fraction.empty()
                           && (fraction[0] > '5' || (fraction[0] == '5' && fraction.size() > 1));
    const bool exactlyHalf = fraction == "5";
    if (aboveHalf || (exactlyHalf && value % 2 == 1))
        ++value;
    if (negative)
        value = -value;
    if (value < -32768 || value > 32767)
        return std::nullopt;
    return int(value);
}

void requireSameValue(std::optional<int> got, std::optional<int> expected, const char *what)
{
    if (got == expected)
        return;
    std::fprintf(stderr, "  got %s%d, expected %s%d\n", got ? "" : "(none) ", got.value_or(0),
                 expected ? "" : "(none) ", expected.value_or(0));
    fuzzcheck::fail(what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every value the counter can hold, printed and read back, once.
    for (int v = counterfile::kMinimum; v <= counterfile::kMaximum; ++v) {
        const QByteArray line = counterfile::formatValue(v);
        fuzzcheck::require(line.endsWith(" \r\n"), "printed line ends with blank CR LF");
        fuzzcheck::require(line.startsWith(v < 0 ? '-' : ' '), "printed line starts with sign");
        requireSameValue(counterfile::parseValue(line), v, "printed value reads back");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<int> value = counterfile::parseValue(text);
    requireSameValue(value, referenceParse(text), "parseValue() against the plain reading");
    if (value) {
        fuzzcheck::require(*value >= counterfile::kMinimum && *value <= counterfile::kMaximum,
                           "value within the 16-bit range");
        requireSameValue(counterfile::parseValue(counterfile::formatValue(*value)), value,
                         "formatValue() reads back");
    }
    return 0;
}
