// The compare of two stored retrievals: what the later links added, dropped
// and changed, matched by address or by the hyperlink as found, repeats
// counted, links that only moved told from those added and removed, bytes
// as they are, with kept check results, and its rows as lines and JSON.

#include "links/keytable.h"
#include "links/linkdiff.h"
#include "support/keptresults.h"
#include "support/storedretrievals.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <map>
#include <random>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(links::MatchBy)

namespace {

const QString kPage = u"http://h/d/p.html"_s;

// A change in a line of its own: "kind hyperlink [before] [after]" and what
// changed, each side "address count@position" or "-" where it lacks the link.
QByteArray described(const links::LinkChange &change)
{
    auto side = [](const links::ChangeSide &s) -> QByteArray {
        if (s.count == 0)
            return "-";
        return (s.resolved ? s.address : QByteArray("(none)")) + ' ' + QByteArray::number(s.count)
               + '@' + QByteArray::number(s.position);
    };
    QByteArray out = links::changeName(change.kind) + ' ' + change.hyperlink + " ["
                     + side(change.before) + "] [" + side(change.after) + ']';
    if (change.addressChanged)
        out += " address";
    if (change.checkChanged)
        out += " check";
    if (change.moved)
        out += " moved";
    return out;
}

struct Compared
{
    QByteArrayList rows;
    QList<links::LinkChange> changes;
    links::CompareEnd end;
};

Compared compare(const links::StoredRetrieval &before, const links::StoredRetrieval &after,
                 const links::CompareOptions &options = {},
                 const std::function<void(const links::LinkChange &)> &seen = nullptr)
{
    Compared compared;
    compared.end = links::compareRetrievals(
        before, after, options,
        [&](links::LinkChange change) {
            compared.rows << described(change);
            if (seen)
                seen(change);
            compared.changes << std::move(change);
        },
        [] { return false; });
    return compared;
}

// The two retrievals of the folder, as the journal names them.
std::pair<links::StoredRetrieval, links::StoredRetrieval>
retrievalsOf(const StoredRetrievals &folder, int before, int after)
{
    const links::RetrievalsFound found = links::findRetrievals(folder.path(), {before, after});
    if (!found.problem.isEmpty() || !found.retrievals.at(0) || !found.retrievals.at(1))
        return {};
    return {*found.retrievals.at(0), *found.retrievals.at(1)};
}

// A plain reading of the compare's counts: for each key the count and the
// first place on each side.
struct Counted
{
    qsizetype before = 0, after = 0;
    qsizetype beforeAt = -1, afterAt = -1;
};

// The length of the longest common subsequence, the plain way.
qsizetype longestCommon(const QList<int> &a, const QList<int> &b)
{
    std::vector<std::vector<qsizetype>> lengths(size_t(a.size() + 1),
                                                std::vector<qsizetype>(size_t(b.size() + 1)));
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            lengths[i][j] = a[i - 1] == b[j - 1] ? lengths[i - 1][j - 1] + 1
                                                 : std::max(lengths[i - 1][j], lengths[i][j - 1]);
        }
    }
    return lengths[a.size()][b.size()];
}

} // namespace

class TestLinkDiff : public QObject
{
    Q_OBJECT

private slots:
    void changes_data();
    void changes();
    void againstAPlainReading_data();
    void againstAPlainReading();
    void retrievalNotInTheJournal();
    void retrievalNamedLateInTheJournal();
    void linkFileGone();
    void keptCheckResults();
    void linesAndJson_data();
    void linesAndJson();
    void jsonCheckTimeHasItsOffset();
    void batchesAndStop();
    void linkFileChangedWhileCompared();
    void nearAddressesKeepApartKeys();
};

