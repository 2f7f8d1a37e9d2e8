#include "retrieval/retrieval.h"

#include "net/httpclient.h"
#include "report/hyperlinkscan.h"
#include "retrieval/journal.h"
#include "support/eventwait.h"
#include "support/faultserver.h"
#include "support/folderfiles.h"
#include "support/groupdrafts.h"
#include "support/referencescan.h"
#include "support/testfiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>

#include <sys/stat.h>

// Copies of the program's find in processes of their own (tests/retrieval/crashfind.cpp),
// killed at each step of a find or run side by side with another.

namespace {

constexpr int kWaitMs = 30000;

QByteArray records(const QByteArray &document)
{
    return referencescan::linkFileRecords(document);
}

// The numbers of the link files in folder.
std::set<int> linkNumbers(const QString &folder)
{
    std::set<int> numbers;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*qvn.htm")}, QDir::Files);
    for (const QString &name : names)
        numbers.insert(name.chopped(7).toInt());
    return numbers;
}

// The numbers the journal names with a line of their own, and those of the
// link files it does not name.
struct JournalNumbers
{
    QList<int> known;
    QList<int> unknown;
    QString problem;
};

JournalNumbers journalNumbers(const QString &folder)
{
    const journal::History history = journal::read(folder);
    JournalNumbers numbers;
    numbers.problem = history.problem;
    for (const JournalEntry &entry : history.entries)
        (entry.known ? numbers.known : numbers.unknown).append(entry.number);
    return numbers;
}

// A crashfind child on a program folder.
class Child
{
public:
    Child(const QString &folder, const QStringList &addresses, const QString &dieAt = QString(),
          const QStringList &options = {})
    {
        QStringList args{folder};
        if (!dieAt.isEmpty())
            args << QStringLiteral("--die-at") << dieAt;
        args << options;
        args << addresses;
        m_process.setProgram(QStringLiteral(QUORVANE_CRASHFIND));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    bool started() { return m_process.waitForStarted(kWaitMs); }
    bool waitForEnd(int timeoutMs = kWaitMs)
    {
        return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    void kill() { m_process.kill(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return m_process.exitCode(); }
    // One line per find that ended: "<result> <number> <state text>".
    QList<QByteArray> lines()
    {
        m_output += m_process.readAllStandardOutput();
        QList<QByteArray> out = m_output.split('\n');
        out.removeAll(QByteArray());
        return out;
    }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

// What the program does at its next start in the folder, and a find there.
RetrievalOutcome findInFolder(const QString &folder, const QString &address)
{
    HttpClient client;
    Retrieval retrieval(client, folder);
    RetrievalOutcome ended;
    bool done = false;
    QObject::connect(&retrieval, &Retrieval::finished, &retrieval,
                     [&](const RetrievalOutcome &outcome) {
                         ended = outcome;
                         done = true;
                     });
    retrieval.find(address.toLatin1());
    waitUntil([&] { return done; });
    return ended;
}

} // namespace

class TestRetrievalCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAtEachStep_data();
    void killedAtEachStep();
    void groupKilledAtEachStep_data();
    void groupKilledAtEachStep();
    void twoProcessesInOneFolder();
    void liveDraftsAndLookalikesStay();

private:
    std::unique_ptr<FaultHttpServer> m_server;
};

void TestRetrievalCrash::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(QUORVANE_CRASHFIND)).isExecutable(), QUORVANE_CRASHFIND);
    m_server = std::make_unique<FaultHttpServer>();
    QVERIFY(m_server->listen());
}

void TestRetrievalCrash::killedAtEachStep_data()
{
    QTest::addColumn<QString>("point");  // a step of placing the link file, or "download"
    QTest::addColumn<int>("counter");    // what the counter names after the kill
    QTest::addColumn<bool>("placed");    // whether the link file of the find killed stands
    QTest::addColumn<bool>("draft");     // whether a draft was left behind
    QTest::addColumn<int>("next");       // the number the next find takes
    QTest::addColumn<bool>("journaled"); // whether the journal names the find killed

    // The folder holds retrievals 1 to 3 and a counter at 3 before the kill.
    QTest::newRow("mid-download") << "download" << 3 << false << true << 4 << false;
    QTest::newRow("lock taken") << "locked" << 3 << false << true << 4 << false;
    QTest::newRow("number taken, file not yet placed")
        << "counted" << 4 << false << true << 5 << false;
    QTest::newRow("file renamed, the folder not yet synced")
        << "renamed" << 4 << true << false << 5 << false;
    QTest::newRow("file placed, no journal line yet")
        << "placed" << 4 << true << false << 5 << false;
    QTest::newRow("journal line written") << "journaled" << 4 << true << false << 5 << true;
}

