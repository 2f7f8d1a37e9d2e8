// The Links window's table: the rows read and the rows shown, in page order,
// taken in a bounded number per turn of the event loop; the statuses of a
// check; and the rows as copied and exported.

#include "links/linkcheck.h"
#include "links/linkwriters.h"
#include "shell/linktablemodel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A page's rows: "hyperlink as found|address"; the host comes from the address.
QList<links::LinkRow> rowsOf(const QList<QByteArray> &pairs)
{
    QList<links::LinkRow> rows;
    for (const QByteArray &pair : pairs) {
        const qsizetype bar = pair.indexOf('|');
        rows << links::makeRow(pair.first(bar), pair.sliced(bar + 1));
    }
    return rows;
}

const QList<QByteArray> kPage = {
    "/about.html|http://www.example.com/about.html",             // 0
    "http://www.example.org/|http://www.example.org/",           // 1
    "About.html|http://www.example.com/About.html",              // 2
    "/about.html|http://www.example.com/about.html",             // 3
    "mailto:Team@Example.com|mailto:Team@Example.com",           // 4
    "//WWW.EXAMPLE.COM/x?q=1|http://www.example.com/x?q=1",      // 5
    "http://www.example.org/|http://www.example.org/",           // 6
    "/caf\xc3\xa9|http://www.example.com/caf%C3%A9",             // 7
    "/\xff\xfe|http://www.example.com/%FF%FE",                   // 8
    "#top|http://www.example.com/#top",                          // 9
    "/about.html#x|http://www.example.com/about.html#x",         // 10
    "http://www.example.com:8080/|http://www.example.com:8080/", // 11
};

} // namespace

class TestLinkTableModel : public QObject
{
    Q_OBJECT

private slots:
    void showsTheRowsInPageOrder();
    void holdsAtMostTheRowLimit();
    void settlesAtOnceForACommand();
    void rowsWithoutAnAddress();
};

void TestLinkTableModel::showsTheRowsInPageOrder()
{
    links::LinkTableModel model;
    QSignalSpy settled(&model, &links::LinkTableModel::settled);
    const QList<links::LinkRow> rows = rowsOf(kPage);
    model.appendRows(rows.first(5));
    model.appendRows(rows.sliced(5));
    QVERIFY(settled.wait());
    QCOMPARE(model.rowCount(), kPage.size());
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"Status"_s);
    QCOMPARE(model.index(8, 0).data().toString().toUtf8(), "/\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbe"_ba);
    QCOMPARE(model.index(8, 1).data().toString(), u"http://www.example.com/%FF%FE"_s);

    // Unique brings in the Repeats column, before the status.
    links::ViewOptions options;
    options.unique = true;
    model.setOptions(options);
    if (!model.isSettled())
        QVERIFY(settled.wait());
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"Repeats"_s);
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), u"Status"_s);
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.index(0, 2).data().toString(), u"2"_s);

    // A status belongs to the address as it is checked: every row of it
    // shows it; a fragment other than #top has a result of its own.
    model.setResult("http://www.example.com/about.html",
                    links::CheckResult::answered(404, "Not Found"));
    QCOMPARE(model.index(0, 3).data().toString(), u"404"_s);
    QCOMPARE(model.index(1, 3).data().toString(), QString());
    QCOMPARE(model.index(8, 3).data().toString(), QString()); // about.html#x
    model.setResult("http://www.example.com/about.html#x",
                    links::CheckResult::answered(404, "Not Found"));
    QCOMPARE(model.index(8, 3).data().toString(), u"404"_s);
    // A later check's answer takes its place.
    model.setResult("http://www.example.com/about.html#top",
                    links::CheckResult::failedWith(u"Timed out"_s));
    QCOMPARE(model.index(0, 3).data().toString(), u"Timed out"_s);
    model.setResult("http://www.example.com/about.html",
                    links::CheckResult::answered(404, "Not Found"));
    const QList<links::OutputRow> out = model.outputRows({3, 0, 0});
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0).hyperlink, "/about.html"_ba);
    QCOMPARE(out.at(0).repeats, 2);
    QCOMPARE(out.at(0).status, u"404"_s);
    // Shown row 3 is the fourth address's first row, page row 4.
    QCOMPARE(out.at(1).hyperlink, "mailto:Team@Example.com"_ba);
    QCOMPARE(out.at(1).repeats, 1);
    QVERIFY(out.at(1).status.isEmpty());

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.rowsRead(), 0);
    QVERIFY(model.status("http://www.example.com/about.html").isEmpty());
    QVERIFY(model.shownAddresses().isEmpty());
}

