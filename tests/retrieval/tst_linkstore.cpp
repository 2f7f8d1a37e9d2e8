/*
 * Places drafts as numbered link files in real temporary folders and checks what is left on disk.
 * A test plants a counter file and older files, makes finished drafts, hands them to
 * linkstore::placeLinkFile or placeLinkFiles, then compares the returned Placement with the bytes
 * in the folder and, for groups, with the journal. Other tests check the path names, the removal
 * of stale drafts and a draft whose write fails. Failures are brought about with a file size limit
 * or a small mounted disk, and are skipped where neither can be had. The tests share g_ownMounts,
 * set before they run, and the pair g_plantAt and g_planted, which must be filled before
 * plantAtStep is installed as step observer.
 */
#include "retrieval/folderfiles.h"
#include "retrieval/linkstore.h"

#include "retrieval/counterfile.h"
#include "retrieval/draftfile.h"
#include "retrieval/folderlock.h"
#include "retrieval/journal.h"
#include "retrieval/staledrafts.h"
#include "support/damagedfolder.h"
#include "support/filesizelimit.h"
#include "support/folderfiles.h"
#include "support/readonlymount.h"
#include "support/smalldisk.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// Set by initMain and read by the test that mounts a small disk; it stays false off Linux, where
// that test is skipped anyway.
bool g_ownMounts = false;
} // namespace

class TestLinkStore : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this before it makes the test object, so the namespace is entered ahead of all
    // tests. The call comes from outside the class, which is why the function must be public and
    // static.
    static void initMain()
    {
#ifdef Q_OS_LINUX
        // For the full disk, a small file system mounted where no one else sees it.
        g_ownMounts = enterOwnMountNamespace();
#endif
    }

private slots:
    void paths_data();
    void paths();
    void placeLinkFile_data();
    void placeLinkFile();
    void damagedCounter_data();
    void damagedCounter();
    void failedDraftTakesItsNumber();
    void counterFailureTakesNoNumber_data();
    void counterFailureTakesNoNumber();
    void draftOnAFullDisk();
    void draftThatFilledTheDiskTakesItsNumber();
    void staleDrafts();
    void placeGroup_data();
    void placeGroup();
    void groupNameTakenMeanwhile();
    void groupWithAFailedDraft();
    void groupWhileAnotherCopyHoldsTheLock();
};

// The folder and number of a row are inputs; the two paths are spelled out in full, not built from
// helpers, so a change in naming shows up here.
void TestLinkStore::paths_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("counterFile");
    QTest::addColumn<QString>("linkFile");

    QTest::newRow("retrieval 12") << "/opt/quorvane" << 12 << "/opt/quorvane/data.dat"
                                  << "/opt/quorvane/12qvn.htm";
    QTest::newRow("first retrieval") << "/opt/quorvane" << 1 << "/opt/quorvane/data.dat"
                                     << "/opt/quorvane/1qvn.htm";
    // The sign goes into the name unchanged: -3 gives "-3qvn.htm".
    QTest::newRow("negative number") << "/opt/q" << -3 << "/opt/q/data.dat"
                                     << "/opt/q/-3qvn.htm";
    QTest::newRow("zero") << "/opt/q" << 0 << "/opt/q/data.dat"
                          << "/opt/q/0qvn.htm";
    // 32767 is the last number that can be taken; the counter tests below expect a refusal once
    // the counter stands there.
    QTest::newRow("highest") << "/opt/q" << 32767 << "/opt/q/data.dat"
                             << "/opt/q/32767qvn.htm";
    // The separator already there must not be doubled: "/opt/q/" and 5 give "/opt/q/5qvn.htm".
    QTest::newRow("folder ending in a separator") << "/opt/q/" << 5 << "/opt/q/data.dat"
                                                  << "/opt/q/5qvn.htm";
    // Here the folder is itself the separator, so joining must give "/7qvn.htm", neither
    // "//7qvn.htm" nor a relative name.
    QTest::newRow("root folder") << "/" << 7 << "/data.dat"
                                 << "/7qvn.htm";
}

