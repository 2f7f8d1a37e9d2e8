// A page's links over time: its retrievals found in the journal by the
// address a find of it fetches, and for each link first and last seen, how
// many retrievals had it, and since when its kept check results say it is
// broken; retrievals whose link file is gone or whose page is unknown.

#include "links/linktimeline.h"
#include "retrieval/folderfiles.h"
#include "text/tsv.h"
#include "support/keptresults.h"
#include "support/storedretrievals.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

// Checks a page's link timeline in three ways: addresses are compared by their keys, whole
// timelines are read from folders that a test fills beforehand, and hand-built retrievals and
// links are written as lines and JSON. Most folder tests go through timeline(), which collects
// what the callbacks receive and what the call returns in one Read, and compare the rows
// described() makes of the links. The writer tests read no folder, as pageRetrieval() and
// timelineLink() build their input. Tests share constants and helpers but no state, so their order
// does not matter.
Q_DECLARE_METATYPE(links::MatchBy)

namespace {

// A link in a line of its own: "hyperlink address first@position last
// retrievals", and " latest" when the latest retrieval has it.
QByteArray described(const links::TimelineLink &link)
{
    // The flag `resolved` decides, not whether the address is empty. A hyperlink of one blank
    // without an address therefore starts its row with two blanks, its own and the separator: "
    // (none) 1@2 2 2 latest".
    QByteArray out =
        link.hyperlink + ' ' + (link.resolved ? link.address : "(none)") + ' '
        + QByteArray::number(link.firstNumber) + '@' + QByteArray::number(link.firstPosition) + ' '
        + QByteArray::number(link.lastNumber) + ' ' + QByteArray::number(link.retrievals);
    // Comes last, so the row of a link gone from the latest retrieval just ends with its count.
    if (link.inLatest)
        out += " latest";
    return out;
}

// Keeps what came through the callbacks apart from what the call returned, so that a test can hold
// one against the other.
struct Read
{
    QList<links::PageRetrieval> told; // as handed to `retrievals`
    // Runs parallel to `links`: both grow in the same callback, so an index means the same link in
    // either.
    QByteArrayList rows;
    QList<links::TimelineLink> links;
    links::TimelineEnd end;
};

// Runs pageTimeline to its end with a stop callback that never asks to stop. The other callbacks
// write into a local by reference, so they must have done their work by the time the call returns.
Read timeline(const QString &folder, const QByteArray &page,
              const links::TimelineOptions &options = {})
{
    Read read;
    read.end = links::pageTimeline(
        folder, page, options,
        [&](const QList<links::PageRetrieval> &retrievals) { read.told = retrievals; },
        [&](links::TimelineLink link) {
            // The row has to be made before the move below, which leaves the link's texts in an
            // unspecified state.
            read.rows << described(link);
            read.links << std::move(link);
        },
        [] { return false; });
    return read;
}

// Keeps the order of the list, so comparing the numbers also checks the order of the retrievals.
QList<int> numbersOf(const QList<links::PageRetrieval> &retrievals)
{
    QList<int> numbers;
    for (const links::PageRetrieval &retrieval : retrievals)
        numbers << retrieval.retrieval.source.number;
    return numbers;
}

// A fixed offset from UTC instead of local time: addDays() then steps by exactly 24 hours wherever
// the test runs, with no change to summer time between.
const QDateTime kStart(QDate(2027, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);

} // namespace

class TestLinkTimeline : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by name: samePage_data() fills the table, then samePage()
    // runs once for each row. A data slot whose name does not match its test is not used.
    void samePage_data();
    void samePage();
    void timelineOfAPage();
    void linksToldApart_data();
    void linksToldApart();
    void brokenSince_data();
    void brokenSince();
    void resultInForce();
    void keptCheckResults();
    void journalUnreadable();
    void stopped();
    void retrievalLines_data();
    void retrievalLines();
    void linkLines_data();
    void linkLines();
    void jsonObjects();
};

