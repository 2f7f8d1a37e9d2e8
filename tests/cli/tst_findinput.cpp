// The addresses of --input: lines cut as the bytes come, in any pieces, a
// line too long for an address refused without being held, and the reader
// on its own thread that a slow pipe never holds up, that reads ahead no
// more than its bound, that says when a read fails and that stops whatever
// the input does.

#include "net/address.h"
#include "cli/findinput.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A pipe whose ends close with it.
struct Pipe
{
    Pipe() { ok = ::pipe2(fds, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        closeWriter();
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    bool put(const QByteArray &bytes) const
    {
        return ::write(fds[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    void closeWriter()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    int reader() const { return fds[0]; }
    int fds[2] = {-1, -1};
    bool ok = false;
};

// Takes every address the input has read so far.
QByteArrayList takeAll(AddressInput &input)
{
    QByteArrayList taken;
    while (const std::optional<QByteArray> address = input.take())
        taken << *address;
    return taken;
}

} // namespace

class TestFindInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lines_data();
    void lines();
    void fedSlowly();
    void readsAheadNoMoreThanItsBound();
    void readThatFailsPartWay();
    void stopsWhateverTheInputDoes();
    void fileThatCannotBeOpened();
};

void TestFindInput::initTestCase()
{
    // A write into a pipe whose reader has gone fails instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestFindInput::lines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("addresses"); // handed over, in order
    QTest::addColumn<qint64>("tooLong");           // the line refused; 0: none

    const QByteArray longest(kLongestAddress, 'a');
    QTest::newRow("addresses, blank lines and comments")
        << QByteArray("#pages\r\na\n\n \t\nb\r\n#c\nd") << QByteArrayList{"a", "b", "d"}
        << qint64(0);
    QTest::newRow("the longest address, LF") << longest + "\nz\n"
                                             << QByteArrayList{longest, "z"} << qint64(0);
    QTest::newRow("the longest address, CR LF") << longest + "\r\nz\n"
                                                << QByteArrayList{longest, "z"} << qint64(0);
    QTest::newRow("the longest address, no line end")
        << longest << QByteArrayList{longest} << qint64(0);
    QTest::newRow("a byte too long, after two lines") << "x\n\n" + longest + "b\ny\n"
                                                      << QByteArrayList{"x"} << qint64(3);
    QTest::newRow("a byte too long, its CR LF besides") << "x\n" + longest + "b\r\ny\n"
                                                        << QByteArrayList{"x"} << qint64(2);
    QTest::newRow("a byte too long, no line end") << longest + 'b' << QByteArrayList() << qint64(1);
    QTest::newRow("the longest address and a CR, the input's last bytes")
        << longest + "\r" << QByteArrayList{longest} << qint64(0);
    QTest::newRow("the longest address and two CRs") << longest + "\r\r\n"
                                                     << QByteArrayList() << qint64(1);
    QTest::newRow("a long comment is a long line too") << "#" + longest + "\nx\n"
                                                       << QByteArrayList() << qint64(1);
    QTest::newRow("NUL bytes without end")
        << QByteArray(3 * kLongestAddress, '\0') << QByteArrayList() << qint64(1);
}

// However the bytes arrive, the same addresses come out, up to a line too
// long, which is refused with its number.
void TestFindInput::lines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, addresses);
    QFETCH(qint64, tooLong);

    for (const qsizetype piece :
         {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(4096), text.size() + 1}) {
        AddressLines lines;
        QByteArrayList taken;
        auto take = [&](QByteArray address) {
            taken << address;
            return true;
        };
        bool going = true;
        for (qsizetype at = 0; going && at < text.size(); at += piece)
            going = lines.add(QByteArrayView(text).sliced(at, qMin(piece, text.size() - at)), take);
        if (going)
            going = lines.finish(take);
        const QByteArray where = "in pieces of " + QByteArray::number(piece);
        QVERIFY2(taken == addresses, where.constData());
        QVERIFY2(going == (tooLong == 0), where.constData());
        QVERIFY2(lines.tooLong() == (tooLong != 0), where.constData());
        if (tooLong != 0)
            QVERIFY2(lines.lineNumber() == tooLong, where.constData());
    }
    QCOMPARE(addressLines(text), addresses);
}

// A pipe fed a line at a time by another program: each address can be taken
// as its line arrives, long before the input ends.
void TestFindInput::fedSlowly()
{
    Pipe pipe;
    QVERIFY(pipe.ok);
    AddressInput input(QStringLiteral("-"), pipe.reader());
    QSignalSpy arrived(&input, &AddressInput::arrived);
    QVERIFY(input.start());
    QVERIFY(pipe.put("http://first/\n"));
    QTRY_COMPARE(input.pending(), 1);
    QCOMPARE(input.take(), std::optional<QByteArray>("http://first/"));
    QVERIFY(!input.ended());
    QVERIFY(arrived.count() >= 1);

    QVERIFY(pipe.put("http://second/\r\nhttp://th"));
    QTRY_COMPARE(input.pending(), 1);
    QVERIFY(pipe.put("ird/"));
    pipe.closeWriter();
    QTRY_COMPARE(input.pending(), 2);
    QCOMPARE(takeAll(input), (QByteArrayList{"http://second/", "http://third/"}));
    QTRY_VERIFY(input.ended());
    QCOMPARE(input.problem(), QString());
}

// Nobody takes the addresses: the reader stops at its bound, so that a
// writer into the pipe waits too, and goes on as they are taken.
void TestFindInput::readsAheadNoMoreThanItsBound()
{
    Pipe pipe;
    QVERIFY(pipe.ok);
    auto input = std::make_unique<AddressInput>(QStringLiteral("-"), pipe.reader());
    QVERIFY(input->start());
    // Far more than the pipe, the reader's buffer and its bound hold.
    constexpr int kLines = 8 * AddressInput::kPending;
    const QByteArray padding(4000, 'p');
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 0;
             i < kLines && pipe.put("http://h/" + QByteArray::number(i) + '/' + padding + '\n');
             ++i) { }
        written = true;
    });
    // Should a check fail, the writer still ends: the pipe breaks under it.
    const auto ending = qScopeGuard([&] {
        input.reset();
        ::close(std::exchange(pipe.fds[0], -1));
        writer.join();
    });
    QTRY_COMPARE(input->pending(), AddressInput::kPending);
    QVERIFY(!written);

    QByteArrayList taken;
    QTRY_VERIFY_WITH_TIMEOUT((taken += takeAll(*input), written.load()), 20000);
    pipe.closeWriter();
    QTRY_VERIFY((taken += takeAll(*input), input->ended()));
    QCOMPARE(taken.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        QCOMPARE(taken.at(i), "http://h/" + QByteArray::number(i) + '/' + padding);
}