// Compares strings alone; none of the folders in the rows has to exist.
void TestLinkStore::paths()
{
    QFETCH(QString, folder);
    QFETCH(int, number);
    QFETCH(QString, counterFile);
    QFETCH(QString, linkFile);

    QCOMPARE(folderfiles::counterFilePath(folder), counterFile);
    QCOMPARE(folderfiles::linkFilePath(folder, number), linkFile);
    // A folder given with the platform's own separators names the same files.
    QCOMPARE(folderfiles::linkFilePath(QDir::toNativeSeparators(folder), number), linkFile);
}

namespace {

// A finished draft in folder holding bytes.
std::unique_ptr<DraftFile> draftOf(const QString &folder, const QByteArray &bytes)
{
    auto draft = std::make_unique<DraftFile>(folder);
    // A draft is finished only after a successful write. A failed one is returned all the same, so
    // the caller's checks on the placement are what reveal it.
    if (draft->write(bytes))
        draft->finish();
    return draft;
}

} // namespace

// In these rows the search starts just past the counter, or at 1 when the counter is missing or
// unreadable, and goes up to the first name that nothing occupies.
void TestLinkStore::placeLinkFile_data()
{
    // Null and empty differ here: a null QByteArray leaves data.dat out, while an empty one would
    // create an empty file.
    QTest::addColumn<QByteArray>("counter"); // null: no counter file
    QTest::addColumn<QStringList>("taken");  // link files there before ("->" makes a symlink)
    QTest::addColumn<int>("number");

    QTest::newRow("first retrieval") << QByteArray() << QStringList{} << 1;
    QTest::newRow("counter 41") << QByteArray(" 41 \r\n") << QStringList{} << 42;
    QTest::newRow("counter lost beside earlier files")
        << QByteArray() << QStringList{"1qvn.htm", "2qvn.htm"} << 3;
    // "abc" holds no number, so counting starts over at 1; that name is taken, which gives 2.
    QTest::newRow("counter damaged beside earlier files")
        << QByteArray("abc") << QStringList{"1qvn.htm"} << 2;
    // From 4 the search passes 5 and 6 and stops at 7, although 8 exists: it takes the first free
    // name, not the one after the highest file.
    QTest::newRow("counter older than the files")
        << QByteArray(" 4 \r\n") << QStringList{"5qvn.htm", "6qvn.htm", "8qvn.htm"} << 7;
    // Numbers 1 and 3 to 8 have no file, yet the counter says 9, so they may have been handed out
    // before and are not used again.
    QTest::newRow("a gap below the counter is left alone")
        << QByteArray(" 9 \r\n") << QStringList{"2qvn.htm"} << 10;
    // Writing through the link would overwrite target.txt, so an occupied name counts as taken
    // even when it is a symlink.
    QTest::newRow("a link planted under the next name")
        << QByteArray(" 2 \r\n") << QStringList{"3qvn.htm->target.txt"} << 4;
    // QFileInfo::exists follows links and reports false for this one, so a check built on it alone
    // would take 3 as free; the right answer is 4.
    QTest::newRow("a link to nowhere under the next name")
        << QByteArray(" 2 \r\n") << QStringList{"3qvn.htm->missing.txt"} << 4;
    QTest::newRow("a folder under the next name")
        << QByteArray(" 2 \r\n") << QStringList{"3qvn.htm/"} << 4;
}

