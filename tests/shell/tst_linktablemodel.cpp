// The Links window's table: the rows read and the rows shown, in page order,
// taken in a bounded number per turn of the event loop; the results of a
// check and the kept ones, with their classes, final addresses and ages; and
// the rows as copied and exported.

#include "links/checkstore.h"
#include "links/linkcheck.h"
#include "links/linkwriters.h"
#include "shell/linktablemodel.h"
#include "support/samplerows.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QList<QByteArray> &kPage = kSamplePage;

} // namespace

class TestLinkTableModel : public QObject
{
    Q_OBJECT

private slots:
    void showsTheRowsInPageOrder();
    void holdsAtMostTheRowLimit();
    void settlesAtOnceForACommand();
    void rowsWithoutAnAddress();
    void checkColumns_data();
    void checkColumns();
    void keptResultsUntilChecked();
    void classColoursStandOutOnLightAndDark_data();
    void classColoursStandOutOnLightAndDark();
    void ageText_data();
    void ageText();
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
    QCOMPARE(model.columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
        headers << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{u"Hyperlink"_s, u"Address"_s, u"Status"_s, u"Class"_s,
                                   u"Final address"_s, u"Checked"_s}));
    QCOMPARE(model.index(8, 0).data().toString().toUtf8(), "/\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbe"_ba);
    QCOMPARE(model.index(8, 1).data().toString(), u"http://www.example.com/%FF%FE"_s);

    // Unique brings in the Repeats column, before the status.
    links::ViewOptions options;
    options.unique = true;
    model.setOptions(options);
    if (!model.isSettled())
        QVERIFY(settled.wait());
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"Repeats"_s);
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), u"Status"_s);
    QCOMPARE(model.positionOf(links::LinkTableModel::CheckedColumn), 6);
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.index(0, 2).data().toString(), u"2"_s);

    // A result belongs to the address as checked, its fragment with it:
    // every row of that address shows it, the same page with another
    // fragment its own.
    model.setResult("http://www.example.com/about.html",
                    links::CheckResult::answered(404, "Not Found"));
    QCOMPARE(model.index(0, 3).data().toString(), u"404"_s);
    QCOMPARE(model.index(1, 3).data().toString(), QString());
    QCOMPARE(model.index(8, 3).data().toString(), QString()); // about.html#x
    model.setResult("http://www.example.com/about.html#x",
                    links::CheckResult::answered(404, "Not Found"));
    QCOMPARE(model.index(8, 3).data().toString(), u"404"_s);
    // A later check's answer takes its place.
    model.setResult("http://www.example.com/about.html",
                    links::CheckResult::failedWith(u"Timed out"_s));
    QCOMPARE(model.index(0, 3).data().toString(), u"Timed out"_s);
    model.setResult("http://www.example.com/about.html",
                    links::CheckResult::answered(404, "Not Found"));
    const QList<links::OutputRow> out = model.outputRows({3, 0, 0});
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0).hyperlink, "/about.html"_ba);
    QCOMPARE(out.at(0).repeats, 2);
    QVERIFY(out.at(0).check);
    QCOMPARE(out.at(0).check->status, 404);
    // Shown row 3 is the fourth address's first row, page row 4.
    QCOMPARE(out.at(1).hyperlink, "mailto:Team@Example.com"_ba);
    QCOMPARE(out.at(1).repeats, 1);
    QVERIFY(!out.at(1).check);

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
    QCOMPARE(links::csvText(out, false),
             "Hyperlink,Address,Status,Class,Final address\r\n= ,,Not checked,Not checked,\r\n"
             ",http://www.example.com/dir/page.html,,,\r\n"_ba);

    // Same host only keeps the page's own addresses, not what has none.
    links::ViewOptions options;
    options.sameHost = true;
    options.host = "www.example.com";
    model.setOptions(options);
    if (!model.isSettled())
        QVERIFY(settled.wait());
    QCOMPARE(model.rowCount(), 2);
}

Q_DECLARE_METATYPE(links::CheckResult)

