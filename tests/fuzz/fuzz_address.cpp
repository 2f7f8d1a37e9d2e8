// The address splitter and address normalisation on any bytes, against a
// plain reference that splits the address as a reader would: the scheme, the
// user part up to the last "@" of the authority (its password after the first
// ":"), the host (an IPv6 literal to its "]", and on to the port's ":"), the
// port, and the rest, read as typed, strictly and as a browser does. Only
// scheme and host change case; the slash stands right after the authority;
// the result stays as it is when normalised again; and the address the
// report names leads to the same request.

#include "fuzzcheck.h"

#include "net/address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Only A to Z change. Bytes from 0x80 up stay as they are and the length is kept, so offsets found
// in the lowered copy hold for the original too.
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
    // The views from here on point into text, so it must not change after the prefix has been
    // added.
    const std::string_view rest = std::string_view(text).substr(scheme);
    // npos is the largest size_t, so min() turns "not found" into the end of the text.
    const std::size_t cut = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, cut);
    const std::string_view tail = rest.substr(cut);

    const std::size_t at = authority.rfind('@');
    // The "@" stays with the user part, so user.size() is just what to skip, and it is 0 when
    // there is no "@".
    const std::string_view user = at == std::string_view::npos ? "" : authority.substr(0, at + 1);
    const std::string_view hostAndPort = authority.substr(user.size());
    // The search for the port's colon starts at close: 0 for a plain host, the "]" for a literal.
    // In "[A:B]:80" it starts at 4 and finds 5, past the colon inside the brackets. Without a "]"
    // everything up to the end counts as host.
    const std::size_t close = hostAndPort.starts_with('[') ? hostAndPort.find(']') : 0;
    const std::size_t hostEnd = close == std::string_view::npos
                                    ? hostAndPort.size()
                                    : std::min(hostAndPort.find(':', close), hostAndPort.size());

    // A tail that is empty or starts with "?" or "#" gets the slash put before it; one that starts
    // with "/" gets no second one.
    return lowered(text.substr(0, scheme)) + std::string(user)
           + lowered(hostAndPort.substr(0, hostEnd)) + std::string(hostAndPort.substr(hostEnd))
           + (tail.starts_with('/') ? "" : "/") + std::string(tail);
}

