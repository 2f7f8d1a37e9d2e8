// A save over a file keeps the file what it was: its owner, group, mode,
// extended attributes, every name it has and the target of a symbolic link.
// It replaces the file by a new one only where all of that can be kept, and
// otherwise writes into it; a read-only file and anything that is no regular
// file are refused. Saves of another user's files run the write with the file
// system identity of an unprivileged user (on this thread only), so they need
// root to set up; so do the small file systems (tmpfs, an ext2 image) that the
// full disk and the inode flags are tried on.

#include "files/savefile.h"
#include "support/unusualfiles.h"
#include "support/filesizelimit.h"
#include "support/asuser.h"
#include "support/diskimage.h"
#include "support/fileowner.h"
#include "support/folderfiles.h"
#include "support/readonlymount.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

namespace {

const QByteArray kOld = QByteArrayLiteral("the old text\r\n");
const QByteArray kNew = QByteArrayLiteral("the new text, longer than the old one\r\n");

constexpr int kRoot = 0;     // a folder only root may write
constexpr int kSaver = 4242; // the unprivileged user who saves
constexpr int kOther = 4343; // another user, and a group the saver is not in

bool g_ownMounts = false;

// By which name the file is saved.
enum Name {
    Direct,       // its own
    HardLink,     // its own, while another name in another folder links it too
    SymbolicLink, // a symbolic link in another folder
    DanglingLink, // a symbolic link to a file not yet there
};

// What the save does to the file.
enum Way {
    Replaced, // a new file with all the old one had takes its place
    InPlace,  // the new text goes into the file itself
    Refused,  // nothing is written
};

} // namespace

class TestSaveFile : public QObject
{
    Q_OBJECT

public:
    static void initMain();

private slots:
    void init();
    void cleanup();

    void saveKeepsTheFile_data();
    void saveKeepsTheFile();
    void extendedAttributesAreKept();
    void newFileIsMadeAsAPlainWriteMakesIt();
    void unusualFileIsRefused_data();
    void unusualFileIsRefused();
    void failedReplacementLeavesTheOldFile();
    void failedWriteInPlaceLeavesTheOldText();
    void fullDiskLeavesAFileWrittenInPlaceWhole_data();
    void fullDiskLeavesAFileWrittenInPlaceWhole();
    void inodeFlagsAreKept_data();
    void inodeFlagsAreKept();

private:
    bool mountSmallDisk(const QString &kind);

    std::unique_ptr<QTemporaryDir> m_top;
    std::unique_ptr<DiskImage> m_image;
    QByteArray m_tmpfs; // where a tmpfs is mounted, to be unmounted
    QString m_folder;   // the file's own folder
    QString m_links;    // where the other names are
};

void TestSaveFile::initMain()
{
#ifdef Q_OS_LINUX
    // A mount namespace of the test's own, for the small file systems it mounts.
    g_ownMounts = enterOwnMountNamespace();
#endif
}

void TestSaveFile::init()
{
    m_top = std::make_unique<QTemporaryDir>();
    QVERIFY(m_top->isValid());
    QVERIFY(setMode(m_top->path(), 0755)); // reachable by the unprivileged user
    m_folder = m_top->filePath(QStringLiteral("folder"));
    m_links = m_top->filePath(QStringLiteral("links"));
    QVERIFY(QDir().mkdir(m_folder) && QDir().mkdir(m_links));
    QVERIFY(setMode(m_folder, 0755) && setMode(m_links, 0755));
}

void TestSaveFile::cleanup()
{
#ifdef Q_OS_LINUX
    m_image.reset();
    if (!m_tmpfs.isEmpty())
        ::umount2(m_tmpfs.constData(), MNT_DETACH);
    m_tmpfs.clear();
#endif
    m_top.reset();
}

