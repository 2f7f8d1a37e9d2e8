/*
 * Checks HyperlinkScanner, which takes a document in pieces and reports hyperlinks to a sink,
 * against fixed expectations and the separate rule in referencescan. The rule: the letters href in
 * either case, one character skipped whatever it is, a double quote skipped if it comes next, then
 * all bytes up to a double quote, a > or the end. Tests that need just the final list go through
 * scanInPieces(), which sets the sink, feeds the pieces in order and calls finish(). Cuts between
 * pieces must not change the result. The last three tests drive the scanner directly, to look
 * between feeds, reset it or leave out the sink.
 */
#include "report/hyperlinkscan.h"
#include "support/collectedlinks.h"
#include "support/referencescan.h"

#include <QRandomGenerator>
#include <QtTest>

using Links = QList<QByteArray>;

namespace {

// The program's scan of a document fed in pieces of these sizes, then the rest.
Links scanInPieces(const QByteArray &doc, const QList<qsizetype> &pieceSizes)
{
    // Declared before the scanner and so destroyed after it, because the scanner is given this
    // object's address as its sink.
    CollectedLinks collected;
    HyperlinkScanner scanner;
    scanner.setSink(&collected);
    qsizetype at = 0;
    // The sizes must not add up to more than the document, since sliced() demands a range inside
    // it; a size of 0 feeds an empty piece. The views point into doc itself, so the bytes after a
    // cut lie directly behind the piece.
    for (qsizetype size : pieceSizes) {
        scanner.feed(QByteArrayView(doc).sliced(at, size));
        at += size;
    }
    // This rest is empty when the sizes already cover the document. finish() comes last because a
    // hyperlink still open at the end, as in x href=abc, counts up to the last byte.
    scanner.feed(QByteArrayView(doc).sliced(at));
    scanner.finish();
    return collected.links;
}

// With no sizes the loop above does not run and the document goes in as one piece.
Links scanWhole(const QByteArray &doc)
{
    return scanInPieces(doc, {});
}

} // namespace

class TestHyperlinkScan : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void randomPiecesMatchWholeScan();
    void markerAtEveryPosition();
    void markerCutByPieceEnd();
    void delimiterBehindPieceEnd();
    void listFormats_data();
    void listFormats();
    void lengthAndLinkAcrossPieces();
    void resetForgetsPartialMarker();
    void withoutASink();
};