void TestLinkTimeline::samePage_data()
{
    QTest::addColumn<QByteArray>("one");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("same");

    // Bridges three differences at once: a missing scheme counts as http, the host ignores case,
    // and no path equals a lone slash.
    QTest::newRow("TYPED AND FINAL")
        << QByteArray("Example.com") << QByteArray("http://example.com/") << true;
    QTest::newRow("SCHEME IN CAPITALS")
        << QByteArray("HTTP://EXAMPLE.COM/a") << QByteArray("http://example.com/a") << true;
    QTest::newRow("FRAGMENT") << QByteArray("example.com/a#top")
                              << QByteArray("http://example.com/a") << true;
    QTest::newRow("PATH KEEPS ITS CASE")
        << QByteArray("example.com/A") << QByteArray("http://example.com/a") << false;
    QTest::newRow("A SLASH AFTER THE PATH IS ANOTHER PAGE")
        << QByteArray("example.com/a") << QByteArray("http://example.com/a/") << false;
    QTest::newRow("HTTPS IS ANOTHER PAGE")
        << QByteArray("https://example.com/") << QByteArray("http://example.com/") << false;
    // The query follows the host directly, so the slash of the empty path has to be put in before
    // the question mark for the keys to be equal.
    QTest::newRow("QUERY") << QByteArray("example.com?q=1") << QByteArray("http://example.com/?q=1")
                           << true;
    QTest::newRow("UTF-8 AS THE FINAL ADDRESS SHOWS IT")
        << QByteArray("h/caf\xc3\xa9") << QByteArray("http://h/caf%C3%A9") << true;
    // A lone E9 byte is no valid UTF-8, so it is escaped as the single byte it is, %E9, and not
    // first turned into the two bytes that UTF-8 uses for the letter.
    QTest::newRow("LATIN-1 AS SENT")
        << QByteArray("h/caf\xe9") << QByteArray("http://h/caf%E9") << true;
    QTest::newRow("LATIN-1 IS NOT UTF-8")
        << QByteArray("h/caf\xe9") << QByteArray("http://h/caf%C3%A9") << false;
    // The literal is split after \xbc because a hex escape takes in as many hex digits as follow;
    // the "c" of "cher" would become part of it.
    QTest::newRow("HOST IN ITS ACE FORM") << QByteArray("B\xc3\xbc"
                                                        "cher.example/")
                                          << QByteArray("http://xn--bcher-kva.example/") << true;
}

void TestLinkTimeline::samePage()
{
    QFETCH(QByteArray, one);
    QFETCH(QByteArray, other);
    QFETCH(bool, same);
    // Compares the outcome of the comparison, not the keys themselves, so that rows expecting
    // different keys can pass too.
    QCOMPARE(links::pageKey(one) == links::pageKey(other), same);
}

