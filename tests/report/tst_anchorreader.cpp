// The anchors of a document, the ids and <a name>s a #fragment can lead to,
// however the document is cut into pieces: tags and attributes as an HTML
// parser reads them, comments, end tags and the text of scripts passed over,
// references decoded, and nothing kept of an anchor too long to compare.

#include "report/anchorreader.h"

#include <QtTest>

namespace {

// Feeds the pieces in order to one reader and returns what it reports, in the order reported. No
// call marks the end of input, so a tag still open after the last piece yields nothing. The
// default bound of 64 is above the length of every anchor that anchors_data() expects.
QByteArrayList anchorsIn(const QList<QByteArrayView> &pieces, qsizetype longest = 64)
{
    QByteArrayList anchors;
    // A view owns no bytes, so each anchor is copied before the callback returns.
    AnchorReader reader(longest, [&](QByteArrayView anchor) { anchors << anchor.toByteArray(); });
    for (const QByteArrayView piece : pieces)
        reader.feed(piece);
    return anchors;
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row, so
// the names must stay in step.
class TestAnchorReader : public QObject
{
    Q_OBJECT

private slots:
    void anchors_data();
    void anchors();
    void longestBoundsWhatIsKept_data();
    void longestBoundsWhatIsKept();
};

void TestAnchorReader::anchors_data()
{
    // Column names and types must match the QFETCH calls in anchors(), which look them up at run
    // time.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArrayList>("anchors");

    QTest::newRow("none") << QByteArray("<html><body><p class=x>text</p>") << QByteArrayList{};
    QTest::newRow("ids of any element, in order")
        << QByteArray("<h2 id=\"intro\">I</h2><div class=a id='part-2'><span id=plain>")
        << QByteArrayList{"intro", "part-2", "plain"};
    QTest::newRow("names of <a> alone")
        << QByteArray("<a name=\"old\">x</a><A NAME=shout><form name=f><img name=i>")
        << QByteArrayList{"old", "shout"};
    // The id comes first even where the name is written first: "i", then "n".
    QTest::newRow("an <a> with both")
        << QByteArray("<a name=n id=i href=#x>") << QByteArrayList{"i", "n"};
    QTest::newRow("attribute names in any case, values as written")
        << QByteArray("<P ID=\"Mixed\"><p Id=lower>") << QByteArrayList{"Mixed", "lower"};
    QTest::newRow("the first of two ids")
        << QByteArray("<p id=first id=second>") << QByteArrayList{"first"};
    QTest::newRow("names that only begin or end like id")
        << QByteArray("<p data-id=a idx=b aid=c xname=d><a names=e>") << QByteArrayList{};
    // Tab, line feed, carriage return and form feed count as blanks, so the form feed ends the
    // unquoted c, while the blank inside quotes stays.
    QTest::newRow("blanks around = and inside quotes")
        << QByteArray("<p id = \"a b\" ><p\tid\n=\rc\f>") << QByteArrayList{"a b", "c"};
    QTest::newRow("a quoted '>' and the other quote inside")
        << QByteArray("<p title=\"a>b\" id='it\"s'><p id=\"x'y\">")
        << QByteArrayList{"it\"s", "x'y"};
    QTest::newRow("an empty id is no anchor")
        << QByteArray("<p id=\"\"><p id><p id=z>") << QByteArrayList{"z"};
    // An unquoted value takes the slash with it, giving "a/"; after a closing quote the slash is
    // outside the value.
    QTest::newRow("self-closing and attributes run together")
        << QByteArray("<br id=a/><img id=\"b\"/><p id=\"c\"class=d>")
        << QByteArrayList{"a/", "b", "c"};
    QTest::newRow("character references decoded")
        << QByteArray(
               "<p id=\"a&amp;b\"><p id=&#x41;&#66;><p id=\"caf&eacute;\"><p id=\"&bogus;\">")
        << QByteArrayList{"a&b", "AB", "caf\xc3\xa9", "&bogus;"};
    QTest::newRow("bytes that are no UTF-8 as they are")
        << QByteArray("<p id=\"caf\xe9\"><p id=\xff\xfe>") << QByteArrayList{"caf\xe9", "\xff\xfe"};
    // The length 12 is needed because a QByteArray made from a bare literal stops at the NUL. The
    // expected literal is split so that the b is not read as another digit of the \xbd escape.
    QTest::newRow("a NUL reads as U+FFFD") << QByteArray("<p id=\"a\0b\">", 12)
                                           << QByteArrayList{"a\xef\xbf\xbd"
                                                             "b"};
    // <!--> and <!---> are whole comments in themselves, and --!> closes one as --> does; the bare
    // -- between a and b does not.
    QTest::newRow("comments passed over")
        << QByteArray("<!-- <p id=no> --><p id=yes><!--> <p id=after-empty>"
                      "<!---> <p id=after-dash><!-- a -- b --!><p id=after-bang>")
        << QByteArrayList{"yes", "after-empty", "after-dash", "after-bang"};
    QTest::newRow("a comment's end needs its two dashes")
        << QByteArray("<!-- -> <p id=no> --><p id=yes>") << QByteArrayList{"yes"};
    QTest::newRow("doctype, processing instruction, bogus end tags")
        << QByteArray("<!DOCTYPE html><?xml id=no?><p id=a></ id=no><p id=b></3 id=no><p id=c>")
        << QByteArrayList{"a", "b", "c"};
    QTest::newRow("end tags carry no anchors")
        << QByteArray("</p id=no><p id=yes></p>") << QByteArrayList{"yes"};
    QTest::newRow("a '<' that opens no tag")
        << QByteArray("a < b <3 <<p id=x> <=") << QByteArrayList{"x"};
    QTest::newRow("script text is no markup")
        << QByteArray("<script>var s = \"<a id='no'>\"; if (a<b) x='</scrip';</script>"
                      "<p id=yes><SCRIPT type=x>'<p id=no2></SCRIPT ><p id=also>")
        << QByteArrayList{"yes", "also"};
    // A blank or a slash after the name still completes the end tag, as in </textarea > and
    // </title/>.
    QTest::newRow("style, textarea and title too")
        << QByteArray("<style>p[id=no]{}</style><textarea><p id=no></textarea >"
                      "<title><p id=no></title/><p id=yes>")
        << QByteArrayList{"yes"};
    QTest::newRow("a script's end tag needs its whole name")
        << QByteArray("<script></scripts><p id=no></script><p id=yes>") << QByteArrayList{"yes"};
    QTest::newRow("elements named like raw text but longer")
        << QByteArray("<scripts id=a><p id=b><titles><p id=c>") << QByteArrayList{"a", "b", "c"};
    // The id's value is complete here, but without the closing '>' its tag is not, so only "a" is
    // reported.
    QTest::newRow("a tag the document ends in is no element")
        << QByteArray("<p id=a><p id=\"unfinished\"") << QByteArrayList{"a"};
}

void TestAnchorReader::anchors()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArrayList, anchors);