void TestLinkDiff::changes_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<std::optional<QByteArray>>("beforeBase");
    QTest::addColumn<QByteArrayList>("after");
    QTest::addColumn<std::optional<QByteArray>>("afterBase");
    QTest::addColumn<links::MatchBy>("matchBy");
    QTest::addColumn<QByteArrayList>("rows");

    const std::optional<QByteArray> none;
    const auto address = links::MatchBy::Address;
    const auto hyperlink = links::MatchBy::Hyperlink;

    QTest::newRow("NOTHING CHANGED")
        << QByteArrayList{"/a", "b"} << none << QByteArrayList{"/a", "b"} << none << address
        << QByteArrayList{};
    // What after has in its order, then what only before had in its.
    QTest::newRow("ADDED AND REMOVED")
        << QByteArrayList{"/a", "/b", "/c", "/e"} << none << QByteArrayList{"/a", "/c", "/d"}
        << none << address
        << QByteArrayList{"added /d [-] [http://h/d 1@3]", "removed /b [http://h/b 1@2] [-]",
                          "removed /e [http://h/e 1@4] [-]"};
    QTest::newRow("AN INSERTION MOVES NOTHING")
        << QByteArrayList{"/a", "/b", "/c"} << none << QByteArrayList{"/x", "/a", "/b", "/c"}
        << none << address << QByteArrayList{"added /x [-] [http://h/x 1@1]"};
    QTest::newRow("TWO SWAPPED: THE ONE LATER IN AFTER STAYS")
        << QByteArrayList{"/a", "/b", "/c", "/d"} << none << QByteArrayList{"/b", "/a", "/c", "/d"}
        << none << address << QByteArrayList{"moved /b [http://h/b 1@2] [http://h/b 1@1] moved"};
    QTest::newRow("ONE TO THE END")
        << QByteArrayList{"/a", "/b", "/c", "/d", "/e"} << none
        << QByteArrayList{"/b", "/c", "/d", "/e", "/a"} << none << address
        << QByteArrayList{"moved /a [http://h/a 1@1] [http://h/a 1@5] moved"};
    // /b keeps its place, yet not its order against the others.
    QTest::newRow("REVERSED") << QByteArrayList{"/a", "/b", "/c"} << none
                              << QByteArrayList{"/c", "/b", "/a"} << none << address
                              << QByteArrayList{"moved /c [http://h/c 1@3] [http://h/c 1@1] moved",
                                                "moved /b [http://h/b 1@2] [http://h/b 1@2] moved"};
    QTest::newRow("REPEATS") << QByteArrayList{"/a", "/a", "/a", "/b"} << none
                             << QByteArrayList{"/a", "/b", "/b", "/n", "/n"} << none << address
                             << QByteArrayList{"fewer /a [http://h/a 3@1] [http://h/a 1@1]",
                                               "more /b [http://h/b 1@4] [http://h/b 2@2]",
                                               "added /n [-] [http://h/n 2@4]"};
    QTest::newRow("FEWER AND MOVED")
        << QByteArrayList{"/a", "/b", "/b"} << none << QByteArrayList{"/b", "/a"} << none << address
        << QByteArrayList{"fewer /b [http://h/b 2@2] [http://h/b 1@1] moved"};
    // The page's base changed: the same hyperlink leads elsewhere.
    QTest::newRow("BASE CHANGED, BY ADDRESS")
        << QByteArrayList{"x.html", "/abs", "http://o/"} << none
        << QByteArrayList{"x.html", "/abs", "http://o/"} << std::optional<QByteArray>("/e/")
        << address
        << QByteArrayList{"changed x.html [http://h/d/x.html 1@1] [http://h/e/x.html 1@1] address"};
    QTest::newRow("BASE CHANGED, BY HYPERLINK")
        << QByteArrayList{"x.html", "/abs", "x.html"} << std::optional<QByteArray>("/e/")
        << QByteArrayList{"x.html", "/abs"} << none << hyperlink
        << QByteArrayList{"changed x.html [http://h/e/x.html 2@1] [http://h/d/x.html 1@1] address"};
    // The address it led to is still linked: a new address, not a change.
    QTest::newRow("BASE CHANGED, OLD ADDRESS KEPT, BY ADDRESS")
        << QByteArrayList{"x.html"} << none << QByteArrayList{"x.html", "/d/x.html"}
        << std::optional<QByteArray>("/e/") << address
        << QByteArrayList{"added x.html [-] [http://h/e/x.html 1@1]"};
    QTest::newRow("BASE CHANGED, OLD ADDRESS KEPT, BY HYPERLINK")
        << QByteArrayList{"x.html"} << none << QByteArrayList{"x.html", "/d/x.html"}
        << std::optional<QByteArray>("/e/") << hyperlink
        << QByteArrayList{"changed x.html [http://h/d/x.html 1@1] [http://h/e/x.html 1@1] address",
                          "added /d/x.html [-] [http://h/d/x.html 1@2]"};
    // Two spellings of one address.
    QTest::newRow("SPELLINGS, BY ADDRESS")
        << QByteArrayList{"/a", "b"} << none << QByteArrayList{"http://H/a", "b"} << none << address
        << QByteArrayList{};
    QTest::newRow("SPELLINGS, BY HYPERLINK")
        << QByteArrayList{"/a", "b"} << none << QByteArrayList{"http://H/a", "b"} << none
        << hyperlink
        << QByteArrayList{"added http://H/a [-] [http://h/a 1@1]",
                          "removed /a [http://h/a 1@1] [-]"};
    QTest::newRow("NOT UTF-8") << QByteArrayList{"/caf\xe9", "/x"} << none
                               << QByteArrayList{"/caf\xe9", "/\xff\xfe", "/caf\xc3\xa9"} << none
                               << address
                               << QByteArrayList{"added /\xff\xfe [-] [http://h/%FF%FE 1@2]",
                                                 "added /caf\xc3\xa9 [-] [http://h/caf%C3%A9 1@3]",
                                                 "removed /x [http://h/x 1@2] [-]"};
    QTest::newRow("NOT UTF-8, BY HYPERLINK")
        << QByteArrayList{"/caf\xe9"} << none << QByteArrayList{"/\xff", "/caf\xe9"} << none
        << hyperlink << QByteArrayList{"added /\xff [-] [http://h/%FF 1@1]"};
    // Hyperlinks that hold no address are one link by address.
    QTest::newRow("NOT RESOLVED, BY ADDRESS")
        << QByteArrayList{" ", "= ", "/a"} << none << QByteArrayList{"/a", " "} << none << address
        << QByteArrayList{"moved /a [http://h/a 1@3] [http://h/a 1@1] moved",
                          "fewer   [(none) 2@1] [(none) 1@2]"};
    QTest::newRow("NOT RESOLVED, BY HYPERLINK")
        << QByteArrayList{" ", "= ", "/a"} << none << QByteArrayList{"/a", " "} << none << hyperlink
        << QByteArrayList{"moved /a [http://h/a 1@3] [http://h/a 1@1] moved",
                          "removed =  [(none) 1@2] [-]"};
}

