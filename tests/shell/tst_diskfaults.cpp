// Whole finds and saves through the main window on a disk that will not take
// them: a read-only folder, a folder the user may not write, a full disk, a
// counter file that is no file or holds no usable number. Each must end in a
// clear message, leave every file as it was and keep the report in its box;
// once the disk is fine again, the next find or save works. A save over a
// file that may be written, in a folder that takes no new file, goes into the
// file itself.

#include "widgets/commondialog.h"
#include "net/httpclient.h"
#include "widgets/messagebox.h"
#include "widgets/mousepointer.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/toolbar.h"
#include "retrieval/journal.h"
#include "support/filesizelimit.h"
#include "cli/commandline.h"
#include "shell/mainwindow.h"
#include "support/filesizelimit.h"
#include "support/nginxfixture.h"
#include "support/readonlymount.h"
#include "support/smalldisk.h"
#include "support/testfiles.h"
#include "support/windowdriver.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kHeading = "The following hyperlinks were found at";
const QByteArrayList kLinks = {"/first", "second.html", "#third"};
const QString kSaveFailed =
    QStringLiteral("Error occurred while trying to close file, please retry.");
const QString kOverwrite = QStringLiteral("Overwrite existing file?");

bool g_ownMounts = false; // whether the test runs in a mount namespace of its own

const QMap<QString, QByteArray> kNoFolder = {{QStringLiteral("<no folder>"), QByteArray()}};

// Every entry of the folder with its bytes, hidden ones included, so that a
// leftover temporary file shows as much as a changed one.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    const QDir dir(folder);
    if (!dir.exists())
        return kNoFolder;
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        entries.insert(info.fileName(),
                       info.isDir() ? QByteArray("<folder>") : readFile(info.filePath()));
    }
    return entries;
}

QByteArray linkRecords()
{
    QByteArray records;
    for (const QByteArray &link : kLinks)
        records += "\r\n" + link + "\r\n";
    return records;
}

// A page whose link file takes many blocks: 2000 records of 20 bytes.
QByteArray manyLinksPage(QByteArray *records)
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < 2000; ++i) {
        const QByteArray link = "/page/" + QByteArray::number(10000 + i) + ".html";
        page += "<a href=\"" + link + "\">" + link + "</a>\n";
        *records += "\r\n" + link + "\r\n";
    }
    return page + "</body></html>";
}

QByteArray report(const QString &typed)
{
    // Every address here is typed with its scheme and host in lower case, as
    // the report names them.
    QByteArray text = kHeading + "\r\n" + typed.toLatin1() + "\r\n\r\n";
    for (const QByteArray &link : kLinks)
        text += "\r\n" + link;
    return text;
}

// The file's inode number, to tell the same file from one that replaced it.
ino_t inode(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_LINUX
// A folder without write permission, written by a process that may not
// override permissions, as any ordinary user's is. Root keeps its user id but
// gives up the override capabilities of this thread (the one that writes)
// until lift(); for anyone else the folder's mode alone does it.
class NoWritePermission
{
public:
    explicit NoWritePermission(const QString &folder)
        : m_folder(folder)
    {
        m_oldMode = QFile::permissions(folder);
        if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::ExeOther))
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_old) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_old[0], m_old[1]};
        lowered[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
        m_active = m_lowered;
    }
    ~NoWritePermission() { lift(); }
    NoWritePermission(const NoWritePermission &) = delete;
    NoWritePermission &operator=(const NoWritePermission &) = delete;

    bool isActive() const { return m_active; }
    void lift()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_old);
        m_lowered = m_active = false;
        QFile::setPermissions(m_folder, m_oldMode);
    }

private:
    QString m_folder;
    QFile::Permissions m_oldMode;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_old[2]{};
    bool m_lowered = false;
    bool m_active = false;
};
#endif

// What keeps the disk from taking a write, for the length of one command.
enum Condition {
    None,
    ReadOnlyFolder,
    NotWritable,
    FullDisk, // a file may hold at most `limit` bytes
    CounterIsFolder,
    FolderGone,
};

