// The rules of the rows shown, the one place every face takes them from: the
// filter, Same host only and Unique, as the window works them out step by
// step and as the command line takes them a row at a time.

#include "links/linkrows.h"
#include "support/samplerows.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// "row:repeats" for each row shown.
QStringList described(const QList<links::ShownRow> &shown)
{
    // A row counts among its own repeats: one that nothing folds into reads "4:1", and one that a
    // single later row folds into reads "0:2".
    QStringList out;
    for (const links::ShownRow &row : shown)
        out << u"%1:%2"_s.arg(row.row).arg(row.repeats);
    return out;
}

// The row numbers expected below are positions in this list, so inserting or reordering its
// entries shifts them all.
const QList<QByteArray> &kPage = kSamplePage;

} // namespace

class TestLinkRows : public QObject
{
    Q_OBJECT

private slots:
    void hostOfAddress_data();
    void hostOfAddress();
    void rowsShown_data();
    void rowsShown();
    void rowsNotResolvedFoldAsOne();
    void rowsShownGrowWithTheRowsRead();
    void countLine_data();
    void countLine();
};

void TestLinkRows::hostOfAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("plain") << "http://www.example.com/a"_ba
                           << "www.example.com"_ba;
    QTest::newRow("letter case") << "HTTPS://WWW.Example.COM/A"_ba
                                 << "www.example.com"_ba;
    QTest::newRow("port") << "http://example.com:8080/"_ba
                          << "example.com"_ba;
    // The user part holds colons of its own, so the port can only be looked for after the "@": the
    // first colon here would give "user".
    QTest::newRow("user and password") << "http://user:pa:ss@example.com:81/"_ba
                                       << "example.com"_ba;
    // The host ends at the "?" although a "/" follows later; cutting at the first slash alone
    // would give "example.com?q=a".
    QTest::newRow("no path, a query") << "http://example.com?q=a/b"_ba
                                      << "example.com"_ba;
    QTest::newRow("no path, a fragment") << "http://example.com#x"_ba
                                         << "example.com"_ba;
    // Colons inside the brackets belong to the address, and only the one after "]" starts a port.
    // The brackets stay in the result.
    QTest::newRow("IPv6 with port") << "http://[::1]:8080/"_ba
                                    << "[::1]"_ba;
    QTest::newRow("IPv6 without port") << "http://[::1]/"_ba
                                       << "[::1]"_ba;
    // There is an "@" and a host name here, but only http and https addresses have a host for
    // these rules; the others give an empty one.
    QTest::newRow("mailto") << "mailto:someone@example.com"_ba << QByteArray();
    QTest::newRow("ftp") << "ftp://example.com/"_ba << QByteArray();
    QTest::newRow("relative left as found") << "/about.html"_ba << QByteArray();
    QTest::newRow("javascript") << "javascript:go('http://x/')"_ba << QByteArray();
}

void TestLinkRows::hostOfAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, host);
    QCOMPARE(links::hostOf(address), host);
}

