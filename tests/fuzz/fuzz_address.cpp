// Address normalisation on any typed text, against a plain reference that
// splits the address as a reader would: the scheme, the user part up to the
// last "@" of the authority, the host, the port, and the rest. Only scheme
// and host change case; the slash stands right after the authority; the
// result stays as it is when normalised again; and the address the report
// names leads to the same request.

#include "fuzzcheck.h"

#include "net/address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    }
    return out;
}

std::string reference(std::string_view typed)
{
    std::string text(typed);
    const std::string front = lowered(text.substr(0, 8));
    std::size_t scheme = front == "https://" ? 8 : front.substr(0, 7) == "http://" ? 7 : 0;
    if (scheme == 0) {
        text = "http://" + text;
        scheme = 7;
    }
    const std::string_view rest = std::string_view(text).substr(scheme);
    const std::size_t cut = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, cut);
    const std::string_view tail = rest.substr(cut);

    const std::size_t at = authority.rfind('@');
    const std::string_view user = at == std::string_view::npos ? "" : authority.substr(0, at + 1);
    const std::string_view hostAndPort = authority.substr(user.size());
    const std::size_t hostEnd =
        std::min(hostAndPort.find(hostAndPort.starts_with('[') ? ']' : ':'), hostAndPort.size());

    return lowered(text.substr(0, scheme)) + std::string(user)
           + lowered(hostAndPort.substr(0, hostEnd)) + std::string(hostAndPort.substr(hostEnd))
           + (tail.starts_with('/') ? "" : "/") + std::string(tail);
}

QByteArrayView view(const std::string &s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

void check(QByteArrayView typed)
{
    const QByteArray address = normaliseAddress(typed);
    fuzzcheck::requireSame(address,
                           view(reference(std::string_view(typed.data(), size_t(typed.size())))),
                           "normalised as the reference does");
    fuzzcheck::requireSame(normaliseAddress(address), address, "normalising twice changes it");

    const QByteArray reported = lowerSchemeAndHost(typed);
    fuzzcheck::requireSame(view(lowered(reported.toStdString())),
                           view(lowered(std::string(typed.data(), size_t(typed.size())))),
                           "the reported address differs from the typed one but in case");
    fuzzcheck::requireSame(normaliseAddress(reported), address,
                           "the reported address leads elsewhere");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every byte once in each place where it could steer the split.
    for (int b = 0; b < 256; ++b) {
        const QByteArray c(1, char(b));
        for (const QByteArray &typed :
             {c, "HTTP:/" + c, "HTTPS:/" + c, "U:P@" + c + "H:1", "[A" + c + "]:B", "H" + c + "Q"})
            check(typed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
