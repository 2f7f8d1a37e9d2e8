// The first <base href> of a document, however the document is cut into
// pieces: the tag's attributes as an HTML parser reads them, comments passed
// over, a tag too long given up, and a reset between documents.

#include "report/basefinder.h"

#include <QtTest>

#include <optional>

using OptionalHref = std::optional<QByteArray>;
// Lets the optional travel as a column of test data. An optional without a value means that no
// base was found, which differs from one holding an empty address.
Q_DECLARE_METATYPE(OptionalHref)

namespace {

// Runs one document through a new finder, so nothing carries over from an earlier call. The pieces
// are views, so the caller's bytes must outlive the call.
OptionalHref baseIn(const QList<QByteArrayView> &pieces)
{
    BaseFinder finder;
    for (const QByteArrayView piece : pieces)
        finder.feed(piece);
    finder.finish();
    return finder.href();
}

// The quotes keep an empty href apart from a missing one: the first prints as two quote marks, the
// second as the bare word none.
QByteArray printable(const OptionalHref &href)
{
    return href ? '"' + *href + '"' : QByteArray("none");
}

} // namespace

class TestBaseFinder : public QObject
{
    Q_OBJECT

private slots:
    void firstBase_data();
    void firstBase();
    void stopsAtTheFirst();
    void reset();
};

// Each row pairs a document with the href expected from it; firstBase runs once for each row and
// does all the cutting, so a new case needs no more than a row here.
void TestBaseFinder::firstBase_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<OptionalHref>("href");

    QTest::newRow("none") << QByteArray("<html><head><title>T</title></head><body><b>x</b>")
                          << OptionalHref();
    QTest::newRow("double-quoted") << QByteArray("<head><base href=\"http://a.example/b/\"></head>")
                                   << OptionalHref("http://a.example/b/");
    QTest::newRow("first base wins")
        << QByteArray("<base href=\"/first/\"><base href=\"/second/\">") << OptionalHref("/first/");
    QTest::newRow("base without href skipped")
        << QByteArray("<base target=\"_blank\"><base href=\"/second/\">")
        << OptionalHref("/second/");
    // Neither data-href, which ends in the name, nor hreflang, which begins with it, may be taken
    // for href.
    QTest::newRow("href after other attributes")
        << QByteArray("<base target=\"_top\" data-href=\"no\" hreflang=no href='/x/'>")
        << OptionalHref("/x/");
    QTest::newRow("first href attribute of the tag")
        << QByteArray("<base href=/one/ href=/two/>") << OptionalHref("/one/");
    QTest::newRow("capitals") << QByteArray("<BASE HREF='/Up/'>") << OptionalHref("/Up/");
    QTest::newRow("unquoted, then another attribute")
        << QByteArray("<base href=http://a.example/b target=_top>")
        << OptionalHref("http://a.example/b");
    // Line breaks separate the tag name from the attribute, blanks may stand around the equals
    // sign, and the value loses its outer blanks but keeps the one between a and b.
    QTest::newRow("blanks inside kept, outside dropped")
        << QByteArray("<base\r\n  href = \" /a b/\n\" >") << OptionalHref("/a b/");
    // The first reference ends in a semicolon and becomes a plain ampersand. The second has none
    // and is followed by an equals sign, so in an attribute it stays as text, as HTML requires.
    QTest::newRow("references decoded")
        << QByteArray("<base href=\"/s?a=1&amp;b=2&copy=3\">") << OptionalHref("/s?a=1&b=2&copy=3");
    QTest::newRow("slash before the attribute")
        << QByteArray("<base/href=/x/>") << OptionalHref("/x/");
    // An href without a value still counts: the result is an empty address, and the search does
    // not go on to /x/.
    QTest::newRow("href without a value")
        << QByteArray("<base href><base href=/x/>") << OptionalHref("");
    QTest::newRow("href with an empty value before >")
        << QByteArray("<base href=><base href=/x/>") << OptionalHref("");
    QTest::newRow("> inside a quoted attribute")
        << QByteArray("<base title=\"a>b\" href=\"/x/\">") << OptionalHref("/x/");
    QTest::newRow("other tags that begin with b")
        << QByteArray("<b><br><body><basefont href=/no/><bas href=/no/><base href=/yes/>")
        << OptionalHref("/yes/");
    QTest::newRow("end tag is no base") << QByteArray("</base href=/no/>") << OptionalHref();
    QTest::newRow("two opening brackets") << QByteArray("<<base href=/x/>") << OptionalHref("/x/");
    QTest::newRow("in a comment skipped")
        << QByteArray("<!-- <base href=\"/no/\"> --><base href=\"/yes/\">")
        << OptionalHref("/yes/");
    // Neither -> nor -- followed by a blank closes a comment, but three dashes before the bracket
    // do.
    QTest::newRow("comment with dashes and brackets")
        << QByteArray("<!-- a -> b -- > c <base href=/no/> ---><base href=/yes/>")
        << OptionalHref("/yes/");
    QTest::newRow("comment closed by --!>")
        << QByteArray("<!-- x --!><base href=/yes/>") << OptionalHref("/yes/");
    // Both short forms are complete comments, so the base after them is outside.
    QTest::newRow("empty comments")
        << QByteArray("<!--><!---><base href=/yes/>") << OptionalHref("/yes/");
    QTest::newRow("comment never closed") << QByteArray("<!-- <base href=/no/>") << OptionalHref();
    // Here the comment stays open to the end of the document and hides the base.
    QTest::newRow("!> right after the opening does not close")
        << QByteArray("<!--!><base href=/no/>") << OptionalHref();
    QTest::newRow("doctype is no comment")
        << QByteArray("<!DOCTYPE html><base href=/yes/>") << OptionalHref("/yes/");
    QTest::newRow("tag the document ends in") << QByteArray("<base href=\"/x/\"") << OptionalHref();
    QTest::newRow("huge tag given up, the next one found")
        << (QByteArray("<base title=\"") + QByteArray(20000, 'x')
            + "\" href=\"/big/\"><base href=\"/after/\">")
        << OptionalHref("/after/");
    // This tag is 15,029 bytes long and the one in the row above 20,028, so the two rows hold the
    // bound between those lengths.
    QTest::newRow("long tag within the bound")
        << (QByteArray("<base title=\"") + QByteArray(15000, 'x') + "\" href=\"/long/\">")
        << OptionalHref("/long/");
}

