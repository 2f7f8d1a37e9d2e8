#include "links/linkload.h"
#include "links/linkrows.h"
#include "shell/linktablemodel.h"

#include <QFile>
#include <QTemporaryDir>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// "row:repeats" for each row shown.
QStringList described(const QList<links::ShownRow> &shown)
{
    QStringList out;
    for (const links::ShownRow &row : shown)
        out << u"%1:%2"_s.arg(row.row).arg(row.repeats);
    return out;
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

// A link file of `count` records, "/<prefix><i>".
bool writeLinkFile(const QString &path, int count, const QByteArray &prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "\r\n/" + prefix + QByteArray::number(i) + "\r\n";
    return file.write(bytes) == bytes.size();
}

// What one load handed over.
struct Received
{
    QList<links::LinkRow> rows;
    int batches = 0;
    QList<qint64> more;
    QStringList problems;

    explicit Received(links::LinkLoad &load)
    {
        QObject::connect(&load, &links::LinkLoad::rowsRead, &load,
                         [this](const QList<links::LinkRow> &batch) {
                             rows << batch;
                             ++batches;
                         });
        QObject::connect(&load, &links::LinkLoad::finished, &load,
                         [this](qint64 m, const QString &problem) {
                             more << m;
                             problems << problem;
                         });
    }
};

} // namespace

class TestLinkRows : public QObject
{
    Q_OBJECT

private slots:
    void hostOfAddress_data();
    void hostOfAddress();
    void rowsShown_data();
    void rowsShown();
    void rowsShownGrowWithTheRowsRead();
    void copyTextIsOneLinePerRow();
    void csvQuotesWhatItMust_data();
    void csvQuotesWhatItMust();
    void jsonIsLosslessAndParses();
    void countLine_data();
    void countLine();
    void modelShowsTheRowsInPageOrder();
    void modelHoldsAtMostTheRowLimit();
    void modelSettlesAtOnceForACommand();
    void loadReadsAtMostTheRowLimit();
    void loadGivenUpHandsOverNothingMore();
    void loadOfAMissingFileSaysWhy();
    void hyperlinkWithoutAnAddress();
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
    QTest::newRow("user and password") << "http://user:pa:ss@example.com:81/"_ba
                                       << "example.com"_ba;
    QTest::newRow("no path, a query") << "http://example.com?q=a/b"_ba
                                      << "example.com"_ba;
    QTest::newRow("no path, a fragment") << "http://example.com#x"_ba
                                         << "example.com"_ba;
    QTest::newRow("IPv6 with port") << "http://[::1]:8080/"_ba
                                    << "[::1]"_ba;
    QTest::newRow("IPv6 without port") << "http://[::1]/"_ba
                                       << "[::1]"_ba;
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
    const links::ViewOptions options{filter, unique, sameHost, "www.example.com"};

    // All at once, and one row per step: the same rows.
    links::ShownRows whole(options);
    whole.step(rows, rows.size());
    QVERIFY(whole.caughtUp(rows.size()));
    QCOMPARE(described(whole.shown()), shown);

    links::ShownRows bySteps(options);
    int steps = 0;
    while (!bySteps.caughtUp(rows.size())) {
        bySteps.step(rows, 1);
        ++steps;
    }
    QCOMPARE(steps, rows.size());
    QCOMPARE(described(bySteps.shown()), shown);

    for (const links::ShownRow &row : whole.shown())
        QVERIFY(links::passes(rows.at(row.row), options));
}

void TestLinkRows::rowsShownGrowWithTheRowsRead()
{
    // Rows arriving while the table is worked out: earlier entries' repeats
    // grow, and the step names the span that changed.
    QList<links::LinkRow> rows = rowsOf({"/a|http://h/a", "/b|http://h/b"});
    links::ShownRows shown({QString(), true, false, {}});
    qsizetype from = 0, to = 0;
    QCOMPARE(shown.step(rows, 10, &from, &to), 0);
    QCOMPARE(described(shown.shown()), (QStringList{"0:1", "1:1"}));
    QVERIFY(from > to);

    rows << rowsOf({"/c|http://h/c", "./b|http://h/b", "a|http://h/a", "/b|http://h/b"});
    QCOMPARE(shown.step(rows, 10, &from, &to), 2);
    QCOMPARE(described(shown.shown()), (QStringList{"0:2", "1:3", "2:1"}));
    QCOMPARE(from, 0);
    QCOMPARE(to, 1);
    QVERIFY(shown.caughtUp(rows.size()));
}