void TestHyperlinkScan::scan_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<Links>("expected");

    QTest::newRow("no marker") << QByteArray("<p>Nothing to see, here or there.</p>") << Links{};
    // The = is the skipped character and the quote after it is skipped too, so collecting starts
    // at http and stops at the closing quote.
    QTest::newRow("quoted") << QByteArray("<a href=\"http://a.example/x\">A</a>")
                            << Links{"http://a.example/x"};
    QTest::newRow("unquoted up to >")
        << QByteArray("<a href=page.html>A</a>") << Links{"page.html"};
    // A blank does not end a hyperlink. Collecting runs through the blank and title= until the
    // quote before T.
    QTest::newRow("unquoted runs on to a later double quote")
        << QByteArray("<a href=page.html title=\"T\">") << Links{"page.html title="};
    // Just the double quote is skipped or ends a hyperlink; single quotes are ordinary bytes of
    // it.
    QTest::newRow("single quotes kept")
        << QByteArray("<a href='page.html'>") << Links{"'page.html'"};
    // Here the skipped character is the blank, so the = is collected with the blank after it, and
    // the quote that should open the address ends the hyperlink.
    QTest::newRow("blanks around equals sign")
        << QByteArray("<a href = \"page.html\">") << Links{"= "};
    // The quote before /go has ended the first hyperlink, so the search is on again and finds the
    // href inside the address. In the row with /go?href=evil the same text lies within a hyperlink
    // and is not searched.
    QTest::newRow("blanks around equals sign, address searched as text")
        << QByteArray("<a href = \"/go?href=1\">") << Links{"= ", "1"};
    QTest::newRow("empty quoted value") << QByteArray("<a href=\"\">x</a>") << Links{""};
    QTest::newRow("marker in capitals keeps case")
        << QByteArray("<A HREF=\"Page.HTML\">") << Links{"Page.HTML"};
    QTest::newRow("marker in mixed case") << QByteArray("<a hReF=\"X/y\">") << Links{"X/y"};
    QTest::newRow("marker inside a hyperlink not taken")
        << QByteArray("<a href=\"/go?href=evil\">") << Links{"/go?href=evil"};
    QTest::newRow("duplicates reported twice")
        << QByteArray("<a href=\"a.html\">1</a><a href=\"a.html\">2</a>")
        << Links{"a.html", "a.html"};
    QTest::newRow("href in plain text")
        << QByteArray("see href and more\" after") << Links{"and more"};
    QTest::newRow("quoted, unclosed at the end")
        << QByteArray("<a href=\"never closed") << Links{"never closed"};
    QTest::newRow("unquoted, unclosed at the end") << QByteArray("x href=abc") << Links{"abc"};
    // This row and the next ones end the document inside or just after the opening sequence. Once
    // the fourth letter is there a hyperlink is reported, even if empty; hre alone gives none.
    QTest::newRow("marker is the last four bytes") << QByteArray("abc href") << Links{""};
    QTest::newRow("marker and one more byte at the end") << QByteArray("abc href=") << Links{""};
    QTest::newRow("marker, equals sign, quote at the end") << QByteArray("href=\"") << Links{""};
    QTest::newRow("marker and a letter at the end") << QByteArray("hrefx") << Links{""};
    QTest::newRow("marker with one character to collect") << QByteArray("href=x") << Links{"x"};
    QTest::newRow("incomplete marker at the end") << QByteArray("text hre") << Links{};
    // Collecting has begun with x, so the quote after it is an end and no longer an opening quote
    // to skip.
    QTest::newRow("quote only skipped right after the skip")
        << QByteArray("href=x\"y\"") << Links{"x"};
    QTest::newRow("delimiter right after the skip") << QByteArray("href=>") << Links{""};
    // The skipped character is not examined: a quote in the place of the = is passed over like any
    // other, and a second quote after it still counts as the opening one. A > in that place ends
    // nothing either.
    QTest::newRow("skipped character is a quote") << QByteArray("href\"abc\"") << Links{"abc"};
    QTest::newRow("skipped character is a quote, then another")
        << QByteArray("href\"\"abc\"") << Links{"abc"};
    QTest::newRow("skipped character is >") << QByteArray("href>\"x\"") << Links{"x"};
    QTest::newRow("line break kept in the hyperlink")
        << QByteArray("href=a\r\nb>") << Links{"a\r\nb"};
    QTest::newRow("back to back") << QByteArray("href=\"a\"href=\"b\"") << Links{"a", "b"};
    QTest::newRow("search resumes after >") << QByteArray("href=a>href=b>") << Links{"a", "b"};
    // The second h does not continue the marker but must be tried as a new beginning, or the
    // marker at offset 1 would be missed.
    QTest::newRow("marker after a stray h") << QByteArray("hhref=\"a\"") << Links{"a"};
    QTest::newRow("partial marker, then a marker") << QByteArray("hre href=x>") << Links{"x"};
    // The lengths are given because a plain C string would end at the first zero byte. The
    // document is the five bytes of href= followed by 0, a, 0 and >, nine in all.
    QTest::newRow("zero bytes kept")
        << QByteArray("href=\0a\0>", 9) << Links{QByteArray("\0a\0", 3)};
    QTest::newRow("bytes above 127 kept")
        << QByteArray("href=\"\xE9t\xE9\xFF\"") << Links{"\xE9t\xE9\xFF"};
    // These are the codes of H, R, E and F with 0x80 added, such as 0x48 turned into 0xC8. A
    // comparison that drops the top bit would take them for the marker.
    QTest::newRow("letters with the high bit set are no marker")
        << QByteArray("\xC8\xD2\xC5\xC6=\"a\"") << Links{};
    // These are h, r, e and f without the bits 0x60. Folding case by setting both of those bits,
    // not 0x20 alone, would make a marker of them.
    QTest::newRow("control bytes folding onto letters are no marker")
        << QByteArray("\x08\x12\x05\x06=\"a\"") << Links{};
    QTest::newRow("a long hyperlink taken whole")
        << (QByteArray("href=\"") + QByteArray(70000, 'x') + "\"") << Links{QByteArray(70000, 'x')};
    // The markers begin at offsets 37, 60 and 90. The 21 letters h before the last are false
    // starts, and its hyperlink is empty because the document ends with the marker.
    QTest::newRow("markers beyond the first sixteen bytes")
        << (QByteArray(37, '.') + "HrEf=\"one\"" + QByteArray(13, ' ') + "href=two>"
            + QByteArray(21, 'h') + "href")
        << Links{"one", "two", ""};
}