    QCOMPARE(anchorsIn({document}), anchors);
    // Cut anywhere into two pieces, and a byte at a time: the same anchors.
    for (qsizetype cut = 0; cut <= document.size(); ++cut) {
        // The cut runs from 0 to the size inclusive, so an empty first piece and an empty last
        // piece are tried too.
        const QByteArrayView whole(document);
        QVERIFY2(anchorsIn({whole.first(cut), whole.sliced(cut)}) == anchors,
                 qPrintable(QString::number(cut)));
    }
    // The views point into document, which outlives them.
    QList<QByteArrayView> bytes;
    for (qsizetype i = 0; i < document.size(); ++i)
        bytes << QByteArrayView(document).sliced(i, 1);
    QCOMPARE(anchorsIn(bytes), anchors);
}

void TestAnchorReader::longestBoundsWhatIsKept_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArrayList>("anchors");
    const QByteArray longValue(100000, 'x');
    // The bound is inclusive and holds for names as for ids: 8 bytes are reported, 9 are not.
    QTest::newRow("as long as compared, and longer")
        << QByteArray("<p id=12345678><p id=123456789><a name=abcdefgh>")
        << QByteArrayList{"12345678", "abcdefgh"};
    // The bound counts decoded bytes: eight references of 6 bytes each are 48 as written but 8
    // once decoded.
    QTest::newRow("references decoding to the longest")
        << QByteArray("<p id=\"&#x31;&#x32;&#x33;&#x34;&#x35;&#x36;&#x37;&#x38;\">")
        << QByteArrayList{"12345678"};
    // A numeric reference may have any number of digits and still be one
    // character: its length says nothing of the anchor's.
    QTest::newRow("a reference of many leading zeros") << QByteArray(
        "<p id=\"n&#x" + QByteArray(300, '0') + "41;\"><p id=&#" + QByteArray(300, '0') + "66>")
                                                       << QByteArrayList{"nA", "B"};
    // Neither reference has a semicolon: the quote ends the first, and z, being no decimal digit,
    // ends the second and is kept. Each becomes the three bytes of U+FFFD, so both anchors are 4
    // bytes long.
    QTest::newRow("a reference of many digits reads as U+FFFD")
        << QByteArray("<a name=\"n&#x" + QByteArray(300, 'c') + "2\"><p id=\"&#"
                      + QByteArray(300, '9') + "z\">")
        << QByteArrayList{"n\xef\xbf\xbd", "\xef\xbf\xbdz"};
    // Without digits, &# is plain text, yet the reference right after it is still decoded: "&#"
    // and then &#49; give "&#1".
    QTest::newRow("what only looks like a reference stays as written")
        << QByteArray("<p id=\"&#x;\"><p id=\"&#&#49;\"><p id=&&#x32;>")
        << QByteArrayList{"&#x;", "&#1", "&2"};
    QTest::newRow("a long value dropped, the next one read")
        << QByteArray("<p id=\"" + longValue + "\" title=\"" + longValue + "\"><p id=short>")
        << QByteArrayList{"short"};
}

// With anchors of at most 8 bytes compared: longer ones are never given, and
// what is kept of them stays bounded however long they run.
void TestAnchorReader::longestBoundsWhatIsKept()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArrayList, anchors);
    QCOMPARE(anchorsIn({document}, 8), anchors);
    QList<QByteArrayView> pieces;
    // With 7 bytes to a piece, an 8-byte value always straddles a cut: <p id=1 and 2345678 arrive
    // separately. qMin shortens the last piece, since sliced() must not reach past the end.
    for (qsizetype at = 0; at < document.size(); at += 7)
        pieces << QByteArrayView(document).sliced(at, qMin<qsizetype>(7, document.size() - at));
    QCOMPARE(anchorsIn(pieces, 8), anchors);
}

// No application object is created, as nothing here needs an event loop. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestAnchorReader)
#include "tst_anchorreader.moc"