void TestLinkRows::rowsShown_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("sameHost");
    QTest::addColumn<QStringList>("shown");

    const QStringList all = {"0:1", "1:1", "2:1", "3:1", "4:1",  "5:1",
                             "6:1", "7:1", "8:1", "9:1", "10:1", "11:1"};
    QTest::newRow("nothing asked: every row in page order") << QString() << false << false << all;
    // Row 3 folds into row 0 and row 6 into row 1, so both are missing from the list and the
    // earlier row of each pair carries 2.
    QTest::newRow("unique: the first of each address, its repeats counted")
        << QString() << true << false
        << QStringList{"0:2", "1:2", "2:1", "4:1", "5:1", "7:1", "8:1", "9:1", "10:1", "11:1"};
    QTest::newRow("unique keeps addresses apart that differ in letter case or fragment")
        << u"about"_s << true << false << QStringList{"0:2", "2:1", "10:1"};
    QTest::newRow("filter matches the hyperlink, letter case ignored")
        << u"ABOUT"_s << false << false << QStringList{"0:1", "2:1", "3:1", "10:1"};
    QTest::newRow("filter matches the address column too")
        << u"example.org"_s << false << false << QStringList{"1:1", "6:1"};
    QTest::newRow("filter on what only the address holds")
        << u"q=1"_s << false << false << QStringList{"5:1"};
    QTest::newRow("filter of text that is no ASCII, letter case ignored")
        << u"CAFÉ"_s << false << false << QStringList{"7:1"};
    QTest::newRow("filter that matches nothing") << u"nowhere"_s << false << false << QStringList();
    // Rows 1, 4 and 6 drop out. Row 3 still stands beside row 0, since repeats are folded only
    // when unique is asked for.
    QTest::newRow("same host: only http and https on the document's host, port or not")
        << QString() << false << true
        << QStringList{"0:1", "2:1", "3:1", "5:1", "7:1", "8:1", "9:1", "10:1", "11:1"};
    QTest::newRow("filter first, then unique counts the matching repeats")
        << u"/about.html"_s << true << false << QStringList{"0:2", "2:1", "10:1"};
    QTest::newRow("all three") << u"www"_s << true << true
                               << QStringList{"0:2", "2:1", "5:1",  "7:1",
                                              "8:1", "9:1", "10:1", "11:1"};
}

void TestLinkRows::rowsShown()
{
    QFETCH(QString, filter);
    QFETCH(bool, unique);
    QFETCH(bool, sameHost);
    QFETCH(QStringList, shown);

    const QList<links::LinkRow> rows = rowsOf(kPage);
    // The values go in by position: filter, unique, sameHost, host. Swapping the two flags would
    // still compile. How repeats are folded stays at its default, by address.
    const links::ViewOptions options{filter, unique, sameHost, "www.example.com"};

    // All at once, and one row per step: the same rows.
    links::ShownRows whole(options);
    whole.step(rows, rows.size());
    QVERIFY(whole.caughtUp(rows.size()));
    QCOMPARE(described(whole.shown()), shown);

    links::ShownRows bySteps(options);
    int steps = 0;
    // The step's limit counts rows read, not rows shown. A row the filter drops still uses up a
    // step, so the steps equal the number of rows even where nothing matches.
    while (!bySteps.caughtUp(rows.size())) {
        bySteps.step(rows, 1);
        ++steps;
    }
    QCOMPARE(steps, rows.size());
    QCOMPARE(described(bySteps.shown()), shown);

    // The command line's rows, a row at a time: the same rows.
    links::RowFilter rowFilter(options);
    // A row taken on its own cannot know of repeats still to come, so only the row numbers are
    // compared here, not the counts.
    QStringList taken;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rowFilter.takes(rows.at(i)))
            taken << QString::number(i);
    }
    QStringList shownRows;
    for (const links::ShownRow &row : whole.shown())
        shownRows << QString::number(row.row);
    QCOMPARE(taken, shownRows);

    // The rules judge a row by itself, without regard to earlier ones. Each row shown must pass
    // them, but the reverse does not hold: with unique, a repeat may pass and still not be shown.
    const links::RowRules rules(options);
    for (const links::ShownRow &row : whole.shown())
        QVERIFY(rules.passes(rows.at(row.row)));
}