// The number taken is the next one whose name is free; whatever stood under a
// name before keeps its bytes, and the counter names the number taken.
void TestLinkStore::placeLinkFile()
{
    QFETCH(QByteArray, counter);
    QFETCH(QStringList, taken);
    QFETCH(int, number);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!counter.isNull())
        QVERIFY(writeFile(folder.filePath("data.dat"), counter));
    // Written in all rows, so the row with a link to it has real bytes that could be harmed.
    QVERIFY(writeFile(folder.filePath("target.txt"), "the target's own bytes"));
    for (const QString &entry : taken) {
        if (entry.contains("->")) {
            const QStringList parts = entry.split("->");
            // The part after the arrow is stored as a relative target, which the system resolves
            // against the folder holding the link. "3qvn.htm->target.txt" thus makes 3qvn.htm
            // point to the target.txt beside it.
            QVERIFY(QFile::link(parts[1], folder.filePath(parts[0])));
        } else if (entry.endsWith('/')) {
            QVERIFY(QDir(folder.path()).mkdir(entry.chopped(1)));
        } else {
            // The older file holds its own name, so bytes that ended up under another name would
            // be noticed as well as overwritten ones.
            QVERIFY(writeFile(folder.filePath(entry), "older " + entry.toLatin1()));
        }
    }

    const QByteArray records = "\r\nnew.html\r\n";
    auto draft = draftOf(folder.path(), records);
    const linkstore::Placement placed = linkstore::placeLinkFile(folder.path(), *draft);
    QVERIFY2(placed.problem.isEmpty(), qPrintable(placed.problem));
    QCOMPARE(placed.number, number);
    QCOMPARE(placed.linkFilePath, folderfiles::linkFilePath(folder.path(), number));
    QCOMPARE(readFile(placed.linkFilePath), records);
    // Reading follows links, so the comparison of bytes above would also pass for a symlink; this
    // makes sure the name is a file of its own.
    QVERIFY(!QFileInfo(placed.linkFilePath).isSymLink());
    QCOMPARE(readFile(folder.filePath("data.dat")), counterfile::formatValue(number));

    QCOMPARE(readFile(folder.filePath("target.txt")), QByteArray("the target's own bytes"));
    // Opening a dangling link for writing would create its target, so the absence of missing.txt
    // shows the link was not written through.
    QVERIFY(!QFileInfo::exists(folder.filePath("missing.txt")));
    for (const QString &entry : taken) {
        // Strips the row's notation down to the bare name: both "3qvn.htm->target.txt" and
        // "3qvn.htm/" become "3qvn.htm".
        const QString name = entry.section("->", 0, 0).remove('/');
        if (entry.contains("->"))
            QVERIFY(QFileInfo(folder.filePath(name)).isSymLink());
        else if (!entry.endsWith('/'))
            QCOMPARE(readFile(folder.filePath(name)), "older " + name.toLatin1());
    }
    // The draft object is still alive here, so it is the placing, not the destructor, that must
    // have taken the draft's own name away.
    QVERIFY(drafts(folder.path()).isEmpty());
}

void TestLinkStore::damagedCounter_data()
{
    damagedfolder::addRows();
}

// The storage rules alone, beside the whole finds of tst_retrieval on the same
// rows: two drafts in turn take the first numbers past the counter whose names
// are free, and every earlier file and planted link keeps what it was.
void TestLinkStore::damagedCounter()
{
    damagedfolder::Planted planted;
    QVERIFY(planted.isMade());
    const QTemporaryDir &folder = planted.folder;
    const QList<int> numbers = planted.numbers();

    // The folder is not reset between rounds: a later draft meets the counter and the link file
    // that the earlier one left.
    for (int number : numbers) {
        const QByteArray records = "\r\nretrieval " + QByteArray::number(number) + "\r\n";
        auto draft = draftOf(folder.path(), records);
        const linkstore::Placement placed = linkstore::placeLinkFile(folder.path(), *draft);
        QVERIFY2(placed.problem.isEmpty(), qPrintable(placed.problem));
        QCOMPARE(placed.number, number);
        QCOMPARE(placed.linkFilePath, folderfiles::linkFilePath(folder.path(), number));
        QCOMPARE(readFile(folder.filePath(linkName(number))), records);
        QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(number));
        planted.taken(number);
    }

    // Asked after the last placement, so harm done by any of the rounds is caught.
    const QString damage = planted.damage();
    QVERIFY2(damage.isEmpty(), qPrintable(damage));
    QVERIFY(drafts(folder.path()).isEmpty());
}

