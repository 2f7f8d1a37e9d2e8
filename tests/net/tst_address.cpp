#include "net/address.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QtTest>

Q_DECLARE_METATYPE(AddressReading)

namespace {

// The parts as "scheme|user|password|host|port|rest", each "-" where it is not
// there (an empty one is there, empty).
QByteArray described(const AddressParts &parts)
{
    const auto part = [](bool there, QByteArrayView bytes) {
        return there ? bytes.toByteArray() : QByteArray("-");
    };
    return part(!parts.scheme.isEmpty(), parts.scheme) + '|' + part(parts.hasUser, parts.user) + '|'
           + part(parts.hasPassword, parts.password) + '|' + part(parts.hasAuthority, parts.host)
           + '|' + part(parts.hasPort, parts.port) + '|' + parts.rest.toByteArray();
}

} // namespace

class TestAddress : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void origin_data();
    void origin();
    void normalise_data();
    void normalise();
    void reported_data();
    void reported();
    void encoded_data();
    void encoded();
    void thisMachine_data();
    void thisMachine();
};

void TestAddress::split_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<AddressReading>("reading");
    QTest::addColumn<QByteArray>("parts");

    const auto strict = AddressReading::Strict;
    const auto typed = AddressReading::Typed;
    const auto browser = AddressReading::Browser;
    const auto row = [](const char *name, const QByteArray &address, AddressReading reading,
                        const QByteArray &parts) {
        QTest::newRow(name) << address << reading << parts;
    };
    row("every part", "http://u:p@h.example:8080/a?q#f", strict, "http|u|p|h.example|8080|/a?q#f");
    row("an @ in the password", "http://u:p@ss@h/", strict, "http|u|p@ss|h|-|/");
    row("a colon in the password", "http://u:a:b@h/", strict, "http|u|a:b|h|-|/");
    row("an empty user and password", "http://:@h/", strict, "http|||h|-|/");
    row("a user without a password", "http://u@h", strict, "http|u|-|h|-|");
    row("an @ in the path is no user's", "http://h/a@b:c", strict, "http|-|-|h|-|/a@b:c");
    row("an IPv6 literal and a port", "http://[::1]:80/", strict, "http|-|-|[::1]|80|/");
    row("an IPv6 literal without a port", "https://u@[fe80::1%25eth0]/x", strict,
        "https|u|-|[fe80::1%25eth0]|-|/x");
    row("an IPv6 literal that never closes", "http://[::1:80/", strict, "http|-|-|[::1:80|-|/");
    row("text after an IPv6 literal is host", "http://[::1]x:80/", strict, "http|-|-|[::1]x|80|/");
    row("a port out of range, as written", "http://h:99999/", strict, "http|-|-|h|99999|/");
    row("a port that is no number", "http://h:8o:1/", strict, "http|-|-|h|8o:1|/");
    row("an empty port", "http://h:/", strict, "http|-|-|h||/");
    row("blanks in the host", "http:// exa mple /", strict, "http|-|-| exa mple |-|/");
    row("a query right after the host", "http://h?q=a/b", strict, "http|-|-|h|-|?q=a/b");
    row("a fragment right after the host", "http://h#f", strict, "http|-|-|h|-|#f");
    row("no authority at all", "http://", strict, "http|-|-||-|");
    row("a backslash is the host's", "http://h\\x/y", strict, "http|-|-|h\\x|-|/y");
    row("no scheme", "h.example/x", strict, "-|-|-|-|-|h.example/x");
    row("a scheme without an authority", "mailto:a@b", strict, "mailto|-|-|-|-|a@b");
    row("a scheme begins with a letter", "1http://h/", strict, "-|-|-|-|-|1http://h/");
    row("a scheme of letters, digits, +, - and .", "a1+-.://h", strict, "a1+-.|-|-|h|-|");

    row("typed without a scheme", "User:PW@Host:1/P", typed, "-|User|PW|Host|1|/P");
    row("typed https in capitals", "HTTPS://h", typed, "HTTPS|-|-|h|-|");
    row("typed with another scheme: its name is the host", "ftp://h/x", typed, "-|-|-|ftp||//h/x");
    row("typed, nothing", "", typed, "-|-|-||-|");

    row("a browser's backslashes", "http:\\\\h\\x", browser, "http|-|-|h|-|\\x");
    row("a browser's scheme without slashes", "HTTP:u@h/x", browser, "HTTP|u|-|h|-|/x");
    row("a browser's slashes, any number", "https:///h:1", browser, "https|-|-|h|1|");
    row("a browser's other schemes have no host", "mailto:a@b.example", browser,
        "mailto|-|-|-|-|a@b.example");
    row("a browser's relative reference", "//h/x", browser, "-|-|-|-|-|//h/x");
}

