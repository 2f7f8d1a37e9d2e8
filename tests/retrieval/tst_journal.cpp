#include "retrieval/journal.h"

#include "retrieval/draftfile.h"
#include "retrieval/folderfiles.h"
#include "retrieval/linkstore.h"
#include "support/asuser.h"
#include "support/filesizelimit.h"
#include "support/folderfiles.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test keeps the cells of a data row by metatype, so the optional base needs this declaration
// before roundTrip_data can have it as a column. It specializes a Qt template and must stand
// outside the namespace below.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// An entry as a find hands it to the journal.
JournalEntry entryOf(int number, const QByteArray &typed,
                     std::optional<QByteArray> base = std::nullopt)
{
    JournalEntry entry;
    entry.number = number;
    // Whole seconds and a fixed offset of 3600 s, so the line reads 2026-03-09T14:05:59+01:00
    // whatever time zone the test machine is in.
    entry.time = QDateTime(QDate(2026, 3, 9), QTime(14, 5, 59), Qt::OffsetFromUTC, 3600);
    entry.typed = typed;
    entry.finalAddress =
        QString::fromLatin1("http://") + QString::fromLatin1(typed.toHex()) + QStringLiteral("/");
    entry.status = 200;
    entry.bytes = 1000 + number;
    entry.hyperlinks = number;
    entry.baseHref = std::move(base);
    return entry;
}

QString journalOf(const QTemporaryDir &folder)
{
    return folderfiles::journalFilePath(folder.path());
}