// A draft that could not be written still takes its number (a number once
// taken is never handed out again); the message names the link file.
void TestLinkStore::failedDraftTakesItsNumber()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    QVERIFY(writeFile(folder.filePath("data.dat"), " 5 \r\n"));
    DraftFile draft(folder.path());
    QVERIFY(draft.isOpen());
    bool limited = false;
    bool wrote = true;
    {
        // The limit object lives in this block alone, so the counter is updated after it has gone.
        // 3 << 20 is 3145728 bytes, far beyond the 4096 allowed.
        FileSizeLimit full(4096);
        limited = full.isActive();
        wrote = draft.write(QByteArray(3 << 20, 'l'));
    }
    // Tells a limit that could not be set apart from a write that succeeded in spite of it.
    QVERIFY(limited);
    QVERIFY(!wrote);
    const linkstore::Placement placed = linkstore::placeLinkFile(folder.path(), draft);
    // The counter said 5, so the failed draft uses up 6; the next draft would start looking at 7.
    QCOMPARE(placed.number, 6);
    QVERIFY(placed.linkFilePath.isEmpty());
    QVERIFY2(placed.problem.contains(QDir::toNativeSeparators(folder.filePath("6qvn.htm"))),
             qPrintable(placed.problem));
    // The reason must be that of the failed write, carried from the draft into the placement's
    // message.
    QVERIFY2(placed.problem.contains(qt_error_string(EFBIG)), qPrintable(placed.problem));
    QCOMPARE(readFile(folder.filePath("data.dat")), QByteArray(" 6 \r\n"));
    QVERIFY(!QFileInfo::exists(folder.filePath("6qvn.htm")));
    QVERIFY(drafts(folder.path()).isEmpty());
#else
    QSKIP("needs a file size limit");
#endif
}

// Both counters are readable but leave no number to give. Unlike the damaged "abc" above, they
// must not make the counting start over.
void TestLinkStore::counterFailureTakesNoNumber_data()
{
    QTest::addColumn<QByteArray>("counter");
    QTest::addColumn<QString>("says");

    QTest::newRow("at the highest") << QByteArray(" 32767 \r\n") << "32767";
    QTest::newRow("above the range") << QByteArray(" 40000 \r\n") << "outside the range";
}

void TestLinkStore::counterFailureTakesNoNumber()
{
    QFETCH(QByteArray, counter);
    QFETCH(QString, says);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("data.dat"), counter));
    auto draft = draftOf(folder.path(), "\r\nx\r\n");
    const linkstore::Placement placed = linkstore::placeLinkFile(folder.path(), *draft);
    QCOMPARE(placed.number, 0);
    QVERIFY(placed.linkFilePath.isEmpty());
    QVERIFY2(placed.problem.contains(says), qPrintable(placed.problem));
    // A refusal leaves the counter's bytes exactly as they were, even for a value outside the
    // range.
    QCOMPARE(readFile(folder.filePath("data.dat")), counter);
    // The draft was not placed, so its file goes with its owner; it must be dropped before the
    // folder is listed.
    draft.reset();
    QCOMPARE(entries(folder.path()), QStringList{"data.dat"});
}

// The disk fills up part of the way through the draft: the write says so, and
// the draft is gone once given up.
void TestLinkStore::draftOnAFullDisk()
{
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto draft = std::make_unique<DraftFile>(folder.path());
    QVERIFY(draft->isOpen());
    bool limited = false;
    bool wrote = true;
    {
        FileSizeLimit full(4096);
        limited = full.isActive();
        wrote = draft->write(QByteArray(3 << 20, 'l'));
    }
    QVERIFY(limited);
    QVERIFY(!wrote);
    QCOMPARE(draft->error(), qt_error_string(EFBIG));
    // The failure sticks: the limit has gone and four bytes would fit, but a draft with a part
    // missing must not accept more.
    QVERIFY(!draft->write("more"));
    // A failed draft refuses a link name, so a half-written file cannot appear as a finished one.
    QCOMPARE(draft->placeAs(folder.filePath("1qvn.htm")), DraftFile::Placed::Failed);
    QVERIFY(!QFileInfo::exists(folder.filePath("1qvn.htm")));
    draft.reset();
    QVERIFY(entries(folder.path()).isEmpty());
#else
    QSKIP("needs a file size limit to make the write fail");
#endif
}