// A small file system of the given kind ("tmpfs" or "ext2") mounted on the
// file's folder for the test, or false with the test skipped.
bool TestSaveFile::mountSmallDisk(const QString &kind)
{
#ifdef Q_OS_LINUX
    if (!g_ownMounts) {
        QTest::qSkip("cannot have a mount namespace of its own here (needs root)", __FILE__,
                     __LINE__);
        return false;
    }
    if (kind == QLatin1String("tmpfs")) {
        const QByteArray folder = QFile::encodeName(m_folder);
        if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k") != 0) {
            QTest::qSkip("cannot mount a small tmpfs here (needs root)", __FILE__, __LINE__);
            return false;
        }
        m_tmpfs = folder;
        return true;
    }
    m_image =
        std::make_unique<DiskImage>(m_top->filePath(QStringLiteral("disk.img")), m_folder, 512);
    if (!m_image->isActive()) {
        QTest::qSkip(qPrintable(m_image->whyNot()), __FILE__, __LINE__);
        return false;
    }
    return true;
#else
    Q_UNUSED(kind);
    QTest::qSkip("mounts of Linux", __FILE__, __LINE__);
    return false;
#endif
}

void TestSaveFile::saveKeepsTheFile_data()
{
    QTest::addColumn<int>("fileUid");
    QTest::addColumn<int>("fileGid");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderUid");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("name");
    QTest::addColumn<bool>("asSaver");
    QTest::addColumn<int>("way");

    QTest::newRow("own file, own folder")
        << kSelf << kSelf << 0644 << kSelf << 0755 << int(Direct) << false << int(Replaced);
    QTest::newRow("set-group-id and execute bits")
        << kSelf << kSelf << 02750 << kSelf << 0755 << int(Direct) << false << int(Replaced);
    QTest::newRow("a group of its own, made again by root")
        << kSelf << kOther << 0640 << kSelf << 0755 << int(Direct) << false << int(Replaced);
    QTest::newRow("hard link: both names see the new text")
        << kSelf << kSelf << 0644 << kSelf << 0755 << int(HardLink) << false << int(InPlace);
    QTest::newRow("symbolic link: its target replaced, the link kept")
        << kSelf << kSelf << 0644 << kSelf << 0755 << int(SymbolicLink) << false << int(Replaced);
    QTest::newRow("the saver's own file, own folder")
        << kSaver << kSaver << 0600 << kSaver << 0755 << int(Direct) << true << int(Replaced);
    // Made after the write, which would clear them for anyone but root.
    QTest::newRow("the saver's file with set-group-id and execute bits")
        << kSaver << kSaver << 02750 << kSaver << 0755 << int(Direct) << true << int(Replaced);
    QTest::newRow("read-only file in a folder the saver may write")
        << kSaver << kSaver << 0444 << kSaver << 0755 << int(Direct) << true << int(Refused);
    QTest::newRow("another user's file, in a folder the saver may write")
        << kOther << kOther << 0666 << kSaver << 0755 << int(Direct) << true << int(InPlace);
    QTest::newRow("another user's file, in a folder the saver may not write")
        << kOther << kOther << 0666 << kRoot << 0755 << int(Direct) << true << int(InPlace);
    QTest::newRow("another user's file, in a shared sticky folder")
        << kOther << kOther << 0666 << kRoot << 01777 << int(Direct) << true << int(InPlace);
    QTest::newRow("another user's read-only file, in a shared sticky folder")
        << kOther << kOther << 0644 << kRoot << 01777 << int(Direct) << true << int(Refused);
    QTest::newRow("the saver's file, in a folder it may not write")
        << kSaver << kSaver << 0644 << kRoot << 0755 << int(Direct) << true << int(InPlace);
    QTest::newRow("a group the saver is not in")
        << kSaver << kOther << 0664 << kSaver << 0755 << int(Direct) << true << int(InPlace);
    QTest::newRow("symbolic link to a file in a folder the saver may not write")
        << kSaver << kSaver << 0644 << kRoot << 0755 << int(SymbolicLink) << true << int(InPlace);
    QTest::newRow("symbolic link to a read-only file")
        << kSaver << kSaver << 0444 << kSaver << 0755 << int(SymbolicLink) << true << int(Refused);
}