// Retrievals of the page among others', one found by its address as typed
// (its final address another), one whose link file is gone, a link file the
// journal does not name and a number named twice.
void TestLinkTimeline::timelineOfAPage()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    const QString page = u"http://p.example/news/"_s;
    // Positions count from 1 within a retrieval: /a is 1, /b is 2 and /c is 3, which is where 1@1,
    // 1@2 and 1@3 in the rows below come from.
    QVERIFY(folder.store(1, {"/a", "/b", "/c"}, page));
    // Shares the journal with the page under test, so its /z must not turn up among that page's
    // links.
    QVERIFY(folder.store(2, {"/z"}, u"http://q.example/"_s));
    // The final address ends in index.html and so has another key; the typed "P.Example/news/" is
    // what ties this retrieval to the page.
    QVERIFY(folder.store(3, {"/a", "/c", "/d"}, u"http://p.example/news/index.html"_s, std::nullopt,
                         "P.Example/news/"));
    QVERIFY(folder.store(4, {"/q"}, page));
    // The journal line stays, so retrieval 4 still belongs to the page but has no links to give.
    QVERIFY(QFile::remove(folder.linkFile(4)));
    // Writes a link file without a journal line, so nothing tells which page number 5 is of.
    QVERIFY(folder.writeLinkFile(5, {"/a"}));
    // /a stands here twice but must count as one retrieval that has it. The file still holds four
    // links, and /e with its stray byte is at position 4.
    QVERIFY(folder.store(6, {"/a", "/a", "/d", "/e\xff"}, page));
    // Must be taken before the next store, since the time expected further down is that of the
    // line naming this page.
    const QDateTime sixth = folder.lastTime();
    // A second line for 6, of another page.
    QVERIFY(folder.store(6, {"/a", "/a", "/d", "/e\xff"}, u"http://q.example/"_s));
    // Writes the link file again after the second store, so that the links read for 6 do not
    // depend on what that store left behind.
    QVERIFY(folder.writeLinkFile(6, {"/a", "/a", "/d", "/e\xff"}));

    // Asks once by the final address and once by a typed form with no scheme and a host in
    // capitals; both must give the same timeline.
    for (const QByteArray &address :
         {QByteArray("http://p.example/news/"), QByteArray("P.EXAMPLE/news/")}) {
        const Read read = timeline(folder.path(), address);
        QCOMPARE(read.end.problem, QString());
        // Retrieval 4 is listed although its links are gone. 2 is of another page and 5 of an
        // unknown one, so neither appears.
        QCOMPARE(numbersOf(read.end.retrievals), (QList<int>{1, 3, 4, 6}));
        QCOMPARE(numbersOf(read.told), numbersOf(read.end.retrievals));
        // Handed over with their link files read, so that a face can print
        // them, counts and problems, before the links.
        for (const QList<links::PageRetrieval> *retrievals : {&read.end.retrievals, &read.told}) {
            // Counts the links in the file, repeats included, hence 4 for retrieval 6 although it
            // has three different ones. -1 means the count is unknown, unlike 0, which is a file
            // without links.
            QList<qint64> counts;
            for (const links::PageRetrieval &retrieval : *retrievals)
                counts << retrieval.links;
            QCOMPARE(counts, (QList<qint64>{3, 3, -1, 4}));
            QVERIFY(!retrievals->at(2).problem.isEmpty());
        }
        // The list is indexed by place, not by number: place 1 is retrieval 3, place 0 is
        // retrieval 1 and place 2 is retrieval 4.
        QCOMPARE(read.end.retrievals.at(1).matchedBy, links::PageRetrieval::MatchedBy::Typed);
        QCOMPARE(read.end.retrievals.at(0).matchedBy,
                 links::PageRetrieval::MatchedBy::FinalAddress);
        QVERIFY(read.end.retrievals.at(0).problem.isEmpty());
        // The message has to name the missing file in the platform's own notation, so the path is
        // converted before it is searched for.
        QVERIFY2(read.end.retrievals.at(2).problem.contains(
                     QDir::toNativeSeparators(folder.linkFile(4))),
                 qPrintable(read.end.retrievals.at(2).problem));
        // 1, 3 and 6 were read; 4 is listed but not counted here.
        QCOMPARE(read.end.retrievalsRead, 3);
        QCOMPARE(read.end.unknownRetrievals, 1);
        // Different links over the whole timeline: /a, /b, /c, /d and /e with its stray byte. The
        // files hold ten lines between them.
        QCOMPARE(read.end.links, 5);
        // Rows come in order of first sighting, by retrieval and then by position. /a is in 1, 3
        // and 6, hence "1@1 6 3 latest"; /c is in 1 and 3, hence "1@3 3 2" without the mark, as
        // the latest retrieval is 6.
        QCOMPARE(read.rows,
                 (QByteArrayList{"/a http://p.example/a 1@1 6 3 latest",
                                 "/b http://p.example/b 1@2 1 1", "/c http://p.example/c 1@3 3 2",
                                 "/d http://p.example/d 3@3 6 2 latest",
                                 "/e\xff http://p.example/e%FF 6@4 6 1 latest"}));
        // The times come from the retrievals in which the link was first and last found, here 1
        // and 6.
        QCOMPARE(read.links.at(0).firstTime, read.end.retrievals.at(0).retrieval.time);
        QCOMPARE(read.links.at(0).lastTime, sixth);
    }

    // Another page's timeline, and one of no page.
    const Read other = timeline(folder.path(), "q.example");
    // The second line for 6 names this page, yet 6 is missing here and stayed with the other page
    // above: the first line for a number counts.
    QCOMPARE(numbersOf(other.end.retrievals), QList<int>{2});
    QCOMPARE(other.rows, QByteArrayList{"/z http://q.example/z 2@1 2 1 latest"});
    // A page without retrievals is no failure, so the result is empty and the problem stays empty
    // as well.
    const Read none = timeline(folder.path(), "r.example");
    QVERIFY(none.end.retrievals.isEmpty());
    QVERIFY(none.rows.isEmpty());
    QCOMPARE(none.end.problem, QString());
}