// A read that fails after some lines: those lines are there to be taken,
// and the problem names the file and the reason. (Reading /proc/self/mem
// beyond a mapped page fails with EIO.)
void TestFindInput::readThatFailsPartWay()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    char *pages = static_cast<char *>(::mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    QVERIFY(pages != MAP_FAILED);
    QVERIFY(::munmap(pages + page, size_t(page)) == 0);
    std::memset(pages, '\n', size_t(page));
    std::memcpy(pages, "http://one/\nhttp://two/\n", 24);
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::lseek(fd, off_t(reinterpret_cast<quintptr>(pages)), SEEK_SET) < 0) {
        if (fd >= 0)
            ::close(fd);
        ::munmap(pages, size_t(page));
        QSKIP("/proc/self/mem cannot be read here");
    }
    {
        AddressInput input(QStringLiteral("/proc/self/mem"), fd);
        QVERIFY(input.start());
        QTRY_VERIFY(input.pending() == 2 && !input.problem().isEmpty());
        QCOMPARE(takeAll(input), (QByteArrayList{"http://one/", "http://two/"}));
        QVERIFY(input.ended());
        QCOMPARE(input.problem(),
                 QStringLiteral("The file /proc/self/mem given with --input cannot be read: %1.")
                     .arg(QString::fromLocal8Bit(std::strerror(EIO))));
    }
    ::close(fd);
    ::munmap(pages, size_t(page));
}

// The owner may go while the reader waits for a line that does not come, or
// for its addresses to be taken: it stops, and the owner does not wait for
// the input.
void TestFindInput::stopsWhateverTheInputDoes()
{
    Pipe silent;
    Pipe full;
    QVERIFY(silent.ok && full.ok);
    auto waiting = std::make_unique<AddressInput>(QStringLiteral("-"), silent.reader());
    auto held = std::make_unique<AddressInput>(QStringLiteral("-"), full.reader());
    QVERIFY(waiting->start());
    QVERIFY(held->start());
    QByteArray lines;
    for (int i = 0; i < 2 * AddressInput::kPending; ++i)
        lines += "http://h/" + QByteArray::number(i) + '\n';
    QVERIFY(full.put(lines));
    QTRY_COMPARE(held->pending(), AddressInput::kPending);
    waiting.reset();
    held.reset();
}

void TestFindInput::fileThatCannotBeOpened()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    AddressInput missing(folder.filePath("missing.txt"));
    QVERIFY(!missing.start());
    QCOMPARE(missing.problem(),
             QStringLiteral("The file %1 given with --input cannot be opened: %2.")
                 .arg(QDir::toNativeSeparators(folder.filePath("missing.txt")),
                      QString::fromLocal8Bit(std::strerror(ENOENT))));
    AddressInput aFolder(folder.path());
    QVERIFY(!aFolder.start());
    QCOMPARE(aFolder.problem(),
             QStringLiteral("%1 given with --input is a folder, not a file of addresses.")
                 .arg(QDir::toNativeSeparators(folder.path())));
}

QTEST_GUILESS_MAIN(TestFindInput)
#include "tst_findinput.moc"