// Sets up the condition on the folder and lifts it again.
class DiskCondition
{
public:
    DiskCondition(Condition condition, const QString &folder, qint64 limit)
        : m_condition(condition)
        , m_folder(folder)
        , m_limit(limit)
    {
    }
    ~DiskCondition() { lift(); }

    // Empty when the condition holds, else why it cannot be had here.
    QString impose()
    {
        switch (m_condition) {
        case None:
            return {};
        case ReadOnlyFolder:
#ifdef Q_OS_LINUX
            m_readOnly = std::make_unique<ReadOnlyMount>(m_folder);
            if (m_readOnly->isActive())
                return {};
            return g_ownMounts ? QStringLiteral("cannot mount the folder read-only")
                               : QStringLiteral("no mount namespace of the test's own "
                                                "(needs root or user namespaces)");
#else
            return QStringLiteral("read-only mounts are made on Linux only");
#endif
        case NotWritable:
#ifdef Q_OS_LINUX
            m_notWritable = std::make_unique<NoWritePermission>(m_folder);
            return m_notWritable->isActive() ? QString()
                                             : QStringLiteral("cannot drop write access");
#else
            return QStringLiteral("made on Linux only");
#endif
        case FullDisk:
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
            m_full = std::make_unique<FileSizeLimit>(rlim_t(m_limit));
            return m_full->isActive() ? QString() : QStringLiteral("cannot limit the file size");
#else
            return QStringLiteral("no file size limit on this system");
#endif
        case CounterIsFolder:
            return QDir(m_folder).mkdir(QStringLiteral("data.dat")) ? QString()
                                                                    : QStringLiteral("no mkdir");
        case FolderGone:
            return QDir(m_folder).removeRecursively() ? QString() : QStringLiteral("rmdir failed");
        }
        return {};
    }

    // The disk is fine again; whatever the condition put there is gone.
    void lift()
    {
        if (m_lifted)
            return;
        m_lifted = true;
#ifdef Q_OS_LINUX
        m_readOnly.reset();
        m_notWritable.reset();
#endif
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
        m_full.reset();
#endif
        if (m_condition == CounterIsFolder)
            QDir(m_folder).rmdir(QStringLiteral("data.dat"));
        if (m_condition == FolderGone)
            QDir().mkpath(m_folder);
    }

private:
    Condition m_condition;
    QString m_folder;
    qint64 m_limit;
    bool m_lifted = false;
#ifdef Q_OS_LINUX
    std::unique_ptr<ReadOnlyMount> m_readOnly;
    std::unique_ptr<NoWritePermission> m_notWritable;
#endif
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    std::unique_ptr<FileSizeLimit> m_full;
#endif
};

// The shared window driver, with File, Save by a path.
struct Window : WindowDriver
{
    ~Window() { CommonDialog::setAnswerer({}); }

    // File, Save, with the dialog answered by path.
    void save(const QString &path)
    {
        CommonDialog::setAnswerer([path](const CommonDialog &, CommonDialog::Mode) {
            return std::optional<QString>(path);
        });
        for (QAction *item : window.findChildren<QAction *>("mnuFileItem")) {
            if (item->property("Index").toInt() == 2)
                item->trigger();
        }
    }
};

} // namespace

class TestDiskFaults : public QObject
{
    Q_OBJECT

public:
    // Before the application starts any thread, so that every thread shares
    // the mount namespace.
    static void initMain();

private slots:
    void initTestCase();
    void cleanupTestCase();

    void find_data();
    void find();
    void save_data();
    void save();
    void linkFileFillingTheDisk();
    void journalThatTakesNoLine_data();
    void journalThatTakesNoLine();
    void findUnderAFileSizeLimit_data();
    void findUnderAFileSizeLimit();

private:
    NginxFixture m_nginx;
    QByteArray m_manyRecords; // the link file of many.html
};

void TestDiskFaults::initMain()
{
#ifdef Q_OS_LINUX
    g_ownMounts = enterOwnMountNamespace();
#endif
}

