#include "report/hyperlinkreport.h"
#include "support/referencescan.h"

#include <QtTest>

class TestHyperlinkReport : public QObject
{
    Q_OBJECT

private slots:
    void report_data();
    void report();
    void tooBigMessageLayout();
    void tooBigThreshold_data();
    void tooBigThreshold();
};

void TestHyperlinkReport::report_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no hyperlinks: heading, address, two line breaks")
        << QByteArray("http://www.example.com/") << QByteArray("<p>plain</p>")
        << QByteArray("The following hyperlinks were found at\r\nhttp://www.example.com/\r\n\r\n");
    QTest::newRow("one hyperlink per line, none after the last")
        << QByteArray("example.com") << QByteArray("<a href=\"a.html\"><a href=b.html>")
        << QByteArray("The following hyperlinks were found at\r\nexample.com\r\n\r\n"
                      "\r\na.html\r\nb.html");
    QTest::newRow("scheme and host lower-cased, path and hyperlinks keep their case")
        << QByteArray("HTTP://WWW.Example.COM/Path") << QByteArray("<A HREF=\"Up.HTML\">")
        << QByteArray("The following hyperlinks were found at\r\nhttp://www.example.com/Path"
                      "\r\n\r\n\r\nUp.HTML");
    QTest::newRow("address as typed, blanks kept")
        << QByteArray("  Example.com ") << QByteArray("x")
        << QByteArray("The following hyperlinks were found at\r\n  example.com \r\n\r\n");
    QTest::newRow("empty address, empty hyperlink")
        << QByteArray() << QByteArray("href=\"\"")
        << QByteArray("The following hyperlinks were found at\r\n\r\n\r\n\r\n");
}

void TestHyperlinkReport::report()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, expected);

    QCOMPARE(composeReport(address, referencescan::reportLines(document)), expected);
}

void TestHyperlinkReport::tooBigMessageLayout()
{
    QCOMPARE(tooBigMessage("/opt/quorvane/12qvn.htm"),
             QByteArray(" File too big to open saved as /opt/quorvane/12qvn.htm\r\n"
                        " You can view it with Wordpad, or your browser"));
}

void TestHyperlinkReport::tooBigThreshold_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("tooBig");

    QTest::newRow("1") << qint64(1) << false;
    QTest::newRow("29,999") << qint64(29999) << false;
    QTest::newRow("30,000") << qint64(30000) << true;
    QTest::newRow("30,001") << qint64(30001) << true;
    QTest::newRow("beyond 32 bits") << qint64(5000000000) << true;
}

void TestHyperlinkReport::tooBigThreshold()
{
    QFETCH(qint64, length);
    QFETCH(bool, tooBig);

    QCOMPARE(isTooBigForReport(length), tooBig);
}

QTEST_APPLESS_MAIN(TestHyperlinkReport)
#include "tst_hyperlinkreport.moc"