void TestAddress::split()
{
    QFETCH(QByteArray, address);
    QFETCH(AddressReading, reading);
    QFETCH(QByteArray, parts);

    const AddressParts split = splitAddress(address, reading);
    QCOMPARE(described(split), parts);
    // The parts are the address's own bytes, the rest running to its end.
    QCOMPARE(split.offsetOf(split.rest) + split.rest.size(), address.size());
    if (split.hasAuthority) {
        QCOMPARE(split.offsetOf(split.authority) + split.authority.size(),
                 split.offsetOf(split.rest));
        QCOMPARE(split.offsetOf(split.host) + split.host.size() + (split.hasPort ? 1 : 0)
                     + split.port.size(),
                 split.offsetOf(split.rest));
    }
}

void TestAddress::origin_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("origin");

    QTest::newRow("the default port written out")
        << QByteArray("http://A.Example/x") << QByteArray("http://a.example:80");
    QTest::newRow("https's default port")
        << QByteArray("HTTPS://h?q") << QByteArray("https://h:443");
    QTest::newRow("a port of its own")
        << QByteArray("http://u:p@h:8080/") << QByteArray("http://h:8080");
    QTest::newRow("an empty port is the default")
        << QByteArray("http://h:/") << QByteArray("http://h:80");
    QTest::newRow("an IPv6 literal")
        << QByteArray("http://[::1]:81/") << QByteArray("http://[::1]:81");
    QTest::newRow("as a browser reads it")
        << QByteArray("https:\\\\H\\x") << QByteArray("https://h:443");
    QTest::newRow("another scheme") << QByteArray("ftp://h/") << QByteArray();
    QTest::newRow("no scheme") << QByteArray("//h/") << QByteArray();
}

void TestAddress::origin()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, origin);

    QCOMPARE(originOf(address), origin);
}