bool appendTo(const QString &path, const QByteArray &bytes)
{
    // Goes round journal::append, so the bytes land exactly as given, with no escaping and no line
    // feed added. The file closes on return, which flushes the bytes before the test reads them.
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// The fields that the journal keeps of an entry, for comparing two.
QByteArray fieldsOf(const JournalEntry &entry)
{
    // Typed, address and base are in hex, so none of them can contain the separating bar and
    // unprintable bytes still show in a failure message. An absent base gives "no base" and an
    // empty one "base ", so the two never compare equal. The time counts to the second only, with
    // its offset.
    return QByteArray::number(entry.number) + '|' + entry.time.toString(Qt::ISODate).toLatin1()
           + '|' + entry.typed.toHex() + '|' + entry.finalAddress.toUtf8().toHex() + '|'
           + QByteArray::number(entry.status) + '|' + QByteArray::number(entry.bytes) + '|'
           + QByteArray::number(entry.hyperlinks) + '|'
           + (entry.baseHref ? "base " + entry.baseHref->toHex() : QByteArray("no base")) + '|'
           + (entry.known ? "known" : "unknown");
}

QList<int> numbersOf(const journal::History &history)
{
    // Keeps the order of the history, so comparing the result also checks the sorting.
    QList<int> numbers;
    for (const JournalEntry &entry : history.entries)
        numbers.append(entry.number);
    return numbers;
}

// What `quorvane --history` prints of the folder, a line each, as
// readHistory() hands the lines over; problem gets what it returned.
QByteArrayList printedHistory(const QString &folder, QString *problem = nullptr)
{
    QByteArrayList lines;
    const QString said = journal::readHistory(folder, [&](QByteArrayView line) {
        lines << line.toByteArray();
        return true;
    });
    if (problem)
        *problem = said;
    return lines;
}

// The lines read() gives, as the history prints them.
QByteArrayList linesOf(const journal::History &history)
{
    QByteArrayList lines;
    for (const JournalEntry &entry : history.entries)
        lines << journal::historyLine(entry);
    return lines;
}

// A finished draft holding one record.
std::unique_ptr<DraftFile> draftIn(const QString &folder)
{
    auto draft = std::make_unique<DraftFile>(folder);
    // These exact bytes are what failedAppendLeavesThePlacement expects to find in the placed link
    // file.
    if (draft->write("\r\nlink.html\r\n"))
        draft->finish();
    return draft;
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void linesInOrderOfNumber();
    void entryWithoutATime();
    void tornLastLine();
    void appendThatFillsTheDisk_data();
    void appendThatFillsTheDisk();
    void timesAsWritten_data();
    void timesAsWritten();
    void damagedLine_data();
    void damagedLine();
    void longLines();
    void linkFilesWithoutLines();
    void historyAsRead();
    void historyOutOfOrder();
    void entriesAsRead();
    void missingJournal();
    void unreadableJournal_data();
    void unreadableJournal();
    void throughASymbolicLink();
    void madeWithTheCountersMode();
    void placementAppends();
    void failedAppendLeavesThePlacement_data();
    void failedAppendLeavesThePlacement();
};

void TestJournal::roundTrip_data()
{
    // Tab, line feed, carriage return and backslash are stored as a backslash with t, n, r or a
    // second backslash; other bytes stay raw. A base that is present gets a leading "=", so an
    // empty base is stored as "=" and a missing one as nothing.
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<std::optional<QByteArray>>("base");
    QTest::addColumn<QByteArray>("stored"); // the typed and base fields as the file holds them

    using Base = std::optional<QByteArray>;
    QTest::newRow("plain") << 1 << QByteArray("www.example.com/Docs/") << Base()
                           << QByteArray("www.example.com/Docs/\t");
    QTest::newRow("tab, line feed, carriage return")
        << 2 << QByteArray("a\tb\nc\rd") << Base("x\ty") << QByteArray("a\\tb\\nc\\rd\t=x\\ty");
    QTest::newRow("backslashes, also before letters")
        << 3 << QByteArray("\\t\\\\n\\") << Base("\\") << QByteArray("\\\\t\\\\\\\\n\\\\\t=\\\\");
    QTest::newRow("bytes that are no UTF-8") << 4 << QByteArray("h\xe9llo/\xff\xfe") << Base("\x80")
                                             << QByteArray("h\xe9llo/\xff\xfe\t=\x80");
    // The explicit lengths 3 and 4 are needed because a QByteArray made from a bare literal would
    // stop at the NUL.
    QTest::newRow("a NUL byte") << 5 << QByteArray("a\0b", 3) << Base() << QByteArray("a\0b\t", 4);
    QTest::newRow("nothing typed, an empty base")
        << 6 << QByteArray() << Base(QByteArray()) << QByteArray("\t=");
    QTest::newRow("a base that looks like the mark")
        << 7 << QByteArray("=") << Base("=") << QByteArray("=\t==");
    QTest::newRow("a negative number")
        << -32768 << QByteArray("x") << Base("/b/") << QByteArray("x\t=/b/");
    QTest::newRow("the highest number") << 32767 << QByteArray("x") << Base() << QByteArray("x\t");
}

// Whatever bytes the address typed and the base hold, the journal gives them
// back byte for byte, on one line of eight fields, and prints them as stored.
void TestJournal::roundTrip()
{
    QFETCH(int, number);
    QFETCH(QByteArray, typed);
    QFETCH(std::optional<QByteArray>, base);
    QFETCH(QByteArray, stored);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    JournalEntry entry = entryOf(number, typed, base);
    // Characters outside ASCII and a real tab check that the address is stored as UTF-8 and
    // escaped like the byte fields. An unescaped tab would make a ninth field.
    entry.finalAddress = QStringLiteral("https://www.example.com/d\u00e9j\u00e0/?q=\t1");
    entry.bytes = 400LL << 20;
    QCOMPARE(journal::append(folder.path(), entry), QString());

    const QByteArray file = readFile(journalOf(folder));
    QVERIFY(file.endsWith('\n'));
    QCOMPARE(file.count('\n'), 1);
    // Seven tabs separate eight fields: number, time, typed, final address, status, bytes,
    // hyperlinks, base.
    QCOMPARE(file.count('\t'), 7);
    // The line feed comes off first, or it would be counted into the base, the last field.
    const QList<QByteArray> fields = file.chopped(1).split('\t');
    QCOMPARE(fields.value(0), QByteArray::number(number));
    QCOMPARE(fields.value(1), QByteArray("2026-03-09T14:05:59+01:00"));
    QCOMPARE(fields.value(2) + '\t' + fields.value(7), stored);
    QCOMPARE(fields.value(3),
             QStringLiteral("https://www.example.com/d\u00e9j\u00e0/?q=\\t1").toUtf8());
    QCOMPARE(fields.value(4), QByteArray("200"));
    QCOMPARE(fields.value(5), QByteArray("419430400"));
    QCOMPARE(fields.value(6), QByteArray::number(number));

    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(history.entries.size(), 1);
    QCOMPARE(fieldsOf(history.entries.first()), fieldsOf(entry));
    QCOMPARE(journal::historyLine(history.entries.first()) + '\n', file);
}

// Entries come oldest first by number, whatever order the lines stand in;
// the time keeps its own offset.
void TestJournal::linesInOrderOfNumber()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    JournalEntry west = entryOf(12, "west");
    // The offset is -(32400 + 1800) = -34200 s, or -09:30, so both the sign and the minutes of an
    // offset have to survive.
    west.time =
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 0), Qt::OffsetFromUTC, -(9 * 3600 + 30 * 60));
    // Appended as 10, 12, 11, so reading the lines in file order would fail the comparison below.
    for (const JournalEntry &entry : {entryOf(10, "a"), west, entryOf(11, "b")})
        QCOMPARE(journal::append(folder.path(), entry), QString());
    const journal::History history = journal::read(folder.path());
    QCOMPARE(numbersOf(history), (QList<int>{10, 11, 12}));
    QCOMPARE(history.entries.at(2).time, west.time);
    // Comparing two QDateTime values compares instants and would accept the same moment under
    // another offset, so the offset itself is checked in the text.
    QVERIFY(journal::historyLine(history.entries.at(2)).contains("\t2026-12-31T23:59:00-09:30\t"));
}