void TestDiskFaults::initTestCase()
{
    QVERIFY2(m_nginx.start(), qPrintable(m_nginx.error()));
    QByteArray page = "<html><body>";
    for (const QByteArray &link : kLinks)
        page += "<a href=\"" + link + "\">" + link + "</a>\n";
    QVERIFY(m_nginx.writeFile("links.html", page + "</body></html>"));
    QVERIFY(m_nginx.writeFile("many.html", manyLinksPage(&m_manyRecords)));
}

void TestDiskFaults::cleanupTestCase()
{
    m_nginx.stop();
}

void TestDiskFaults::find_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("counter");      // the counter file before; null: none
    QTest::addColumn<QString>("named");           // the file the message names
    QTest::addColumn<QString>("says");            // and what it says of it
    QTest::addColumn<QByteArray>("counterAfter"); // null: unchanged
    QTest::addColumn<int>("next");                // the number the next find takes

    const QByteArray five = " 5 \r\n";
    const QByteArray same;
    // The next find passes over the older 6qvn.htm, which survives.
    QTest::newRow("read-only folder") << int(ReadOnlyFolder) << qint64(0) << five << "data.dat"
                                      << "cannot be written" << same << 7;
    QTest::newRow("read-only folder, first run")
        << int(ReadOnlyFolder) << qint64(0) << QByteArray() << "data.dat"
        << "cannot be written" << same << 1;
    QTest::newRow("folder without write permission")
        << int(NotWritable) << qint64(0) << five << "data.dat"
        << QStringLiteral("cannot be written: ") + qt_error_string(EACCES) << same << 7;
    QTest::newRow("program folder gone") << int(FolderGone) << qint64(0) << five << "data.dat"
                                         << "cannot be written" << same << 1;
    QTest::newRow("counter file is a folder")
        << int(CounterIsFolder) << qint64(0) << QByteArray() << "data.dat"
        << "cannot be read" << same << 1;
    // The new counter (5 bytes) fits, the link file does not. The number stays
    // taken: a number once given out is never given again.
    QTest::newRow("full disk during the link file")
        << int(FullDisk) << qint64(8) << five << "7qvn.htm"
        << "cannot be written" << QByteArray(" 7 \r\n") << 8;
    QTest::newRow("full disk during the counter file")
        << int(FullDisk) << qint64(2) << five << "data.dat"
        << "cannot be written" << same << 7;

    QTest::newRow("counter at 32767")
        << int(None) << qint64(0) << QByteArray(" 32767 \r\n") << "data.dat"
        << "32767" << same << 7;
    QTest::newRow("counter rounds to 32767")
        << int(None) << qint64(0) << QByteArray("32766.5001") << "data.dat"
        << "32767" << same << 7;
    QTest::newRow("counter above the range")
        << int(None) << qint64(0) << QByteArray(" 40000 \r\n") << "data.dat"
        << "outside the range" << same << 7;
    QTest::newRow("counter below the range")
        << int(None) << qint64(0) << QByteArray("-32769 \r\n") << "data.dat"
        << "outside the range" << same << 7;
    QTest::newRow("counter of thirty digits")
        << int(None) << qint64(0) << QByteArray(30, '9') << "data.dat"
        << "outside the range" << same << 7;
}

