#include "retrieval/linkplacer.h"

#include "retrieval/draftfile.h"
#include "retrieval/folderlock.h"
#include "support/eventwait.h"
#include "support/folderfiles.h"
#include "support/testfiles.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

namespace {

std::unique_ptr<DraftFile> writtenDraft(const QString &folder, const QByteArray &bytes)
{
    auto draft = std::make_unique<DraftFile>(folder);
    draft->write(bytes);
    return draft;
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
    void everyDraftItsOwnNumber();
    void waitedForIsNotTold();
    void lockHeldByAnotherCopy_data();
    void lockHeldByAnotherCopy();
    void goingPlacesWhatItWasGiven();
};

// Drafts handed over one after another, some while others are being placed,
// each come back once, under their own ticket, with a number of their own
// and their own bytes in its link file.
void TestLinkPlacer::everyDraftItsOwnNumber()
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
    constexpr int kDrafts = 24;
    std::vector<std::unique_ptr<DraftFile>> owned;
    QMap<quint64, QByteArray> bytesOf;
    for (int i = 0; i < kDrafts; ++i) {
        const QByteArray bytes = "\r\nplaced " + QByteArray::number(i) + "\r\n";
        owned.push_back(writtenDraft(folder.path(), bytes));
        bytesOf.insert(placer.place(*owned.back(), entryFor(i), 5000), bytes);
        if (i % 5 == 0)
            QTest::qWait(1);
    }
    QVERIFY(waitUntil([&] { return told.size() == kDrafts; }));
    QCOMPARE(told.keys(), bytesOf.keys());
    QSet<int> numbers;
    for (auto it = told.cbegin(); it != told.cend(); ++it) {
        QVERIFY2(it->problem.isEmpty(), qPrintable(it->problem));
        numbers.insert(it->number);
        QCOMPARE(it->linkFilePath, folder.filePath(linkName(it->number)));
        QCOMPARE(readFile(it->linkFilePath), bytesOf.value(it.key()));
    }
    QCOMPARE(numbers.size(), kDrafts);
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(kDrafts));
    QCOMPARE(journal::read(folder.path()).entries.size(), kDrafts);
    QVERIFY(drafts(folder.path()).isEmpty());
}

// An owner that goes waits for its draft's placement; placed() then does not
// tell it again.
void TestLinkPlacer::waitedForIsNotTold()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    LinkPlacer placer(folder.path());
    QList<quint64> told;
    connect(&placer, &LinkPlacer::placed, this,
            [&](quint64 ticket, const linkstore::Placement &) { told << ticket; });
    auto draft = writtenDraft(folder.path(), "\r\nwaited\r\n");
    const quint64 ticket = placer.place(*draft, entryFor(1), 5000);
    const linkstore::Placement placed = placer.wait(ticket);
    QCOMPARE(placed.number, 1);
    QCOMPARE(readFile(placed.linkFilePath), QByteArray("\r\nwaited\r\n"));
    // Told in the order placed: by the time the later one is told, the
    // earlier one would have been too.
    auto other = writtenDraft(folder.path(), "\r\nother\r\n");
    const quint64 later = placer.place(*other, entryFor(2), 5000);
    QVERIFY(waitUntil([&] { return told.contains(later); }));
    QCOMPARE(told, QList<quint64>{later});
}

void TestLinkPlacer::lockHeldByAnotherCopy_data()
{
    QTest::addColumn<bool>("released"); // the other copy lets go while the draft waits
    QTest::newRow("held all along") << false;
    QTest::newRow("let go meanwhile") << true;
}

// While another copy holds the folder's lock the draft waits, up to its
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
    auto draft = writtenDraft(folder.path(), "\r\npatient\r\n");
    placer.place(*draft, entryFor(1), released ? 60000 : 50);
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

// A placer that goes first places every draft it was handed.
void TestLinkPlacer::goingPlacesWhatItWasGiven()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::vector<std::unique_ptr<DraftFile>> owned;
    {
        LinkPlacer placer(folder.path());
        for (int i = 0; i < 5; ++i) {
            owned.push_back(writtenDraft(folder.path(), "\r\ngone " + QByteArray::number(i)));
            placer.place(*owned.back(), entryFor(i), 5000);
        }
    }
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(5));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(QFileInfo::exists(folder.filePath(linkName(n))));
    QVERIFY(drafts(folder.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestLinkPlacer)
#include "tst_linkplacer.moc"
