/*
 * Tests how the number in a folder's data.dat is read, printed and advanced. parseValue() and
 * formatValue() are tried alone on tables of text; advance() is run on real temporary folders,
 * where it reads the old number, adds one, writes the result back and returns it. The failure
 * tests check that a refused or failed advance names the file in its error and leaves the folder
 * as it was. The last tests look at links, owners and modes, and several of them depend on the
 * platform or on root and are skipped elsewhere.
 */
#include "retrieval/counterfile.h"

#include "support/asuser.h"
#include "support/fileowner.h"
#include "support/filesizelimit.h"
#include "support/folderfiles.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRoot = 0;     // a folder only root may write
constexpr int kSaver = 4242; // the unprivileged user who takes the number
constexpr int kOther = 4343; // another user

// By which name the program folder holds its counter.
enum Name {
    Direct,       // data.dat is the counter
    SymbolicLink, // data.dat links to the counter in another folder
    HardLink,     // data.dat is the counter, which has another name in another folder
};

// What writing the new number does to the counter.
enum Way {
    Replaced, // a new file with all the old one had takes its place
    InPlace,  // the new number goes into the counter itself
    Refused,  // nothing is written
};

} // namespace

// Qt Test runs a slot that has a _data partner once for each row of that table. A failed check
// returns from the slot, so each test makes its own temporary folder and none relies on what
// another left.
class TestCounterFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void format_data();
    void format();
    void formatReadsBackForEveryValue();

    void advance_data();
    void advance();
    void advanceRefused_data();
    void advanceRefused();
    void advanceOnADirectory();
    void advanceOnAPipe();
    void advanceInAMissingFolder();
    void failedWriteKeepsOldFile();
    void writeKeepsTheCounter_data();
    void writeKeepsTheCounter();
    void linkToAMissingCounterIsRefused();
};