void TestLinkDiff::changes()
{
    QFETCH(QByteArrayList, before);
    QFETCH(std::optional<QByteArray>, beforeBase);
    QFETCH(QByteArrayList, after);
    QFETCH(std::optional<QByteArray>, afterBase);
    QFETCH(links::MatchBy, matchBy);
    QFETCH(QByteArrayList, rows);

    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(3, before, kPage, beforeBase));
    QVERIFY(folder.store(7, after, kPage, afterBase));
    const auto [first, second] = retrievalsOf(folder, 3, 7);
    const Compared compared = compare(first, second, {matchBy, nullptr});
    QCOMPARE(compared.end.problem, QString());
    QCOMPARE(compared.end.matchedBy, matchBy);
    QCOMPARE(compared.rows, rows);
    QCOMPARE(compared.end.linksBefore, before.size());
    QCOMPARE(compared.end.linksAfter, after.size());
    qint64 counted = 0;
    for (const qint64 count : compared.end.changes)
        counted += count;
    QCOMPARE(counted, rows.size());
    // Compared the other way round, what was added is removed.
    const Compared back = compare(second, first, {matchBy, nullptr});
    QCOMPARE(back.end.changes[int(links::ChangeKind::Added)],
             compared.end.changes[int(links::ChangeKind::Removed)]);
    QCOMPARE(back.end.changes[int(links::ChangeKind::Removed)],
             compared.end.changes[int(links::ChangeKind::Added)]);
    QCOMPARE(back.end.changes[int(links::ChangeKind::More)],
             compared.end.changes[int(links::ChangeKind::Fewer)]);
}