void TestSaveFile::saveKeepsTheFile()
{
#ifdef Q_OS_LINUX
    QFETCH(int, fileUid);
    QFETCH(int, fileGid);
    QFETCH(int, fileMode);
    QFETCH(int, folderUid);
    QFETCH(int, folderMode);
    QFETCH(int, name);
    QFETCH(bool, asSaver);
    QFETCH(int, way);
    if ((asSaver || fileUid != kSelf || fileGid != kSelf) && ::geteuid() != 0)
        QSKIP("needs root to give files to other users");

    const QString file = m_folder + QStringLiteral("/notes.txt");
    QVERIFY(writeFile(file, kOld));
    QVERIFY(own(file, fileUid, fileGid) && setMode(file, fileMode));
    QString saved = file;
    const QString otherName = m_links + QStringLiteral("/other-name");
    if (name == HardLink)
        QVERIFY(
            ::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData())
            == 0);
    if (name == SymbolicLink) {
        saved = m_links + QStringLiteral("/link.txt");
        QVERIFY(QFile::link(QStringLiteral("../folder/notes.txt"), saved));
    }
    QVERIFY(own(m_folder, folderUid, folderUid) && setMode(m_folder, folderMode));
    const struct stat before = statOf(file);
    const QStringList folderBefore = entries(m_folder);
    const QStringList linksBefore = entries(m_links);

    std::optional<AsUser> saver;
    if (asSaver) {
        saver.emplace(kSaver);
        if (!saver->isActive())
            QSKIP("cannot take on another user's file system identity");
    }
    const QString why = saveFile(saved, kNew);
    saver.reset();

    QCOMPARE(why.isEmpty(), way != Refused);
    QCOMPARE(readFile(file), way == Refused ? kOld : kNew);
    const struct stat after = statOf(file);
    QCOMPARE(after.st_ino == before.st_ino, way != Replaced);
    QCOMPARE(int(after.st_uid), userId(fileUid));
    QCOMPARE(int(after.st_gid), groupId(fileGid));
    QCOMPARE(int(after.st_mode & 07777), fileMode);
    QCOMPARE(int(after.st_nlink), name == HardLink ? 2 : 1);
    if (name == HardLink)
        QCOMPARE(readFile(otherName), kNew);
    if (name == SymbolicLink)
        QCOMPARE(QFile::symLinkTarget(saved), file);
    // Nothing left behind, nothing new beside the file or its other names.
    QCOMPARE(entries(m_folder), folderBefore);
    QCOMPARE(entries(m_links), linksBefore);
#else
    QSKIP("file owners and links of Linux");
#endif
}

void TestSaveFile::extendedAttributesAreKept()
{
#ifdef Q_OS_LINUX
    const QString file = m_folder + QStringLiteral("/notes.txt");
    QVERIFY(writeFile(file, kOld));
    const QByteArray path = QFile::encodeName(file);
    if (::setxattr(path.constData(), "user.origin", "kept", 4, 0) != 0)
        QSKIP("no extended attributes on this file system");
    const struct stat before = statOf(file);

    QCOMPARE(saveFile(file, kNew), QString());
    QCOMPARE(readFile(file), kNew);
    char value[16] = {};
    QCOMPARE(::getxattr(path.constData(), "user.origin", value, sizeof value), ssize_t(4));
    QCOMPARE(QByteArray(value), QByteArray("kept"));
    QVERIFY(statOf(file).st_ino != before.st_ino); // a new file, made like the old one
#else
    QSKIP("extended attributes of Linux");
#endif
}

void TestSaveFile::newFileIsMadeAsAPlainWriteMakesIt()
{
    const mode_t mask = ::umask(022);
    const QString file = m_folder + QStringLiteral("/new.txt");
    const QString why = saveFile(file, kNew);
    ::umask(mask);
    QCOMPARE(why, QString());
    QCOMPARE(readFile(file), kNew);
    QCOMPARE(int(statOf(file).st_mode & 07777), 0644);
    QCOMPARE(entries(m_folder), QStringList{QStringLiteral("new.txt")});

    // Through a symbolic link to a file yet to be made, the file is made at its target.
    const QString link = m_links + QStringLiteral("/link.txt");
    QVERIFY(QFile::link(QStringLiteral("../folder/later.txt"), link));
    QCOMPARE(saveFile(link, kNew), QString());
    QCOMPARE(readFile(m_folder + QStringLiteral("/later.txt")), kNew);
    QCOMPARE(QFileInfo(link).isSymLink(), true);

    // A name in a folder that is not there is no file to make.
    QVERIFY(!saveFile(m_top->filePath(QStringLiteral("nowhere/new.txt")), kNew).isEmpty());
}

