// The one reader of the program's files: what it reads whole and what it
// refuses, and why, in the words the program shows; a pipe or a device
// never opened unless a stream is asked for; the lines of a long file cut
// in any pieces, a line past the longest passed over, a read that fails part
// of the way; and the descriptor that closes once.

#include "files/descriptor.h"
#include "files/filereader.h"
#include "support/asuser.h"
#include "support/testfiles.h"
#include "support/unusualfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using files::LineReader;
using files::ReadError;

// Lets the two enums travel through the test tables as column types; addColumn and QFETCH need a
// metatype. The macro belongs outside any namespace.
Q_DECLARE_METATYPE(ReadError::Code)
Q_DECLARE_METATYPE(LineReader::LineEnd)

namespace {

// F_GETFD only reads a flag and fails when the number is not open, so the check leaves the
// descriptor as it was. It cannot tell the original from another file that has taken the same
// number.
bool isOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// Each line as a token: "W:" and its text for a whole one, "U:" for the
// unended last one, "T" for one past the longest.
QStringList linesOf(files::FileReader file, LineReader::LineEnd end, qsizetype longest,
                    qsizetype pieceSize, QString *error = nullptr)
{
    // The file moves into the reader, so both are gone when this function returns. A descriptor
    // the FileReader owns is closed by then, and one it was merely given must still be open.
    LineReader lines(std::move(file), end, longest, pieceSize);
    QStringList tokens;
    for (;;) {
        const files::ReadResult<LineReader::Line> line = lines.next();
        // A failed read ends the list but keeps the lines found before it. Without an error
        // pointer the caller sees just a shorter list, so a test that expects a failure has to
        // pass one.
        if (!line) {
            if (error)
                *error = line.error().reason;
            return tokens;
        }
        switch (line->kind) {
        case LineReader::Line::Whole:
            // Latin-1 gives one character for each byte, so a CR or any other byte inside a line
            // stays visible in the comparison.
            tokens << QStringLiteral("W:") + QString::fromLatin1(line->text);
            break;
        case LineReader::Line::Unended:
            tokens << QStringLiteral("U:") + QString::fromLatin1(line->text);
            break;
        case LineReader::Line::TooLong:
            tokens << QStringLiteral("T");
            break;
        case LineReader::Line::End:
            return tokens;
        }
    }
}

} // namespace

class TestFileReader : public QObject
{
    Q_OBJECT

private slots:
    void readsWhole_data();
    void readsWhole();
    void readsAFileThatReportsNoSize();
    void readsTheStart();
    void refuses_data();
    void refuses();
    void refusesAFileItMayNotRead();
    void streamsOnlyWhenAsked();
    void leavesAGivenDescriptorOpen();
    void linesInAnyPieces_data();
    void linesInAnyPieces();
    void readThatFailsPartWay();
    void descriptorClosesOnce();

private:
    // One folder for the whole class, not one for each row: rows that use the same name overwrite
    // the file of the row before.
    QTemporaryDir m_folder;
};

void TestFileReader::readsWhole_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("read"); // within the longest, 64 bytes

    QTest::newRow("empty") << QByteArray() << true;
    // The length is given because the first byte is NUL; without it the array would be empty.
    QTest::newRow("bytes that are no text") << QByteArray("\x00\xFF\xFE\r\n\r\xC3", 7) << true;
    QTest::newRow("the longest") << QByteArray(64, 'x') << true;
    QTest::newRow("a byte more") << QByteArray(65, 'x') << false;
}

// The limit of 64 bytes is inclusive: 64 are read, 65 are refused. A file over the limit gives an
// error with its path, not a shortened content.
void TestFileReader::readsWhole()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, read);

    const QString path = m_folder.filePath(QStringLiteral("file"));
    QVERIFY(writeFile(path, content));
    const files::ReadResult<QByteArray> bytes = files::readFile(path, 64);
    QCOMPARE(bytes.hasValue(), read);
    if (read) {
        QCOMPARE(*bytes, content);
    } else {
        QCOMPARE(bytes.error().code, ReadError::TooLarge);
        QCOMPARE(bytes.error().path, path);
    }
}