// Every table row is also fed one byte at a time and split once at every position,
// so the state carried between pieces is tried at each point of each case.
void TestHyperlinkScan::scan()
{
    QFETCH(QByteArray, document);
    QFETCH(Links, expected);

    QCOMPARE(referencescan::links(document), expected); // the table and the plain rule agree
    QCOMPARE(scanWhole(document), expected);

    // The loop below scans the document once per position, so its cost grows with the square of
    // the length. The row of 70000 letters is therefore scanned whole only.
    if (document.size() > 1000)
        return;
    QCOMPARE(scanInPieces(document, QList<qsizetype>(document.size(), 1)), expected);
    // Both ends are included: a split at 0 feeds an empty first piece, one at the size an empty
    // rest.
    for (qsizetype split = 0; split <= document.size(); ++split) {
        const Links got = scanInPieces(document, {split});
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("differs when split at %1").arg(split)));
    }
}

// Random documents dense in marker letters and delimiters, cut into random pieces
// (often of a single byte, often inside a marker), must give exactly the whole scan.
void TestHyperlinkScan::randomPiecesMatchWholeScan()
{
    static const char alphabet[] = "hHrReEfF\"> ='x\n";
    // The fixed seed gives the same documents and cuts in each run, so a round that fails can be
    // repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 400; ++round) {
        QByteArray doc;
        // Counts appended items, not bytes. About one in eight is a whole marker of four or six
        // bytes, because letters drawn singly would seldom spell one.
        const int length = random.bounded(1, 700);
        for (int i = 0; i < length; ++i) {
            if (random.bounded(8) == 0)
                doc.append(random.bounded(2) ? "href" : "HREF=\"");
            else
                doc.append(alphabet[random.bounded(int(sizeof alphabet - 1))]);
        }

        // Each size is held to what is left, so together they make exactly the document's length
        // and scanInPieces() ends with an empty rest.
        QList<qsizetype> pieces;
        for (qsizetype left = doc.size(); left > 0;) {
            const qsizetype size =
                qMin<qsizetype>(left, random.bounded(3) == 0 ? 1 : random.bounded(1, 120));
            pieces.append(size);
            left -= size;
        }

        // The whole scan is compared with the reference first, so a difference found after that
        // comes from the cuts.
        const Links whole = scanWhole(doc);
        QCOMPARE(whole, referencescan::links(doc));
        const Links pieced = scanInPieces(doc, pieces);
        if (pieced != whole)
            QFAIL(qPrintable(QStringLiteral("round %1 differs: %2")
                                 .arg(round)
                                 .arg(QString::fromLatin1(doc.toPercentEncoding()))));
    }
}

// The search takes many positions at a time; a marker must be found wherever
// it falls in those steps, and however little text follows it.
void TestHyperlinkScan::markerAtEveryPosition()
{
    for (int before = 0; before < 200; ++before) {
        // The lengths include those just below, at and just above 32 and 64, so that the document
        // ends at different points of the search's steps.
        for (int after : {0, 1, 3, 17, 31, 32, 33, 63, 64, 65, 100}) {
            // The filler misleads on purpose: each h is a possible first letter and each f a
            // possible last one. With 3 before, hhhHREF=x> has its one marker at offset 3.
            const QByteArray doc = QByteArray(before, 'h') + "HREF=x>" + QByteArray(after, 'f');
            const Links got = scanWhole(doc);
            if (got != Links{"x"})
                QFAIL(qPrintable(QStringLiteral("marker after %1 bytes, %2 after it: %3 found")
                                     .arg(before)
                                     .arg(after)
                                     .arg(got.size())));
        }
    }
}

// A marker cut by the end of a piece, wherever the cut falls in the steps in
// which the search takes the piece; the bytes past the cut lie right behind it
// in memory, where a search reading too far would find the marker's letters.
void TestHyperlinkScan::markerCutByPieceEnd()
{
    for (int before = 0; before < 100; ++before) {
        // With 5 dots and a cut of 2 the first piece ends in hr and the next begins with ef. The
        // scanner has to carry the two letters over and report x once.
        const QByteArray doc = QByteArray(before, '.') + "href=\"x\"" + QByteArray(40, '.');
        for (int cut = 1; cut < 4; ++cut) {
            if (scanInPieces(doc, {before + cut}) != Links{"x"})
                QFAIL(qPrintable(
                    QStringLiteral("%1 bytes before, cut after %2 letters").arg(before).arg(cut)));
        }
    }
}

