#include "retrieval/address.h"

#include <QtTest>

class TestAddress : public QObject
{
    Q_OBJECT

private slots:
    void normalise_data();
    void normalise();
};

void TestAddress::normalise_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("expected");

    // The prefix alone has no slash after it, so one is added and three stand in a row.
    QTest::newRow("empty") << QByteArray("") << QByteArray("http:///");
    QTest::newRow("host only gains prefix and slash")
        << QByteArray("www.example.com") << QByteArray("http://www.example.com/");
    QTest::newRow("host with path")
        << QByteArray("example.com/a/b") << QByteArray("http://example.com/a/b");
    QTest::newRow("prefix in capitals not doubled, all lower-cased")
        << QByteArray("HTTP://WWW.Example.COM/Path?Q=A")
        << QByteArray("http://www.example.com/path?q=a");
    QTest::newRow("prefix without path")
        << QByteArray("Http://example.com") << QByteArray("http://example.com/");
    QTest::newRow("prefix alone") << QByteArray("http://") << QByteArray("http:///");
    QTest::newRow("slashes of the prefix do not count")
        << QByteArray("http://a") << QByteArray("http://a/");
    // The typed slash follows the added prefix and counts, so no second one is added.
    QTest::newRow("single slash") << QByteArray("/") << QByteArray("http:///");
    QTest::newRow("one letter") << QByteArray("h") << QByteArray("http://h/");
    QTest::newRow("other scheme gets prefix, its slash counts")
        << QByteArray("FTP://Files.example.com") << QByteArray("http://ftp://files.example.com");
    QTest::newRow("misspelt prefix")
        << QByteArray("htp://example.com") << QByteArray("http://htp://example.com");
    QTest::newRow("prefix short of a slash")
        << QByteArray("http:/example.com") << QByteArray("http://http:/example.com");
    QTest::newRow("blanks kept") << QByteArray(" example.com ")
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
    // The UTF-8 bytes C3 84 become C3 A4, which lower-casing ASCII bytes alone would not do. The
    // literals are split because B and C would otherwise be read as further digits of the hex
    // escape.
    QTest::newRow("letters beyond ASCII lower-cased") << QByteArray("WWW.\xC3\x84"
                                                                    "BC.de")
                                                      << QByteArray("http://www.\xC3\xA4"
                                                                    "bc.de/");
}

void TestAddress::normalise()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, expected);

    QCOMPARE(normaliseAddress(typed), expected);
}

QTEST_APPLESS_MAIN(TestAddress)
#include "tst_address.moc"