// An entry handed over without a time is journaled at the time of the append,
// not as a line the reader would pass over.
void TestJournal::entryWithoutATime()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    JournalEntry entry = entryOf(3, "untimed");
    entry.time = QDateTime();
    // The journal keeps whole seconds: an append at 12:00:00.9 reads back as 12:00:00, earlier
    // than a clock reading taken just before it. The margin of a second allows for that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(journal::append(folder.path(), entry), QString());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const journal::History history = journal::read(folder.path());
    QCOMPARE(numbersOf(history), QList<int>{3});
    QVERIFY(history.entries.first().time >= before && history.entries.first().time <= after);
}

// A crash tore the last line: it is no entry, and the next line neither joins
// it nor is lost; the torn one stays skipped for good, even where it was cut
// so that its fields look whole.
void TestJournal::tornLastLine()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(journal::append(folder.path(), entryOf(1, "first")), QString());
    const QByteArray whole = journal::historyLine(entryOf(2, "second", QByteArray("/docs/")));
    // Cut inside the base: eight fields, each of them well formed.
    const QByteArray torn = whole.chopped(3);
    // The base field "=/docs/" is cut to "=/do" and no line feed follows. With every field still
    // well formed, only the missing line end tells the reader that this is no entry.
    QVERIFY(appendTo(journalOf(folder), torn));
    QCOMPARE(numbersOf(journal::read(folder.path())), QList<int>{1});

    QCOMPARE(journal::append(folder.path(), entryOf(3, "third")), QString());
    const QByteArray file = readFile(journalOf(folder));
    // The append finds a last line without an end and closes it with a carriage return and a line
    // feed. Stored fields never hold a raw carriage return, so that byte marks the torn line as
    // damaged for good; a line feed alone would turn it into a valid entry 2.
    QVERIFY2(file.endsWith(torn + "\r\n" + journal::historyLine(entryOf(3, "third")) + '\n'),
             file.constData());
    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(numbersOf(history), (QList<int>{1, 3}));
    QCOMPARE(fieldsOf(history.entries.at(1)), fieldsOf(entryOf(3, "third")));
}

void TestJournal::appendThatFillsTheDisk_data()
{
    QTest::addColumn<bool>("tornBefore"); // the journal's last line was torn already
    QTest::newRow("a whole journal") << false;
    QTest::newRow("a journal whose last line a crash tore") << true;
}

// A disk that fills up part of the way through a line: the append says so,
// and takes back what went in of it, so that the journal is as it was; the
// next append goes in whole.
void TestJournal::appendThatFillsTheDisk()
{
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    QFETCH(bool, tornBefore);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(journal::append(folder.path(), entryOf(1, "first")), QString());
    if (tornBefore)
        QVERIFY(appendTo(journalOf(folder), "2\t2026-03-"));
    const QByteArray before = readFile(journalOf(folder));
    QString problem;
    bool limited = false;
    {
        FileSizeLimit full(rlim_t(before.size() + 10));
        limited = full.isActive();
        problem = journal::append(folder.path(), entryOf(2, QByteArray(200, 'x')));
    }
    QVERIFY(limited);
    QVERIFY2(problem.contains(QDir::toNativeSeparators(journalOf(folder))), qPrintable(problem));
    QVERIFY2(problem.contains(qt_error_string(EFBIG)), qPrintable(problem));
    QCOMPARE(readFile(journalOf(folder)), before);

    QCOMPARE(journal::append(folder.path(), entryOf(3, "third")), QString());
    QCOMPARE(numbersOf(journal::read(folder.path())), (QList<int>{1, 3}));
#else
    QSKIP("needs a file size limit");
#endif
}