// A hyperlink that holds no address: folded by their addresses, all such
// rows are one, apart from any address (even the empty one a hyperlink
// without a base resolves to); folded by the hyperlinks, each is its own.
void TestLinkRows::rowsNotResolvedFoldAsOne()
{
    const QList<links::LinkRow> rows = {
        links::makeUnresolvedRow("= "), links::makeRow("", ""),
        links::makeUnresolvedRow("="),  links::makeRow("/a", "http://h/a"),
        links::makeUnresolvedRow("= "), links::makeRow("", "")};
    links::ViewOptions options;
    options.unique = true;
    links::ShownRows byAddress(options);
    byAddress.step(rows, rows.size());
    // Rows 0, 2 and 4 hold no address and fold into row 0, though "= " and "=" differ. Rows 1 and
    // 5 have an empty address that is resolved, so they form a group of their own.
    QCOMPARE(described(byAddress.shown()), (QStringList{"0:3", "1:2", "3:1"}));

    options.uniqueBy = links::UniqueBy::Hyperlink;
    links::ShownRows byHyperlink(options);
    byHyperlink.step(rows, rows.size());
    // Now the text decides: rows 0 and 4 share "= ", rows 1 and 5 share the empty hyperlink, and
    // "=" in row 2 stands alone.
    QCOMPARE(described(byHyperlink.shown()), (QStringList{"0:2", "1:2", "2:1", "3:1"}));
    links::RowFilter filter(options);
    QList<bool> taken;
    for (const links::LinkRow &row : rows)
        taken << filter.takes(row);
    // Rows 4 and 5 repeat rows 0 and 1, so a filter that has already taken those refuses them. It
    // remembers what it took, which is why one filter must see all the rows in order.
    QCOMPARE(taken, (QList<bool>{true, true, true, true, false, false}));

    // Same host only never keeps what has no address.
    options = {};
    options.sameHost = true;
    options.host = "h";
    QVERIFY(!links::RowRules(options).passes(rows.at(0)));
    QVERIFY(links::RowRules(options).passes(rows.at(3)));
}

void TestLinkRows::rowsShownGrowWithTheRowsRead()
{
    // Rows arriving while the table is worked out: earlier entries' repeats
    // grow, and the step names the span that changed.
    QList<links::LinkRow> rows = rowsOf({"/a|http://h/a", "/b|http://h/b"});
    links::ShownRows shown({QString(), true, false, {}});
    links::ShownRows::Step changed = shown.step(rows, 10);
    QCOMPARE(changed.firstAdded, 0);
    QCOMPARE(described(shown.shown()), (QStringList{"0:1", "1:1"}));
    // A start past the end stands for an empty span: no entry that was there before this step
    // gained a repeat.
    QVERIFY(changed.repeatsFrom > changed.repeatsTo);

    rows << rowsOf({"/c|http://h/c", "./b|http://h/b", "a|http://h/a", "/b|http://h/b"});
    changed = shown.step(rows, 10);
    QCOMPARE(changed.firstAdded, 2);
    QCOMPARE(described(shown.shown()), (QStringList{"0:2", "1:3", "2:1"}));
    // Both ends of the span are included: entries 0 and 1 gained repeats. Entry 2 is new, so
    // firstAdded covers it instead.
    QCOMPARE(changed.repeatsFrom, 0);
    QCOMPARE(changed.repeatsTo, 1);
    QVERIFY(shown.caughtUp(rows.size()));
}

void TestLinkRows::countLine_data()
{
    QTest::addColumn<qsizetype>("shown");
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<qint64>("more");
    QTest::addColumn<QString>("line");
    // The casts matter: QtTest requires a value's type to match its column's, and a plain 12 would
    // be an int.
    QTest::newRow("some shown") << qsizetype(12) << qsizetype(3450) << qint64(0)
                                << u"12 of 3,450 hyperlinks shown"_s;
    QTest::newRow("one") << qsizetype(1) << qsizetype(1) << qint64(0)
                         << u"1 of 1 hyperlink shown"_s;
    QTest::newRow("none") << qsizetype(0) << qsizetype(0) << qint64(0)
                          << u"0 of 0 hyperlinks shown"_s;
    // The two counts are equal here, so only the third value, what the file holds beyond the rows
    // read, brings in the second half of the line.
    QTest::newRow("cut at the limit")
        << qsizetype(100000) << qsizetype(100000) << qint64(1234567)
        << u"100,000 of 100,000 hyperlinks shown; the link file has 1,234,567 more than the "
           u"100,000 shown"_s;
}

void TestLinkRows::countLine()
{
    QFETCH(qsizetype, shown);
    QFETCH(qsizetype, rows);
    QFETCH(qint64, more);
    QFETCH(QString, line);
    QCOMPARE(links::countLine(shown, rows, more), line);
}

// No application object is created, which suits tests that need no event loop. The moc file
// included next has to follow the class it describes.
QTEST_APPLESS_MAIN(TestLinkRows)
#include "tst_linkrows.moc"