// A file of /proc says it is empty; it is read to its end all the same.
void TestFileReader::readsAFileThatReportsNoSize()
{
    const QString path = QStringLiteral("/proc/self/cmdline");
    QFile expected(path);
    QVERIFY(expected.open(QIODevice::ReadOnly));
    const QByteArray content = expected.readAll();
    // An empty expectation would let a reader that trusts the reported size of zero pass
    // unnoticed.
    QVERIFY(!content.isEmpty());

    const files::ReadResult<QByteArray> bytes = files::readFile(path, 1 << 20);
    QVERIFY(bytes);
    QCOMPARE(*bytes, content);
    const files::ReadResult<QByteArray> start = files::readFileStart(path, 3);
    QVERIFY(start);
    QCOMPARE(*start, content.first(3));
}

// Here a longer file is no error, unlike with readFile(): the count is the most to return. Of ten
// bytes, 4 gives the first four, 10 and 1000 give all ten, and 0 gives an empty array that still
// counts as a success.
void TestFileReader::readsTheStart()
{
    const QString path = m_folder.filePath(QStringLiteral("start"));
    QVERIFY(writeFile(path, "0123456789"));
    QCOMPARE(files::readFileStart(path, 4).value(), QByteArray("0123"));
    QCOMPARE(files::readFileStart(path, 10).value(), QByteArray("0123456789"));
    QCOMPARE(files::readFileStart(path, 1000).value(), QByteArray("0123456789"));
    QCOMPARE(files::readFileStart(path, 0).value(), QByteArray());
}

// The table fixes which code goes with which kind of name. Dangling links have a code of their
// own, while a link to itself and a name inside a file come as SystemError in the system's words.
void TestFileReader::refuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ReadError::Code>("code");
    QTest::addColumn<QString>("reason"); // <dir> stands for the folder

    QTest::newRow("nothing") << "missing" << ReadError::NoSuchFile << qt_error_string(ENOENT);
    QTest::newRow("a link to nothing")
        << "dangling" << ReadError::DanglingLink
        << "it is a symbolic link to <dir>/gone/file, which does not exist";
    // With two links in a row the reason names the end of the chain, the path that is missing, and
    // not the link between.
    QTest::newRow("links to a link to nothing")
        << "chain" << ReadError::DanglingLink
        << "it is a symbolic link to <dir>/gone/file, which does not exist";
    QTest::newRow("a link to itself") << "loop" << ReadError::SystemError << qt_error_string(ELOOP);
    QTest::newRow("a name inside a file")
        << "inside" << ReadError::SystemError << qt_error_string(ENOTDIR);
    QTest::newRow("a folder") << "folder" << ReadError::Folder << qt_error_string(EISDIR);
    QTest::newRow("a named pipe") << "named pipe" << ReadError::NotPlainFile
                                  << "it is not a plain file";
    QTest::newRow("a socket") << "socket" << ReadError::NotPlainFile << "it is not a plain file";
    QTest::newRow("a device") << "/dev/zero" << ReadError::NotPlainFile << "it is not a plain file";
}