void TestLinkRows::copyTextIsOneLinePerRow()
{
    const QList<links::OutputRow> rows = {
        {"/a", "http://h/a", 0, u"200"_s},
        {"/tab\there\r\nand a break", "http://h/tabhereand%20a%20break", 0, QString()},
        {"/\xff", "http://h/%FF", 0, u"Connection refused"_s},
    };
    QCOMPARE(links::copyText(rows), "/a\thttp://h/a\t200\n"
                                    "/tab here  and a break\thttp://h/tabhereand%20a%20break\t\n"
                                    "/\xff\thttp://h/%FF\tConnection refused\n"_ba);
    QCOMPARE(links::copyText({}), QByteArray());
}

void TestLinkRows::csvQuotesWhatItMust_data()
{
    QTest::addColumn<QByteArray>("hyperlink");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "/a/b.html"_ba
                           << "/a/b.html"_ba;
    QTest::newRow("comma") << "/a,b"_ba
                           << "\"/a,b\""_ba;
    QTest::newRow("double quote doubled") << "/say \"hi\""_ba
                                          << "\"/say \"\"hi\"\"\""_ba;
    QTest::newRow("line break kept inside quotes") << "/a\r\nb"_ba
                                                   << "\"/a\r\nb\""_ba;
    QTest::newRow("lone LF") << "/a\nb"_ba
                             << "\"/a\nb\""_ba;
    QTest::newRow("bytes that are no UTF-8 pass as they are") << "/\xe9t\xe9"_ba
                                                              << "/\xe9t\xe9"_ba;
    QTest::newRow("blanks and single quotes need no quotes") << "' /x '"_ba
                                                             << "' /x '"_ba;
}

void TestLinkRows::csvQuotesWhatItMust()
{
    QFETCH(QByteArray, hyperlink);
    QFETCH(QByteArray, field);
    const QList<links::OutputRow> rows = {{hyperlink, "http://h/x", 3, u"404"_s}};
    QCOMPARE(links::csvText(rows, false),
             "Hyperlink,Address,Status\r\n"_ba + field + ",http://h/x,404\r\n");
    QCOMPARE(links::csvText(rows, true),
             "Hyperlink,Address,Repeats,Status\r\n"_ba + field + ",http://h/x,3,404\r\n");
}

void TestLinkRows::jsonIsLosslessAndParses()
{
    const QList<links::OutputRow> rows = {
        {"/caf\xc3\xa9", "http://h/caf%C3%A9", 2, u"200"_s},
        {"/\"quoted\"\\\t\x01", "mailto:a@b", 1, QString()},
        {"/\xff\xfe", "javascript:\xe9", 1, u"Timed out"_s},
    };
    const QByteArray text = links::jsonText(rows, true);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray array = document.array();
    QCOMPARE(array.size(), 3);
    // One object to a line, so that line tools can take it apart too.
    QCOMPARE(text.count('\n'), 5);

    const QJsonObject first = array.at(0).toObject();
    QCOMPARE(first.value("hyperlink").toString(), u"/café"_s);
    QCOMPARE(first.value("address").toString(), u"http://h/caf%C3%A9"_s);
    QCOMPARE(first.value("repeats").toInt(), 2);
    QCOMPARE(first.value("status").toString(), u"200"_s);
    QVERIFY(!first.contains("hyperlinkBase64"));

    const QJsonObject second = array.at(1).toObject();
    QCOMPARE(second.value("hyperlink").toString().toUtf8(), "/\"quoted\"\\\t\x01"_ba);
    QVERIFY(second.value("status").isNull());

    const QJsonObject third = array.at(2).toObject();
    QCOMPARE(QByteArray::fromBase64(third.value("hyperlinkBase64").toString().toLatin1()),
             "/\xff\xfe"_ba);
    QCOMPARE(QByteArray::fromBase64(third.value("addressBase64").toString().toLatin1()),
             "javascript:\xe9"_ba);
    QCOMPARE(third.value("hyperlink").toString(), u"/\uFFFD\uFFFD"_s);

    QVERIFY(!QJsonDocument::fromJson(links::jsonText(rows, false))
                 .array()
                 .at(0)
                 .toObject()
                 .contains("repeats"));
    QCOMPARE(links::jsonText({}, false), "[\n]\n"_ba);
}