void TestLinkDiff::againstAPlainReading_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
        QTest::addRow("seed %u", seed) << seed;
}

// Pages of a few dozen links with repeats, some kept, some dropped, some
// new, shuffled: the counts are those of a plain count, and the links that
// stay put are a longest run that both pages keep in order.
void TestLinkDiff::againstAPlainReading()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    auto page = [&](int from, int to) {
        QList<int> links;
        for (int i = 0; i < 60; ++i)
            links << from + int(random.bounded(to - from));
        return links;
    };
    QList<int> before = page(0, 50);
    QList<int> after = page(20, 70);
    // Much of before's order stays.
    for (int i = 0; i < 40; ++i)
        after[int(random.bounded(60))] = before[int(random.bounded(60))];
    auto hyperlinks = [](const QList<int> &links) {
        QByteArrayList out;
        for (const int link : links)
            out << "/l" + QByteArray::number(link);
        return out;
    };

    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, hyperlinks(before), kPage));
    QVERIFY(folder.store(2, hyperlinks(after), kPage));
    const auto [first, second] = retrievalsOf(folder, 1, 2);
    const Compared compared = compare(first, second);
    QCOMPARE(compared.end.problem, QString());

    std::map<QByteArray, Counted> counted;
    for (qsizetype i = 0; i < before.size(); ++i) {
        Counted &c = counted["http://h/l" + QByteArray::number(before[i])];
        if (c.before++ == 0)
            c.beforeAt = i + 1;
    }
    for (qsizetype i = 0; i < after.size(); ++i) {
        Counted &c = counted["http://h/l" + QByteArray::number(after[i])];
        if (c.after++ == 0)
            c.afterAt = i + 1;
    }
    // The common links at their first places, in each page's order.
    QList<int> beforeOrder, afterOrder;
    for (const int link : before) {
        const Counted &c = counted["http://h/l" + QByteArray::number(link)];
        if (c.after > 0 && !beforeOrder.contains(link))
            beforeOrder << link;
    }
    for (const int link : after) {
        const Counted &c = counted["http://h/l" + QByteArray::number(link)];
        if (c.before > 0 && !afterOrder.contains(link))
            afterOrder << link;
    }

    // Each link has at most one row, with the plain counts and places, and
    // every link whose count differs, or that only one page has, has one.
    std::map<QByteArray, links::LinkChange> rows;
    for (const links::LinkChange &change : compared.changes) {
        const QByteArray &address = change.kind == links::ChangeKind::Removed
                                        ? change.before.address
                                        : change.after.address;
        QVERIFY2(rows.emplace(address, change).second, address.constData());
        const Counted &c = counted.at(address);
        QCOMPARE(change.before.count, c.before);
        QCOMPARE(change.after.count, c.after);
        QCOMPARE(change.before.position, qMax<qsizetype>(c.beforeAt, 0));
        QCOMPARE(change.after.position, qMax<qsizetype>(c.afterAt, 0));
    }
    for (const auto &[address, c] : counted) {
        if (c.before != c.after)
            QVERIFY2(rows.count(address) == 1, address.constData());
    }
    // The links that stay put are as many as the longest run both pages
    // keep in order, and in the order of both.
    QList<int> stay;
    for (const int link : afterOrder) {
        const auto row = rows.find("http://h/l" + QByteArray::number(link));
        if (row == rows.end() || !row->second.moved)
            stay << link;
    }
    QCOMPARE(stay.size(), longestCommon(beforeOrder, afterOrder));
    QList<int> stayInBefore;
    for (const int link : beforeOrder) {
        if (stay.contains(link))
            stayInBefore << link;
    }
    QCOMPARE(stay, stayInBefore);
}