// What the name stands for is refused before anything is opened: a pipe no
// one writes would hold the reader in open().
void TestFileReader::refuses()
{
    QFETCH(QString, kind);
    QFETCH(ReadError::Code, code);
    QFETCH(QString, reason);

    // A new folder for each row, so the path "name" is free for whatever the row puts there.
    const QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString dir = here.path();
    const QString path = dir + QStringLiteral("/name");
    QString name = path;
    std::unique_ptr<unusualfiles::UnusualFile> unusual;
    if (kind == "dangling") {
        QVERIFY(QFile::link(dir + "/gone/file", path));
    } else if (kind == "chain") {
        // Two links: name points to name-end, which points to the missing file.
        QVERIFY(QFile::link(dir + "/gone/file", path + "-end"));
        QVERIFY(QFile::link(path + "-end", path));
    } else if (kind == "loop") {
        QVERIFY(QFile::link(path, path));
    } else if (kind == "inside") {
        // The path is a plain file and the name asked for goes on below it, which the system
        // refuses with ENOTDIR.
        QVERIFY(writeFile(path, "x"));
        name = path + "/inner";
    } else if (kind == "folder") {
        QVERIFY(QDir(dir).mkdir(path));
    } else if (kind != "missing") {
        unusual = std::make_unique<unusualfiles::UnusualFile>(kind, dir);
        QVERIFY(unusual->made);
        name = unusual->path;
    }

    // Rows without an unusual file get a rescue that does nothing. Both ways in are called while
    // it is armed, and a true finish() means that one of them had to be freed.
    unusualfiles::Rescue rescue(unusual ? unusual->rescue : std::function<void()>([] {}));
    const files::ReadResult<QByteArray> whole = files::readFile(name, 1 << 20);
    const files::ReadResult<files::FileReader> opened = files::FileReader::open(name);
    QVERIFY2(!rescue.finish(), "the reader waited on the file");

    // Reading whole and opening must refuse alike, with the same code, path and reason.
    for (const ReadError &error : {whole.error(), opened.error()}) {
        QCOMPARE(error.code, code);
        QCOMPARE(error.path, name);
        // replace() changes the string it is called on, so it works on a copy and the fetched
        // reason still has its "<dir>" for the second pass.
        QCOMPARE(error.reason, QString(reason).replace("<dir>", QDir::toNativeSeparators(dir)));
    }
}

// Permission is tested by an actual refusal of the system, and the error must carry the raw errno
// value beside the code and the words.
void TestFileReader::refusesAFileItMayNotRead()
{
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString path = here.filePath(QStringLiteral("secret"));
    QVERIFY(writeFile(path, "secret"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    // Root reads any file: it is read as another user, who may go through the folder.
    std::optional<AsUser> other;
    if (::geteuid() == 0) {
        // The temporary folder admits its owner alone; unless others may pass through it, the
        // refusal would come from the folder and not from the file.
        QVERIFY(::chmod(QFile::encodeName(here.path()).constData(), 0755) == 0);
        other.emplace(65534);
        if (!other->isActive())
            QSKIP("cannot take on another user's file system identity");
    }
    const files::ReadResult<QByteArray> bytes = files::readFile(path, 100);
    // The identity is given back before the checks, and so before the folder is removed.
    other.reset();
    QVERIFY(!bytes);
    QCOMPARE(bytes.error().code, ReadError::SystemError);
    QCOMPARE(bytes.error().systemError, EACCES);
    QCOMPARE(bytes.error().reason, qt_error_string(EACCES));
}

// A pipe is read only by a caller that takes streams, and then as a program
// reading it would: to the end its writer makes.
void TestFileReader::streamsOnlyWhenAsked()
{
    const QString pipe = m_folder.filePath(QStringLiteral("stream"));
    QVERIFY(unusualfiles::makePipe(pipe));
    QCOMPARE(files::FileReader::open(pipe).error().code, ReadError::NotPlainFile);

    // Opening one end of a pipe waits for the other, so the writer needs a thread of its own. It
    // closes its end after 12 bytes, which is the end of file the reader waits for.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "first\nsecond", 12);
            ::close(fd);
        }
    });
    unusualfiles::Rescue rescue([&] { unusualfiles::openOtherEnd(pipe, false); });
    files::ReadResult<files::FileReader> file =
        files::FileReader::open(pipe, files::Opening::AlsoStream);
    QVERIFY(file);
    // A stream has no size to report in advance, and -1 stands for that.
    QCOMPARE(file->size(), qint64(-1));
    // Pieces of at most 4 bytes cannot hold "first" and its line end together, so the line has to
    // be joined from several reads.
    const QStringList lines =
        linesOf(std::move(*file), LineReader::LineEnd::Lf, LineReader::kAnyLength, 4);
    // Joined before the checks below, which leave the function when they fail: destroying a
    // std::thread that is still joinable ends the program.
    writer.join();
    QVERIFY(!rescue.finish());
    QCOMPARE(lines, (QStringList{"W:first", "U:second"}));
}