void TestDiskFaults::find()
{
    QFETCH(int, condition);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, counter);
    QFETCH(QString, named);
    QFETCH(QString, says);
    QFETCH(QByteArray, counterAfter);
    QFETCH(int, next);

    Window w;
    if (!counter.isNull())
        QVERIFY(writeFile(w.file("data.dat"), counter));
    // The file the find would write, left by an earlier run: it must survive.
    const QByteArray older = "\r\nan older retrieval\r\n";
    QVERIFY(writeFile(w.file("6qvn.htm"), older));

    const QString typed = m_nginx.url("/links.html");
    {
        DiskCondition disk(Condition(condition), w.folder.path(), limit);
        if (const QString why = disk.impose(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QMap<QString, QByteArray> before = snapshot(w.folder.path());
        QVERIFY(w.find(typed));
        const QMap<QString, QByteArray> after = snapshot(w.folder.path());
        disk.lift();

        // Nothing damaged: every file as it was, but for the number taken.
        QMap<QString, QByteArray> expected = before;
        if (!counterAfter.isNull())
            expected.insert(QStringLiteral("data.dat"), counterAfter);
        QCOMPARE(after, expected);
    }

    // A clear message that names the file.
    QTRY_COMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages.first().contains(shown(w.file(named))), qPrintable(w.messages.first()));
    QVERIFY2(w.messages.first().contains(says), qPrintable(w.messages.first()));
    // Nothing lost: the whole report is in the box, the address recorded.
    QCOMPARE(w.reportBox()->text(), report(typed));
    QCOMPARE(w.address()->count(), 1);
    QCOMPARE(w.status()->panelText(1), QStringLiteral("Disconnected"));
    QCOMPARE(w.status()->panelText(3), QString());
    QCOMPARE(mousepointer::current(), int(mousepointer::Default));

    // The disk is fine again; a counter without a number to give is set back by hand.
    if (condition == None)
        QVERIFY(writeFile(w.file("data.dat"), " 5 \r\n"));
    QVERIFY(w.find(typed));
    QCOMPARE(readFile(w.file("data.dat")), " " + QByteArray::number(next) + " \r\n");
    QCOMPARE(readFile(w.file(QStringLiteral("%1qvn.htm").arg(next))), linkRecords());
    QCOMPARE(w.reportBox()->text(), report(typed));
    QCOMPARE(w.messages.size(), 1);
}

void TestDiskFaults::save_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("text");    // in the report box
    QTest::addColumn<QByteArray>("oldFile"); // the file saved over; null: none
    QTest::addColumn<bool>("inPlace");       // saved into the old file itself, else refused

    const QByteArray small = report(QStringLiteral("http://example.org/")) + "\r\nnotes added";
    QByteArray big;
    while (big.size() < 200000)
        big += "a long report line, edited by the user\r\n";
    const QByteArray old = "the text saved last time\r\n";

    // A small save goes through the file's write buffer, a big one past it.
    QTest::newRow("full disk, small save over a file")
        << int(FullDisk) << qint64(8) << small << old << false;
    QTest::newRow("full disk, big save over a file")
        << int(FullDisk) << qint64(4096) << big << old << false;
    QTest::newRow("full disk, small save to a new file")
        << int(FullDisk) << qint64(8) << small << QByteArray() << false;
    QTest::newRow("full disk, big save to a new file")
        << int(FullDisk) << qint64(4096) << big << QByteArray() << false;
    QTest::newRow("read-only folder") << int(ReadOnlyFolder) << qint64(0) << small << old << false;
    QTest::newRow("folder without write permission, new file")
        << int(NotWritable) << qint64(0) << small << QByteArray() << false;
    // The folder takes no new file, but the file itself may be written, as a plain write does.
    QTest::newRow("folder without write permission: written into the file")
        << int(NotWritable) << qint64(0) << small << old << true;
}