// Reading goes from left to right: blanks, tabs and line feeds are passed over anywhere, then come
// an optional sign, digits and at most one point with a fraction, and the first other character
// ends the number. The result is rounded, halves to the even neighbour, and the range is checked
// after that. Text without a number gives 0; a number outside the range gives no value.
void TestCounterFile::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("inRange");
    QTest::addColumn<int>("value");

    QTest::newRow("empty") << QByteArray() << true << 0;
    QTest::newRow("41") << QByteArray("41") << true << 41;
    QTest::newRow("41 as printed") << QByteArray(" 41 \r\n") << true << 41;
    QTest::newRow("41 followed by letters") << QByteArray("41abc") << true << 41;
    QTest::newRow("letters") << QByteArray("abc") << true << 0;
    QTest::newRow("letters, then digits") << QByteArray("x41") << true << 0;
    QTest::newRow("stops at the first other character") << QByteArray("12abc34") << true << 12;
    // A carriage return ends the number even before a digit has been seen, while the line feed in
    // the next row is passed over.
    QTest::newRow("CR is not skipped") << QByteArray("\r41") << true << 0;
    QTest::newRow("blanks, tabs, line feeds in front") << QByteArray("  \t\n 12") << true << 12;
    QTest::newRow("blank inside the number") << QByteArray(" 4 1 \r\n") << true << 41;
    QTest::newRow("tab and line feed inside the number") << QByteArray("1\t2\n3") << true << 123;
    QTest::newRow("blank after the sign") << QByteArray("- 5") << true << -5;
    // Without the blanks this is 6.51, which is above the half and rounds to 7.
    QTest::newRow("blank in the fraction") << QByteArray("6. 5 1") << true << 7;
    QTest::newRow("plus sign") << QByteArray("+5") << true << 5;
    QTest::newRow("negative") << QByteArray("-3") << true << -3;
    QTest::newRow("negative as printed") << QByteArray("-3 \r\n") << true << -3;
    QTest::newRow("sign alone") << QByteArray("-") << true << 0;
    QTest::newRow("two signs") << QByteArray("+-5") << true << 0;
    QTest::newRow("sign after the digits ends them") << QByteArray("5-") << true << 5;
    QTest::newRow("point alone") << QByteArray(".") << true << 0;
    QTest::newRow("no exponent") << QByteArray("1e3") << true << 1;
    QTest::newRow("second point ends the number") << QByteArray("1.2.9") << true << 1;
    // 7.5 lies halfway between 7 and 8 and goes to the even 8; 6.5 in the next row goes down to
    // the even 6 by the same rule.
    QTest::newRow("7.5 rounds up to even") << QByteArray("7.5") << true << 8;
    QTest::newRow("6.5 rounds down to even") << QByteArray("6.5") << true << 6;
    QTest::newRow("1.5") << QByteArray("1.5") << true << 2;
    QTest::newRow("2.5") << QByteArray("2.5") << true << 2;
    QTest::newRow(".5") << QByteArray(".5") << true << 0;
    QTest::newRow("0.51") << QByteArray("0.51") << true << 1;
    QTest::newRow("0.49") << QByteArray("0.49") << true << 0;
    QTest::newRow("1.") << QByteArray("1.") << true << 1;
    // Halves go to the even neighbour below zero as well: -1.5 and -2.5 both give -2.
    QTest::newRow("-1.5") << QByteArray("-1.5") << true << -2;
    QTest::newRow("-2.5") << QByteArray("-2.5") << true << -2;
    QTest::newRow("-.5") << QByteArray("-.5") << true << 0;
    QTest::newRow("-0.6") << QByteArray("-0.6") << true << -1;
    QTest::newRow("half with trailing zeros") << QByteArray("2.50000000000000000000") << true << 2;
    // As a double this would be exactly 2.5 and round to 2. The last digit has to count for the
    // result to be 3.
    QTest::newRow("just above half, past double precision")
        << QByteArray("2.50000000000000000000001") << true << 3;
    // As a double this would become 3.5 and round to 4, so the digits themselves must decide.
    QTest::newRow("just below half, past double precision")
        << QByteArray("3.49999999999999999999999") << true << 3;
    // The count of digits says nothing about the size of the number, so leading zeros must not
    // lead to a refusal.
    QTest::newRow("leading zeros") << QByteArray("000000000000000000000041") << true << 41;
    QTest::newRow("highest") << QByteArray("32767") << true << 32767;
    QTest::newRow("rounds to the highest") << QByteArray("32766.5000001") << true << 32767;
    QTest::newRow("lowest") << QByteArray("-32768") << true << -32768;
    // Halfway between -32768 and -32769, the even one is still in range. A little further, at
    // -32768.51, rounding leaves the range.
    QTest::newRow("rounds to the lowest") << QByteArray("-32768.5") << true << -32768;
    QTest::newRow("32768") << QByteArray("32768") << false << 0;
    QTest::newRow("rounds above the highest") << QByteArray("32767.5") << false << 0;
    QTest::newRow("-32769") << QByteArray("-32769") << false << 0;
    QTest::newRow("rounds below the lowest") << QByteArray("-32768.51") << false << 0;
    QTest::newRow("99999.5") << QByteArray("99999.5") << false << 0;
    // 400 digits overflow an int and a double alike; the number must be found out of range and not
    // wrap round to some value inside it.
    QTest::newRow("huge") << QByteArray(400, '9') << false << 0;
    QTest::newRow("huge negative") << ("-" + QByteArray(400, '1')) << false << 0;
    QTest::newRow("huge fraction") << ("4." + QByteArray(400, '4')) << true << 4;
}

void TestCounterFile::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, inRange);
    QFETCH(int, value);

    const std::optional<int> parsed = counterfile::parseValue(text);
    QCOMPARE(parsed.has_value(), inRange);
    // Rows out of range carry a 0 that is not compared, as there is no value to read from the
    // optional.
    if (inRange)
        QCOMPARE(*parsed, value);
}