void TestAddress::normalise_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray("") << QByteArray("http:///");
    QTest::newRow("host only gains prefix and slash")
        << QByteArray("www.example.com") << QByteArray("http://www.example.com/");
    QTest::newRow("host with path")
        << QByteArray("example.com/a/b") << QByteArray("http://example.com/a/b");
    QTest::newRow("prefix in capitals not doubled, scheme and host lower-cased")
        << QByteArray("HTTP://WWW.Example.COM/Path?Q=A")
        << QByteArray("http://www.example.com/Path?Q=A");
    QTest::newRow("path keeps its capitals")
        << QByteArray("http://host/Docs/Guide.html") << QByteArray("http://host/Docs/Guide.html");
    QTest::newRow("fragment keeps its capitals")
        << QByteArray("Host/a#Top") << QByteArray("http://host/a#Top");
    QTest::newRow("prefix without path")
        << QByteArray("Http://example.com") << QByteArray("http://example.com/");
    QTest::newRow("prefix alone") << QByteArray("http://") << QByteArray("http:///");
    QTest::newRow("slashes of the prefix do not count")
        << QByteArray("http://a") << QByteArray("http://a/");
    QTest::newRow("single slash") << QByteArray("/") << QByteArray("http:///");
    QTest::newRow("one letter") << QByteArray("H") << QByteArray("http://h/");

    QTest::newRow("query without path: slash before it")
        << QByteArray("host?q=1") << QByteArray("http://host/?q=1");
    QTest::newRow("query holding a slash: slash before it")
        << QByteArray("Host?Q=a/B") << QByteArray("http://host/?Q=a/B");
    QTest::newRow("fragment without path: slash before it")
        << QByteArray("http://Host#Top") << QByteArray("http://host/#Top");
    QTest::newRow("query right after the prefix")
        << QByteArray("http://?q") << QByteArray("http:///?q");

    QTest::newRow("password keeps its capitals")
        << QByteArray("user:Pass@Host/P") << QByteArray("http://user:Pass@host/P");
    QTest::newRow("user name keeps its capitals") << QByteArray("HTTP://Admin@WWW.Example.com")
                                                  << QByteArray("http://Admin@www.example.com/");
    QTest::newRow("host after the last @ of a password holding one")
        << QByteArray("User:P@ss@Host") << QByteArray("http://User:P@ss@host/");
    QTest::newRow("@ in the path is not the host's")
        << QByteArray("Host/A@B") << QByteArray("http://host/A@B");
    QTest::newRow("@ in the query is not the host's")
        << QByteArray("Host?Mail=A@B") << QByteArray("http://host/?Mail=A@B");
    QTest::newRow("port") << QByteArray("Host:8080/A") << QByteArray("http://host:8080/A");
    QTest::newRow("port that is no number stays as typed")
        << QByteArray("Host:HTTP") << QByteArray("http://host:HTTP/");
    QTest::newRow("IPv6 literal and port")
        << QByteArray("http://[FE80::1]:8080/X") << QByteArray("http://[fe80::1]:8080/X");
    QTest::newRow("IPv6 literal without path")
        << QByteArray("[FE80::A]") << QByteArray("http://[fe80::a]/");
    QTest::newRow("everything at once") << QByteArray("HTTPS://User:PW@Example.COM:443?Q=X#F")
                                        << QByteArray("https://User:PW@example.com:443/?Q=X#F");

    QTest::newRow("other scheme gets prefix, its name is the host")
        << QByteArray("FTP://Files.example.com") << QByteArray("http://ftp://Files.example.com");
    QTest::newRow("misspelt prefix")
        << QByteArray("htp://example.com") << QByteArray("http://htp://example.com");
    QTest::newRow("prefix short of a slash")
        << QByteArray("HTTP:/Example.com") << QByteArray("http://http:/Example.com");
    QTest::newRow("blanks kept") << QByteArray(" Example.com ")
                                 << QByteArray("http:// example.com /");
    QTest::newRow("https kept") << QByteArray("https://example.com/a")
                                << QByteArray("https://example.com/a");
    QTest::newRow("https in capitals")
        << QByteArray("HTTPS://Example.com") << QByteArray("https://example.com/");
    QTest::newRow("https: slash search starts after its eight characters")
        << QByteArray("https://x") << QByteArray("https://x/");
    QTest::newRow("https alone") << QByteArray("https://") << QByteArray("https:///");
    QTest::newRow("https short of a slash")
        << QByteArray("https:/x") << QByteArray("http://https:/x");
    QTest::newRow("scheme that only begins like https")
        << QByteArray("httpsx://a") << QByteArray("http://httpsx://a");
    QTest::newRow("only ASCII letters lower-cased") << QByteArray("WWW.\xC3\x84"
                                                                  "BC.de/\xC3\x84")
                                                    << QByteArray("http://www.\xC3\x84"
                                                                  "bc.de/\xC3\x84");
    QTest::newRow("bytes that are no text pass")
        << QByteArray("\xFF\xFEHost\xC3") << QByteArray("http://\xFF\xFEhost\xC3/");
}

void TestAddress::normalise()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, expected);

    QCOMPARE(normaliseAddress(typed), expected);
    QCOMPARE(normaliseAddress(expected), expected);
    // The address the report names leads to the same request.
    QCOMPARE(normaliseAddress(lowerSchemeAndHost(typed)), expected);
}

void TestAddress::reported_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("scheme and host only") << QByteArray("HTTP://WWW.Example.COM/Path?Q=A#F")
                                          << QByteArray("http://www.example.com/Path?Q=A#F");
    QTest::newRow("no prefix is added")
        << QByteArray("WWW.Example.com/Docs") << QByteArray("www.example.com/Docs");
    QTest::newRow("no slash is added") << QByteArray("Host?Q=1") << QByteArray("host?Q=1");
    QTest::newRow("user, password and port as typed")
        << QByteArray("User:Pass@Host:8080") << QByteArray("User:Pass@host:8080");
    QTest::newRow("other scheme: its name is the host")
        << QByteArray("FTP://Files.Example.com") << QByteArray("ftp://Files.Example.com");
    QTest::newRow("no host before the path") << QByteArray("/A@B") << QByteArray("/A@B");
    QTest::newRow("blanks kept") << QByteArray("  Example.com ") << QByteArray("  example.com ");
}

void TestAddress::reported()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, expected);

    QCOMPARE(lowerSchemeAndHost(typed), expected);
}