void TestSaveFile::unusualFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("named pipe");
    QTest::newRow("named pipe held open") << QStringLiteral("named pipe held open by a writer");
    QTest::newRow("socket") << QStringLiteral("socket");
    QTest::newRow("device node") << QStringLiteral("device node");
    QTest::newRow("a folder") << QStringLiteral("<folder>");
}

void TestSaveFile::unusualFileIsRefused()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, kind);
    if (kind == QLatin1String("<folder>")) {
        QVERIFY(!saveFile(m_folder, kNew).isEmpty());
        QCOMPARE(entries(m_folder), QStringList());
        return;
    }
    unusualfiles::UnusualFile unusual(kind, m_folder);
    if (!unusual.made && kind == QLatin1String("device node"))
        QSKIP("making a device node needs root");
    QVERIFY(unusual.made);
    // Should the save wait for a reader, the rescue reads what it writes.
    const QString path = unusual.path;
    unusualfiles::Rescue rescue([&unusual, path] {
        unusual.rescue();
        unusualfiles::openOtherEnd(path, true);
    });
    const struct stat before = statOf(unusual.path);
    const QString why = saveFile(unusual.path, kNew);
    QVERIFY2(!rescue.finish(), "the save waited on the file");
    QVERIFY(!why.isEmpty());
    const struct stat after = statOf(unusual.path);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(entries(m_folder).filter(QStringLiteral(".quorvane")), QStringList());
#else
    QSKIP("pipes, sockets and devices of Unix");
#endif
}

void TestSaveFile::failedReplacementLeavesTheOldFile()
{
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    const QString file = m_folder + QStringLiteral("/notes.txt");
    QVERIFY(writeFile(file, kOld));
    const struct stat before = statOf(file);
    QString why;
    {
        // Cut short part-way, as on a full disk.
        FileSizeLimit full(4096);
        QVERIFY(full.isActive());
        why = saveFile(file, QByteArray(100000, 'n'));
    }
    QVERIFY(!why.isEmpty());
    QCOMPARE(readFile(file), kOld);
    QCOMPARE(statOf(file).st_ino, before.st_ino);
    QCOMPARE(entries(m_folder), QStringList{QStringLiteral("notes.txt")});
#else
    QSKIP("needs a per-process file size limit");
#endif
}

void TestSaveFile::failedWriteInPlaceLeavesTheOldText()
{
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    // Two names: the file can only be written in place, and the write is cut short.
    const QString file = m_folder + QStringLiteral("/notes.txt");
    const QString otherName = m_links + QStringLiteral("/other-name");
    QVERIFY(writeFile(file, kOld));
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData())
            == 0);
    QString why;
    {
        FileSizeLimit full(4096);
        QVERIFY(full.isActive());
        why = saveFile(file, QByteArray(100000, 'n'));
    }
    QVERIFY(!why.isEmpty());
    // The part beyond the old end went first, and was cut back again when it failed.
    QCOMPARE(readFile(file), kOld);
    QCOMPARE(statOf(otherName).st_ino, statOf(file).st_ino);
#else
    QSKIP("needs a per-process file size limit");
#endif
}

void TestSaveFile::fullDiskLeavesAFileWrittenInPlaceWhole_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<int>("room"); // bytes left free on the full disk
    QTest::addColumn<int>("newSize");
    QTest::addColumn<bool>("saved");
    // tmpfs reserves the room ahead; ext2 cannot (fallocate: not supported).
    for (const char *disk : {"tmpfs", "ext2"}) {
        QTest::addRow("%s, longer text", disk) << QString::fromLatin1(disk) << 0 << 65535 << false;
        QTest::addRow("%s, shorter text", disk) << QString::fromLatin1(disk) << 0 << 30000 << true;
    }
    // Part of what goes beyond the old end fits, and is taken away again.
    QTest::newRow("ext2, longer text, some room")
        << QStringLiteral("ext2") << 2048 << 65535 << false;
}