// The line is a blank or a minus sign, the digits, a blank, then CR and LF.
void TestCounterFile::format_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("line");

    // Spelled out in bytes: blank, 1, blank, CR, LF.
    QTest::newRow("1") << 1 << QByteArray("\x20\x31\x20\x0D\x0A");
    QTest::newRow("0") << 0 << QByteArray(" 0 \r\n");
    QTest::newRow("-5") << -5 << QByteArray("-5 \r\n");
    QTest::newRow("highest") << 32767 << QByteArray(" 32767 \r\n");
    QTest::newRow("lowest") << -32768 << QByteArray("-32768 \r\n");
}

void TestCounterFile::format()
{
    QFETCH(int, value);
    QFETCH(QByteArray, line);

    QCOMPARE(counterfile::formatValue(value), line);
}

// Covers the whole range, so that a number written by one advance is read as the same number by
// the next.
void TestCounterFile::formatReadsBackForEveryValue()
{
    for (int value = counterfile::kMinimum; value <= counterfile::kMaximum; ++value) {
        const std::optional<int> back = counterfile::parseValue(counterfile::formatValue(value));
        // An optional without a value is unequal to each int, so a line that cannot be read at all
        // fails here too.
        if (back != value)
            QFAIL(qPrintable(QStringLiteral("%1 does not read back").arg(value)));
    }
}

void TestCounterFile::advance_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("written");

    // A missing file counts as 0, as do an empty one and one without a number, so the first number
    // given is 1.
    QTest::newRow("no file") << false << QByteArray() << 1 << QByteArray("\x20\x31\x20\x0D\x0A");
    QTest::newRow("empty file") << true << QByteArray() << 1 << QByteArray(" 1 \r\n");
    QTest::newRow("41") << true << QByteArray("41") << 42 << QByteArray(" 42 \r\n");
    QTest::newRow("41 as printed")
        << true << QByteArray(" 41 \r\n") << 42 << QByteArray(" 42 \r\n");
    QTest::newRow("41 followed by letters")
        << true << QByteArray("41abc") << 42 << QByteArray(" 42 \r\n");
    QTest::newRow("not a number") << true << QByteArray("abc") << 1 << QByteArray(" 1 \r\n");
    // The old text is rounded before one is added: 7.5 is read as 8 and gives 9, while 6.5 is read
    // as 6 and gives 7.
    QTest::newRow("7.5") << true << QByteArray("7.5") << 9 << QByteArray(" 9 \r\n");
    QTest::newRow("6.5") << true << QByteArray("6.5") << 7 << QByteArray(" 7 \r\n");
    QTest::newRow("negative") << true << QByteArray("-5 \r\n") << -4 << QByteArray("-4 \r\n");
    QTest::newRow("-1") << true << QByteArray("-1 \r\n") << 0 << QByteArray(" 0 \r\n");
    QTest::newRow("lowest") << true << QByteArray("-32768 \r\n") << -32767
                            << QByteArray("-32767 \r\n");
    // The new line is shorter than the old text, and nothing of the old may remain behind it. The
    // number stops at 32766 because the test advances a second time and 32767 is the last one
    // there is.
    QTest::newRow("longer file shortened")
        << true << QByteArray(" 32765 \r\nmore text\r\n") << 32766 << QByteArray(" 32766 \r\n");
}

void TestCounterFile::advance()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    QFETCH(QByteArray, written);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    if (exists)
        QVERIFY(writeFile(path, content));

    // advance() takes the folder, not the file, and finds data.dat in it by itself.
    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.number, number);
    QCOMPARE(readFile(path), written);
    // Hidden files are listed too, so a temporary file left over from the write would show up.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});

    // Reads back what the first call wrote, so the file and not something kept in memory carries
    // the count.
    const counterfile::Advance again = counterfile::advance(QFileInfo(path).path());
    QVERIFY(again.ok);
    QCOMPARE(again.number, number + 1);
}