void TestDiskFaults::save()
{
    QFETCH(int, condition);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, oldFile);
    QFETCH(bool, inPlace);

    Window w;
    QTemporaryDir saves;
    const QString target = saves.filePath("report.txt");
    if (!oldFile.isNull())
        QVERIFY(writeFile(target, oldFile));
    const ino_t oldInode = inode(target);
    w.reportBox()->setText(text);
    const QStringList asked = oldFile.isNull() ? QStringList() : QStringList{kOverwrite};

    {
        DiskCondition disk(Condition(condition), saves.path(), limit);
        if (const QString why = disk.impose(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QMap<QString, QByteArray> expected = snapshot(saves.path());
        w.save(target);
        const QMap<QString, QByteArray> after = snapshot(saves.path());
        disk.lift();
        // Nothing damaged: the old file byte for byte, no new or partial file;
        // or the new text in the old file itself, and nothing else new.
        if (inPlace)
            expected.insert(QStringLiteral("report.txt"), text + "\r\n");
        QCOMPARE(after, expected);
    }
    if (inPlace) {
        QCOMPARE(w.messages, asked);
        QCOMPARE(inode(target), oldInode);
        w.messages.clear();
    } else {
        // The editor's own fixed message; nothing lost from the box.
        QCOMPARE(w.messages, asked + QStringList{kSaveFailed});
        QCOMPARE(w.reportBox()->text(), text);
        QCOMPARE(w.window.fileName(), target);
        w.messages.clear();
    }

    // Saved again once the disk is fine.
    w.save(target);
    QCOMPARE(w.messages, inPlace ? QStringList{kOverwrite} : asked);
    QCOMPARE(readFile(target), text + "\r\n");
}

// A real full disk: the link file takes the last blocks and fails. The
// number is still taken and the message names the link file and the full
// disk, not the counter that its blocks would have kept from being written.
void TestDiskFaults::linkFileFillingTheDisk()
{
#ifdef Q_OS_LINUX
    Window w;
    if (!g_ownMounts)
        QSKIP("no mount namespace of the test's own (needs root or user namespaces)");
    SmallDisk disk(w.folder.path());
    if (!disk.isActive())
        QSKIP("cannot mount a small file system here (needs root)");
    QVERIFY(writeFile(w.file("data.dat"), " 5 \r\n"));
    QVERIFY(disk.fillLeaving(2 * 4096));
    QVERIFY(m_manyRecords.size() > 2 * 4096);
    const QString typed = m_nginx.url("/many.html");

    QMap<QString, QByteArray> expected = snapshot(w.folder.path());
    QVERIFY(w.find(typed));
    expected.insert(QStringLiteral("data.dat"), " 6 \r\n");
    QCOMPARE(snapshot(w.folder.path()), expected);
    QTRY_COMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages.first().contains(shown(w.file("6qvn.htm"))),
             qPrintable(w.messages.first()));
    QVERIFY2(w.messages.first().contains(qt_error_string(ENOSPC)), qPrintable(w.messages.first()));
    QVERIFY(w.reportBox()->text().startsWith(kHeading));

    // Room again: the next find stores its link file.
    QVERIFY(disk.empty());
    QVERIFY(w.find(typed));
    QCOMPARE(readFile(w.file("data.dat")), QByteArray(" 7 \r\n"));
    QCOMPARE(readFile(w.file("7qvn.htm")), m_manyRecords);
    QCOMPARE(w.messages.size(), 1);
#else
    QSKIP("mounts of Linux");
#endif
}

void TestDiskFaults::journalThatTakesNoLine_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("says");

    QTest::newRow("a folder under the journal's name") << "folder" << qt_error_string(EISDIR);
    QTest::newRow("full disk during the journal line") << "full" << qt_error_string(EFBIG);
}

// The journal cannot take a find's line: the find is stored and shown as
// ever, and a message names the journal, why, and the link file that stands.
// Once the journal takes lines again, the next find goes in without a word.
void TestDiskFaults::journalThatTakesNoLine()
{
    QFETCH(QString, condition);
    QFETCH(QString, says);

    Window w;
    QVERIFY(writeFile(w.file("data.dat"), " 5 \r\n"));
    const QString journalFile = w.file("journal.tsv");
    // Earlier lines, longer than the file size limit below lets a file grow.
    QByteArray earlier;
    for (int n = 1; n <= 5; ++n) {
        JournalEntry entry;
        entry.number = n;
        entry.time = QDateTime::currentDateTime();
        entry.typed = QByteArray(1000, 'e');
        earlier += journal::historyLine(entry) + '\n';
    }
    const QString typed = m_nginx.url("/links.html");
    if (condition == "folder") {
        QVERIFY(QDir(w.folder.path()).mkdir("journal.tsv"));
        QVERIFY(w.find(typed));
        QVERIFY(QDir(w.folder.path()).rmdir("journal.tsv"));
    } else {
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
        QVERIFY(writeFile(journalFile, earlier));
        FileSizeLimit full(4096);
        QVERIFY(full.isActive());
        QVERIFY(w.find(typed));
#else
        QSKIP("needs a file size limit");
#endif
    }

    QCOMPARE(readFile(w.file("data.dat")), QByteArray(" 6 \r\n"));
    QCOMPARE(readFile(w.file("6qvn.htm")), linkRecords());
    QCOMPARE(w.reportBox()->text(), report(typed));
    QCOMPARE(w.status()->panelText(1), QStringLiteral("Disconnected"));
    QCOMPARE(mousepointer::current(), int(mousepointer::Default));
    QTRY_COMPARE(w.messages.size(), 1);
    QVERIFY2(w.messages.first().contains(shown(journalFile)), qPrintable(w.messages.first()));
    QVERIFY2(w.messages.first().contains(says), qPrintable(w.messages.first()));
    QVERIFY2(w.messages.first().contains(shown(w.file("6qvn.htm"))),
             qPrintable(w.messages.first()));

    QVERIFY(w.find(typed));
    QCOMPARE(readFile(w.file("7qvn.htm")), linkRecords());
    QCOMPARE(w.messages.size(), 1);
    const journal::History history = journal::read(w.folder.path());
    QCOMPARE(history.problem, QString());
    QList<int> known;
    QList<int> unknown;
    for (const JournalEntry &entry : history.entries)
        (entry.known ? known : unknown).append(entry.number);
    QCOMPARE(known, condition == "folder" ? QList<int>{7} : (QList<int>{1, 2, 3, 4, 5, 7}));
    QCOMPARE(unknown, QList<int>{6});
}