// The same for a hyperlink cut shortly before its closing quote.
void TestHyperlinkScan::delimiterBehindPieceEnd()
{
    for (int length = 0; length < 60; ++length) {
        const QByteArray link(length, 'x');
        const QByteArray doc = "href=\"" + link + "\">" + QByteArray(40, '.');
        // The cut must not fall inside the six bytes of the opening, so short_ stops at the
        // hyperlink's length, and length 0 runs no cut. With length 20 and short_ 16 the first
        // piece is 10 bytes, four of them x.
        for (int short_ = 1; short_ <= qMin(16, length); ++short_) {
            if (scanInPieces(doc, {6 + length - short_}) != Links{link})
                QFAIL(qPrintable(QStringLiteral("hyperlink of %1, cut %2 before its end")
                                     .arg(length)
                                     .arg(short_)));
        }
    }
}

// Both formats put a line break before each hyperlink, and the records one after it as well. An
// empty hyperlink is thus one line break in the report lines and two in the records.
void TestHyperlinkScan::listFormats_data()
{
    QTest::addColumn<Links>("links");
    QTest::addColumn<QByteArray>("reportLines");
    QTest::addColumn<QByteArray>("records");

    QTest::newRow("none") << Links{} << QByteArray() << QByteArray();
    QTest::newRow("one") << Links{"a.html"} << QByteArray("\r\na.html")
                         << QByteArray("\r\na.html\r\n");
    QTest::newRow("empty hyperlink") << Links{""} << QByteArray("\r\n") << QByteArray("\r\n\r\n");
    QTest::newRow("several, one with a line break")
        << Links{"a", "", "b\r\nc"} << QByteArray("\r\na\r\n\r\nb\r\nc")
        << QByteArray("\r\na\r\n\r\n\r\n\r\nb\r\nc\r\n");
}

// Calls the reference helpers alone; HyperlinkScanner takes no part.
void TestHyperlinkScan::listFormats()
{
    QFETCH(Links, links);
    QFETCH(QByteArray, reportLines);
    QFETCH(QByteArray, records);

    QCOMPARE(referencescan::reportLines(links), reportLines);
    QCOMPARE(referencescan::linkFileRecords(links), records);
}

// The list is read between feeds: a hyperlink reaches the sink bit by bit, ab first and then abcd,
// without waiting for its closing quote.
void TestHyperlinkScan::lengthAndLinkAcrossPieces()
{
    CollectedLinks collected;
    HyperlinkScanner scanner;
    scanner.setSink(&collected);
    scanner.feed("<a hr");
    QCOMPARE(collected.links.size(), 0);
    scanner.feed("ef=\"ab");
    QCOMPARE(collected.links, Links{"ab"});
    scanner.feed("cd");
    QCOMPARE(collected.links, Links{"abcd"});
    scanner.feed("\">x</a>");
    scanner.finish();
    // 5 + 6 + 2 + 7 bytes: the length covers the markup too, not just the hyperlinks.
    QCOMPARE(scanner.documentLength(), qint64(20));
    QCOMPARE(collected.links, Links{"abcd"});
}

// The first document ends in hr and the next begins with ef. If reset() kept the two letters they
// would join into a marker and b would be reported.
void TestHyperlinkScan::resetForgetsPartialMarker()
{
    CollectedLinks before;
    HyperlinkScanner scanner;
    scanner.setSink(&before);
    scanner.feed("href=\"a\" x hr");
    QCOMPARE(before.links, Links{"a"});
    // A second collector keeps the a found earlier out of the new document's list.
    CollectedLinks after;
    scanner.reset();
    scanner.setSink(&after);
    scanner.feed("ef=\"b\"");
    scanner.finish();
    QCOMPARE(after.links.size(), 0);
    QCOMPARE(scanner.documentLength(), qint64(6));
}

// Without a sink the hyperlinks are dropped and the document still counted;
// a sink set for the next document gets all of its hyperlinks.
void TestHyperlinkScan::withoutASink()
{
    HyperlinkScanner scanner;
    // 22 bytes, ending inside the second hyperlink, and 4 more make the 26 below. A finished
    // hyperlink and one continued over a cut are both met without a sink.
    scanner.feed("href=\"first\" href=\"sec");
    scanner.feed("ond\"");
    scanner.finish();
    QCOMPARE(scanner.documentLength(), qint64(26));

    CollectedLinks collected;
    scanner.reset();
    scanner.setSink(&collected);
    scanner.feed("href=third>");
    scanner.finish();
    QCOMPARE(collected.links, Links{"third"});
}

QTEST_APPLESS_MAIN(TestHyperlinkScan)
#include "tst_hyperlinkscan.moc"