void TestBaseFinder::firstBase()
{
    QFETCH(QByteArray, document);
    QFETCH(OptionalHref, href);

    const QByteArrayView doc(document);
    QCOMPARE(printable(baseIn({doc})), printable(href));

    // Every place where the document may be cut into two pieces (a stride through
    // the long ones), and one byte at a time.
    const qsizetype stride = doc.size() > 2000 ? 97 : 1;
    // Starts at 0 and includes the full size, so an empty first piece and an empty last piece are
    // tried too. With the stride of 97, the document of 20,049 bytes takes 207 cuts.
    for (qsizetype at = 0; at <= doc.size(); at += stride) {
        const OptionalHref got = baseIn({doc.first(at), doc.sliced(at)});
        // Compares the optionals themselves; the text is built just for the message, which names
        // the cut that went wrong.
        if (got != href)
            QFAIL(qPrintable(QStringLiteral("cut at %1: %2").arg(at).arg(printable(got))));
    }
    // With pieces of one byte the finder cannot look ahead within a piece, so whatever it has
    // recognised so far must last from one feed to the next.
    QList<QByteArrayView> bytes;
    for (qsizetype at = 0; at < doc.size(); ++at)
        bytes.append(doc.sliced(at, 1));
    QCOMPARE(printable(baseIn(bytes)), printable(href));
}

void TestBaseFinder::stopsAtTheFirst()
{
    BaseFinder finder;
    finder.feed("<head><base href=/one/>");
    // The answer is there as soon as the tag is closed, before finish is called.
    QCOMPARE(printable(finder.href()), QByteArray("\"/one/\""));
    finder.feed("<base href=/two/>");
    finder.finish();
    QCOMPARE(printable(finder.href()), QByteArray("\"/one/\""));
}

void TestBaseFinder::reset()
{
    BaseFinder finder;
    finder.feed("<base href=/one/>");
    // Reset is called without finish, both here after a base was found and below in the middle of
    // a comment.
    finder.reset();
    QCOMPARE(printable(finder.href()), QByteArray("none"));
    // A comment left open before the reset does not hide the next document's base.
    finder.feed("<!-- open");
    finder.reset();
    finder.feed("<base href=/two/>");
    finder.finish();
    QCOMPARE(printable(finder.href()), QByteArray("\"/two/\""));
}

// The tests need no event loop, so this main creates no application object.
QTEST_APPLESS_MAIN(TestBaseFinder)
#include "tst_basefinder.moc"