void TestJournal::timesAsWritten_data()
{
    QTest::addColumn<QByteArray>("time");
    QTest::newRow("the first day there is") << QByteArray("0001-01-01T00:00:00+00:00");
    QTest::newRow("the last second there is") << QByteArray("9999-12-31T23:59:59-23:59");
    QTest::newRow("a leap day") << QByteArray("2024-02-29T12:00:00+01:00");
    QTest::newRow("the leap day of 2000") << QByteArray("2000-02-29T12:00:00+01:00");
    QTest::newRow("half an hour west of UTC") << QByteArray("2026-07-01T08:15:00-00:30");
    QTest::newRow("the widest offset") << QByteArray("2026-07-01T08:15:00+23:59");
}

// A time in any form timeText() can write reads back, and the line with it
// is printed as it stands.
void TestJournal::timesAsWritten()
{
    QFETCH(QByteArray, time);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArrayList fields = journal::historyLine(entryOf(7, "seven")).split('\t');
    fields[1] = time;
    const QByteArray line = fields.join('\t');
    QVERIFY(writeFile(journalOf(folder), line + '\n'));

    const journal::History history = journal::read(folder.path());
    QCOMPARE(numbersOf(history), QList<int>{7});
    QCOMPARE(journal::historyLine(history.entries.first()), line);
    QByteArrayList printed;
    QCOMPARE(journal::readHistory(folder.path(),
                                  [&](QByteArrayView text) {
                                      printed << text.toByteArray();
                                      return true;
                                  }),
             QString());
    QCOMPARE(printed, QByteArrayList{line});
}

void TestJournal::damagedLine_data()
{
    QTest::addColumn<QByteArray>("line");

    const QByteArray good = journal::historyLine(entryOf(5, "five", QByteArray("/b/")));
    const QList<QByteArray> f = good.split('\t');
    auto with = [&](int field, const QByteArray &value) {
        QList<QByteArray> changed = f;
        changed[field] = value;
        return changed.join('\t');
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("seven fields") << f.mid(0, 7).join('\t');
    QTest::newRow("nine fields") << good + "\textra";
    QTest::newRow("number with a leading zero") << with(0, "05");
    QTest::newRow("number with a plus") << with(0, "+5");
    QTest::newRow("number past the counter's range") << with(0, "40000");
    QTest::newRow("no number") << with(0, "five");
    QTest::newRow("time without an offset") << with(1, "2026-03-09T14:05:59");
    QTest::newRow("time in UTC's letter") << with(1, "2026-03-09T13:05:59Z");
    QTest::newRow("a 31st of June") << with(1, "2026-06-31T14:05:59+01:00");
    QTest::newRow("a 29th of February in a common year") << with(1, "2026-02-29T14:05:59+01:00");
    QTest::newRow("the year 0") << with(1, "0000-12-31T14:05:59+01:00");
    QTest::newRow("a 13th month") << with(1, "2026-13-01T14:05:59+01:00");
    QTest::newRow("a 24th hour") << with(1, "2026-03-09T24:00:00+01:00");
    QTest::newRow("a 60th minute") << with(1, "2026-03-09T14:60:59+01:00");
    QTest::newRow("a leap second") << with(1, "2026-12-31T23:59:60+01:00");
    QTest::newRow("an offset of a day") << with(1, "2026-03-09T14:05:59+24:00");
    QTest::newRow("an offset of 60 minutes") << with(1, "2026-03-09T14:05:59+00:60");
    QTest::newRow("UTC as -00:00") << with(1, "2026-03-09T14:05:59-00:00");
    QTest::newRow("a time with a space for its T") << with(1, "2026-03-09 14:05:59+01:00");
    QTest::newRow("a time with a digit too many") << with(1, "2026-03-09T14:05:590+01:00");
    QTest::newRow("an escape never written") << with(2, "fi\\ve");
    QTest::newRow("a backslash at the end") << with(3, "http://five/\\");
    QTest::newRow("a final address that is no UTF-8") << with(3, "http://f\xe9/");
    QTest::newRow("a final address in UTF-8 with its surrogates")
        << with(3, "http://f\xed\xa0\x80/");
    QTest::newRow("a final address behind a byte order mark")
        << with(3, "\xef\xbb\xbfhttp://five/");
    QTest::newRow("a number of minus zero") << with(0, "-0");
    QTest::newRow("a status past an int") << with(4, "2147483648");
    QTest::newRow("bytes past 64 bits") << with(5, "9223372036854775808");
    QTest::newRow("bytes of twenty digits") << with(5, "10000000000000000000");
    QTest::newRow("a raw carriage return") << with(2, "fi\rve");
    QTest::newRow("a status that is no number") << with(4, "OK");
    QTest::newRow("bytes that are no number") << with(5, "1k");
    QTest::newRow("a base without its mark") << with(7, "/b/");
    QTest::newRow("garbage") << QByteArray("\x7f"
                                           "ELF\x02\x01\x01");
}

// A damaged line between two whole ones costs only itself.
void TestJournal::damagedLine()
{
    QFETCH(QByteArray, line);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(journal::append(folder.path(), entryOf(4, "four")), QString());
    QVERIFY(appendTo(journalOf(folder), line + '\n'));
    QCOMPARE(journal::append(folder.path(), entryOf(6, "six")), QString());

    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(numbersOf(history), (QList<int>{4, 6}));
    QCOMPARE(fieldsOf(history.entries.at(0)), fieldsOf(entryOf(4, "four")));
    QCOMPARE(fieldsOf(history.entries.at(1)), fieldsOf(entryOf(6, "six")));
    QCOMPARE(printedHistory(folder.path()), linesOf(history));
}

// Lines that straddle the pieces the file is read in come back whole; a
// line longer than any address makes is damage, and costs only itself.
void TestJournal::longLines()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QList<JournalEntry> written;
    for (int n = 1; n <= 4; ++n) {
        written.append(entryOf(n, QByteArray(n * 300000, char('a' + n)), QByteArray(n, '\t')));
        QCOMPARE(journal::append(folder.path(), written.last()), QString());
    }
    QVERIFY(appendTo(journalOf(folder), QByteArray(5 << 20, 'x') + '\n'));
    written.append(entryOf(6, "after"));
    QCOMPARE(journal::append(folder.path(), written.last()), QString());
    QVERIFY(QFileInfo(journalOf(folder)).size() > (8 << 20));

    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(numbersOf(history), (QList<int>{1, 2, 3, 4, 6}));
    for (int k = 0; k < written.size(); ++k)
        QVERIFY2(fieldsOf(history.entries.at(k)) == fieldsOf(written.at(k)),
                 qPrintable(QString::number(k)));
    QVERIFY(printedHistory(folder.path()) == linesOf(history));
}

