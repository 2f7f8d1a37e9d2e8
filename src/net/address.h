#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The longest address the program fetches, in bytes as it goes out
// (percent-encoded). Servers refuse far shorter request lines, and libcurl
// cannot build a request of a megabyte; a longer one is refused before
// anything is sent. An --input line longer than this is no address either.
inline constexpr qsizetype kLongestAddress = 64 * 1024;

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