// A link file the journal does not name has no page to resolve against: the
// compare is by hyperlink, and no address change is told from it.
void TestLinkDiff::retrievalNotInTheJournal()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"/a", "b.html", "x.html"}, kPage));
    QVERIFY(folder.writeLinkFile(2, {"/a", "x.html", "c.html"}));
    const links::RetrievalsFound found = links::findRetrievals(folder.path(), {2, 1, 9});
    QCOMPARE(found.problem, QString());
    QVERIFY(found.retrievals.at(0) && found.retrievals.at(1));
    QVERIFY(!found.retrievals.at(0)->known);
    QVERIFY(found.retrievals.at(1)->known);
    QVERIFY(!found.retrievals.at(2)); // neither the journal nor a link file

    const Compared compared = compare(*found.retrievals.at(1), *found.retrievals.at(0));
    QCOMPARE(compared.end.problem, QString());
    QCOMPARE(compared.end.matchedBy, links::MatchBy::Hyperlink);
    QCOMPARE(compared.rows, (QByteArrayList{"added c.html [-] [c.html 1@3]",
                                            "removed b.html [http://h/d/b.html 1@2] [-]"}));
}

// A journal out of the order of its numbers (a counter set back by hand)
// names 3 only after 5: its line is found all the same, where its link file
// alone would have been taken for one the journal does not name.
void TestLinkDiff::retrievalNamedLateInTheJournal()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(5, {"/a"}, kPage));
    QVERIFY(folder.store(3, {"b.html"}, kPage, std::nullopt, "typed.example"));
    const links::RetrievalsFound found = links::findRetrievals(folder.path(), {3, 5});
    QCOMPARE(found.problem, QString());
    QVERIFY(found.retrievals.at(0) && found.retrievals.at(1));
    QVERIFY(found.retrievals.at(0)->known);
    QCOMPARE(found.retrievals.at(0)->typed, "typed.example"_ba);
    QCOMPARE(found.retrievals.at(0)->source.finalAddress, kPage);
    QVERIFY(found.retrievals.at(1)->known);
}

void TestLinkDiff::linkFileGone()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"/a"}, kPage));
    QVERIFY(folder.store(2, {"/b"}, kPage));
    QVERIFY(QFile::remove(folder.linkFile(1)));
    const auto [first, second] = retrievalsOf(folder, 1, 2);
    QCOMPARE(first.source.number, 1);
    for (const auto &[before, after] : {std::pair(first, second), std::pair(second, first)}) {
        const Compared compared = compare(before, after);
        QVERIFY(compared.rows.isEmpty());
        QVERIFY2(compared.end.problem.contains(QDir::toNativeSeparators(folder.linkFile(1))),
                 qPrintable(compared.end.problem));
        QVERIFY2(compared.end.problem.contains(u"cannot be read"_s),
                 qPrintable(compared.end.problem));
    }
}