void TestLinkTimeline::linksToldApart_data()
{
    QTest::addColumn<links::MatchBy>("matchBy");
    QTest::addColumn<QByteArrayList>("rows");
    // The base changes between the two: x.html leads elsewhere.
    QTest::newRow("BY ADDRESS") << links::MatchBy::Address
                                << QByteArrayList{"x.html http://h/d/x.html 1@1 1 1",
                                                  "  (none) 1@2 2 2 latest",
                                                  "x.html http://h/e/x.html 2@1 2 1 latest"};
    // By hyperlink, x.html is one row and keeps the address of its first sighting, while the blank
    // and "=" stay two rows even though neither has an address.
    QTest::newRow("BY HYPERLINK") << links::MatchBy::Hyperlink
                                  << QByteArrayList{"x.html http://h/d/x.html 1@1 2 2 latest",
                                                    "  (none) 1@2 1 1", "= (none) 2@2 2 1 latest"};
}

void TestLinkTimeline::linksToldApart()
{
    QFETCH(links::MatchBy, matchBy);
    QFETCH(QByteArrayList, rows);
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"x.html", " "}, u"http://h/d/p.html"_s));
    QVERIFY(folder.store(2, {"x.html", "="}, u"http://h/d/p.html"_s, "/e/"));
    // Without kept results, as the null pointer says, the rows depend on the link files and the
    // journal alone.
    const Read read = timeline(folder.path(), "h/d/p.html", {matchBy, nullptr});
    QCOMPARE(read.rows, rows);
}

void TestLinkTimeline::brokenSince_data()
{
    QTest::addColumn<QString>(
        "classes"); // a letter a result, a day apart: o OK, b Broken, w Warning, n Not checked
    // Counts from 0, as the letters do: in "obb" the first b is day 1.
    QTest::addColumn<int>("since"); // the day of the result it is broken since; -1: not broken

    QTest::newRow("NONE") << u""_s << -1;
    QTest::newRow("OK") << u"o"_s << -1;
    QTest::newRow("BROKEN ALWAYS") << u"bbb"_s << 0;
    QTest::newRow("BROKEN AFTER OK") << u"obb"_s << 1;
    // The OK on day 2 ends the first run, so the break dates from day 3 and not from day 0.
    QTest::newRow("BROKEN AGAIN") << u"bbobb"_s << 3;
    QTest::newRow("MENDED") << u"bbo"_s << -1;
    // A result not checked neither ends a run nor starts one: the b on day 1 still counts although
    // n stands on days 2 and 4.
    QTest::newRow("NOT CHECKED TELLS NOTHING") << u"obnbn"_s << 1;
    // A warning does end a run, so the break dates from the b on day 2 and not from the one on day
    // 0.
    QTest::newRow("A WARNING IS NO BREAK") << u"bwb"_s << 2;
}