void TestCounterFile::advanceRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("at the highest") << QByteArray(" 32767 \r\n") << "32767";
    // Rounds to 32767, which has no successor in the range. The number is readable, but it cannot
    // be advanced.
    QTest::newRow("rounds to the highest") << QByteArray("32766.7") << "32767";
    // From here on the old number itself cannot be read, and the message gives the range instead.
    QTest::newRow("above the range") << QByteArray("32768") << "-32768 to 32767";
    QTest::newRow("below the range") << QByteArray("-32769 \r\n") << "-32768 to 32767";
    QTest::newRow("huge") << QByteArray("123456789012345678901234567890") << "-32768 to 32767";
}

void TestCounterFile::advanceRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, mentions);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    QVERIFY(writeFile(path, content));

    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QVERIFY2(result.error.contains(mentions), qPrintable(result.error));
    // The file keeps its exact bytes, not a tidied form of the same number.
    QCOMPARE(readFile(path), content);
}

void TestCounterFile::advanceOnADirectory()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    // A folder bearing the counter's name can be neither read nor written as a file.
    QVERIFY(QDir(folder.path()).mkdir("data.dat"));

    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    // The expected text comes from the system's own message for the error code, so the check does
    // not depend on its wording.
    QVERIFY2(result.error.contains(qt_error_string(EISDIR)), qPrintable(result.error));
    QVERIFY(QFileInfo(path).isDir());
}

// A pipe planted under the counter's name must not hold the program up: no
// writer will ever come.
void TestCounterFile::advanceOnAPipe()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    // Opening a pipe for reading normally waits for a writer, so a plain open would hang the test
    // here.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    const counterfile::Advance result = counterfile::advance(folder.path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QVERIFY2(result.error.contains("not a plain file"), qPrintable(result.error));
    // The pipe must not have been replaced by a new plain file either.
    QVERIFY(QFileInfo(path).isFile() == false);
}

void TestCounterFile::advanceInAMissingFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("missing/data.dat");

    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    // Trying the same open here yields the message the system gives for this folder, so the test
    // need not spell it out.
    QSaveFile direct(path);
    QVERIFY(!direct.open(QIODevice::WriteOnly));
    QVERIFY2(result.error.contains(direct.errorString()), qPrintable(result.error));
    // The missing folder must not be created on the way.
    QVERIFY(!QFileInfo::exists(folder.filePath("missing")));
}