// Link files the journal does not name (from before it, or whose line a
// crash kept out) are listed by number alone; files only named like one are not.
void TestJournal::linkFilesWithoutLines()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Only the first four names count. The others have a leading zero, a plus, a letter in front,
    // a further ending or capitals.
    for (const char *name : {"1qvn.htm", "2qvn.htm", "-3qvn.htm", "40qvn.htm", "07qvn.htm",
                             "+8qvn.htm", "x9qvn.htm", "10qvn.htm.bak", "11QVN.HTM"})
        QVERIFY(writeFile(folder.filePath(name), "\r\nlink\r\n"));
    // A folder and a symbolic link with fitting names, 12 and 13, are passed over too: only plain
    // files count as link files.
    QVERIFY(QDir(folder.path()).mkdir("12qvn.htm"));
    QVERIFY(QFile::link(folder.filePath("1qvn.htm"), folder.filePath("13qvn.htm")));
    // Lines for 2 and for 5, whose link file is gone.
    QCOMPARE(journal::append(folder.path(), entryOf(2, "two")), QString());
    QCOMPARE(journal::append(folder.path(), entryOf(5, "five")), QString());

    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(numbersOf(history), (QList<int>{-3, 1, 2, 5, 40}));
    QList<bool> known;
    for (const JournalEntry &entry : history.entries)
        known.append(entry.known);
    // In the order -3, 1, 2, 5, 40: only 2 and 5 have lines. Number 2 has a link file as well but
    // appears once, with the fields of its line.
    QCOMPARE(known, (QList<bool>{false, false, true, true, false}));
    // An entry known by number alone prints as the number and seven tabs, so it still has eight
    // fields.
    QCOMPARE(journal::historyLine(history.entries.at(0)), QByteArray("-3\t\t\t\t\t\t\t"));
    QCOMPARE(journal::historyLine(history.entries.at(4)), QByteArray("40\t\t\t\t\t\t\t"));
    QCOMPARE(fieldsOf(history.entries.at(2)), fieldsOf(entryOf(2, "two")));
}

// The history printed as the journal is read is the one read() sorts, for
// a journal in the order of its numbers as the program writes it: link files
// without a line among the lines by number, damaged and torn lines left out.
void TestJournal::historyAsRead()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const int number : {-7, 1, 3, 6, 40})
        QVERIFY(writeFile(folder.filePath(QStringLiteral("%1qvn.htm").arg(number)), "\r\nl\r\n"));
    for (const int number : {2, 4, 6, 9}) {
        QCOMPARE(journal::append(folder.path(),
                                 entryOf(number, "at " + QByteArray::number(number))),
                 QString());
        if (number == 4)
            QVERIFY(appendTo(journalOf(folder), "5\tdamaged\n"));
    }
    QVERIFY(appendTo(journalOf(folder), journal::historyLine(entryOf(10, "torn")).chopped(2)));

    QString problem;
    const QByteArrayList printed = printedHistory(folder.path(), &problem);
    QCOMPARE(problem, QString());
    const journal::History history = journal::read(folder.path());
    QCOMPARE(numbersOf(history), (QList<int>{-7, 1, 2, 3, 4, 6, 9, 40}));
    QCOMPARE(printed, linesOf(history));
}