void TestLinkTimeline::brokenSince()
{
    QFETCH(QString, classes);
    QFETCH(int, since);
    QList<links::PastCheck> results;
    // For the row without letters the loop adds nothing, so brokenSince() is also tried on an
    // empty list.
    for (qsizetype day = 0; day < classes.size(); ++day) {
        const QChar c = classes.at(day);
        // A letter other than o, b or w becomes NotChecked, so a mistyped letter in a row would
        // pass unnoticed as n.
        const links::CheckClass checkClass = c == u'o'   ? links::CheckClass::Ok
                                             : c == u'b' ? links::CheckClass::Broken
                                             : c == u'w' ? links::CheckClass::Warning
                                                         : links::CheckClass::NotChecked;
        // The results go in oldest first, a day apart, so a letter's index gives its time.
        results << links::PastCheck{checkClass, QString(c), kStart.addDays(day)};
    }
    const std::optional<QDateTime> broken = links::brokenSince(results);
    // Settles first whether there is a time at all; the value is compared only when there is one.
    QCOMPARE(broken.has_value(), since >= 0);
    if (broken)
        QCOMPARE(*broken, kStart.addDays(since));
}

void TestLinkTimeline::resultInForce()
{
    // Day 1 is left without a result, so that a time between two results can be asked for.
    const QList<links::PastCheck> results = {
        {links::CheckClass::Ok, u"200"_s, kStart},
        {links::CheckClass::Broken, u"404"_s, kStart.addDays(2)},
    };
    // One second before the first result nothing is in force yet.
    QVERIFY(!links::resultAt(results, kStart.addSecs(-1)));
    // The limit is inclusive: at the very time of a result that result already counts, and so
    // again with the 404 on day 2.
    QCOMPARE(links::resultAt(results, kStart)->status, u"200"_s);
    // Between two results the earlier one holds until the next, so day 1 still has the 200 of day
    // 0.
    QCOMPARE(links::resultAt(results, kStart.addDays(1))->status, u"200"_s);
    QCOMPARE(links::resultAt(results, kStart.addDays(2))->status, u"404"_s);
    // An invalid time sets no limit and gives the latest result.
    QCOMPARE(links::resultAt(results, QDateTime())->status, u"404"_s);
    QVERIFY(!links::resultAt({}, QDateTime()));
}

void TestLinkTimeline::keptCheckResults()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    // /c gets no kept result below, and neither does the mailto link, which is still a link of the
    // timeline.
    QVERIFY(folder.store(1, {"/a", "/b", "/c", "mailto:x@h"}, u"http://h/"_s));
    KeptResults kept;
    kept.add("http://h/a", links::CheckClass::Ok, u"200"_s, kStart);
    // Two breaks in a row with different reasons: the link must show the later reason but date its
    // break from the first of them, day 1.
    kept.add("http://h/a", links::CheckClass::Broken, u"404"_s, kStart.addDays(1));
    kept.add("http://h/a", links::CheckClass::Broken, u"Connection refused"_s, kStart.addDays(2));
    // The reverse order of /a: broken first and then OK, so the latest result stands and no break
    // is left.
    kept.add("http://h/b", links::CheckClass::Broken, u"404"_s, kStart);
    kept.add("http://h/b", links::CheckClass::Ok, u"200"_s, kStart.addDays(1));
    // The options hold a plain pointer, so `kept` has to live until the run is over.
    const Read read = timeline(folder.path(), "h", {links::MatchBy::Address, &kept});
    QCOMPARE(read.links.size(), 4);
    const links::TimelineLink &a = read.links.at(0);
    QCOMPARE(a.check->status, u"Connection refused"_s);
    QCOMPARE(a.brokenSince, std::optional(kStart.addDays(1)));
    QCOMPARE(read.links.at(1).check->checkClass, links::CheckClass::Ok);
    QVERIFY(!read.links.at(1).brokenSince);
    // With no kept result the check is absent altogether, which is not the same as a result of
    // class NotChecked.
    QVERIFY(!read.links.at(2).check);
    QVERIFY(!read.links.at(2).brokenSince);
    QVERIFY(!read.links.at(3).check);
}