void TestDiskFaults::findUnderAFileSizeLimit_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<qint64>("limit");     // the most bytes a file of the program may hold
    QTest::addColumn<qint64>("journaled"); // bytes of whole lines in the journal before
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named"); // the file the message names

    // The link file takes 2000 records, far more than the limit.
    QTest::newRow("the link file")
        << "/many.html" << qint64(4096) << qint64(0) << int(ExitFile) << "1qvn.htm";
    // The counter takes five bytes.
    QTest::newRow("the counter") << "/links.html" << qint64(3) << qint64(0) << int(ExitFile)
                                 << "data.dat";
    // The journal has room for part of the line, as a disk that fills up in it.
    QTest::newRow("the journal line")
        << "/links.html" << qint64(4096) << qint64(4096 - 20) << int(ExitOk) << "journal.tsv";
}

// quorvane --find under a file size limit (ulimit -f), the signal that ends
// a process by default not ignored by whoever started it: the write that
// goes past the limit fails as on a full disk, and the find says so, naming
// the file, leaves no draft and no torn journal line, and ends with its code.
void TestDiskFaults::findUnderAFileSizeLimit()
{
    QFETCH(QString, page);
    QFETCH(qint64, limit);
    QFETCH(qint64, journaled);
    QFETCH(int, exitCode);
    QFETCH(QString, named);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString journalFile = folder.filePath("journal.tsv");
    // One earlier line of that many bytes.
    QByteArray journalBefore;
    if (journaled > 0) {
        JournalEntry entry;
        entry.number = 1000;
        entry.time = QDateTime::currentDateTime();
        const qsizetype rest = journal::historyLine(entry).size() + 1;
        entry.typed = QByteArray(journaled - rest, 'e');
        journalBefore = journal::historyLine(entry) + '\n';
        QCOMPARE(journalBefore.size(), journaled);
        QVERIFY(writeFile(journalFile, journalBefore));
    }

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit fileSize{};
        ::getrlimit(RLIMIT_FSIZE, &fileSize);
        fileSize.rlim_cur = rlim_t(limit);
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    process.start(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--folder"), folder.path(),
                                                     QStringLiteral("--find"), m_nginx.url(page)});
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(err.contains(QFile::encodeName(shown(folder.filePath(named)))), err.constData());
    QVERIFY2(err.contains(qt_error_string(EFBIG).toLocal8Bit()), err.constData());

    QVERIFY(QDir(folder.path()).entryList({".quorvane-*"}, QDir::Files | QDir::Hidden).isEmpty());
    QCOMPARE(QFileInfo::exists(journalFile) ? readFile(journalFile) : QByteArray(), journalBefore);
    if (exitCode == ExitOk)
        QCOMPARE(readFile(folder.filePath("1qvn.htm")), linkRecords());
    else
        QVERIFY(!QFileInfo::exists(folder.filePath("1qvn.htm")));
}

QTEST_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
