/*
 * Checks the text of the hyperlink report, the message for a file too big to open, the length at
 * which a file counts as too big, and the report cut to a number of characters. The report tests
 * get their lines from referencescan::reportLines, either by scanning a document or from a list of
 * hyperlinks, and hand them to the composing functions. Expected texts are compared byte for byte,
 * so line breaks and blanks count. The cutting test also passes the byte offset at which each line
 * ends.
 */
#include "report/hyperlinkreport.h"
#include "support/referencescan.h"

#include <QtTest>

#include <vector>

// Each slot ending in _data fills the table for the slot of the same name without that ending,
// which then runs once per row.
class TestHyperlinkReport : public QObject
{
    Q_OBJECT

private slots:
    void report_data();
    void report();
    void tooBigMessageLayout();
    void tooBigThreshold_data();
    void tooBigThreshold();
    void cutToFit_data();
    void cutToFit();
};

void TestHyperlinkReport::report_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no hyperlinks: heading, address, two line breaks")
        << QByteArray("http://www.example.com/") << QByteArray("<p>plain</p>")
        << QByteArray("The following hyperlinks were found at\r\nhttp://www.example.com/\r\n\r\n");
    // The line break belongs to the front of a hyperlink, not to its end. Three breaks therefore
    // stand between the address and the first hyperlink: two from the heading and one from the
    // hyperlink itself.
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
    // Four line breaks: one after the heading text, two after the empty address, and one that
    // begins the line of the empty hyperlink.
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

// The blank that begins each of the two lines is part of the message.
void TestHyperlinkReport::tooBigMessageLayout()
{
    QCOMPARE(tooBigMessage("/opt/quorvane/12qvn.htm"),
             QByteArray(" File too big to open saved as /opt/quorvane/12qvn.htm\r\n"
                        " You can view it with Wordpad, or your browser"));
}

// The limit itself is already too big: 29,999 passes and 30,000 does not. The casts are needed
// because Qt Test wants a value of exactly the column's type.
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

void TestHyperlinkReport::cutToFit_data()
{
    QTest::addColumn<QList<QByteArray>>("links");
    QTest::addColumn<QByteArray>("unfinished"); // bytes of a line still being collected
    QTest::addColumn<int>("maxCharacters");
    QTest::addColumn<int>("shown"); // how many hyperlinks the report keeps
    QTest::addColumn<bool>("whole");

    // The heading for the address "a" is 45 characters: 38, CR LF, "a", CR LF, CR LF.
    using L = QList<QByteArray>;
    QTest::newRow("all fit") << L{"a", "bb"} << QByteArray() << 1000 << 2 << true;
    // 45 for the heading, 3 for the line break and "a", 4 for the line break and "bb": 52 in all.
    // With one less, the next row keeps 48 characters and drops "bb" entirely.
    QTest::newRow("all fit exactly") << L{"a", "bb"} << QByteArray() << 52 << 2 << true;
    QTest::newRow("one character short: the last line goes whole")
        << L{"a", "bb"} << QByteArray() << 51 << 1 << false;
    // The first hyperlink would need 48.
    QTest::newRow("room for the heading only") << L{"a", "bb"} << QByteArray() << 47 << 0 << false;
    QTest::newRow("less room than the heading: the heading stays")
        << L{"a"} << QByteArray() << 10 << 0 << false;
    QTest::newRow("no hyperlinks") << L{} << QByteArray() << 45 << 0 << true;
    // An empty hyperlink costs the two characters of its line break, so two of them reach 49 and
    // the third would need 51.
    QTest::newRow("empty hyperlinks are lines too")
        << L{"", "", ""} << QByteArray() << 49 << 2 << false;
    // The line has 11 bytes but counts as 5 characters, which makes exactly 50. Counting bytes
    // would drop it.
    QTest::newRow("a three-byte character is one character")
        << L{"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"} << QByteArray() << 50 << 1 << true;
    // Two such bytes count as 4, so with the line break the report needs 51.
    QTest::newRow("a byte that is not UTF-8 takes two places")
        << L{"\xff\xff"} << QByteArray() << 50 << 0 << false;
    QTest::newRow("a byte that is not UTF-8, room for its two places")
        << L{"\xff\xff"} << QByteArray() << 51 << 1 << true;
    // The result is still whole, because all the finished lines are shown.
    QTest::newRow("an unfinished line is never shown")
        << L{"a"} << QByteArray("\r\nhalf a line") << 1000 << 1 << true;
    // "b" would fit in the space left, but lines after the first that does not fit are not tried,
    // so the report has no gap.
    QTest::newRow("a long line among short ones ends the report")
        << L{"a", QByteArray(100, 'w'), "b"} << QByteArray() << 100 << 1 << false;
}

// The report cut to fit the box after a failed store, from byte strings alone
// (the whole find is tried in tst_retrieval): as many whole lines as fit,
// counted in the characters the box shows.
void TestHyperlinkReport::cutToFit()
{
    QFETCH(QList<QByteArray>, links);
    QFETCH(QByteArray, unfinished);
    QFETCH(int, maxCharacters);
    QFETCH(int, shown);
    QFETCH(bool, whole);

    // The unfinished bytes follow the last finished line and get no entry in recordEnds.
    const QByteArray reportLines = referencescan::reportLines(links) + unfinished;
    std::vector<qsizetype> recordEnds;
    qsizetype end = 0;
    // Ends are running byte offsets, each line counted with its leading line break: "a" and "bb"
    // give 3 and 7.
    for (const QByteArray &link : links)
        recordEnds.push_back(end += 2 + link.size());

    const BoundedReport report = composeReportWithin("a", reportLines, recordEnds, maxCharacters);
    // The heading is written out in full, and the lines kept must be the first ones, in their
    // order.
    QCOMPARE(report.text, "The following hyperlinks were found at\r\na\r\n\r\n"
                              + referencescan::reportLines(links.first(shown)));
    QCOMPARE(report.whole, whole);
}

QTEST_APPLESS_MAIN(TestHyperlinkReport)
#include "tst_hyperlinkreport.moc"