void TestLinkTimeline::journalUnreadable()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    // Writes just the link files, so that the folder has no journal at this point.
    QVERIFY(folder.writeLinkFile(1, {"/a"}));
    QVERIFY(folder.writeLinkFile(2, {"/b"}));
    // No journal: every link file is of a page unknown.
    const Read unknown = timeline(folder.path(), "h");
    // A missing journal is not a problem but leaves the pages unknown: both files are counted as
    // such, and no retrieval is found.
    QCOMPARE(unknown.end.problem, QString());
    QVERIFY(unknown.end.retrievals.isEmpty());
    QCOMPARE(unknown.end.unknownRetrievals, 2);

    // A directory under the journal's name is there but cannot be opened as a file, which makes
    // reading fail without touching permissions. mkdir() would itself fail if a journal were
    // already there.
    QVERIFY(QDir(folder.path()).mkdir(u"journal.tsv"_s));
    const Read read = timeline(folder.path(), "h");
    QVERIFY2(read.end.problem.contains(
                 QDir::toNativeSeparators(folderfiles::journalFilePath(folder.path()))),
             qPrintable(read.end.problem));
    // A journal that cannot be read yields the problem alone, with no retrieval and no link beside
    // it.
    QVERIFY(read.told.isEmpty());
    QVERIFY(read.rows.isEmpty());
}

void TestLinkTimeline::stopped()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QByteArrayList many;
    for (int i = 0; i < 5000; ++i)
        many << "/n" + QByteArray::number(i);
    // Both retrievals hold the same links, so the timeline has 5000 rows and not 10000.
    QVERIFY(folder.store(1, many, u"http://h/"_s));
    QVERIFY(folder.store(2, many, u"http://h/"_s));

    QList<qsizetype> batches;
    const links::TimelineEnd whole = links::timelineInBatches(
        folder.path(), "h", {}, nullptr,
        [&](QList<links::TimelineLink> batch) { batches << batch.size(); }, [] { return false; });
    // The first batch has a size of its own, two full ones follow, and the last takes what is left
    // of 5000. If either constant changes, that remainder must stay above zero and within one
    // batch, or the number of links has to change too.
    QCOMPARE(batches, (QList<qsizetype>{links::FirstBatchRows, links::BatchRows, links::BatchRows,
                                        5000 - links::FirstBatchRows - 2 * links::BatchRows}));
    QCOMPARE(whole.links, 5000);

    // Set from the callback for the retrievals and read by the stop callback, so the request comes
    // after the retrievals are known and before the first link is handed over.
    bool stop = false;
    int rows = 0;
    const links::TimelineEnd end = links::pageTimeline(
        folder.path(), "h", {}, [&](const QList<links::PageRetrieval> &) { stop = true; },
        [&](links::TimelineLink) { ++rows; }, [&] { return stop; });
    // The end tells that the run was cut off; without the flag, no rows would look like a page
    // without links.
    QVERIFY(end.stopped);
    QCOMPARE(rows, 0);
}