namespace {

links::CheckResult redirected(int first, int status, const QByteArray &finalAddress)
{
    links::CheckResult result = links::CheckResult::answered(status, "OK");
    result.firstStatus = first;
    result.finalAddress = finalAddress;
    return result;
}

// The texts of one shown row's check columns, and the class's swatch.
struct CheckCells
{
    QString status, checkClass, finalAddress, checked;
    QVariant swatch;
};

CheckCells cellsOf(const links::LinkTableModel &model, int row)
{
    auto cell = [&](links::LinkTableModel::Column column, int role = Qt::DisplayRole) {
        return model.index(row, model.positionOf(column)).data(role);
    };
    return {cell(links::LinkTableModel::StatusColumn).toString(),
            cell(links::LinkTableModel::ClassColumn).toString(),
            cell(links::LinkTableModel::FinalAddressColumn).toString(),
            cell(links::LinkTableModel::CheckedColumn).toString(),
            cell(links::LinkTableModel::ClassColumn, Qt::DecorationRole)};
}

} // namespace

// Each class shows as its word with its colour beside it, a redirect as its
// first and final code and where it ended.
void TestLinkTableModel::checkColumns_data()
{
    QTest::addColumn<links::CheckResult>("result");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("finalAddress");
    links::CheckResult fragment = links::CheckResult::answered(200, "OK");
    fragment.fragment = links::FragmentState::Missing;
    QTest::newRow("OK") << links::CheckResult::answered(200, "OK") << u"200"_s << u"OK"_s
                        << QString();
    QTest::newRow("permanent redirect")
        << redirected(301, 200, "https://new.example/") << u"301 → 200"_s << u"Redirected"_s
        << u"https://new.example/"_s;
    QTest::newRow("temporary redirect")
        << redirected(302, 200, "http://h/t") << u"302 → 200"_s << u"OK"_s << u"http://h/t"_s;
    QTest::newRow("a wall") << links::CheckResult::answered(403, "Forbidden") << u"403"_s
                            << u"Warning"_s << QString();
    QTest::newRow("fragment missing") << fragment << u"200"_s << u"Fragment missing"_s << QString();
    QTest::newRow("gone") << links::CheckResult::answered(410, "Gone") << u"410"_s << u"Broken"_s
                          << QString();
    QTest::newRow("no host") << links::CheckResult::failedWith(u"Host not found"_s)
                             << u"Host not found"_s << u"Broken"_s << QString();
    QTest::newRow("not checked") << links::CheckResult::notChecked() << u"Not checked"_s
                                 << u"Not checked"_s << QString();
}

void TestLinkTableModel::checkColumns()
{
    QFETCH(links::CheckResult, result);
    QFETCH(QString, status);
    QFETCH(QString, word);
    QFETCH(QString, finalAddress);
    links::LinkTableModel model;
    model.appendRows(rowsOf({"/a|http://h/a", "/b|http://h/b"}));
    model.settleNow();
    model.setResult("http://h/a", result);
    const CheckCells cells = cellsOf(model, 0);
    QCOMPARE(cells.status, status);
    QCOMPARE(cells.checkClass, word);
    QCOMPARE(cells.finalAddress, finalAddress);
    QCOMPARE(cells.checked, u"just now"_s);
    QCOMPARE(cells.swatch.value<QColor>(), links::classColour(result.checkClass()));
    // The word is written in the view's own ink: no colour of the class's in its place.
    QVERIFY(!model.index(0, model.positionOf(links::LinkTableModel::ClassColumn))
                 .data(Qt::ForegroundRole)
                 .isValid());
    // An address not checked has none of it.
    const CheckCells other = cellsOf(model, 1);
    QVERIFY(other.status.isEmpty() && other.checkClass.isEmpty() && other.checked.isEmpty());
    QVERIFY(!other.swatch.isValid());
}