void TestLinkRows::countLine_data()
{
    QTest::addColumn<qsizetype>("shown");
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<qint64>("more");
    QTest::addColumn<QString>("line");
    QTest::newRow("some shown") << qsizetype(12) << qsizetype(3450) << qint64(0)
                                << u"12 of 3,450 hyperlinks shown"_s;
    QTest::newRow("one") << qsizetype(1) << qsizetype(1) << qint64(0)
                         << u"1 of 1 hyperlink shown"_s;
    QTest::newRow("none") << qsizetype(0) << qsizetype(0) << qint64(0)
                          << u"0 of 0 hyperlinks shown"_s;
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

void TestLinkRows::modelShowsTheRowsInPageOrder()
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

    // A status belongs to the address: every row of it shows it.
    model.setStatus("http://www.example.com/about.html", u"404"_s);
    QCOMPARE(model.index(0, 3).data().toString(), u"404"_s);
    QCOMPARE(model.index(1, 3).data().toString(), QString());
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
}

void TestLinkRows::modelHoldsAtMostTheRowLimit()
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

void TestLinkRows::modelSettlesAtOnceForACommand()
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

void TestLinkRows::loadReadsAtMostTheRowLimit()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"5qvn.htm"_s);
    QVERIFY(writeLinkFile(path, int(links::MaxRows) + 5, "p"));
    links::LinkLoad load;
    Received got(load);
    load.start({5, path, u"http://www.example.com/dir/page.html"_s, "../base/"_ba});
    QVERIFY(load.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(got.more.size(), 1, 30000);
    QVERIFY(!load.isRunning());
    QCOMPARE(got.more.first(), 5);
    QCOMPARE(got.problems.first(), QString());
    QCOMPARE(got.rows.size(), links::MaxRows);
    QVERIFY(got.batches > 1);
    // Page order, each resolved against the document's <base href>.
    for (qsizetype i : {qsizetype(0), qsizetype(1), links::MaxRows - 1}) {
        QCOMPARE(got.rows.at(i).hyperlink, "/p" + QByteArray::number(i));
        QCOMPARE(got.rows.at(i).address, "http://www.example.com/p" + QByteArray::number(i));
        QCOMPARE(got.rows.at(i).host, "www.example.com"_ba);
    }

    // Relative ones take the base's folder.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("\r\nx.html\r\n");
    file.close();
    load.start({5, path, u"http://www.example.com/dir/page.html"_s, "../base/"_ba});
    QTRY_COMPARE_WITH_TIMEOUT(got.more.size(), 2, 30000);
    QCOMPARE(got.rows.last().address, "http://www.example.com/base/x.html"_ba);
}