// On a real full disk the failed draft holds the last blocks; they must not
// keep the counter from taking the number, so that the message names the
// link file and the full disk, not the counter.
void TestLinkStore::draftThatFilledTheDiskTakesItsNumber()
{
#ifdef Q_OS_LINUX
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!g_ownMounts)
        QSKIP("no mount namespace of the test's own (needs root or user namespaces)");
    // Locals are destroyed in reverse order: the draft below closes its file first, then the disk
    // object goes, and the temporary folder is removed last.
    SmallDisk disk(folder.path());
    if (!disk.isActive())
        QSKIP("cannot mount a small file system here (needs root)");
    // The counter has to be written before the disk is filled, while there is still room for it.
    QVERIFY(writeFile(folder.filePath("data.dat"), " 5 \r\n"));
    // Leaves 8192 bytes, enough to open a draft but not for the 65536 bytes written to it below.
    QVERIFY(disk.fillLeaving(2 * 4096));

    DraftFile draft(folder.path());
    QVERIFY(draft.isOpen());
    QVERIFY(!draft.write(QByteArray(64 * 1024, 'l')));
    QCOMPARE(draft.error(), qt_error_string(ENOSPC));

    const linkstore::Placement placed = linkstore::placeLinkFile(folder.path(), draft);
    QCOMPARE(placed.number, 6);
    QVERIFY(placed.linkFilePath.isEmpty());
    QVERIFY2(placed.problem.contains(QDir::toNativeSeparators(folder.filePath("6qvn.htm"))),
             qPrintable(placed.problem));
    QVERIFY2(placed.problem.contains(qt_error_string(ENOSPC)), qPrintable(placed.problem));
    QCOMPARE(readFile(folder.filePath("data.dat")), QByteArray(" 6 \r\n"));
    // The list is exact, and the draft object still exists: its file was given up during the write
    // or the placing, which frees the blocks it held.
    QCOMPARE(entries(folder.path()), (QStringList{"data.dat", "filler"}));
#else
    QSKIP("mounts of Linux");
#endif
}

// Only a draft whose writer has gone is removed: never one a live writer
// holds, never a file that is merely named like one.
void TestLinkStore::staleDrafts()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Stays in scope to the end of the test, so its writer counts as alive while stale drafts are
    // removed.
    DraftFile live(folder.path());
    QVERIFY(live.write("still being written"));
    QString stale;
    {
        DraftFile crashed(folder.path());
        // The path is copied out because the draft object is gone when the file is put back under
        // this name.
        stale = crashed.path();
        // A crash leaves the file but not its lock: a hard link outlives the draft.
        QVERIFY(::link(QFile::encodeName(stale).constData(),
                       QFile::encodeName(stale + ".keep").constData())
                == 0);
    }
    // The draft's destructor removed the original name; renaming the hard link restores the file,
    // now without a writer that holds it.
    QVERIFY(QFile::rename(stale + ".keep", stale));
    // Each name departs from the draft pattern in some way: letters that are not hex digits, a
    // further suffix, no leading dot, no prefix at all, or capital hex digits.
    const QStringList lookalikes = {".quorvane-notours.part", ".quorvane-0123456789abcdef.part.txt",
                                    "quorvane-0123456789abcdef.part", "x.part",
                                    ".quorvane-0123456789ABCDEF.part"};
    for (const QString &name : lookalikes)
        QVERIFY(writeFile(folder.filePath(name), "a user's file"));
    // The name fits the pattern fully, with sixteen lower-case hex digits, so only its being a
    // folder can save it.
    QVERIFY(QDir(folder.path()).mkdir(".quorvane-00000000000000aa.part"));

    removeStaleDrafts(folder.path());

    QVERIFY(!QFileInfo::exists(stale));
    QCOMPARE(readFile(live.path()), QByteArray("still being written"));
    for (const QString &name : lookalikes)
        QCOMPARE(readFile(folder.filePath(name)), QByteArray("a user's file"));
    QVERIFY(QFileInfo(folder.filePath(".quorvane-00000000000000aa.part")).isDir());
}

