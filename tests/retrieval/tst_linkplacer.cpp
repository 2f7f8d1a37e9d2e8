#include "retrieval/linkplacer.h"

#include "retrieval/documentscan.h"
#include "retrieval/folderlock.h"
#include "support/eventwait.h"
#include "support/folderfiles.h"
#include "support/referencescan.h"
#include "support/testfiles.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

// The end of finds on the placer's thread: each find's scan finished there,
// its draft made durable and numbered, alone or with the finds that end
// beside it.

namespace {

// The scan of a document that has ended, handed over as a find hands it.
std::unique_ptr<DocumentScan> scanOf(const QString &folder, const QByteArray &document)
{
    auto scan = std::make_unique<DocumentScan>(folder, 4096);
    scan->feed(document);
    return scan;
}

JournalEntry entryFor(int i)
{
    JournalEntry entry;
    entry.typed = "http://placer.test/" + QByteArray::number(i);
    entry.status = 200;
    return entry;
}

} // namespace

class TestLinkPlacer : public QObject
{
    Q_OBJECT

private slots:
    void everyFindItsOwnNumber();
    void waitedForIsNotTold();
    void lockHeldByAnotherCopy_data();
    void lockHeldByAnotherCopy();
    void goingPlacesWhatItWasGiven();
};

// Finds handed over one after another, some while others are being placed,
// small pages and pages whose batches are still on their scan's thread,
// each come back once, under their own ticket, with a number of their own,
// their own records in its link file and a journal line that counts them.
void TestLinkPlacer::everyFindItsOwnNumber()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    LinkPlacer placer(folder.path());
    QMap<quint64, linkstore::Placement> told;
    connect(&placer, &LinkPlacer::placed, this,
            [&](quint64 ticket, const linkstore::Placement &placed) {
                QVERIFY(!told.contains(ticket));
                told.insert(ticket, placed);
            });
    constexpr int kFinds = 24;
    std::vector<std::unique_ptr<DocumentScan>> scans;
    QMap<quint64, QByteArray> documentOf;
    for (int i = 0; i < kFinds; ++i) {
        const qsizetype size = i % 6 == 0 ? 3 * DocumentScan::BatchBytes + 777 : 200 + 31 * i;
        const QByteArray document = linkPage(size, "placed" + QByteArray::number(i), quint32(i));
        scans.push_back(scanOf(folder.path(), document));
        documentOf.insert(placer.place(*scans.back(), entryFor(i), 5000), document);
        if (i % 5 == 0)
            QTest::qWait(1);
    }
    QVERIFY(waitUntil([&] { return told.size() == kFinds; }));
    QCOMPARE(told.keys(), documentOf.keys());
    QSet<int> numbers;
    QMap<int, QByteArray> documentNumbered;
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        QVERIFY2(it->problem.isEmpty(), qPrintable(it->problem));
        numbers.insert(it->number);
        QCOMPARE(it->linkFilePath, folder.filePath(linkName(it->number)));
        const QByteArray &document = documentOf.value(it.key());
        QVERIFY(readFile(it->linkFilePath) == referencescan::linkFileRecords(document));
        documentNumbered.insert(it->number, document);
    }
    QCOMPARE(numbers.size(), kFinds);
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(kFinds));
    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.entries.size(), kFinds);
    for (const JournalEntry &entry : history.entries) {
        const QByteArray document = documentNumbered.value(entry.number);
        QCOMPARE(entry.bytes, document.size());
        QCOMPARE(entry.hyperlinks, referencescan::links(document).size());
    }
    QVERIFY(drafts(folder.path()).isEmpty());
}

// An owner that goes waits for its find's placement; placed() then does not
// tell it again.
void TestLinkPlacer::waitedForIsNotTold()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    LinkPlacer placer(folder.path());
    QList<quint64> told;
    connect(&placer, &LinkPlacer::placed, this,
            [&](quint64 ticket, const linkstore::Placement &) { told << ticket; });
    auto scan = scanOf(folder.path(), "<a href=\"waited\">");
    const quint64 ticket = placer.place(*scan, entryFor(1), 5000);
    const linkstore::Placement placed = placer.wait(ticket);
    QCOMPARE(placed.number, 1);
    QCOMPARE(readFile(placed.linkFilePath), QByteArray("\r\nwaited\r\n"));
    // Told in the order placed: by the time the later one is told, the
    // earlier one would have been too.
    auto other = scanOf(folder.path(), "<a href=\"other\">");
    const quint64 later = placer.place(*other, entryFor(2), 5000);
    QVERIFY(waitUntil([&] { return told.contains(later); }));
    QCOMPARE(told, QList<quint64>{later});
}

void TestLinkPlacer::lockHeldByAnotherCopy_data()
{
    QTest::addColumn<bool>("released"); // the other copy lets go while the find waits
    QTest::newRow("held all along") << false;
    QTest::newRow("let go meanwhile") << true;
}

// While another copy holds the folder's lock the find waits, up to its
// patience; then it is told the counter is in use and takes no number.
void TestLinkPlacer::lockHeldByAnotherCopy()
{
    QFETCH(bool, released);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto other = std::make_unique<FolderLock>(folder.path());
    QVERIFY(other->acquire(0));
    LinkPlacer placer(folder.path());
    std::optional<linkstore::Placement> told;
    connect(&placer, &LinkPlacer::placed, this,
            [&](quint64, const linkstore::Placement &placed) { told = placed; });
    auto scan = scanOf(folder.path(), "<a href=\"patient\">");
    placer.place(*scan, entryFor(1), released ? 60000 : 50);
    if (released)
        other.reset();
    QVERIFY(waitUntil([&] { return told.has_value(); }));
    if (released) {
        QCOMPARE(told->number, 1);
        QCOMPARE(readFile(told->linkFilePath), QByteArray("\r\npatient\r\n"));
    } else {
        QVERIFY(told->busy);
        QCOMPARE(told->number, 0);
        QVERIFY2(told->problem.contains("in use by another copy"), qPrintable(told->problem));
        QVERIFY(!QFileInfo::exists(folder.filePath("data.dat")));
        QCOMPARE(drafts(folder.path()).size(), 1);
    }
}

// A placer that goes first places every find it was handed.
void TestLinkPlacer::goingPlacesWhatItWasGiven()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::vector<std::unique_ptr<DocumentScan>> scans;
    {
        LinkPlacer placer(folder.path());
        for (int i = 0; i < 5; ++i) {
            scans.push_back(scanOf(folder.path(), "<a href=gone" + QByteArray::number(i) + ">"));
            placer.place(*scans.back(), entryFor(i), 5000);
        }
    }
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(5));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(QFileInfo::exists(folder.filePath(linkName(n))));
    QVERIFY(drafts(folder.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestLinkPlacer)
#include "tst_linkplacer.moc"