void TestLinkRows::loadGivenUpHandsOverNothingMore()
{
    QTemporaryDir folder;
    const QString big = folder.filePath(u"1qvn.htm"_s);
    const QString small = folder.filePath(u"2qvn.htm"_s);
    QVERIFY(writeLinkFile(big, 300000, "big"));
    QVERIFY(writeLinkFile(small, 3, "small"));
    links::LinkLoad load;
    Received got(load);
    load.start({1, big, u"http://h/"_s, std::nullopt});
    load.start({2, small, u"http://h/"_s, std::nullopt});
    QTRY_COMPARE_WITH_TIMEOUT(got.more.size(), 1, 30000);
    QCOMPARE(got.rows.size(), 3);
    QCOMPARE(got.rows.first().hyperlink, "/small0"_ba);
    // Nothing of the first arrives later either.
    QTest::qWait(200);
    QCOMPARE(got.rows.size(), 3);
    QCOMPARE(got.more.size(), 1);

    // A load stopped, or gone with its owner, neither hands over nor hangs.
    load.start({1, big, u"http://h/"_s, std::nullopt});
    load.stop();
    QVERIFY(!load.isRunning());
    {
        links::LinkLoad gone;
        gone.start({1, big, u"http://h/"_s, std::nullopt});
    }
    QTest::qWait(200);
    QCOMPARE(got.rows.size(), 3);
    QCOMPARE(got.more.size(), 1);
}

void TestLinkRows::loadOfAMissingFileSaysWhy()
{
    QTemporaryDir folder;
    links::LinkLoad load;
    Received got(load);
    load.start({9, folder.filePath(u"9qvn.htm"_s), u"http://h/"_s, std::nullopt});
    QTRY_COMPARE(got.more.size(), 1);
    QVERIFY(got.rows.isEmpty());
    QVERIFY(!got.problems.first().isEmpty());
}

// `href = "x"` leaves "= " in the link file: read back, it is not resolved,
// shows so and gives no address to copy or export; `href=""` is the page.
void TestLinkRows::hyperlinkWithoutAnAddress()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"3qvn.htm"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\r\n= \r\n\r\n\r\n\r\nx.html\r\n\r\n=\r\n");
    file.close();
    links::LinkLoad load;
    Received got(load);
    load.start({3, path, u"http://www.example.com/dir/page.html"_s, std::nullopt});
    QTRY_COMPARE_WITH_TIMEOUT(got.more.size(), 1, 30000);
    QCOMPARE(got.rows.size(), 4);
    QCOMPARE(got.rows.at(0).hyperlink, "= "_ba);
    QVERIFY(!got.rows.at(0).resolved);
    QVERIFY(got.rows.at(1).resolved);
    QCOMPARE(got.rows.at(1).address, "http://www.example.com/dir/page.html"_ba);
    QCOMPARE(got.rows.at(2).address, "http://www.example.com/dir/x.html"_ba);
    QVERIFY(!got.rows.at(3).resolved);

    links::LinkTableModel model;
    QSignalSpy settled(&model, &links::LinkTableModel::settled);
    model.appendRows(got.rows);
    QVERIFY(settled.wait());
    QCOMPARE(model.index(0, 1).data().toString(), u"Not resolved"_s);
    QCOMPARE(model.index(1, 1).data().toString(), u"http://www.example.com/dir/page.html"_s);
    // Same host only keeps the page's own addresses, not what has none.
    links::ViewOptions options;
    options.sameHost = true;
    options.host = "www.example.com";
    model.setOptions(options);
    if (!model.isSettled())
        QVERIFY(settled.wait());
    QCOMPARE(model.rowCount(), 2);

    model.setOptions({});
    if (!model.isSettled())
        QVERIFY(settled.wait());
    const QList<links::OutputRow> out = model.outputRows({0, 1});
    QCOMPARE(links::copyText(out), "= \t\t\n\thttp://www.example.com/dir/page.html\t\n"_ba);
    QCOMPARE(links::csvText(out, false),
             "Hyperlink,Address,Status\r\n= ,,\r\n,http://www.example.com/dir/page.html,\r\n"_ba);
    const QJsonArray array = QJsonDocument::fromJson(links::jsonText(out, false)).array();
    QCOMPARE(array.size(), 2);
    QVERIFY(array.at(0).toObject().value("address").isNull());
    QCOMPARE(array.at(1).toObject().value("address").toString(),
             u"http://www.example.com/dir/page.html"_s);
}

QTEST_GUILESS_MAIN(TestLinkRows)
#include "tst_linkrows.moc"