namespace {

// This unnamed namespace is the same one as above, so its names must differ from kStart and the
// helpers there.
const QDateTime kFirst(QDate(2027, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
const QDateTime kLast(QDate(2027, 1, 9), QTime(8, 30), Qt::OffsetFromUTC, 3600);

// Fills just the fields the writers are tested on; the address, what was typed and the status 404
// are the same in every row. `links` of -1 stands for a count that is unknown.
links::PageRetrieval pageRetrieval(int number, const QDateTime &time, qint64 links,
                                   const QString &problem)
{
    links::PageRetrieval retrieval;
    retrieval.retrieval.source.number = number;
    retrieval.retrieval.source.finalAddress = u"http://p.example/"_s;
    retrieval.retrieval.typed = "p.example";
    retrieval.retrieval.time = time;
    retrieval.retrieval.status = 404;
    retrieval.links = links;
    retrieval.problem = problem;
    return retrieval;
}

// An empty address makes the link one without an address. The check, the time of the break and the
// mark for the latest retrieval are left as the type sets them, for a test to fill in.
links::TimelineLink timelineLink(const QByteArray &hyperlink, const QByteArray &address)
{
    links::TimelineLink link;
    link.hyperlink = hyperlink;
    link.address = address;
    link.resolved = !address.isEmpty();
    link.firstNumber = 3;
    link.firstTime = kFirst;
    link.lastNumber = 12;
    link.lastTime = kLast;
    link.retrievals = 5;
    return link;
}

} // namespace

void TestLinkTimeline::retrievalLines_data()
{
    QTest::addColumn<links::PageRetrieval>("retrieval");
    QTest::addColumn<QByteArray>("line");
    // The expected time comes from the same function as in other outputs, so these rows pin down
    // the order of the fields and not how a time is written.
    const QByteArray first = text::timeField(kFirst);
    // Without a problem the line ends after the count, with no tab for an empty last field.
    QTest::newRow("read") << pageRetrieval(7, kFirst, 12, QString())
                          << "7\t" + first + "\t404\t12\n";
    // The unknown count of -1 is written as "-", and the problem follows as a fifth field.
    QTest::newRow("link file gone")
        << pageRetrieval(7, kFirst, -1, u"The link file 7qvn.htm cannot be read: gone"_s)
        << "7\t" + first + "\t404\t-\tThe link file 7qvn.htm cannot be read: gone\n";
    // A count and a problem can stand together: the three links are still told along with what
    // went wrong.
    QTest::newRow("cut short") << pageRetrieval(7, kFirst, 3, u"cut"_s)
                               << "7\t" + first + "\t404\t3\tcut\n";
    // An invalid time becomes "-", while a count of 0 stays "0", since it is known.
    QTest::newRow("time unknown") << pageRetrieval(7, QDateTime(), 0, QString())
                                  << "7\t-\t404\t0\n"_ba;
}

void TestLinkTimeline::retrievalLines()
{
    QFETCH(links::PageRetrieval, retrieval);
    QFETCH(QByteArray, line);
    // Text already in the buffer must survive, as the function appends and does not start afresh.
    QByteArray out = "before\n";
    links::appendRetrievalLine(out, retrieval);
    QCOMPARE(out, "before\n" + line);
}

void TestLinkTimeline::linkLines_data()
{
    QTest::addColumn<links::TimelineLink>("link");
    // MatchBy chooses here which text ends the line: the address or the hyperlink as found.
    QTest::addColumn<links::MatchBy>("text");
    QTest::addColumn<QByteArray>("last"); // the last two fields
    // The start shared by the rows: first number and time, last number and time, and the count of
    // 5 retrievals. What follows is since when it is broken, "-" if it is not, and the text.
    const QByteArray seen =
        "3\t" + text::timeField(kFirst) + "\t12\t" + text::timeField(kLast) + "\t5\t";
    QTest::newRow("by address") << timelineLink("a b", "http://p.example/a%20b")
                                << links::MatchBy::Address << seen + "-\thttp://p.example/a%20b\n";
    QTest::newRow("as found") << timelineLink("a b", "http://p.example/a%20b")
                              << links::MatchBy::Hyperlink << seen + "-\ta b\n";
    // Asked for the address of a link that has none, the line falls back on the hyperlink, here
    // two blanks that must not be trimmed away.
    QTest::newRow("no address: the hyperlink")
        << timelineLink("  ", QByteArray()) << links::MatchBy::Address << seen + "-\t  \n";
    // Neither escaped nor converted: the two bytes are no valid UTF-8 and must leave as they came
    // in.
    QTest::newRow("bytes as they are") << timelineLink("\xe9\xff", "http://p.example/%E9%FF")
                                       << links::MatchBy::Hyperlink << seen + "-\t\xe9\xff\n";
    links::TimelineLink broken = timelineLink("a", "http://p.example/a");
    // Two days before kLast, so the expected field differs from both times already in the line and
    // cannot be mistaken for either.
    broken.brokenSince = kLast.addDays(-2);
    QTest::newRow("broken since") << broken << links::MatchBy::Address
                                  << seen + text::timeField(kLast.addDays(-2))
                                         + "\thttp://p.example/a\n";
}

void TestLinkTimeline::linkLines()
{
    QFETCH(links::TimelineLink, link);
    QFETCH(links::MatchBy, text);
    QFETCH(QByteArray, last);
    QByteArray out;
    links::appendTimelineLine(out, link, text);
    QCOMPARE(out, last);
}

// Each object parses alone; what is unknown or absent is null, and bytes
// that are not UTF-8 come back from their Base64.
void TestLinkTimeline::jsonObjects()
{
    QByteArray json;
    links::appendRetrievalJson(json, pageRetrieval(7, kFirst, -1, u"gone"_s));
    QJsonParseError error;
    // fromJson() also reports an error when more text follows the object, so a stray comma or a
    // second object would show.
    const QJsonObject retrieval = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(retrieval.value("retrieval"_L1).toInt(), 7);
    QCOMPARE(retrieval.value("time"_L1).toString().toLatin1(), text::timeField(kFirst));
    QCOMPARE(retrieval.value("typed"_L1).toString(), u"p.example"_s);
    QCOMPARE(retrieval.value("finalAddress"_L1).toString(), u"http://p.example/"_s);
    QCOMPARE(retrieval.value("status"_L1).toInt(), 404);
    // isNull() is false for a member that is missing, so this also proves that the key is written,
    // with null in place of -1.
    QVERIFY(retrieval.value("links"_L1).isNull());
    QCOMPARE(retrieval.value("problem"_L1).toString(), u"gone"_s);

    // The E9 byte is no valid UTF-8 and the blank at the end could be lost by trimming; both must
    // come back from the Base64.
    links::TimelineLink unresolved = timelineLink("\xe9 ", QByteArray());
    unresolved.inLatest = true;
    unresolved.check = links::PastCheck{links::CheckClass::Broken, u"404"_s, kLast};
    // Differs from the time of the check, so that a writer mixing up the two would be caught.
    unresolved.brokenSince = kFirst;
    // The writers append, and two objects in a row would no longer parse as one document.
    json.clear();
    links::appendTimelineJson(json, unresolved);
    const QJsonObject link = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(QByteArray::fromBase64(link.value("hyperlinkBase64"_L1).toString().toLatin1()),
             "\xe9 "_ba);
    QVERIFY(link.value("address"_L1).isNull());
    QCOMPARE(link.value("firstSeen"_L1).toObject().value("retrieval"_L1).toInt(), 3);
    QCOMPARE(link.value("lastSeen"_L1).toObject().value("time"_L1).toString().toLatin1(),
             text::timeField(kLast));
    QCOMPARE(link.value("retrievals"_L1).toInt(), 5);
    QVERIFY(link.value("inLatest"_L1).toBool());
    // The class is written as a lower-case word, unlike the "Broken" of a column meant for
    // reading.
    QCOMPARE(link.value("check"_L1).toObject().value("class"_L1).toString(), u"broken"_s);
    QCOMPARE(link.value("check"_L1).toObject().value("status"_L1).toString(), u"404"_s);
    QCOMPARE(link.value("brokenSince"_L1).toString().toLatin1(), text::timeField(kFirst));

    json.clear();
    links::appendTimelineJson(json, timelineLink("a", "http://p.example/a"));
    const QJsonObject plain = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The members for the check and the break are there with null, while the Base64 below is left
    // out entirely when the hyperlink is valid UTF-8.
    QVERIFY(plain.value("check"_L1).isNull());
    QVERIFY(plain.value("brokenSince"_L1).isNull());
    QVERIFY(!plain.value("inLatest"_L1).toBool());
    QVERIFY(!plain.contains("hyperlinkBase64"_L1));
}

// Starts a core application without a graphical one, so the tests run where there is no display.
// The moc include below is needed because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestLinkTimeline)
#include "tst_linktimeline.moc"