// The result borrows the string's bytes. A temporary passed in lives until the end of the full
// expression, which covers the comparison it is used in.
QByteArrayView view(const std::string &s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

QByteArrayView view(std::string_view s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

// The parts as the splitter gives them, "-" for one that is not there.
struct Parts
{
    std::string_view scheme, user, password, host, port, rest;
    // The flags tell an empty part from an absent one: "h:" has a port that is empty, "h" has
    // none.
    bool authority = false, hasUser = false, hasPassword = false, hasPort = false;
};

// Expects the text after the scheme and its slashes. The authority counts as present even when it
// is empty.
Parts referenceAuthority(std::string_view text, bool backslashEnds)
{
    Parts parts;
    parts.authority = true;
    const std::size_t end =
        std::min(text.find_first_of(backslashEnds ? "/\\?#" : "/?#"), text.size());
    std::string_view hostAndPort = text.substr(0, end);
    parts.rest = text.substr(end);
    if (const std::size_t at = hostAndPort.rfind('@'); at != std::string_view::npos) {
        const std::string_view userPart = hostAndPort.substr(0, at);
        // The first colon splits, so "u:p:q@h" gives user "u" and password "p:q". Without a colon,
        // substr() up to npos takes the whole part as user.
        const std::size_t colon = userPart.find(':');
        parts.hasUser = true;
        parts.hasPassword = colon != std::string_view::npos;
        parts.user = userPart.substr(0, colon);
        if (parts.hasPassword)
            parts.password = userPart.substr(colon + 1);
        hostAndPort = hostAndPort.substr(at + 1);
    }
    std::size_t colon = hostAndPort.find(':');
    if (hostAndPort.starts_with('[')) {
        const std::size_t close = hostAndPort.find(']');
        // A literal that is never closed has no port, whatever colons it holds.
        colon = close == std::string_view::npos ? close : hostAndPort.find(':', close);
    }
    parts.hasPort = colon != std::string_view::npos;
    parts.host = hostAndPort.substr(0, colon);
    if (parts.hasPort)
        parts.port = hostAndPort.substr(colon + 1);
    return parts;
}

Parts referenceSplit(std::string_view text, AddressReading reading)
{
    if (reading == AddressReading::Typed) {
        const std::string front = lowered(text.substr(0, 8));
        const std::size_t from = front == "https://" ? 8 : front.substr(0, 7) == "http://" ? 7 : 0;
        Parts parts = referenceAuthority(text.substr(from), false);
        // Takes off the "://": 8 - 3 leaves the five letters of "https". Without a scheme the view
        // is empty.
        parts.scheme = text.substr(0, from == 0 ? 0 : from - 3);
        return parts;
    }
    std::size_t scheme = 0;
    if (!text.empty()
        && lowered(text.substr(0, 1)).find_first_of("abcdefghijklmnopqrstuvwxyz") == 0) {
        // A scheme counts only if the first byte outside this set is a colon. "localhost:80"
        // therefore has the scheme "localhost" here, and read strictly its rest is "80" with no
        // authority; the typed reading takes it as host and port.
        const std::size_t end = text.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
        scheme = end != std::string_view::npos && text[end] == ':' ? end : 0;
    }
    const std::string name = lowered(text.substr(0, scheme));
    // npos means no authority; each reading below sets a start only under its own condition.
    std::size_t from = std::string_view::npos;
    // The test for scheme > 0 has to come first: on an empty text substr(1) would throw.
    if (reading == AddressReading::Strict && scheme > 0
        && text.substr(scheme + 1).starts_with("//"))
        from = scheme + 3;
    // Any run of slashes and backslashes is skipped, even none, so "http:h" and "http:/\h" both
    // reach the host "h". If nothing follows the run, the authority is empty.
    if (reading == AddressReading::Browser && (name == "http" || name == "https"))
        from = std::min(text.find_first_not_of("/\\", scheme + 1), text.size());
    Parts parts;
    if (from != std::string_view::npos)
        parts = referenceAuthority(text.substr(from), reading == AddressReading::Browser);
    else
        parts.rest = text.substr(scheme == 0 ? 0 : scheme + 1);
    // Set last, because the assignment from referenceAuthority() replaces the whole struct.
    parts.scheme = text.substr(0, scheme);
    return parts;
}

// Compares the flags as well as the bytes, since an absent part and an empty one look the same as
// views.
void requireSameParts(QByteArrayView address, AddressReading reading)
{
    const std::string_view text(address.data(), size_t(address.size()));
    const Parts expected = referenceSplit(text, reading);
    const AddressParts got = splitAddress(address, reading);
    fuzzcheck::require(got.hasAuthority == expected.authority, "an authority found or not");
    fuzzcheck::require(got.hasUser == expected.hasUser && got.hasPassword == expected.hasPassword
                           && got.hasPort == expected.hasPort,
                       "a user part, password or port found or not");
    fuzzcheck::requireSame(got.scheme, view(expected.scheme), "the scheme");
    fuzzcheck::requireSame(got.user, view(expected.user), "the user");
    fuzzcheck::requireSame(got.password, view(expected.password), "the password");
    fuzzcheck::requireSame(got.host, view(expected.host), "the host");
    fuzzcheck::requireSame(got.port, view(expected.port), "the port");
    fuzzcheck::requireSame(got.rest, view(expected.rest), "the rest");
    // The parts are views of the address itself, where they stand in it.
    fuzzcheck::require(got.offsetOf(got.rest) + got.rest.size() == address.size(),
                       "the rest runs to the end");
    if (got.hasAuthority)
        fuzzcheck::require(got.offsetOf(got.authority) + got.authority.size()
                               == got.offsetOf(got.rest),
                           "the authority ends where the rest begins");
}

// Runs every check on one address; the fixed cases at start-up and the fuzzer's inputs both come
// through here.
void check(QByteArrayView typed)
{
    for (const AddressReading reading :
         {AddressReading::Typed, AddressReading::Strict, AddressReading::Browser})
        requireSameParts(typed, reading);

    const QByteArray address = normaliseAddress(typed);
    fuzzcheck::requireSame(address,
                           view(reference(std::string_view(typed.data(), size_t(typed.size())))),
                           "normalised as the reference does");
    fuzzcheck::requireSame(normaliseAddress(address), address, "normalising twice changes it");

    const QByteArray reported = lowerSchemeAndHost(typed);
    // Both sides are lowered, so a byte added, lost or changed other than in case shows up.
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
        // Built with a length, so the zero byte is a real one-byte array.
        const QByteArray c(1, char(b));
        // The byte stands alone, where the scheme's second slash belongs, at the start of the host
        // after a user part, inside a bracketed literal, and in the middle of a host.
        for (const QByteArray &typed :
             {c, "HTTP:/" + c, "HTTPS:/" + c, "U:P@" + c + "H:1", "[A" + c + "]:B", "H" + c + "Q"})
            check(typed);
    }
    return 0;
}

// No byte is set aside to steer the run: the whole input is the address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
