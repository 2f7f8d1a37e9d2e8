#include "report/basefinder.h"

#include <QtTest>

#include <optional>

// The first <base href> wherever it stands against the blocks of bytes the
// finder passes at once, and however the pieces cut it: the finder skips
// whole blocks of other tags, and a tag at a block's or a piece's edge must
// still be seen.

namespace {

using OptionalHref = std::optional<QByteArray>;

QByteArray printable(const OptionalHref &href)
{
    return href ? '"' + *href + '"' : QByteArray("none");
}

// Exactly `size` bytes of closed tags and text, with a '<' every few bytes,
// none of which begins as a <base> or a comment would: the search passes
// them in whole blocks.
QByteArray filler(qsizetype size)
{
    static const QByteArrayList units = {"<p>", "x",    "<a>",  "<b>", "<i>x",
                                         "xx",  "<br>", "<em>", "<<"};
    QByteArray out;
    for (int k = 0; out.size() < size; ++k) {
        const QByteArray &unit = units.at(k % units.size());
        out += out.size() + unit.size() <= size ? unit : QByteArray(size - out.size(), 'x');
    }
    return out;
}

OptionalHref baseIn(QByteArrayView document, const QList<qsizetype> &cuts)
{
    BaseFinder finder;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        finder.feed(document.sliced(from, cut - from));
        from = cut;
    }
    finder.feed(document.sliced(from));
    finder.finish();
    return finder.href();
}

OptionalHref baseInPiecesOf(QByteArrayView document, qsizetype size)
{
    QList<qsizetype> cuts;
    for (qsizetype at = size; at < document.size(); at += size)
        cuts.append(at);
    return baseIn(document, cuts);
}

} // namespace

class TestBaseSearch : public QObject
{
    Q_OBJECT

private slots:
    void atEveryOffset_data();
    void atEveryOffset();
};

void TestBaseSearch::atEveryOffset_data()
{
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<OptionalHref>("href");

    QTest::newRow("a base") << QByteArray("<base href=/x/>") << OptionalHref("/x/");
    QTest::newRow("in capitals") << QByteArray("<BASE HREF='/u/'>") << OptionalHref("/u/");
    QTest::newRow("after one in a comment")
        << QByteArray("<!-- <base href=/in/> --><base href=/out/>") << OptionalHref("/out/");
    QTest::newRow("after tags that begin as it does")
        << QByteArray("<b><br><body><basefont href=/no/><base href=/yes/>")
        << OptionalHref("/yes/");
    QTest::newRow("in mixed case") << QByteArray("<bAsE\thReF=/m/>") << OptionalHref("/m/");
    QTest::newRow("after a comment closed at once")
        << QByteArray("<!--><base href=/c/>") << OptionalHref("/c/");
    QTest::newRow("only near misses")
        << QByteArray("<bas><b><!-x><basement href=/no/>") << OptionalHref();
}

void TestBaseSearch::atEveryOffset()
{
    QFETCH(QByteArray, tags);
    QFETCH(OptionalHref, href);

    for (qsizetype offset = 0; offset <= 100; ++offset) {
        const QByteArray document = filler(offset) + tags + filler(70);
        const QByteArray row = "offset " + QByteArray::number(offset);
        QVERIFY2(printable(baseIn(document, {})) == printable(href), row.constData());
        // Cut into two anywhere about the tags.
        for (qsizetype cut = qMax<qsizetype>(1, offset - 2); cut <= offset + tags.size() + 2;
             ++cut) {
            QVERIFY2(printable(baseIn(document, {cut})) == printable(href),
                     (row + ", cut at " + QByteArray::number(cut)).constData());
        }
        for (const qsizetype size : {1, 2, 15, 16, 17, 31, 32, 33, 64}) {
            QVERIFY2(printable(baseInPiecesOf(document, size)) == printable(href),
                     (row + ", pieces of " + QByteArray::number(size)).constData());
        }
    }
}

QTEST_APPLESS_MAIN(TestBaseSearch)
#include "tst_basesearch.moc"