// What the store kept shows with its age until this window checks the
// address again; a retrieval read anew forgets both.
void TestLinkTableModel::keptResultsUntilChecked()
{
    links::LinkTableModel model;
    model.appendRows(rowsOf({"/a|http://h/a", "/b|http://h/b", "/c|http://h/c"}));
    model.settleNow();
    auto kept = std::make_shared<links::KeptChecks>();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    kept->add("http://h/a", {links::CheckResult::answered(200, ""), now - 3 * 86400 - 5});
    kept->add("http://h/b", {redirected(308, 200, "http://h/b2"), now - 2 * 3600});
    model.setKept(kept);
    CheckCells a = cellsOf(model, 0);
    QCOMPARE(a.status, u"200"_s);
    QCOMPARE(a.checked, u"3 days ago"_s);
    const CheckCells b = cellsOf(model, 1);
    QCOMPARE(b.checkClass, u"Redirected"_s);
    QCOMPARE(b.finalAddress, u"http://h/b2"_s);
    QCOMPARE(b.checked, u"2 hours ago"_s);
    QVERIFY(cellsOf(model, 2).status.isEmpty());
    QCOMPARE(model.outputRows({1}).at(0).check->finalAddress, "http://h/b2"_ba);

    model.setResult("http://h/a", links::CheckResult::answered(404, "Not Found"));
    a = cellsOf(model, 0);
    QCOMPARE(a.status, u"404"_s);
    QCOMPARE(a.checked, u"just now"_s);
    QCOMPARE(cellsOf(model, 1).checked, u"2 hours ago"_s);

    // The ages grow while the window stays open: each minute the view is
    // told to draw the Checked column again.
    auto *ticker = model.findChild<QTimer *>(u"ageTicker"_s);
    QVERIFY(ticker && ticker->isActive());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(QMetaObject::invokeMethod(ticker, "timeout"));
    QCOMPARE(changed.size(), 1);
    const int checkedColumn = changed.at(0).at(0).toModelIndex().column();
    QCOMPARE(model.headerData(checkedColumn, Qt::Horizontal).toString(), u"Checked"_s);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), model.rowCount() - 1);

    model.clear();
    model.appendRows(rowsOf({"/a|http://h/a"}));
    model.settleNow();
    QVERIFY(cellsOf(model, 0).status.isEmpty());
}

namespace {

double luminance(const QColor &colour)
{
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green())
           + 0.0722 * channel(colour.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// A swatch stands out (3 to 1, as a mark beside a text must) from a white
// table and from a dark one, and no two classes share a colour.
void TestLinkTableModel::classColoursStandOutOnLightAndDark_data()
{
    QTest::addColumn<int>("checkClass");
    for (const links::CheckClass c :
         {links::CheckClass::Ok, links::CheckClass::Redirected, links::CheckClass::Warning,
          links::CheckClass::FragmentMissing, links::CheckClass::Broken,
          links::CheckClass::NotChecked})
        QTest::newRow(qPrintable(links::classWord(c))) << int(c);
}

void TestLinkTableModel::classColoursStandOutOnLightAndDark()
{
    QFETCH(int, checkClass);
    const QColor colour = links::classColour(links::CheckClass(checkClass));
    for (const QColor &base :
         {QColor(Qt::white), QColor(0x1C, 0x1C, 0x1C), QColor(0x2B, 0x2B, 0x2B)})
        QVERIFY2(contrast(colour, base) >= 3.0,
                 qPrintable(colour.name() + u" on "_s + base.name()));
    for (int other = 0; other <= int(links::CheckClass::NotChecked); ++other) {
        if (other != checkClass)
            QVERIFY(links::classColour(links::CheckClass(other)) != colour);
    }
}

void TestLinkTableModel::ageText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("now") << qint64(0) << u"just now"_s;
    QTest::newRow("a clock set back: not in the future") << qint64(-30) << u"just now"_s;
    QTest::newRow("59 s") << qint64(59) << u"just now"_s;
    QTest::newRow("a minute") << qint64(60) << u"1 minute ago"_s;
    QTest::newRow("59 minutes") << qint64(3599) << u"59 minutes ago"_s;
    QTest::newRow("an hour") << qint64(3600) << u"1 hour ago"_s;
    QTest::newRow("23 hours") << qint64(86399) << u"23 hours ago"_s;
    QTest::newRow("a day") << qint64(86400) << u"1 day ago"_s;
    QTest::newRow("a year") << qint64(365 * 86400) << u"365 days ago"_s;
}

void TestLinkTableModel::ageText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(links::ageText(seconds), text);
}

QTEST_GUILESS_MAIN(TestLinkTableModel)
#include "tst_linktablemodel.moc"
