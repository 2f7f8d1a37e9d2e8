#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The longest address the program fetches, in bytes as it goes out
// (percent-encoded). Servers refuse far shorter request lines, and libcurl
// cannot build a request of a megabyte; a longer one is refused before
// anything is sent. An --input line longer than this is no address either.
inline constexpr qsizetype kLongestAddress = 64 * 1024;

// How a text is read when it is taken apart (splitAddress()).
enum class AddressReading {
    // The address box's text: "http://" or "https://" in any letter case
    // begins it, or the authority begins at its first byte.
    Typed,
    // An absolute address: a scheme (a letter, then letters, digits, "+",
    // "-" and "."), ":" and "//" before the authority. A text without them
    // has no authority.
    Strict,
    // An address as a browser reads it from a page: after "http:" or
    // "https:" in any letter case, any number of "/" and "\" before the
    // authority, which a "\" ends too. Other schemes have no authority.
    Browser,
};

// An address's bytes taken apart, each part a view of them: empty when it
// is not there. The authority is "user:password@host:port": the user part
// runs to its last "@" (a password may hold one), the password follows its
// first ":"; the host is an IPv6 literal from "[" to "]" or the text up to
// the first ":", and the port follows that ":". The authority ends at the
// first "/", "?" or "#" (and "\" when read as a browser does), where the rest
// begins: the path, query and fragment.
struct AddressParts
{
    QByteArrayView whole;     // the address taken apart
    QByteArrayView scheme;    // as written, without its ":"
    QByteArrayView authority; // from the user part to the end of the port
    QByteArrayView user;
    QByteArrayView password;
    QByteArrayView host; // an IPv6 literal with its brackets
    QByteArrayView port; // the text after the port's ":", digits or not
    QByteArrayView rest; // what follows the authority, or the scheme where there is none
    bool hasAuthority = false;
    bool hasUser = false;     // an "@" ends a user part, which may be empty
    bool hasPassword = false; // the user part holds a ":"
    bool hasPort = false;     // a ":" follows the host

    // Where a part of this address begins in it.
    qsizetype offsetOf(QByteArrayView part) const { return part.data() - whole.data(); }
};

// The parts of the address, read as `reading` says.
AddressParts splitAddress(QByteArrayView address, AddressReading reading);

// The parts of bytes that begin with an authority (what follows "//" in an
// address), without a scheme; Browser ends the authority at a "\" too.
AddressParts splitAuthority(QByteArrayView bytes, AddressReading reading);

// The origin of an http or https address as a browser reads it, as one key:
// scheme and host in lower case and the port written out ("http://a:80"),
// so that the spellings of one origin give the same key. Empty for any
// other address.
QByteArray originOf(QByteArrayView address);

// The typed text with only its scheme and its host lower-cased (ASCII letters
// only), which are the parts that ignore letter case; user name, password,
// port, path, query and fragment stay as typed. A text without "http://" or
// "https://" in front is read as if "http://" stood there, so its host is the
// text up to the first "/", "?" or "#". The report names the address so.
QByteArray lowerSchemeAndHost(QByteArrayView typed);

// Turns the text typed in the address box into the address to fetch: scheme
// and host lower-cased as above, "http://" put in front unless it starts with
// "http://" or "https://" in any letter case, and "/" put right after the
// host when no "/" follows it there (before a "?" or "#", else at the end).
QByteArray normaliseAddress(QByteArrayView typed);

// The address as it goes out: every byte above 0x7F, and a "%" that starts
// no %XX, percent-encoded as it stands (a Latin-1 "\xE9" as %E9, UTF-8 as
// its UTF-8 bytes), so that the server gets the bytes typed and two
// addresses never become one. The host is left as it is: a name that is not
// ASCII goes out in its ACE form, made from its characters.
QByteArray encodedAddress(QByteArrayView address);

// Whether the host, as QUrl gives it (lower case, an IPv6 address without
// brackets), means this machine: localhost and its subdomains, the loopback
// and unspecified addresses, this machine's own host name and the addresses
// of its interfaces, each with or without a trailing dot. Nothing is looked
// up: it answers at once on any thread.
bool isThisMachine(const QString &host);

// The address as the address box records it: the password dropped, the
// rest as it is.
QString addressWithoutPassword(const QString &address);

// The typed text as the journal records it: without the password it may
// carry, which a file in the program folder must not keep; the user part is
// read as normaliseAddress() reads it, the rest stays as typed.
QByteArray typedWithoutPassword(QByteArrayView typed);