// A link's kept result for the retrieval made first is the latest kept when
// the other was made, for the other the latest of all; where the two differ
// in class or status, the link changed.
void TestLinkDiff::keptCheckResults()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"/a", "/b", "/c", "/f"}, kPage));
    const QDateTime first = folder.lastTime();
    QVERIFY(folder.store(2, {"/a", "/b", "/d", "/f"}, kPage));
    const QDateTime second = folder.lastTime();
    const QDateTime early = first.addSecs(60);
    const QDateTime late = second.addSecs(60);
    KeptResults kept;
    using links::CheckClass;
    kept.add("http://h/a", CheckClass::Ok, u"200"_s, early);
    kept.add("http://h/a", CheckClass::Broken, u"404"_s, late);
    kept.add("http://h/b", CheckClass::Ok, u"200"_s, early);
    kept.add("http://h/b", CheckClass::Ok, u"200"_s, late);
    kept.add("http://h/c", CheckClass::Broken, u"Connection refused"_s, early);
    // Another status of the same class is a change too.
    kept.add("http://h/f", CheckClass::Broken, u"404"_s, early);
    kept.add("http://h/f", CheckClass::Broken, u"410"_s, late);
    // A fragment's result is its own: it says nothing of its page.
    kept.add("http://h/b#x", CheckClass::FragmentMissing, u"200"_s, late);

    const auto [one, two] = retrievalsOf(folder, 1, 2);
    const Compared compared = compare(one, two, {links::MatchBy::Address, &kept});
    QCOMPARE(compared.rows, (QByteArrayList{"changed /a [http://h/a 1@1] [http://h/a 1@1] check",
                                            "added /d [-] [http://h/d 1@3]",
                                            "changed /f [http://h/f 1@4] [http://h/f 1@4] check",
                                            "removed /c [http://h/c 1@3] [-]"}));
    const links::LinkChange &a = compared.changes.at(0);
    QCOMPARE(a.before.check->status, u"200"_s);
    QCOMPARE(a.after.check->status, u"404"_s);
    QCOMPARE(a.after.check->time, late);
    QVERIFY(!compared.changes.at(1).after.check);
    QCOMPARE(compared.changes.at(3).before.check->status, u"Connection refused"_s);

    // Given the other way round, the retrieval made first still has the
    // results of its time.
    const Compared back = compare(two, one, {links::MatchBy::Address, &kept});
    QCOMPARE(back.changes.at(0).before.check->status, u"404"_s);
    QCOMPARE(back.changes.at(0).after.check->status, u"200"_s);

    // Without kept results, nothing changed but the links.
    QCOMPARE(compare(one, two).rows,
             (QByteArrayList{"added /d [-] [http://h/d 1@3]", "removed /c [http://h/c 1@3] [-]"}));
}