// A journal out of the order of its numbers (a counter set back by hand) is
// printed in its own order; a link file without a line shows by number
// before the first line above it, once no line before has named it. Taking
// no more stops the reading.
void TestJournal::historyOutOfOrder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const int number : {5, 11, 20})
        QVERIFY(writeFile(folder.filePath(QStringLiteral("%1qvn.htm").arg(number)), "\r\nl\r\n"));
    for (const int number : {10, 12, 11})
        QCOMPARE(journal::append(folder.path(), entryOf(number, "n")), QString());

    auto unknown = [](int number) { return QByteArray::number(number) + "\t\t\t\t\t\t\t"; };
    auto known = [](int number) { return journal::historyLine(entryOf(number, "n")); };
    QCOMPARE(printedHistory(folder.path()), (QByteArrayList{unknown(5), known(10), unknown(11),
                                                            known(12), known(11), unknown(20)}));

    QByteArrayList taken;
    const QString problem = journal::readHistory(folder.path(), [&](QByteArrayView line) {
        taken << line.toByteArray();
        return taken.size() < 3;
    });
    QCOMPARE(problem, QString());
    QCOMPARE(taken, (QByteArrayList{unknown(5), known(10), unknown(11)}));
}

// The entries handed over one at a time are those the history prints, in
// its order, whole; the lines `wanted` passes over are not handed over (the
// unknown ones always are), and it sees the addresses' bytes unescaped.
void TestJournal::entriesAsRead()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const int number : {1, 4, 20})
        QVERIFY(writeFile(folder.filePath(QStringLiteral("%1qvn.htm").arg(number)), "\r\nl\r\n"));
    const QList<JournalEntry> written = {entryOf(2, "a\tb"), entryOf(3, "c\xff", "=x"),
                                         entryOf(5, "a\tb")};
    QCOMPARE(journal::appendAll(folder.path(), written), QString());
    QVERIFY(appendTo(journalOf(folder), "6\tdamaged\n"));

    auto read = [&](const std::function<bool(QByteArrayView, QByteArrayView)> &wanted) {
        QByteArrayList lines;
        QByteArrayList asked;
        auto asking = [&](int number, QByteArrayView typed, QByteArrayView finalAddress) {
            asked << QByteArray::number(number) + '|' + typed.toByteArray() + '|'
                         + finalAddress.toByteArray();
            return wanted(typed, finalAddress);
        };
        const QString problem = journal::readEntries(
            folder.path(),
            [&](const JournalEntry &entry) {
                lines << fieldsOf(entry);
                return true;
            },
            wanted ? std::function(asking) : nullptr);
        return std::make_tuple(lines, asked, problem);
    };
    auto unknown = [](int number) {
        JournalEntry entry;
        entry.number = number;
        entry.known = false;
        return fieldsOf(entry);
    };

    const auto [all, none, problem] = read(nullptr);
    QCOMPARE(problem, QString());
    QCOMPARE(all, (QByteArrayList{unknown(1), fieldsOf(written[0]), fieldsOf(written[1]),
                                  unknown(4), fieldsOf(written[2]), unknown(20)}));
    QVERIFY(none.isEmpty());

    const auto [some, asked, said] =
        read([](QByteArrayView typed, QByteArrayView) { return typed == "a\tb"; });
    QCOMPARE(said, QString());
    QCOMPARE(some, (QByteArrayList{unknown(1), fieldsOf(written[0]), unknown(4),
                                   fieldsOf(written[2]), unknown(20)}));
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked.at(1), "3|c\xff|" + written[1].finalAddress.toUtf8());

    // Taking no more stops the reading.
    int taken = 0;
    QCOMPARE(journal::readEntries(folder.path(), [&](const JournalEntry &) { return ++taken < 2; }),
             QString());
    QCOMPARE(taken, 2);
}

void TestJournal::missingJournal()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QVERIFY(history.entries.isEmpty());
    // Reading must not create the journal, nor leave anything else in the folder.
    QVERIFY(entries(folder.path()).isEmpty());

    QVERIFY(writeFile(folder.filePath("1qvn.htm"), "\r\nlink\r\n"));
    history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(numbersOf(history), QList<int>{1});
    QVERIFY(!history.entries.first().known);
}