// A descriptor handed in belongs to the caller, both after it has been read to the end and after
// it has been refused.
void TestFileReader::leavesAGivenDescriptorOpen()
{
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    // Two bytes fit in the pipe's buffer, so no second thread is needed. Closing the writing end
    // afterwards lets the reader come to an end of file.
    QCOMPARE(::write(fds[1], "a\n", 2), ssize_t(2));
    ::close(fds[1]);
    {
        // The inner block ends the life of the reader before the descriptor is tested.
        files::ReadResult<files::FileReader> file = files::FileReader::onDescriptor(fds[0], "-");
        QVERIFY(file);
        QCOMPARE(linesOf(std::move(*file), LineReader::LineEnd::Lf, 10, 16), QStringList{"W:a"});
    }
    QVERIFY(isOpenDescriptor(fds[0]));
    ::close(fds[0]);

    const int folder =
        ::open(QFile::encodeName(m_folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    // A refusal must not close the descriptor either; the folder is reported with its own code and
    // stays open.
    QCOMPARE(files::FileReader::onDescriptor(folder, "dir").error().code, ReadError::Folder);
    QVERIFY(isOpenDescriptor(folder));
    ::close(folder);
}

// Each row gives the text, the line end to look for, the longest line allowed and the tokens that
// linesOf() must return for every piece size.
void TestFileReader::linesInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<LineReader::LineEnd>("end");
    QTest::addColumn<qsizetype>("longest");
    QTest::addColumn<QStringList>("lines");

    const auto lf = LineReader::LineEnd::Lf;
    const auto crLf = LineReader::LineEnd::CrLf;
    const qsizetype any = LineReader::kAnyLength;
    QTest::newRow("no lines") << QByteArray() << lf << any << QStringList();
    QTest::newRow("LF lines, an empty one among them")
        << QByteArray("a\nbc\n\nd\n") << lf << any << QStringList{"W:a", "W:bc", "W:", "W:d"};
    QTest::newRow("the last line unended")
        << QByteArray("a\nb") << lf << any << QStringList{"W:a", "U:b"};
    QTest::newRow("a CR stays in an LF line")
        << QByteArray("a\r\nb\r") << lf << any << QStringList{"W:a\r", "U:b\r"};
    QTest::newRow("CR LF lines holding a lone CR and a lone LF")
        << QByteArray("\r\na\rb\r\nc\nd\r\n") << crLf << any
        << QStringList{"W:", "W:a\rb", "W:c\nd"};
    // Only a CR directly followed by LF ends a line. The first CR is followed by another CR, so it
    // belongs to the text and the line is "a\r".
    QTest::newRow("CR before CR LF")
        << QByteArray("a\r\r\nb") << crLf << any << QStringList{"W:a\r", "U:b"};
    QTest::newRow("a CR alone at the end")
        << QByteArray("a\r\n\r") << crLf << any << QStringList{"W:a", "U:\r"};
    // With a limit of 3, "abc" is whole and "abcd" gives T, after which reading goes on at "xy".
    // The last line is both too long and unended, and too long wins.
    QTest::newRow("lines past the longest passed over, to their ends")
        << QByteArray("abc\nabcd\nxy\nabcdefgh\n\nabcdefgh") << lf << qsizetype(3)
        << QStringList{"W:abc", "T", "W:xy", "T", "W:", "T"};
    // The line end does not count towards the limit. "ab\r" is exactly 3 bytes, yet a second CR
    // follows before the LF, so the reader cannot call the line too long until it sees what comes
    // after that CR.
    QTest::newRow("CR LF lines at the longest and past it")
        << QByteArray("abc\r\nabcd\r\nab\r\r\n") << crLf << qsizetype(3)
        << QStringList{"W:abc", "T", "W:ab\r"};
}

// Every size of piece, from one byte to the whole text: the lines do not change.
void TestFileReader::linesInAnyPieces()
{
    QFETCH(QByteArray, text);
    QFETCH(LineReader::LineEnd, end);
    QFETCH(qsizetype, longest);
    QFETCH(QStringList, lines);

    const QString path = m_folder.filePath(QStringLiteral("lines"));
    QVERIFY(writeFile(path, text));
    // Goes one past the text's size, so the last round asks for more than there is, and an empty
    // text still gets one round with pieces of 1 byte.
    for (qsizetype piece = 1; piece <= text.size() + 1; ++piece) {
        // Opened anew for each size, because linesOf() takes the file over and reads it to the
        // end.
        files::ReadResult<files::FileReader> file = files::FileReader::open(path);
        QVERIFY(file);
        const QStringList got = linesOf(std::move(*file), end, longest, piece);
        // Compared by hand so that the message can name the piece size that gave wrong lines.
        if (got != lines)
            QFAIL(qPrintable(QStringLiteral("pieces of %1: %2").arg(piece).arg(got.join(u'|'))));
    }
}

// Reading /proc/self/mem past a mapped page fails with EIO: the lines before
// it are whole, and the error says why.
void TestFileReader::readThatFailsPartWay()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    char *pages = static_cast<char *>(::mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    QVERIFY(pages != MAP_FAILED);
    // Unmapping the second of two pages taken together makes sure that the address right after the
    // first one is not mapped.
    QVERIFY(::munmap(pages + page, size_t(page)) == 0);
    // The rest of the page is one long line of x with no end, so the failure comes in the middle
    // of a line.
    std::memset(pages, 'x', size_t(page));
    std::memcpy(pages, "one\ntwo\n", 8);
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    // An offset in /proc/self/mem is an address in this process, so the seek puts the reader on
    // the first byte of the page.
    if (fd < 0 || ::lseek(fd, off_t(reinterpret_cast<quintptr>(pages)), SEEK_SET) < 0) {
        if (fd >= 0)
            ::close(fd);
        ::munmap(pages, size_t(page));
        QSKIP("/proc/self/mem cannot be read here");
    }
    files::ReadResult<files::FileReader> file =
        files::FileReader::onDescriptor(fd, QStringLiteral("/proc/self/mem"));
    QVERIFY(file);
    QString error;
    // Pieces of 1024 bytes are smaller than the page: with pages of 4096 bytes four reads succeed
    // and the fifth fails.
    const QStringList lines =
        linesOf(std::move(*file), LineReader::LineEnd::Lf, LineReader::kAnyLength, 1024, &error);
    ::close(fd);
    ::munmap(pages, size_t(page));
    // The x line cut off by the error must not show up as an unended one. That token is for a line
    // that stops at the end of the file, not at a failed read.
    QCOMPARE(lines, (QStringList{"W:one", "W:two"}));
    QCOMPARE(error, qt_error_string(EIO));
}

// Ownership moves with the object: whoever holds the number last closes it, and an emptied or
// closed Descriptor must leave every number alone.
void TestFileReader::descriptorClosesOnce()
{
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    {
        files::Descriptor first(fds[0]);
        files::Descriptor second(std::move(first));
        QVERIFY(!first.isOpen());
        QCOMPARE(second.get(), fds[0]);
        {
            // Moves from a Descriptor that is already empty. Destroying the result must close
            // nothing, which the next check confirms while second still holds the number.
            const files::Descriptor gone = std::move(first);
        }
        QVERIFY(isOpenDescriptor(fds[0]));
    }
    // The block's end destroyed second, the one remaining owner, and that closed the descriptor.
    QVERIFY(!isOpenDescriptor(fds[0]));

    // Closed by close(), it is not closed again: not even a descriptor that
    // took its number since.
    files::Descriptor writer(fds[1]);
    QVERIFY(writer.close());
    const int reused = ::dup(STDERR_FILENO);
    QVERIFY(reused >= 0);
    // A second close() reports failure with EBADF. errno is compared at once, before another call
    // can change it.
    QVERIFY(!writer.close());
    QCOMPARE(errno, EBADF);
    writer.reset();
    QVERIFY(isOpenDescriptor(reused));
    ::close(reused);
}

// Nothing here needs a window, so this main creates a QCoreApplication and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestFileReader)
#include "tst_filereader.moc"