void TestLinkDiff::linesAndJson_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<links::MatchBy>("matchedBy");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("json");

    const auto address = links::MatchBy::Address;
    const auto hyperlink = links::MatchBy::Hyperlink;
    QTest::newRow("ADDED")
        << int(links::ChangeKind::Added) << address << QByteArray("+\thttp://h/%FF\n")
        << QByteArray(
               R"({"change":"added","hyperlink":"/)"
               "\xef\xbf\xbd"
               R"(","hyperlinkBase64":"L/8=","before":null,"after":{"address":"http://h/%FF","count":2,"position":3,"check":null},"addressChanged":false,"checkChanged":false,"moved":false})");
    QTest::newRow("ADDED, BY HYPERLINK")
        << int(links::ChangeKind::Added) << hyperlink << QByteArray("+\t/\xff\n")
        << QByteArray(
               R"({"change":"added","hyperlink":"/)"
               "\xef\xbf\xbd"
               R"(","hyperlinkBase64":"L/8=","before":null,"after":{"address":"http://h/%FF","count":2,"position":3,"check":null},"addressChanged":false,"checkChanged":false,"moved":false})");
    QTest::newRow("REMOVED")
        << int(links::ChangeKind::Removed) << address << QByteArray("-\thttp://h/b\n")
        << QByteArray(
               R"({"change":"removed","hyperlink":"/b","before":{"address":"http://h/b","count":1,"position":2,"check":{"class":"broken","status":"404","time":"2027-01-01T12:00:00+01:00"}},"after":null,"addressChanged":false,"checkChanged":false,"moved":false})");
    QTest::newRow("CHANGED ADDRESS")
        << int(links::ChangeKind::Changed) << address
        << QByteArray("~\tchanged\tx.html\thttp://h/d/x.html\thttp://h/e/x.html\n")
        << QByteArray(
               R"({"change":"changed","hyperlink":"x.html","before":{"address":"http://h/d/x.html","count":1,"position":1,"check":null},"after":{"address":"http://h/e/x.html","count":1,"position":1,"check":null},"addressChanged":true,"checkChanged":false,"moved":false})");
    QTest::newRow("CHANGED CHECK")
        << int(links::ChangeKind::Changed) << address
        << QByteArray("~\tchanged\thttp://h/a\tOK (200)\tBroken (404)\n")
        << QByteArray(
               R"({"change":"changed","hyperlink":"/a","before":{"address":"http://h/a","count":1,"position":1,"check":{"class":"ok","status":"200","time":"2027-01-01T12:00:00+01:00"}},"after":{"address":"http://h/a","count":1,"position":1,"check":{"class":"broken","status":"404","time":"2027-01-01T12:00:00+01:00"}},"addressChanged":false,"checkChanged":true,"moved":false})");
    QTest::newRow("FEWER, NOT RESOLVED")
        << int(links::ChangeKind::Fewer) << address << QByteArray("~\tfewer\t \t3\t1\n")
        << QByteArray(
               R"({"change":"fewer","hyperlink":" ","before":{"address":null,"count":3,"position":1,"check":null},"after":{"address":null,"count":1,"position":2,"check":null},"addressChanged":false,"checkChanged":false,"moved":true})");
    QTest::newRow("MOVED")
        << int(links::ChangeKind::Moved) << hyperlink << QByteArray("~\tmoved\t/m\t4\t1\n")
        << QByteArray(
               R"({"change":"moved","hyperlink":"/m","before":{"address":"http://h/m","count":1,"position":4,"check":null},"after":{"address":"http://h/m","count":1,"position":1,"check":null},"addressChanged":false,"checkChanged":false,"moved":true})");
}

void TestLinkDiff::linesAndJson()
{
    QFETCH(int, kind);
    QFETCH(links::MatchBy, matchedBy);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, json);

    const QDateTime time(QDate(2027, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    links::LinkChange change;
    change.kind = links::ChangeKind(kind);
    auto side = [](QByteArray address, qint64 count, qint64 position) {
        links::ChangeSide s;
        s.address = std::move(address);
        s.count = count;
        s.position = position;
        return s;
    };
    switch (change.kind) {
    case links::ChangeKind::Added:
        change.hyperlink = "/\xff";
        change.after = side("http://h/%FF", 2, 3);
        break;
    case links::ChangeKind::Removed:
        change.hyperlink = "/b";
        change.before = side("http://h/b", 1, 2);
        change.before.check = links::PastCheck{links::CheckClass::Broken, u"404"_s, time};
        break;
    case links::ChangeKind::Changed:
        if (line.contains("x.html")) {
            change.hyperlink = "x.html";
            change.before = side("http://h/d/x.html", 1, 1);
            change.after = side("http://h/e/x.html", 1, 1);
            change.addressChanged = true;
        } else {
            change.hyperlink = "/a";
            change.before = side("http://h/a", 1, 1);
            change.after = side("http://h/a", 1, 1);
            change.before.check = links::PastCheck{links::CheckClass::Ok, u"200"_s, time};
            change.after.check = links::PastCheck{links::CheckClass::Broken, u"404"_s, time};
            change.checkChanged = true;
        }
        break;
    case links::ChangeKind::Fewer:
        change.hyperlink = " ";
        change.before = side({}, 3, 1);
        change.after = side({}, 1, 2);
        change.before.resolved = change.after.resolved = false;
        change.moved = true;
        break;
    default:
        change.hyperlink = "/m";
        change.before = side("http://h/m", 1, 4);
        change.after = side("http://h/m", 1, 1);
        change.moved = true;
    }
    QByteArray out = "before\n";
    links::appendChangeLine(out, change, matchedBy);
    QCOMPARE(out, "before\n" + line);
    QByteArray object = "[";
    links::appendChangeJson(object, change);
    QCOMPARE(object, '[' + json);
}

// A window takes the rows in batches, a small one first; a compare told to
// stop hands nothing more.
void TestLinkDiff::batchesAndStop()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QByteArrayList many;
    for (int i = 0; i < 2500; ++i)
        many << "/n" + QByteArray::number(i);
    QVERIFY(folder.store(1, {"/a"}, kPage));
    QVERIFY(folder.store(2, many, kPage));
    const auto [first, second] = retrievalsOf(folder, 1, 2);

    QList<qsizetype> batches;
    QByteArrayList rows;
    const links::CompareEnd end = links::compareInBatches(
        first, second, {},
        [&](QList<links::LinkChange> batch) {
            batches << batch.size();
            for (const links::LinkChange &change : batch)
                rows << described(change);
        },
        [] { return false; });
    QCOMPARE(batches, (QList<qsizetype>{links::FirstBatchRows, links::BatchRows,
                                        2501 - links::FirstBatchRows - links::BatchRows}));
    QCOMPARE(rows.first(), "added /n0 [-] [http://h/n0 1@1]");
    QCOMPARE(rows.last(), "removed /a [http://h/a 1@1] [-]");
    QVERIFY(!end.stopped);

    int handed = 0;
    const links::CompareEnd stopped = links::compareRetrievals(
        first, second, {}, [&](links::LinkChange) { ++handed; }, [&] { return handed > 0; });
    QVERIFY(stopped.stopped);
    QVERIFY(handed > 0);
    QVERIFY(handed < 2501);
}

// A link file that another hand replaces while it is compared ends the
// compare with a problem, never with rows of another file.
void TestLinkDiff::linkFileChangedWhileCompared()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"/a", "/b"}, kPage));
    QVERIFY(folder.store(2, {"/a", "/n"}, kPage));
    const auto [first, second] = retrievalsOf(folder, 1, 2);
    const Compared compared = compare(first, second, {}, [&](const links::LinkChange &) {
        QVERIFY(folder.writeLinkFile(1, {"/x", "/y"}));
    });
    QCOMPARE(compared.rows, QByteArrayList{"added /n [-] [http://h/n 1@2]"});
    QVERIFY2(compared.end.problem.contains(u"changed while it was compared"_s),
             qPrintable(compared.end.problem));
}