void TestJournal::unreadableJournal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");

    QTest::newRow("a folder") << "folder" << qt_error_string(EISDIR);
    QTest::newRow("a pipe") << "pipe"
                            << "not a plain file";
    QTest::newRow("a link to nowhere") << "dangling"
                                       << "which does not exist";
    QTest::newRow("another user's, unreadable") << "unreadable" << qt_error_string(EACCES);
}

// What stands under the journal's name cannot be read: read() says so and
// still lists the link files; an append does not make it anew (nor block on
// a pipe) and names the file.
void TestJournal::unreadableJournal()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = journalOf(folder);
    QVERIFY(writeFile(folder.filePath("1qvn.htm"), "\r\nlink\r\n"));
#ifdef Q_OS_LINUX
    std::optional<AsUser> user;
#endif
    if (kind == "folder") {
        QVERIFY(QDir(folder.path()).mkdir("journal.tsv"));
    } else if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(folder.filePath("gone/journal.tsv"), path));
    } else {
#ifdef Q_OS_LINUX
        QVERIFY(writeFile(path, journal::historyLine(entryOf(1, "one")) + '\n'));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        // The folder and its link files are the user's to see.
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
        if (::geteuid() == 0) {
            user.emplace(65534);
            QVERIFY(user->isActive());
        }
#else
        QSKIP("another user's file needs Linux");
#endif
    }

    const journal::History history = journal::read(folder.path());
    QVERIFY2(history.problem.contains(QDir::toNativeSeparators(path)), qPrintable(history.problem));
    QVERIFY2(history.problem.contains(says), qPrintable(history.problem));
    QCOMPARE(numbersOf(history), QList<int>{1});
    // The history prints nothing but the problem.
    QString problem;
    QCOMPARE(printedHistory(folder.path(), &problem), QByteArrayList());
    QCOMPARE(problem, history.problem);

    const QString appendProblem = journal::append(folder.path(), entryOf(2, "two"));
#ifdef Q_OS_LINUX
    user.reset();
#endif
    QVERIFY2(appendProblem.contains(QDir::toNativeSeparators(path)), qPrintable(appendProblem));
    QVERIFY(!QFileInfo::exists(folder.filePath("gone")));
    QVERIFY(!QFileInfo(path).isFile()
            || readFile(path) == journal::historyLine(entryOf(1, "one")) + '\n');
}

// A journal kept elsewhere through a symbolic link is written there, and
// the link stays.
void TestJournal::throughASymbolicLink()
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    QVERIFY(folder.isValid() && elsewhere.isValid());
    const QString target = elsewhere.filePath("shared.tsv");
    QVERIFY(writeFile(target, journal::historyLine(entryOf(1, "one")) + '\n'));
    QVERIFY(QFile::link(target, journalOf(folder)));
    QCOMPARE(journal::append(folder.path(), entryOf(2, "two")), QString());
    QVERIFY(QFileInfo(journalOf(folder)).isSymLink());
    QCOMPARE(readFile(target), journal::historyLine(entryOf(1, "one")) + '\n'
                                   + journal::historyLine(entryOf(2, "two")) + '\n');
    QCOMPARE(numbersOf(journal::read(folder.path())), (QList<int>{1, 2}));
}

// Made as the counter is: 0666 less the umask.
void TestJournal::madeWithTheCountersMode()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // 0666 less 027 is 0640. The umask belongs to the whole process, so it is put back before the
    // first check that could return early.
    const mode_t old = ::umask(027);
    const QString problem = journal::append(folder.path(), entryOf(1, "one"));
    ::umask(old);
    QCOMPARE(problem, QString());
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(journalOf(folder)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

namespace {
// Filled by recordStep while that is set as the step observer. It outlives a test, so it has to be
// cleared before each recording.
QList<QByteArray> g_steps;
void recordStep(const char *step)
{
    g_steps.append(step);
}
} // namespace

// The line goes in once the link file stands, with the number taken and the
// time it was taken; a placement without an entry writes no journal.
void TestJournal::placementAppends()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("data.dat"), " 6 \r\n"));

    auto plain = draftIn(folder.path());
    QCOMPARE(linkstore::placeLinkFile(folder.path(), *plain).number, 7);
    QVERIFY(!QFileInfo::exists(journalOf(folder)));

    g_steps.clear();
    linkstore::setStepObserver(recordStep);
    JournalEntry entry = entryOf(0, "www.example.com", QByteArray("/x/"));
    entry.time = QDateTime();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto draft = draftIn(folder.path());
    const linkstore::Placement placed = linkstore::placeLinkFile(folder.path(), *draft, 0, &entry);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    linkstore::setStepObserver(nullptr);
    QCOMPARE(placed.problem, QString());
    QCOMPARE(placed.journalProblem, QString());
    QCOMPARE(placed.number, 8);
    QCOMPARE(g_steps, (QList<QByteArray>{"locked", "counted", "renamed", "placed", "journaled"}));

    const journal::History history = journal::read(folder.path());
    QCOMPARE(numbersOf(history), (QList<int>{7, 8}));
    const JournalEntry &line = history.entries.at(1);
    QVERIFY(line.known);
    QVERIFY2(line.time >= before && line.time <= after,
             qPrintable(line.time.toString(Qt::ISODate)));
    entry.number = 8;
    entry.time = line.time;
    QCOMPARE(fieldsOf(line), fieldsOf(entry));
}