namespace {

// The entries the journal names, by number: the address each was typed as.
QMap<int, QByteArray> journalNames(const QString &folder)
{
    // An insert under a number already present replaces the earlier address, so a number journaled
    // twice appears once, with the later one.
    QMap<int, QByteArray> names;
    for (const JournalEntry &entry : journal::read(folder).entries) {
        if (entry.known)
            names.insert(entry.number, entry.typed);
    }
    return names;
}

// Drafts and journal entries for one call of placeLinkFiles, matched by index. The two pointer
// vectors borrow from owned and lines, so those must stay unchanged while the pointers are in use;
// a test may point a slot of drafts at a draft of its own.
struct Group
{
    std::vector<std::unique_ptr<DraftFile>> owned;
    std::vector<DraftFile *> drafts;
    QList<JournalEntry> lines;
    std::vector<const JournalEntry *> entries;

    Group(const QString &folder, int count)
    {
        for (int i = 0; i < count; ++i) {
            owned.push_back(draftOf(folder, bytes(i)));
            // The pointer is to the heap object, so it stays valid when owned grows and moves its
            // unique_ptrs.
            drafts.push_back(owned.back().get());
            JournalEntry entry;
            entry.typed = "http://example.test/" + QByteArray::number(i);
            entry.status = 200;
            entry.bytes = 10 + i;
            entry.hyperlinks = 1;
            lines.append(entry);
        }
        // Addresses are taken in a second loop, after the last append: a growing list may move its
        // elements, which would leave earlier pointers dangling.
        for (const JournalEntry &entry : std::as_const(lines))
            entries.push_back(&entry);
    }
    // Depends on the index alone, so a test can work out again what a placed file must hold after
    // its draft has gone.
    static QByteArray bytes(int i) { return "\r\ndraft " + QByteArray::number(i) + "\r\n"; }
};

// The step at which to plant, or null when there is nothing to do. It turns null once the planting
// is done, which lets the test check that the step was reached.
const char *g_plantAt = nullptr;
QString g_planted;

// At the step named, an older copy that takes no lock makes a link file.
void plantAtStep(const char *step)
{
    if (g_plantAt && std::strcmp(step, g_plantAt) == 0) {
        // Cleared before the write, so the file is planted once even if the same step is reported
        // again.
        g_plantAt = nullptr;
        writeFile(g_planted, "an older copy's file");
    }
}

} // namespace