void TestCounterFile::failedWriteKeepsOldFile()
{
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    QVERIFY(writeFile(path, " 41 \r\n"));

    counterfile::Advance result;
    // Both results are declared outside the block because full is gone when they are checked.
    bool limited = false;
    {
        // The new line would be the six bytes of blank, 42, blank, CR and LF, more than a limit of
        // 2 lets through. The block keeps the limit to this one call.
        FileSizeLimit full(2);
        limited = full.isActive();
        result = counterfile::advance(QFileInfo(path).path());
    }
    QVERIFY(limited);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QVERIFY2(result.error.contains(qt_error_string(EFBIG)), qPrintable(result.error));
    // The old line must be whole: a write that began in the counter itself would have damaged it
    // before failing.
    QCOMPARE(readFile(path), QByteArray(" 41 \r\n"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
#else
    QSKIP("needs a file size limit to make the write fail");
#endif
}

// The rows vary who owns the counter and its folder, and how data.dat leads to it. A new file
// takes the counter's place where that loses nothing; otherwise the number is written into the
// existing file, and a counter the user may not write is refused.
void TestCounterFile::writeKeepsTheCounter_data()
{
    // The enums Name and Way travel through the table as int, hence the casts in the rows.
    QTest::addColumn<int>("name");
    QTest::addColumn<int>("fileUid");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("sharedUid"); // owner of the other folder, the linked counter's
    // If true, advance() runs as kSaver, and the program folder belongs to that user.
    QTest::addColumn<bool>("asSaver");
    QTest::addColumn<int>("way");

    QTest::newRow("own counter, its mode kept")
        << int(Direct) << kSelf << 0600 << kSelf << false << int(Replaced);
    QTest::newRow("symbolic link: its target replaced, the link kept")
        << int(SymbolicLink) << kSelf << 0640 << kSelf << false << int(Replaced);
    // Replacing data.dat would give it a new file and leave the other name with the old number, so
    // the write has to go into the shared file.
    QTest::newRow("hard link: both names see the new number")
        << int(HardLink) << kSelf << 0644 << kSelf << false << int(InPlace);
    // The user owns the counter but may not create a file beside it, which rules out a replacement
    // and leaves writing in place.
    QTest::newRow("symbolic link into a folder the user may not write")
        << int(SymbolicLink) << kSaver << 0644 << kRoot << true << int(InPlace);
    // A replacement made by this user would belong to them instead of kOther. Mode 0666 allows
    // writing into the file, and its owner stays.
    QTest::newRow("another user's counter the user may write")
        << int(Direct) << kOther << 0666 << kSelf << true << int(InPlace);
    // The folder belongs to the saver, so replacing the file would be possible. The missing write
    // permission on the counter has to decide all the same.
    QTest::newRow("read-only counter")
        << int(Direct) << kSaver << 0444 << kSelf << true << int(Refused);
    QTest::newRow("another user's counter, 0644")
        << int(Direct) << kOther << 0644 << kSelf << true << int(Refused);
    // The saver owns the other folder too, so here again the counter's mode is the reason for
    // refusing.
    QTest::newRow("symbolic link to a read-only counter")
        << int(SymbolicLink) << kSaver << 0444 << kSaver << true << int(Refused);
}

// The counter stays the file it was: its mode, owner, every name it has and
// a symbolic link to it; one the user may not write is not written.
void TestCounterFile::writeKeepsTheCounter()
{
#ifdef Q_OS_LINUX
    QFETCH(int, name);
    QFETCH(int, fileUid);
    QFETCH(int, fileMode);
    QFETCH(int, sharedUid);
    QFETCH(bool, asSaver);
    QFETCH(int, way);
    // Giving files to another user and taking on another identity both need root; rows that do
    // neither run for any user.
    if ((asSaver || fileUid != kSelf) && ::geteuid() != 0)
        QSKIP("needs root to give files to other users");

    QTemporaryDir top;
    QVERIFY(top.isValid());
    // QTemporaryDir makes a folder that only its owner may enter.
    QVERIFY(setMode(top.path(), 0755)); // reachable by the unprivileged user
    const QString folder = top.filePath("folder");
    const QString shared = top.filePath("shared");
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(shared));
    // The program folder takes new files from whoever takes the number.
    QVERIFY(own(folder, asSaver ? kSaver : kSelf) && setMode(folder, 0755));
    const QString dataDat = folder + "/data.dat";
    // The file that really holds the number: beside the link's target for a symbolic link,
    // otherwise data.dat itself.
    const QString counter = name == SymbolicLink ? shared + "/counter" : dataDat;
    const QByteArray old = " 41 \r\n";
    QVERIFY(writeFile(counter, old));
    QVERIFY(own(counter, fileUid) && setMode(counter, fileMode));
    // The link's text is relative and is resolved from the folder that holds the link, not from
    // the current directory.
    if (name == SymbolicLink)
        QVERIFY(QFile::link("../shared/counter", dataDat));
    if (name == HardLink)
        QVERIFY(::link(QFile::encodeName(dataDat).constData(),
                       QFile::encodeName(shared + "/other-name").constData())
                == 0);
    QVERIFY(own(shared, sharedUid) && setMode(shared, 0755));
    // Taken after the links, owners and modes are set, so that any later difference comes from
    // advance().
    const struct stat before = statOf(counter);
    const QStringList folderBefore = entries(folder);
    const QStringList sharedBefore = entries(shared);

    // An optional lets the other identity be given up at a chosen point, right after the call. The
    // checks below then run as the test's own user.
    std::optional<AsUser> saver;
    if (asSaver) {
        saver.emplace(kSaver);
        if (!saver->isActive())
            QSKIP("cannot take on another user's file system identity");
    }
    const counterfile::Advance result = counterfile::advance(folder);
    saver.reset();

    QCOMPARE(result.ok, way != Refused);
    if (way == Refused) {
        // The message names data.dat, the name in the program folder, even when the refusal comes
        // from the file a link leads to.
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(dataDat)),
                 qPrintable(result.error));
        QVERIFY2(result.error.contains(qt_error_string(EACCES)), qPrintable(result.error));
    } else {
        QCOMPARE(result.number, 42);
    }
    const QByteArray expected = way == Refused ? old : QByteArray(" 42 \r\n");
    QCOMPARE(readFile(counter), expected);
    // Read through data.dat as well: for a symbolic link this shows that the path still leads to
    // the counter with the expected content.
    QCOMPARE(readFile(dataDat), expected);
    const struct stat after = statOf(counter);
    // The inode number tells the ways apart: a replacement is another file with its own number,
    // while writing in place and refusing keep the old one.
    QCOMPARE(after.st_ino == before.st_ino, way != Replaced);
    QCOMPARE(int(after.st_uid), userId(fileUid));
    QCOMPARE(int(after.st_gid), groupId(fileUid));
    // The mask drops the file type from the mode and keeps the permissions with the set-id and
    // sticky bits.
    QCOMPARE(int(after.st_mode & 07777), fileMode);
    // Two names for a hard link: a count of 1 would mean that data.dat had been cut off from its
    // other name.
    QCOMPARE(int(after.st_nlink), name == HardLink ? 2 : 1);
    if (name == HardLink)
        QCOMPARE(readFile(shared + "/other-name"), expected);
    // symLinkTarget() resolves the relative text to a full path, and would be empty if a plain
    // file had taken the link's place.
    if (name == SymbolicLink)
        QCOMPARE(QFile::symLinkTarget(dataDat), counter);
    // Nothing left behind, nothing new beside either name.
    QCOMPARE(entries(folder), folderBefore);
    // For a symbolic link the replacement happens in this folder, so a leftover would be here and
    // not in the program folder.
    QCOMPARE(entries(shared), sharedBefore);