void TestJournal::failedAppendLeavesThePlacement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");

    QTest::newRow("a folder under the journal's name") << "folder" << qt_error_string(EISDIR);
    QTest::newRow("a journal the user may not write") << "readonly" << qt_error_string(EACCES);
    QTest::newRow("a full disk") << "full" << qt_error_string(EFBIG);
}

// The journal cannot take the line: the link file and the counter stand as
// ever, the placement has no problem, and its journal problem names the file
// and the reason.
void TestJournal::failedAppendLeavesThePlacement()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = journalOf(folder);
    QVERIFY(writeFile(folder.filePath("data.dat"), " 2 \r\n"));
    auto draft = draftIn(folder.path());
    const JournalEntry entry = entryOf(0, "www.example.com");
    linkstore::Placement placed;
    if (kind == "folder") {
        QVERIFY(QDir(folder.path()).mkdir("journal.tsv"));
        placed = linkstore::placeLinkFile(folder.path(), *draft, 0, &entry);
    } else if (kind == "readonly") {
#ifdef Q_OS_LINUX
        // The folder is the user's, the journal root's.
        QVERIFY(writeFile(path, QByteArray()));
        // Mode 0604: the other user may read the journal but not write it, so the refusal comes
        // from writing.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        if (::geteuid() == 0) {
            // The folder and the counter change hands so that everything but the journal is
            // writable for the user. Otherwise the placement itself would fail before it reached
            // the journal.
            QVERIFY(::chown(QFile::encodeName(folder.path()).constData(), 65534, 65534) == 0);
            QVERIFY(
                ::chown(QFile::encodeName(folder.filePath("data.dat")).constData(), 65534, 65534)
                == 0);
            // The first draft was made as root. It goes while still root, and a new one is made as
            // the user, so the draft belongs to whoever places it.
            draft.reset();
            AsUser user(65534);
            QVERIFY(user.isActive());
            draft = draftIn(folder.path());
            placed = linkstore::placeLinkFile(folder.path(), *draft, 0, &entry);
        } else {
            placed = linkstore::placeLinkFile(folder.path(), *draft, 0, &entry);
        }
#else
        QSKIP("needs Linux");
#endif
    } else {
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
        // Fuller than the limit already; the draft was written before it.
        QVERIFY(writeFile(path, QByteArray(8192, '\n')));
        // The journal already has 8192 bytes, so any write at its end is past the limit, while the
        // few bytes of the counter stay far below it. Only the journal fails.
        FileSizeLimit limit(4096);
        QVERIFY(limit.isActive());
        placed = linkstore::placeLinkFile(folder.path(), *draft, 0, &entry);
#else
        QSKIP("needs a file size limit");
#endif
    }

    QCOMPARE(placed.problem, QString());
    QCOMPARE(placed.number, 3);
    QCOMPARE(placed.linkFilePath, folderfiles::linkFilePath(folder.path(), 3));
    QCOMPARE(readFile(placed.linkFilePath), QByteArray("\r\nlink.html\r\n"));
    QCOMPARE(readFile(folder.filePath("data.dat")), QByteArray(" 3 \r\n"));
    QVERIFY2(placed.journalProblem.contains(QDir::toNativeSeparators(path)),
             qPrintable(placed.journalProblem));
    QVERIFY2(placed.journalProblem.contains(says), qPrintable(placed.journalProblem));
    // The draft has become the link file, so none is left over despite the failed append.
    QVERIFY(drafts(folder.path()).isEmpty());
}

// Runs the tests without making an application object, so nothing tested here may depend on one.
// The moc file below is included because a class with Q_OBJECT in a .cpp file needs its generated
// code in the same file.
QTEST_APPLESS_MAIN(TestJournal)
#include "tst_journal.moc"