// A copy of the program killed at any point of a find leaves the counter at or
// past every link file, no link file replaced, and at most a draft that the
// next start removes; the next find then takes a number nobody had. The
// journal names each retrieval whose line went in and lists the other link
// files by number.
void TestRetrievalCrash::killedAtEachStep()
{
    QFETCH(QString, point);
    QFETCH(int, counter);
    QFETCH(bool, placed);
    QFETCH(bool, draft);
    QFETCH(int, next);
    QFETCH(bool, journaled);

    const QByteArray page = linkPage(80000, "killed");
    m_server->route("/killed", FaultResponse::ok(page));
    m_server->route("/partial",
                    FaultResponse()
                        .send(FaultResponse::head(200, "OK", {{"Content-Length", "400000"}}) + page)
                        .stall());
    const QByteArray nextPage = linkPage(2000, "next");
    m_server->route("/next", FaultResponse::ok(nextPage));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("data.dat"), counterLine(3)));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(writeFile(folder.filePath(linkName(n)), "retrieval " + QByteArray::number(n)));
    const QStringList lookalikes{".quorvane-notours.part", "x.part"};
    for (const QString &name : lookalikes)
        QVERIFY(writeFile(folder.filePath(name), "a user's file"));
    const QStringList before = drafts(folder.path());

    const bool downloading = point == QLatin1String("download");
    Child child(folder.path(), {m_server->url(downloading ? "/partial" : "/killed")},
                downloading ? QString() : point);
    QVERIFY(child.started());
    if (downloading) {
        QVERIFY2(waitUntil([&] { return drafts(folder.path()).size() > before.size(); }),
                 child.errors().constData());
        child.kill();
    }
    QVERIFY(child.waitForEnd());
    QVERIFY2(child.crashed(), child.errors().constData());
    QCOMPARE(child.lines(), QList<QByteArray>());

    // What the kill left.
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(counter));
    const std::set<int> numbers = linkNumbers(folder.path());
    QVERIFY(!numbers.empty() && *numbers.rbegin() <= counter);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(readFile(folder.filePath(linkName(n))), "retrieval " + QByteArray::number(n));
    QCOMPARE(QFileInfo::exists(folder.filePath(linkName(4))), placed);
    if (placed)
        QVERIFY(readFile(folder.filePath(linkName(4))) == records(page));
    QCOMPARE(drafts(folder.path()).size() > before.size(), draft);
    JournalNumbers listed = journalNumbers(folder.path());
    QCOMPARE(listed.problem, QString());
    QCOMPARE(listed.known, journaled ? QList<int>{4} : QList<int>{});
    QCOMPARE(listed.unknown,
             placed && !journaled ? (QList<int>{1, 2, 3, 4}) : (QList<int>{1, 2, 3}));
    const QByteArray killedLines = readFile(folder.filePath("journal.tsv"));
    QCOMPARE(killedLines.count('\n'), journaled ? 1 : 0);

    // The next start cleans up after it, and its find takes a fresh number.
    const RetrievalOutcome outcome = findInFolder(folder.path(), m_server->url("/next"));
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
    QCOMPARE(outcome.number, next);
    QCOMPARE(readFile(folder.filePath(linkName(next))), records(nextPage));
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(next));
    QCOMPARE(drafts(folder.path()), before);
    for (const QString &name : lookalikes)
        QCOMPARE(readFile(folder.filePath(name)), QByteArray("a user's file"));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(readFile(folder.filePath(linkName(n))), "retrieval " + QByteArray::number(n));
    if (placed)
        QVERIFY(readFile(folder.filePath(linkName(4))) == records(page));

    listed = journalNumbers(folder.path());
    QCOMPARE(listed.known, journaled ? (QList<int>{4, next}) : QList<int>{next});
    QCOMPARE(listed.unknown,
             placed && !journaled ? (QList<int>{1, 2, 3, 4}) : (QList<int>{1, 2, 3}));
    const QByteArray lines = readFile(folder.filePath("journal.tsv"));
    QVERIFY(lines.startsWith(killedLines == "<missing>" ? QByteArray() : killedLines));
    QCOMPARE(lines.count('\n'), journaled ? 2 : 1);
    QVERIFY(!lines.contains('\r'));
}