#else
    QSKIP("file owners and links of Linux");
#endif
}

// A link whose counter is gone (a share not mounted, a dotfiles folder not
// there yet) gives no number: starting again from 0 at the far end, or in a
// new file under the link's name, would lose the counter the link stands for.
void TestCounterFile::linkToAMissingCounterIsRefused()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString dataDat = folder.filePath("data.dat");
    const QString missing = folder.filePath("share/counter");
    // A symbolic link can be made before its target exists, and this one's target is never
    // created.
    QVERIFY(QFile::link("share/counter", dataDat));
    // The folder at the far end does exist, so a new counter could be created there; that none
    // appears is due to the refusal.
    QVERIFY(QDir(folder.path()).mkdir("share"));

    const counterfile::Advance result = counterfile::advance(folder.path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(dataDat)), qPrintable(result.error));
    // Both ends are named, the link and the file it leads to, so a user can tell which one is
    // missing.
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(missing)), qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(missing));
    // The link itself has to survive, so that the counter is found again once its target is back.
    QCOMPARE(QFileInfo(dataDat).symLinkTarget(), missing);
    QCOMPARE(entries(folder.path()), (QStringList{"data.dat", "share"}));
    QCOMPARE(entries(folder.filePath("share")), QStringList());
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestCounterFile)
#include "tst_counterfile.moc"
