// The history of kept check results as the compare and the timeline read it
// from checks.tsv: runs of one result kept as their first and last check,
// the changes between them in order, so that what was in force at a time
// and since when a link is broken come out as from every line.

#include "links/checkhistory.h"
#include "links/checkstore.h"

#include <QTemporaryDir>
#include <QtTest>

using links::CheckClass;
using links::CheckResult;

namespace {

const QDateTime kStart(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

CheckResult resultOf(char kind)
{
    switch (kind) {
    case 'o':
        return CheckResult::answered(200, "OK");
    case 'n':
        return CheckResult::answered(404, "Not Found");
    case 'g':
        return CheckResult::answered(410, "Gone");
    case 'f':
        return CheckResult::failedWith(QStringLiteral("No connection"));
    }
    return CheckResult::answered(403, "Forbidden");
}

// The store's lines of one address, a check an hour for each letter.
QByteArray linesOf(const QByteArray &address, const QByteArray &kinds)
{
    QByteArray lines;
    for (qsizetype i = 0; i < kinds.size(); ++i)
        lines += links::checkLine(address, kStart.addSecs(3600 * i), resultOf(kinds[i])) + '\n';
    return lines;
}

// The history's results as letters and hours, "o0 o2 n3".
QByteArray shown(const QList<links::PastCheck> &checks)
{
    QByteArrayList parts;
    for (const links::PastCheck &check : checks) {
        const char letter = check.status == u"200"                   ? 'o'
                            : check.status == u"404"                 ? 'n'
                            : check.status == u"410"                 ? 'g'
                            : check.checkClass == CheckClass::Broken ? 'f'
                                                                     : 'w';
        parts += letter + QByteArray::number(kStart.secsTo(check.time) / 3600);
    }
    return parts.join(' ');
}

} // namespace

class TestCheckHistory : public QObject
{
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void manyChanges();
    void addressesApart();
    void missingStore();
};

void TestCheckHistory::runs_data()
{
    QTest::addColumn<QByteArray>("kinds");
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<int>("brokenSinceHour"); // -1: not broken

    QTest::newRow("one check") << QByteArray("o") << QByteArray("o0") << -1;
    QTest::newRow("same result, first and last kept")
        << QByteArray("oooo") << QByteArray("o0 o3") << -1;
    QTest::newRow("broke after being OK") << QByteArray("oonnn") << QByteArray("o0 o1 n2 n4") << 2;
    QTest::newRow("broken, mended, broken again")
        << QByteArray("nnoon") << QByteArray("n0 n1 o2 o3 n4") << 4;
    QTest::newRow("404 then 410: broken since the first")
        << QByteArray("ongg") << QByteArray("o0 n1 g2 g3") << 1;
    QTest::newRow("a failure is broken too") << QByteArray("off") << QByteArray("o0 f1 f2") << 1;
    QTest::newRow("a warning ends a broken run")
        << QByteArray("nnw") << QByteArray("n0 n1 w2") << -1;
    QTest::newRow("broken from the start") << QByteArray("nnn") << QByteArray("n0 n2") << 0;
}

void TestCheckHistory::runs()
{
    QFETCH(QByteArray, kinds);
    QFETCH(QByteArray, kept);
    QFETCH(int, brokenSinceHour);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(links::appendChecks(folder.path(), linesOf("http://a.example/x", kinds)), QString());

    const links::CheckHistoryRead read = links::readCheckHistory(folder.path());
    QCOMPARE(read.problem, QString());
    const QList<links::PastCheck> checks = read.history.resultsOf("http://a.example/x");
    QCOMPARE(shown(checks), kept);

    const std::optional<QDateTime> since = links::brokenSince(checks);
    if (brokenSinceHour < 0)
        QVERIFY(!since);
    else
        QCOMPARE(since, kStart.addSecs(3600 * brokenSinceHour));

    // What was in force at each hour is what the full list of lines says.
    for (qsizetype hour = 0; hour < kinds.size(); ++hour) {
        const std::optional<links::PastCheck> then =
            links::resultAt(checks, kStart.addSecs(3600 * hour + 1800));
        QVERIFY(then);
        QCOMPARE(then->status, resultOf(kinds[hour]).text());
    }
}

void TestCheckHistory::manyChanges()
{
    // A link that flips between OK and broken a hundred times keeps only its
    // latest runs, and still says rightly what it is and since when.
    QByteArray kinds;
    for (int i = 0; i < 100; ++i)
        kinds += i % 2 ? "nn" : "o";
    QTemporaryDir folder;
    QCOMPARE(links::appendChecks(folder.path(), linesOf("http://a.example/x", kinds)), QString());

    const links::CheckHistoryRead read = links::readCheckHistory(folder.path());
    const QList<links::PastCheck> checks = read.history.resultsOf("http://a.example/x");
    QVERIFY(checks.size() <= 2 * links::StoredCheckHistory::MostRuns);
    QCOMPARE(checks.last().time, kStart.addSecs(3600 * (kinds.size() - 1)));
    QCOMPARE(links::brokenSince(checks), kStart.addSecs(3600 * (kinds.size() - 2)));
    for (qsizetype i = 1; i < checks.size(); ++i)
        QVERIFY(checks.at(i - 1).time < checks.at(i).time);
}

void TestCheckHistory::addressesApart()
{
    // A fragment's result is its own, and another address's never mixes in.
    QTemporaryDir folder;
    const QByteArray lines = linesOf("http://a.example/x", "oo")
                             + linesOf("http://a.example/x#s", "n")
                             + linesOf("http://a.example/y", "f");
    QCOMPARE(links::appendChecks(folder.path(), lines), QString());

    const links::CheckHistoryRead read = links::readCheckHistory(folder.path());
    QCOMPARE(read.history.addresses(), 3);
    QCOMPARE(shown(read.history.resultsOf("http://a.example/x")), QByteArray("o0 o1"));
    QCOMPARE(shown(read.history.resultsOf("http://a.example/x#s")), QByteArray("n0"));
    QCOMPARE(shown(read.history.resultsOf("http://a.example/y")), QByteArray("f0"));
    QVERIFY(read.history.resultsOf("http://a.example/z").isEmpty());
}

void TestCheckHistory::missingStore()
{
    QTemporaryDir folder;
    const links::CheckHistoryRead read = links::readCheckHistory(folder.path());
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.history.addresses(), 0);
}

QTEST_GUILESS_MAIN(TestCheckHistory)
#include "tst_checkhistory.moc"