void TestLinkStore::placeGroup_data()
{
    QTest::addColumn<QByteArray>("counter"); // null: no counter file
    QTest::addColumn<QStringList>("taken");  // link files there before
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("numbers"); // 0: none could be given
    QTest::addColumn<QByteArray>("counterAfter");

    QTest::newRow("one") << QByteArray() << QStringList{} << 1 << QList<int>{1}
                         << QByteArray(" 1 \r\n");
    QTest::newRow("three from nothing")
        << QByteArray() << QStringList{} << 3 << QList<int>{1, 2, 3} << QByteArray(" 3 \r\n");
    // Counting from 4, 5 is taken, so the first draft gets 6; 7 is taken, so the others get 8 and
    // 9, and the counter ends at 9.
    QTest::newRow("past files already there")
        << QByteArray(" 4 \r\n") << QStringList{"5qvn.htm", "7qvn.htm"} << 3 << QList<int>{6, 8, 9}
        << QByteArray(" 9 \r\n");
    // Counting goes upward through negative numbers too: -5 leads to -4, -3 and -2. The minus sign
    // stands where other values have a blank.
    QTest::newRow("negative counter") << QByteArray("-5 \r\n") << QStringList{} << 3
                                      << QList<int>{-4, -3, -2} << QByteArray("-2 \r\n");
    // The group is not all or nothing: two drafts take 32766 and 32767, and the third is refused
    // with number 0.
    QTest::newRow("the range ends within the group")
        << QByteArray(" 32765 \r\n") << QStringList{} << 3 << QList<int>{32766, 32767, 0}
        << QByteArray(" 32767 \r\n");
    QTest::newRow("the range ends before the group")
        << QByteArray(" 32767 \r\n") << QStringList{} << 2 << QList<int>{0, 0}
        << QByteArray(" 32767 \r\n");
}

// Drafts placed together take the next free numbers in their order, the
// counter names the last, and each gets its own file and journal line.
void TestLinkStore::placeGroup()
{
    QFETCH(QByteArray, counter);
    QFETCH(QStringList, taken);
    QFETCH(int, count);
    QFETCH(QList<int>, numbers);
    QFETCH(QByteArray, counterAfter);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!counter.isNull())
        QVERIFY(writeFile(folder.filePath("data.dat"), counter));
    for (const QString &name : taken)
        QVERIFY(writeFile(folder.filePath(name), "kept"));
    Group group(folder.path(), count);
    const std::vector<linkstore::Placement> placed =
        linkstore::placeLinkFiles(folder.path(), group.drafts, group.entries);
    QCOMPARE(int(placed.size()), count);
    QMap<int, QByteArray> journaled;
    for (int i = 0; i < count; ++i) {
        QCOMPARE(placed[i].number, numbers[i]);
        QVERIFY(!placed[i].busy);
        if (numbers[i] == 0) {
            QVERIFY(placed[i].linkFilePath.isEmpty());
            QVERIFY2(placed[i].problem.contains("32767"), qPrintable(placed[i].problem));
            // A refused draft adds nothing to the expected journal, so the comparison after the
            // loop fails if a line was written for it.
            continue;
        }
        QVERIFY2(placed[i].problem.isEmpty(), qPrintable(placed[i].problem));
        QCOMPARE(placed[i].linkFilePath, folder.filePath(linkName(numbers[i])));
        QCOMPARE(readFile(placed[i].linkFilePath), Group::bytes(i));
        QVERIFY(placed[i].journalProblem.isEmpty());
        journaled.insert(numbers[i], group.lines[i].typed);
    }
    QCOMPARE(readFile(folder.filePath("data.dat")), counterAfter);
    for (const QString &name : taken)
        QCOMPARE(readFile(folder.filePath(name)), QByteArray("kept"));
    // Whole maps are compared, so both a missing line and one too many are found.
    QCOMPARE(journalNames(folder.path()), journaled);
    // Refused drafts keep their files until their owners go. From here the pointers in
    // group.drafts dangle and must not be used.
    group.owned.clear();
    QVERIFY(drafts(folder.path()).isEmpty());
}