void TestSaveFile::fullDiskLeavesAFileWrittenInPlaceWhole()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, disk);
    QFETCH(int, room);
    QFETCH(int, newSize);
    QFETCH(bool, saved);
    if (!mountSmallDisk(disk))
        return;
    const QString file = m_folder + QStringLiteral("/notes.txt");
    const QString otherName = m_folder + QStringLiteral("/other-name");
    QByteArray old(60000, Qt::Uninitialized);
    for (int i = 0; i < old.size(); ++i)
        old[i] = char('a' + i % 26);
    QVERIFY(writeFile(file, old));
    QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(otherName).constData())
            == 0);
    const QString spare = m_folder + QStringLiteral("/spare");
    if (room > 0)
        QVERIFY(writeFile(spare, QByteArray(room, 's')));
    // Full to the last byte: only the rest of the file's own last block is free,
    // and what the spare file held.
    {
        const QByteArray filler = QFile::encodeName(m_folder + QStringLiteral("/filler"));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        // A write that finds too little room may take nothing: then smaller ones.
        const QByteArray chunk(65536, 'f');
        for (size_t size = size_t(chunk.size()); size > 0; size /= 2) {
            while (::write(fd, chunk.constData(), size) > 0) { }
            QCOMPARE(errno, ENOSPC);
        }
        ::close(fd);
    }
    if (room > 0)
        QVERIFY(QFile::remove(spare));
    const QStringList before = entries(m_folder);

    const QByteArray text(newSize, 'n');
    const QString why = saveFile(file, text);
    QCOMPARE(why.isEmpty(), saved);
    QCOMPARE(readFile(file), saved ? text : old);
    QCOMPARE(qint64(statOf(file).st_size), qint64(saved ? newSize : old.size()));
    QCOMPARE(readFile(otherName), saved ? text : old);
    QCOMPARE(entries(m_folder), before);
#else
    QSKIP("mounts of Linux");
#endif
}

void TestSaveFile::inodeFlagsAreKept_data()
{
    QTest::addColumn<int>("fileFlags");
    QTest::addColumn<int>("folderFlags");
    QTest::newRow("no dump") << int(FS_NODUMP_FL) << 0;
    QTest::newRow("no access times") << int(FS_NOATIME_FL) << 0;
    QTest::newRow("both") << int(FS_NODUMP_FL | FS_NOATIME_FL) << 0;
    // A new file takes these from its folder: they go where the old file lacked them.
    QTest::newRow("none, in a folder that hands down no dump") << 0 << int(FS_NODUMP_FL);
    QTest::newRow("no dump, in a folder that hands down no access times")
        << int(FS_NODUMP_FL) << int(FS_NOATIME_FL);
}

void TestSaveFile::inodeFlagsAreKept()
{
#ifdef Q_OS_LINUX
    QFETCH(int, fileFlags);
    QFETCH(int, folderFlags);
    if (!mountSmallDisk(QStringLiteral("ext2")))
        return;
    // The flags of the file or folder at path, or -1.
    const auto flagsOf = [](const QString &path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        int flags = -1;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
            flags = -1;
        if (fd >= 0)
            ::close(fd);
        return flags;
    };
    const auto addFlags = [&](const QString &path, int added) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        int flags = flagsOf(path) | added;
        const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return done && (flagsOf(path) & added) == added;
    };
    constexpr int kChecked = FS_NODUMP_FL | FS_NOATIME_FL;

    const QString file = m_folder + QStringLiteral("/notes.txt");
    QVERIFY(writeFile(file, kOld));
    QVERIFY(addFlags(file, fileFlags));
    QVERIFY(addFlags(m_folder, folderFlags));
    QCOMPARE(flagsOf(file) & kChecked, fileFlags);
    const struct stat before = statOf(file);

    QCOMPARE(saveFile(file, kNew), QString());
    QCOMPARE(readFile(file), kNew);
    QCOMPARE(flagsOf(file) & kChecked, fileFlags);
    QVERIFY(statOf(file).st_ino != before.st_ino); // replaced, by a file made like the old one
    QCOMPARE(entries(m_folder),
             (QStringList{QStringLiteral("lost+found"), QStringLiteral("notes.txt")}));
#else
    QSKIP("inode flags of Linux");
#endif
}

QTEST_MAIN(TestSaveFile)
#include "tst_savefile.moc"