void TestRetrievalCrash::groupKilledAtEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("counter");    // what the counter says after the kill
    QTest::addColumn<int>("placed");     // how many of the group's link files stand
    QTest::addColumn<bool>("journaled"); // the group's lines are in the journal

    QTest::newRow("lock taken") << "locked" << 3 << 0 << false;
    QTest::newRow("numbers taken, no file placed") << "counted" << 6 << 0 << false;
    QTest::newRow("the first file renamed") << "renamed" << 6 << 1 << false;
    QTest::newRow("files placed, folder synced") << "placed" << 6 << 3 << false;
    QTest::newRow("journal lines written") << "journaled" << 6 << 3 << true;
}

// Three drafts placed as one group, the process killed at a step: no number
// is ever given to two retrievals, a link file that stands is whole, and the
// next group starts above every number the killed one took.
void TestRetrievalCrash::groupKilledAtEachStep()
{
    QFETCH(QString, step);
    QFETCH(int, counter);
    QFETCH(int, placed);
    QFETCH(bool, journaled);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("data.dat"), counterLine(3)));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(writeFile(folder.filePath(linkName(n)), "retrieval " + QByteArray::number(n)));

    Child killed(folder.path(), {"--place-group", "3", "killed"}, step);
    QVERIFY(killed.started());
    QVERIFY(killed.waitForEnd());
    QVERIFY2(killed.crashed(), killed.errors().constData());
    QCOMPARE(killed.lines(), QList<QByteArray>());

    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(counter));
    QCOMPARE(int(linkNumbers(folder.path()).size()), 3 + placed);
    for (int i = 0; i < placed; ++i)
        QCOMPARE(readFile(folder.filePath(linkName(4 + i))), groupDraftBytes("killed", i));
    QCOMPARE(int(drafts(folder.path()).size()), 3 - placed);
    QCOMPARE(journalNumbers(folder.path()).known, journaled ? (QList<int>{4, 5, 6}) : QList<int>{});

    Child next(folder.path(), {"--place-group", "2", "next"});
    QVERIFY(next.started());
    QVERIFY(next.waitForEnd());
    QVERIFY2(!next.crashed() && next.exitCode() == 0, next.errors().constData());
    const QList<QByteArray> expected = {"Stored " + QByteArray::number(counter + 1),
                                        "Stored " + QByteArray::number(counter + 2)};
    QCOMPARE(next.lines(), expected);
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(counter + 2));
    QCOMPARE(readFile(folder.filePath(linkName(counter + 1))), groupDraftBytes("next", 0));
    QCOMPARE(readFile(folder.filePath(linkName(counter + 2))), groupDraftBytes("next", 1));
    for (int i = 0; i < placed; ++i)
        QCOMPARE(readFile(folder.filePath(linkName(4 + i))), groupDraftBytes("killed", i));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(readFile(folder.filePath(linkName(n))), "retrieval " + QByteArray::number(n));
    QVERIFY(drafts(folder.path()).isEmpty());
    QList<int> known = journaled ? QList<int>{4, 5, 6} : QList<int>{};
    known << counter + 1 << counter + 2;
    QCOMPARE(journalNumbers(folder.path()).known, known);
}

// Two copies of the program finding into one folder at once: every retrieval
// takes a number of its own, without a gap, and keeps its own link file and
// one whole journal line naming its address.
void TestRetrievalCrash::twoProcessesInOneFolder()
{
    constexpr int kEach = 40;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList addresses[2];
    QHash<QString, QByteArray> pageAt;
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < kEach; ++k) {
            const QByteArray path =
                "/copy" + QByteArray::number(side) + "-" + QByteArray::number(k);
            const QByteArray page = linkPage(1000 + 53 * k, path.mid(1), quint32(side * 100 + k));
            m_server->route(path, FaultResponse::ok(page));
            addresses[side] << m_server->url(path);
            pageAt.insert(m_server->url(path), page);
        }
    }

    Child first(folder.path(), addresses[0], QString(), {"--check-steps"});
    Child second(folder.path(), addresses[1], QString(), {"--check-steps"});
    QVERIFY(first.started() && second.started());
    QVERIFY(first.waitForEnd(120000) && second.waitForEnd(120000));
    QVERIFY2(!first.crashed() && first.exitCode() == 0, first.errors().constData());
    QVERIFY2(!second.crashed() && second.exitCode() == 0, second.errors().constData());

    std::set<int> numbers;
    QHash<int, QString> addressOf;
    Child *children[2] = {&first, &second};
    for (int side = 0; side < 2; ++side) {
        const QList<QByteArray> lines = children[side]->lines();
        QCOMPARE(lines.size(), kEach);
        for (int k = 0; k < kEach; ++k) {
            const QList<QByteArray> fields = lines.at(k).split(' ');
            QCOMPARE(fields.value(0), QByteArray("Stored"));
            const int number = fields.value(1).toInt();
            QVERIFY2(numbers.insert(number).second,
                     qPrintable(QStringLiteral("number %1 given twice").arg(number)));
            QCOMPARE(readFile(folder.filePath(linkName(number))),
                     records(pageAt.value(addresses[side].at(k))));
            addressOf.insert(number, addresses[side].at(k));
        }
    }
    QCOMPARE(int(numbers.size()), 2 * kEach);
    QCOMPARE(*numbers.begin(), 1);
    QCOMPARE(*numbers.rbegin(), 2 * kEach);
    QCOMPARE(linkNumbers(folder.path()), numbers);
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(2 * kEach));
    QVERIFY(drafts(folder.path()).isEmpty());

    const QByteArray lines = readFile(folder.filePath("journal.tsv"));
    QVERIFY(lines.endsWith('\n'));
    QCOMPARE(lines.count('\n'), 2 * kEach);
    QVERIFY(!lines.contains('\r'));
    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(history.entries.size(), 2 * kEach);
    for (int k = 0; k < 2 * kEach; ++k) {
        const JournalEntry &entry = history.entries.at(k);
        QCOMPARE(entry.number, k + 1);
        QVERIFY(entry.known);
        QCOMPARE(QString::fromLatin1(entry.typed), addressOf.value(entry.number));
        QCOMPARE(entry.bytes, pageAt.value(addressOf.value(entry.number)).size());
    }
}