// An older copy that takes no lock may make a link file under a number the
// group has counted: that draft then takes the next number instead.
void TestLinkStore::groupNameTakenMeanwhile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Group group(folder.path(), 3);
    // Name and step are set before the observer is installed, since plantAtStep reads both when
    // the step comes.
    g_planted = folder.filePath(linkName(2));
    g_plantAt = "counted";
    linkstore::setStepObserver(plantAtStep);
    const std::vector<linkstore::Placement> placed =
        linkstore::placeLinkFiles(folder.path(), group.drafts, group.entries);
    // The observer outlasts this call, so it is taken out again before other tests place anything.
    linkstore::setStepObserver(nullptr);
    // Without this check the test could not tell a step that was never reported from one at which
    // the file was planted.
    QVERIFY(!g_plantAt);
    const QList<int> numbers = {placed[0].number, placed[1].number, placed[2].number};
    // The group was counted as 1, 2, 3. With 2 gone, its draft cannot have 3, which belongs to the
    // third, so it moves past the group to 4, and the counter follows.
    QCOMPARE(numbers, (QList<int>{1, 4, 3}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readFile(placed[i].linkFilePath), Group::bytes(i));
    QCOMPARE(readFile(g_planted), QByteArray("an older copy's file"));
    QCOMPARE(readFile(folder.filePath("data.dat")), QByteArray(" 4 \r\n"));
    QCOMPARE(journalNames(folder.path()).keys(), (QList<int>{1, 3, 4}));
}

// A draft of the group that could not be written still takes its number,
// and the others are placed as usual.
void TestLinkStore::groupWithAFailedDraft()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    Group group(folder.path(), 3);
    DraftFile failed(folder.path());
    QVERIFY(failed.isOpen());
    {
        FileSizeLimit full(4096);
        QVERIFY(full.isActive());
        QVERIFY(!failed.write(QByteArray(3 << 20, 'l')));
    }
    // The middle slot now names the failed draft, while the one it replaces stays in owned and is
    // not placed. The neighbours on both sides show that a failure stops neither earlier nor later
    // drafts.
    group.drafts[1] = &failed;
    const std::vector<linkstore::Placement> placed =
        linkstore::placeLinkFiles(folder.path(), group.drafts, group.entries);
    QCOMPARE(placed[1].number, 2);
    QVERIFY(placed[1].linkFilePath.isEmpty());
    QVERIFY2(placed[1].problem.contains(QDir::toNativeSeparators(folder.filePath("2qvn.htm"))),
             qPrintable(placed[1].problem));
    QVERIFY(!QFileInfo::exists(folder.filePath("2qvn.htm")));
    QCOMPARE(readFile(placed[0].linkFilePath), Group::bytes(0));
    QCOMPARE(readFile(placed[2].linkFilePath), Group::bytes(2));
    QCOMPARE(placed[2].number, 3);
    // The failed draft uses up 2 but gets no journal line, so the journal goes from 1 to 3.
    QCOMPARE(journalNames(folder.path()).keys(), (QList<int>{1, 3}));
#else
    QSKIP("needs a file size limit");
#endif
}

// While another copy holds the lock, no draft of the group takes a number
// and each is told so; they stay, to be tried again.
void TestLinkStore::groupWhileAnotherCopyHoldsTheLock()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("data.dat"), " 7 \r\n"));
    Group group(folder.path(), 2);
    {
        // The lock is held for this block only; its end lets the second attempt below succeed.
        FolderLock other(folder.path());
        QVERIFY(other.acquire(0));
        const std::vector<linkstore::Placement> placed =
            linkstore::placeLinkFiles(folder.path(), group.drafts, group.entries);
        for (const linkstore::Placement &one : placed) {
            QVERIFY(one.busy);
            QCOMPARE(one.number, 0);
            QVERIFY2(one.problem.contains("in use by another copy"), qPrintable(one.problem));
        }
        QCOMPARE(readFile(folder.filePath("data.dat")), QByteArray(" 7 \r\n"));
        QCOMPARE(drafts(folder.path()).size(), 2);
    }
    // The same drafts and entries are handed over again, so the refusal must have left them fit to
    // be placed.
    const std::vector<linkstore::Placement> placed =
        linkstore::placeLinkFiles(folder.path(), group.drafts, group.entries);
    // The counter still said 7, so the refused attempt used up no numbers and these are the very
    // next two.
    QCOMPARE(placed[0].number, 8);
    QCOMPARE(placed[1].number, 9);
}

QTEST_APPLESS_MAIN(TestLinkStore)
#include "tst_linkstore.moc"