void TestAddress::encoded_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ASCII as it is") << QByteArray("http://host/a/b?q=1&r=%20#top")
                                    << QByteArray("http://host/a/b?q=1&r=%20#top");
    QTest::newRow("a Latin-1 byte as it stands")
        << QByteArray("http://host/caf\xE9") << QByteArray("http://host/caf%E9");
    QTest::newRow("UTF-8 as its bytes")
        << QByteArray("http://host/caf\xC3\xA9") << QByteArray("http://host/caf%C3%A9");
    QTest::newRow("two bytes in one order")
        << QByteArray("http://host/?x=\xFF\xFE") << QByteArray("http://host/?x=%FF%FE");
    QTest::newRow("the same bytes in the other order")
        << QByteArray("http://host/?x=\xFE\xFF") << QByteArray("http://host/?x=%FE%FF");
    QTest::newRow("a cut UTF-8 sequence")
        << QByteArray("http://host/\xC3?\xE2\x82") << QByteArray("http://host/%C3?%E2%82");
    QTest::newRow("fragment") << QByteArray("http://host/#\xE9") << QByteArray("http://host/#%E9");
    QTest::newRow("user name and password")
        << QByteArray("http://\xE9:p\xE9@host/") << QByteArray("http://%E9:p%E9@host/");
    QTest::newRow("host left for its ACE form") << QByteArray("http://b\xC3\xBC"
                                                              "cher.example:8080/\xC3\xBC")
                                                << QByteArray("http://b\xC3\xBC"
                                                              "cher.example:8080/%C3%BC");
    QTest::newRow("host after a user")
        << QByteArray("https://u\xE9@h\xE9:1/\xE9") << QByteArray("https://u%E9@h\xE9:1/%E9");
    QTest::newRow("IPv6 host") << QByteArray("http://[::1]:80/\xE9")
                               << QByteArray("http://[::1]:80/%E9");
    QTest::newRow("a % that starts no %XX, the others kept")
        << QByteArray("http://host/50%/%zz%20%e9%4")
        << QByteArray("http://host/50%25/%25zz%20%e9%254");
    QTest::newRow("a % at the end") << QByteArray("http://host/%") << QByteArray("http://host/%25");
    QTest::newRow("no scheme: every byte") << QByteArray("host/\xE9") << QByteArray("host/%E9");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestAddress::encoded()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, expected);

    QCOMPARE(encodedAddress(address), expected);
    QCOMPARE(encodedAddress(expected), expected);
}

void TestAddress::thisMachine_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");

    const auto row = [](const char *name, const QString &host, bool local) {
        QTest::newRow(name) << host << local;
    };
    row("localhost", QStringLiteral("localhost"), true);
    row("localhost with a trailing dot", QStringLiteral("localhost."), true);
    row("a subdomain of localhost", QStringLiteral("app.localhost"), true);
    row("a subdomain of localhost with a trailing dot", QStringLiteral("a.b.localhost."), true);
    row("localhost in capitals", QStringLiteral("LocalHost"), true);
    row("127.0.0.1", QStringLiteral("127.0.0.1"), true);
    row("the end of the loopback range", QStringLiteral("127.255.255.254"), true);
    row("Debian's address of its own name", QStringLiteral("127.0.1.1"), true);
    row("an IPv4 address with a trailing dot", QStringLiteral("127.0.0.1."), true);
    row("::1", QStringLiteral("::1"), true);
    row("mapped IPv4 loopback", QStringLiteral("::ffff:127.0.0.1"), true);
    row("0.0.0.0", QStringLiteral("0.0.0.0"), true);
    row("::", QStringLiteral("::"), true);
    row("mapped 0.0.0.0", QStringLiteral("::ffff:0.0.0.0"), true);
    const QString ownName = QHostInfo::localHostName();
    if (!ownName.isEmpty()) {
        row("this machine's host name", ownName, true);
        row("its host name with a trailing dot", ownName + u'.', true);
        row("its host name in capitals", ownName.toUpper(), true);
        row("a host under its name", QStringLiteral("www.") + ownName, false);
    }
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.scopeId().isEmpty()) {
            row("an address of its own interfaces", address.toString(), true);
            break;
        }
    }

    row("empty", QString(), false);
    row("a dot alone", QStringLiteral("."), false);
    row("a name", QStringLiteral("example.com"), false);
    row("localhost as a subdomain", QStringLiteral("localhost.example.com"), false);
    row("a name ending in localhost", QStringLiteral("mylocalhost"), false);
    row("just past the loopback range", QStringLiteral("128.0.0.1"), false);
    row("a documentation address", QStringLiteral("203.0.113.9"), false);
    row("an address of 0.0.0.0/8 that is not 0.0.0.0", QStringLiteral("0.0.0.1"), false);
    row("another IPv6 address", QStringLiteral("2001:db8::1"), false);
}

void TestAddress::thisMachine()
{
    QFETCH(QString, host);
    QFETCH(bool, local);

    QCOMPARE(isThisMachine(host), local);
}

QTEST_APPLESS_MAIN(TestAddress)
#include "tst_address.moc"