// Links are matched by 64-bit keys of their bytes: two addresses a digit
// apart that shared one under some seed made a compare take a new link for
// one the page had, a few runs in a hundred on a page of a million links.
void TestLinkDiff::nearAddressesKeepApartKeys()
{
    std::mt19937_64 seeds(1);
    const QByteArray a = "http://bench.example/dir/rel/965.html";
    const QByteArray b = "http://bench.example/dir/rel/865.html";
    for (int i = 0; i < 200000; ++i) {
        const quint64 seed = seeds();
        if (links::keyOfBytes(a, seed) == links::keyOfBytes(b, seed))
            QFAIL(qPrintable(u"The two share a key under the seed %1"_s.arg(seed)));
    }
}

// A kept result's time as the store gives it (local time) is written with
// its offset, as the journal writes times, so that a reader can place it.
void TestLinkDiff::jsonCheckTimeHasItsOffset()
{
    links::LinkChange change;
    change.kind = links::ChangeKind::Added;
    change.hyperlink = "/a";
    change.after.address = "http://h/a";
    change.after.count = 1;
    change.after.position = 1;
    change.after.check = links::PastCheck{links::CheckClass::Ok, u"200"_s,
                                          QDateTime::fromSecsSinceEpoch(1'798'000'000)};
    QByteArray json;
    links::appendChangeJson(json, change);
    static const QRegularExpression withOffset(
        uR"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d\d:\d\d|Z)")re"_s);
    QVERIFY2(withOffset.match(QString::fromUtf8(json)).hasMatch(), json.constData());
}

QTEST_GUILESS_MAIN(TestLinkDiff)
#include "tst_linkdiff.moc"