void TestLinkTableModel::holdsAtMostTheRowLimit()
{
    links::LinkTableModel model;
    QSignalSpy settled(&model, &links::LinkTableModel::settled);
    QList<links::LinkRow> batch;
    for (int i = 0; i < 30000; ++i)
        batch << links::makeRow("/" + QByteArray::number(i), "http://h/" + QByteArray::number(i));
    for (int i = 0; i < 4; ++i)
        model.appendRows(batch);
    QCOMPARE(model.rowsRead(), links::MaxRows);
    // Worked out over many turns of the event loop, never all at once.
    QVERIFY(model.rowCount() < links::MaxRows);
    QTRY_VERIFY(model.isSettled());
    QCOMPARE(model.rowCount(), links::MaxRows);
    QVERIFY(settled.size() >= 1);
    QCOMPARE(model.index(links::MaxRows - 1, 0).data().toString(), u"/9999"_s);
}

void TestLinkTableModel::settlesAtOnceForACommand()
{
    // An export or a check right after a change of the options takes every row.
    links::LinkTableModel model;
    links::ViewOptions options;
    options.unique = true;
    model.setOptions(options);
    QList<links::LinkRow> rows;
    for (int i = 0; i < 50000; ++i)
        rows << links::makeRow("/" + QByteArray::number(i % 20000),
                               "http://h/" + QByteArray::number(i % 20000));
    model.appendRows(rows);
    model.settleNow();
    QVERIFY(model.isSettled());
    QCOMPARE(model.rowCount(), 20000);
    const QList<links::OutputRow> out = model.outputRows();
    QCOMPARE(out.size(), 20000);
    QCOMPARE(out.first().repeats, 3);
    QCOMPARE(out.last().repeats, 2);
    QCOMPARE(model.index(0, links::LinkTableModel::RepeatsColumn).data().toString(), u"3"_s);
}

// `href = "x"` leaves "= " in the link file: not resolved, it shows so, has
// the empty address to check and is never on the page's own host.
void TestLinkTableModel::rowsWithoutAnAddress()
{
    links::LinkTableModel model;
    QSignalSpy settled(&model, &links::LinkTableModel::settled);
    model.appendRows({links::makeUnresolvedRow("= "),
                      links::makeRow("", "http://www.example.com/dir/page.html"),
                      links::makeRow("x.html", "http://www.example.com/dir/x.html"),
                      links::makeUnresolvedRow("=")});
    QVERIFY(settled.wait());
    QCOMPARE(model.index(0, 1).data().toString(), u"Not resolved"_s);
    QCOMPARE(model.index(1, 1).data().toString(), u"http://www.example.com/dir/page.html"_s);
    QCOMPARE(model.shownAddresses(), (QList<QByteArray>{"", "http://www.example.com/dir/page.html",
                                                        "http://www.example.com/dir/x.html", ""}));
    // Not checked: every row that has no address says so.
    model.setResult(QList<QByteArray>{""}, links::CheckResult::notChecked());
    QCOMPARE(model.index(0, 2).data().toString(), u"Not checked"_s);
    QCOMPARE(model.index(3, 2).data().toString(), u"Not checked"_s);
    QCOMPARE(model.index(1, 2).data().toString(), QString());
    const QList<links::OutputRow> out = model.outputRows({0, 1});
    QCOMPARE(links::csvText(out, false), "Hyperlink,Address,Status\r\n= ,,Not checked\r\n"
                                         ",http://www.example.com/dir/page.html,\r\n"_ba);

    // Same host only keeps the page's own addresses, not what has none.
    links::ViewOptions options;
    options.sameHost = true;
    options.host = "www.example.com";
    model.setOptions(options);
    if (!model.isSettled())
        QVERIFY(settled.wait());
    QCOMPARE(model.rowCount(), 2);
}

QTEST_GUILESS_MAIN(TestLinkTableModel)
#include "tst_linktablemodel.moc"
