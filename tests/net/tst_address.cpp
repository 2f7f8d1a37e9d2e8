#include "net/address.h"

#include <QtTest>

class TestAddress : public QObject
{
    Q_OBJECT

private slots:
    void normalise_data();
    void normalise();
    void reported_data();
    void reported();
};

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

QTEST_APPLESS_MAIN(TestAddress)
#include "tst_address.moc"