// A start cleans up only drafts whose writer is gone: the draft of a find
// running in another copy stays until that copy dies, and nothing merely
// named like a draft is ever touched.
void TestRetrievalCrash::liveDraftsAndLookalikesStay()
{
    m_server->route("/held", FaultResponse()
                                 .send(FaultResponse::head(200, "OK", {{"Content-Length", "90000"}})
                                       + linkPage(30000, "held"))
                                 .stall());
    const QByteArray nextPage = "<a href=\"/after\">after</a>";
    m_server->route("/after", FaultResponse::ok(nextPage));

    QTemporaryDir folder;
    QTemporaryDir outside;
    QVERIFY(folder.isValid() && outside.isValid());
    const QString target = outside.filePath("target.txt");
    QVERIFY(writeFile(target, "outside"));
    const QStringList lookalikes{".quorvane-notours.part", "x.part",
                                 ".quorvane-0123456789ABCDEF.part",
                                 ".quorvane-0123456789abcdef.part.old",
                                 "quorvane-0123456789abcdef.part"};
    for (const QString &name : lookalikes)
        QVERIFY(writeFile(folder.filePath(name), "a user's file"));
    const QString linkLike = folder.filePath(".quorvane-00000000000000ff.part");
    QVERIFY(QFile::link(target, linkLike));
    const QString pipeLike = folder.filePath(".quorvane-00000000000000fe.part");
    QCOMPARE(::mkfifo(QFile::encodeName(pipeLike).constData(), 0600), 0);

    const QStringList planted = drafts(folder.path());
    Child child(folder.path(), {m_server->url("/held")});
    QVERIFY(child.started());
    QVERIFY2(waitUntil([&] { return drafts(folder.path()).size() > planted.size(); }),
             child.errors().constData());
    QStringList held = drafts(folder.path());
    for (const QString &name : planted)
        held.removeOne(name);
    QCOMPARE(held.size(), 1);

    // Left by an earlier crash: nobody holds it.
    const QString stale = folder.filePath(".quorvane-0123456789abcdef.part");
    QVERIFY(writeFile(stale, "\r\nleft by a crash\r\n"));

    auto unchanged = [&] {
        for (const QString &name : lookalikes)
            QCOMPARE(readFile(folder.filePath(name)), QByteArray("a user's file"));
        QVERIFY(QFileInfo(linkLike).isSymLink());
        QCOMPARE(readFile(target), QByteArray("outside"));
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(pipeLike).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    };

    {
        HttpClient client;
        Retrieval starting(client, folder.path());
    }
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(folder.filePath(held.first())));
    unchanged();
    if (QTest::currentTestFailed())
        return;

    child.kill();
    QVERIFY(child.waitForEnd());
    QVERIFY(QFileInfo::exists(folder.filePath(held.first())));

    const RetrievalOutcome outcome = findInFolder(folder.path(), m_server->url("/after"));
    QVERIFY(!QFileInfo::exists(folder.filePath(held.first())));
    unchanged();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(drafts(folder.path()), planted);
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
    QCOMPARE(outcome.number, 1);
    QCOMPARE(readFile(folder.filePath(linkName(1))), records(nextPage));
}

QTEST_GUILESS_MAIN(TestRetrievalCrash)
#include "tst_retrievalcrash.moc"
