// quorvane --diff and --timeline: the built program on a folder of stored
// retrievals the test writes (link files, journal lines, kept check results),
// its output bytes and exit codes, with no server and no display.

#include "cli/commandline.h"
#include "retrieval/folderfiles.h"
#include "support/findprocess.h"
#include "support/storedretrievals.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Puts --folder in front of the arguments, waits for the program to end, and returns its exit code
// and both output streams. Each call is a fresh process that knows only what lies in the folder,
// so a test must have stored everything before it calls this.
FindRun runProgram(const QString &folder, const QStringList &arguments)
{
    QProcess *process =
        startFindProcess(QStringLiteral(QUORVANE_PROGRAM),
                         QStringList{QStringLiteral("--folder"), folder} + arguments, nullptr);
    // Ends the child's standard input, so that a read there would meet the end of the input
    // instead of waiting on the test.
    process->closeWriteChannel();
    // The result is taken by value and so outlives the process object, which belongs to this
    // function and is deleted next.
    const FindRun run = finishFindProcess(process, 60000);
    delete process;
    return run;
}

// The time field of each journal line, as the journal holds it: what the
// timeline prints for that retrieval.
QByteArrayList journalTimes(const QString &folder)
{
    QFile journal(folderfiles::journalFilePath(folder));
    // A journal that cannot be opened gives an empty list, just as an empty one does; a caller has
    // to check the size before it takes an entry.
    if (!journal.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList times;
    for (const QByteArray &line : journal.readAll().split('\n')) {
        // The split leaves an empty piece after the last newline. Skipping it keeps one entry per
        // journal line, in journal order. The time is the second tab-separated field; value(1)
        // gives an empty array for a line with fewer fields, where at(1) would assert.
        if (!line.isEmpty())
            times << line.split('\t').value(1);
    }
    return times;
}

// Appends kept check results to checks.tsv, as a check leaves them:
// address, time, class token, status, final address.
bool keepChecks(const QString &folder, const QByteArrayList &lines)
{
    QFile store(QDir(folder).filePath(u"checks.tsv"_s));
    // Append mode creates the file when the folder has none yet and otherwise writes after the
    // lines already kept.
    if (!store.open(QIODevice::Append))
        return false;
    for (const QByteArray &line : lines) {
        // The extra 1 is the newline; a short write or an error (-1) both fail the comparison. The
        // file is closed on return, which writes out what is still buffered, so a program started
        // afterwards finds every line.
        if (store.write(line + '\n') != line.size() + 1)
            return false;
    }
    return true;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data first fills the table of
// rows for the slot of the same name. Each test makes its own folder, so none depends on what
// another has stored; the time zone set in initTestCase is what they share.
class TestCompareCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compare_data();
    void compare();
    void compareAsJson();
    void keptChecksThatDiffer();
    void retrievalTheJournalDoesNotName();
    void retrievalThatIsMissing_data();
    void retrievalThatIsMissing();
    void journalThatCannotBeRead_data();
    void journalThatCannotBeRead();
    void outputThatIsClosed_data();
    void outputThatIsClosed();
    void mistakes_data();
    void mistakes();
    void timeline();
    void timelineAsJson();
    void timelineOfAPageWithoutRetrievals();
};

// The program prints times in local time, as the journal writes them: one
// hour east of UTC, the zone of the times the test writes.
void TestCompareCommand::initTestCase()
{
    // The programs started later inherit this, so it has to be set before the first run; QtTest
    // calls initTestCase ahead of the tests. The sign in a POSIX TZ value is reversed: CET-1 is
    // one hour ahead of UTC, so 11:00 UTC prints as 12:00 +01:00. No summer time is named, so the
    // offset holds all year.
    qputenv("TZ", "CET-1");
}

// Two retrievals of http://p.example/dir/ and the lines --diff prints of them.
void TestCompareCommand::compare_data()
{
    // The column types and names must match the QFETCH lines in compare() exactly, and each row
    // gives its values in the order of these columns.
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArrayList>("after");
    QTest::addColumn<QByteArray>("afterBase"); // the later one's <base href>; empty: none
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("out");

    const QByteArrayList abc{"a.html", "b.html", "c.html"};
    QTest::newRow("the same links") << abc << abc << QByteArray() << QStringList() << QByteArray();
    // Added links come before removed ones. Taking out b.html shifts c.html from place 3 to 2, yet
    // no line is expected for it: a shift that only follows from a removal is not a move.
    QTest::newRow("added and removed")
        << abc << QByteArrayList{"a.html", "c.html", "d.html"} << QByteArray() << QStringList()
        << "+\thttp://p.example/dir/d.html\n"
           "-\thttp://p.example/dir/b.html\n"_ba;
    QTest::newRow("report prints the lines of absolute")
        << abc << QByteArrayList{"a.html", "c.html", "d.html"} << QByteArray()
        << QStringList{"--format", "report"}
        << "+\thttp://p.example/dir/d.html\n"
           "-\thttp://p.example/dir/b.html\n"_ba;
    // The format changes what is printed, not how links are matched: without --by they are still
    // matched by address, but each line shows the text of the hyperlink.
    QTest::newRow("links prints the hyperlinks as found")
        << abc << QByteArrayList{"a.html", "c.html", "/dir/d.html"} << QByteArray()
        << QStringList{"--format", "links"} << "+\t/dir/d.html\n-\tb.html\n"_ba;
    QTest::newRow("a hyperlink spelled otherwise leads to the same address")
        << abc << QByteArrayList{"a.html", "/dir/b.html", "c.html"} << QByteArray() << QStringList()
        << QByteArray();
    // The same two pages as in the row above, but matched by their text: the two spellings no
    // longer meet, and one change of spelling becomes an addition and a removal.
    QTest::newRow("by hyperlink, spelled otherwise is another link")
        << abc << QByteArrayList{"a.html", "/dir/b.html", "c.html"} << QByteArray()
        << QStringList{"--by", "hyperlink", "--format", "links"}
        << "+\t/dir/b.html\n-\tb.html\n"_ba;
    // The last two fields are the old and the new place, counted from 1. All three links change
    // place, but a.html and b.html keep their order to each other, so moving c.html from 3 to 1
    // explains the whole reorder and is the one line printed.
    QTest::newRow("a reorder") << abc << QByteArrayList{"c.html", "a.html", "b.html"}
                               << QByteArray() << QStringList()
                               << "~\tmoved\thttp://p.example/dir/c.html\t3\t1\n"_ba;
    // Here the last two fields are how often the address occurs before and after: a.html goes from
    // 2 to 1, b.html from 2 to 3. The places that shift as a result are not reported as moves.
    QTest::newRow("repeats") << QByteArrayList{"a.html", "a.html", "b.html", "b.html"}
                             << QByteArrayList{"a.html", "b.html", "b.html", "b.html"}
                             << QByteArray() << QStringList()
                             << "~\tfewer\thttp://p.example/dir/a.html\t2\t1\n"
                                "~\tmore\thttp://p.example/dir/b.html\t2\t3\n"_ba;
    QTest::newRow("a changed base, by hyperlink")
        << abc << abc << "/v2/"_ba << QStringList{"--by", "hyperlink"}
        << "~\tchanged\ta.html\thttp://p.example/dir/a.html\thttp://p.example/v2/a.html\n"
           "~\tchanged\tb.html\thttp://p.example/dir/b.html\thttp://p.example/v2/b.html\n"
           "~\tchanged\tc.html\thttp://p.example/dir/c.html\thttp://p.example/v2/c.html\n"_ba;
    // Matching by address alone would make a.html one removal and one addition. The same hyperlink
    // on both sides is expected to join them into one changed line. /keep.html starts at the root
    // of the host, so the new base leaves its address as it was and it prints nothing.
    QTest::newRow("a changed base, by address")
        << QByteArrayList{"a.html", "/keep.html"} << QByteArrayList{"a.html", "/keep.html"}
        << "/v2/"_ba << QStringList()
        << "~\tchanged\ta.html\thttp://p.example/dir/a.html\thttp://p.example/v2/a.html\n"_ba;
    // A lone byte E9 is not valid UTF-8, so this row fails if the hyperlink passes through a
    // decoded string on its way to the output. In the literal, a hex escape runs on for as long as
    // hex digits follow; the t and the dot end it here.
    QTest::newRow("bytes that are not UTF-8, as found")
        << abc << QByteArrayList{"a.html", "b.html", "c.html", "\xe9t\xe9.html"} << QByteArray()
        << QStringList{"--format", "links"} << "+\t\xe9t\xe9.html\n"_ba;
    // In an address the byte is escaped as it stands, %E9, and not first turned into the two UTF-8
    // bytes of a letter, which would give %C3%A9.
    QTest::newRow("bytes that are not UTF-8, as their address")
        << abc << QByteArrayList{"a.html", "b.html", "c.html", "\xe9t\xe9.html"} << QByteArray()
        << QStringList{"--format", "absolute"} << "+\thttp://p.example/dir/%E9t%E9.html\n"_ba;
}

void TestCompareCommand::compare()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArrayList, after);
    QFETCH(QByteArray, afterBase);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, out);
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    const QString page = u"http://p.example/dir/"_s;
    QVERIFY(folder.store(1, before, page));
    // An empty base in the table means that the later page has no base at all, so it is passed as
    // no value rather than as an empty one.
    QVERIFY(folder.store(2, after, page,
                         afterBase.isEmpty() ? std::nullopt : std::optional(afterBase)));
    const FindRun run = runProgram(folder.path(), QStringList{"--diff", "1", "2"} + options);
    // The first comparison that fails ends the test, so a run that goes wrong shows its own
    // message before its exit code or missing lines are looked at.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out, out);
}

// One JSON object a line, bytes that are not UTF-8 given back in Base64.
void TestCompareCommand::compareAsJson()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    const QString page = u"http://p.example/"_s;
    QVERIFY(folder.store(1, {"a", "gone"}, page));
    QVERIFY(folder.store(2, {"a", "caf\xe9"}, page));
    const FindRun run = runProgram(folder.path(), {"--diff", "1", "2", "--format", "json"});
    QCOMPARE(run.exitCode, int(ExitOk));
    const QByteArrayList lines = run.out.split('\n');
    // Two objects, each ended by a newline, split into three pieces, the last one empty. The size
    // is checked first because at() asserts on an index that is out of range.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), QByteArray());
    QJsonParseError error;
    const QJsonObject added = QJsonDocument::fromJson(lines.at(0), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(added.value("change"_L1).toString(), u"added"_s);
    // A JSON string holds Unicode text and cannot carry a lone byte E9, so such a hyperlink comes
    // under a key of its own, in Base64, and is compared here as raw bytes.
    QCOMPARE(QByteArray::fromBase64(added.value("hyperlinkBase64"_L1).toString().toLatin1()),
             "caf\xe9"_ba);
    // isNull() is false for a key that is absent, since value() then gives undefined. This asks
    // for "before" to be written out with the value null.
    QVERIFY(added.value("before"_L1).isNull());
    QCOMPARE(added.value("after"_L1).toObject().value("address"_L1).toString(),
             u"http://p.example/caf%E9"_s);
    const QJsonObject removed = QJsonDocument::fromJson(lines.at(1), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(removed.value("change"_L1).toString(), u"removed"_s);
    // This hyperlink is plain text, so it stands readable under "hyperlink" and needs no Base64.
    QCOMPARE(removed.value("hyperlink"_L1).toString(), u"gone"_s);
    QVERIFY(removed.value("after"_L1).isNull());
}

// The kept results in force for each retrieval: for the earlier one the
// latest kept when the later one was made, for the later one the latest.
void TestCompareCommand::keptChecksThatDiffer()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    const QString page = u"http://p.example/"_s;
    QVERIFY(folder.store(1, {"a", "b", "c"}, page)); // 2027-01-01 12:00 +01:00
    QVERIFY(folder.store(2, {"a", "b", "c"}, page)); // a day later
    // The closing tab of each line leaves the final address empty. For a, the result in force for
    // retrieval 1 is the one of 1 January 12:30, the last kept before retrieval 2 was made on 2
    // January 12:00; for retrieval 2 it is the 404 kept half an hour later. For b the same choice
    // gives OK (200) both times, so no line is due.
    QVERIFY(keepChecks(
        folder.path(),
        {"http://p.example/a\t2027-01-01T12:30:00+01:00\tok\t200\t",
         "http://p.example/a\t2027-01-02T12:30:00+01:00\tbroken\t404\t",
         "http://p.example/b\t2027-01-01T12:30:00+01:00\tok\t200\t",
         "http://p.example/b\t2027-01-02T12:30:00+01:00\tok\t200\t",
         // Only the later one has a result: nothing to differ from.
         "http://p.example/c\t2027-01-02T12:30:00+01:00\tbroken\tConnection refused\t"}));
    const FindRun run = runProgram(folder.path(), {"--diff", "1", "2"});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, int(ExitOk));
    // Both retrievals hold the same links in the same order, so this line can come from the kept
    // results alone.
    QCOMPARE(run.out, "~\tchanged\thttp://p.example/a\tOK (200)\tBroken (404)\n"_ba);

    // Given the other way round, the earlier one is still the one made first.
    const FindRun reversed = runProgram(folder.path(), {"--diff", "2", "1"});
    QCOMPARE(reversed.exitCode, int(ExitOk));
    // Only the two result columns swap, following the order of the arguments. Which result belongs
    // to which retrieval still goes by when each was made.
    QCOMPARE(reversed.out, "~\tchanged\thttp://p.example/a\tBroken (404)\tOK (200)\n"_ba);
}

// A link file from before the journal has no page to resolve against: the
// compare goes by hyperlink, says so, and prints the hyperlinks as found.
void TestCompareCommand::retrievalTheJournalDoesNotName()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    // This writes the link file alone, without the journal line that store() adds, so retrieval 1
    // has links but no page address.
    QVERIFY(folder.writeLinkFile(1, {"a.html", "b.html"}));
    QVERIFY(folder.store(2, {"a.html", "/c.html"}, u"http://p.example/"_s));
    const FindRun run = runProgram(folder.path(), {"--diff", "1", "2"});
    QCOMPARE(run.exitCode, int(ExitOk));
    // Retrieval 2 does have a page, but addresses on one side have nothing to be matched with, so
    // both sides fall back to hyperlinks, in the default format too.
    QCOMPARE(run.out, "+\t/c.html\n-\tb.html\n"_ba);
    // The notice goes to standard error and the exit code stays ExitOk, so the output holds
    // nothing but difference lines.
    QCOMPARE(run.err, "quorvane: the journal does not name retrieval 1; its links are compared "
                      "by hyperlink\n"_ba);
}

void TestCompareCommand::retrievalThatIsMissing_data()
{
    // The numbers are given as typed after --diff. The missing one is second in the first row and
    // first in the other, so both places are covered.
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<int>("missing");
    QTest::newRow("neither link file nor journal line") << QStringList{"1", "7"} << 7;
    QTest::newRow("a journal line whose link file is gone") << QStringList{"3", "1"} << 3;
}

void TestCompareCommand::retrievalThatIsMissing()
{
    QFETCH(QStringList, numbers);
    QFETCH(int, missing);
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"a"}, u"http://p.example/"_s));
    QVERIFY(folder.store(3, {"a"}, u"http://p.example/"_s));
    // Only the link file goes; the journal still names retrieval 3. Being named there is not
    // enough for a compare.
    QVERIFY(QFile::remove(folder.linkFile(3)));
    const FindRun run = runProgram(folder.path(), QStringList{"--diff"} + numbers);
    QCOMPARE(run.exitCode, int(ExitNoLinkFile));
    QCOMPARE(run.out, QByteArray());
    // The message carries the path as bytes in the encoding of file names with the separators of
    // the platform, so the expected text is built the same way.
    QCOMPARE(run.err, "quorvane: retrieval " + QByteArray::number(missing) + " has no link file: "
                          + QFile::encodeName(QDir::toNativeSeparators(folder.linkFile(missing)))
                          + '\n');
}

void TestCompareCommand::journalThatCannotBeRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("diff") << QStringList{"--diff", "1", "2"};
    QTest::newRow("timeline") << QStringList{"--timeline", "p.example"};
}

void TestCompareCommand::journalThatCannotBeRead()
{
    QFETCH(QStringList, arguments);
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    // Both link files exist, so the journal is the only thing that can stop the compare. Unlike a
    // journal that merely lacks a retrieval, one that cannot be read ends the run with ExitFile.
    QVERIFY(folder.writeLinkFile(1, {"a"}));
    QVERIFY(folder.writeLinkFile(2, {"b"}));
    // A folder where the journal should be: it cannot be read.
    QVERIFY(QDir(folder.path()).mkdir(u"journal.tsv"_s));
    const FindRun run = runProgram(folder.path(), arguments);
    QCOMPARE(run.exitCode, int(ExitFile));
    QCOMPARE(run.out, QByteArray());
    // Only the path is required in the message; the wording around it is left open. The whole
    // message is shown if the check fails.
    QVERIFY2(run.err.contains(QFile::encodeName(
                 QDir::toNativeSeparators(folderfiles::journalFilePath(folder.path())))),
             run.err.constData());
}

void TestCompareCommand::outputThatIsClosed_data()
{
    QTest::addColumn<QString>("command");
    // The command is one string, not a list, because it is pasted into a shell command line, where
    // the shell splits it into words.
    QTest::newRow("diff") << u"--diff 1 2"_s;
    QTest::newRow("timeline") << u"--timeline p.example"_s;
}

// A closed standard output ends the run with ExitOutput and says so.
void TestCompareCommand::outputThatIsClosed()
{
    QFETCH(QString, command);
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"a"}, u"http://p.example/"_s));
    QVERIFY(folder.store(2, {"b"}, u"http://p.example/"_s));
    QProcess process;
    // QProcess gives its child an open standard output, so a shell is used to close it: >&- closes
    // it before the program starts. After -c and its script, bash takes the program as $0 and the
    // folder as $1; the quotes keep a path with spaces in one piece.
    process.start(u"bash"_s, {u"-c"_s, u"\"$0\" --folder \"$1\" "_s + command + u" >&-"_s,
                              QStringLiteral(QUORVANE_PROGRAM), folder.path()});
    // qWaitFor keeps handling events while it waits, at most 60 seconds, and the process object
    // needs that to notice that its child has ended.
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Bash ends with the exit code of the last command it ran, so this is the program's own code.
    QCOMPARE(process.exitCode(), int(ExitOutput));
    QVERIFY(process.readAllStandardError().contains("standard output is closed"));
}

void TestCompareCommand::mistakes_data()
{
    // The message is only the part that differs between rows; mistakes() adds the program name in
    // front and the help line after it.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("one number") << QStringList{"--diff", "1"}
                                << "--diff takes two retrieval numbers, such as --diff 3 5."_ba;
    QTest::newRow("no number") << QStringList{"--diff"}
                               << "--diff takes two retrieval numbers, such as --diff 3 5."_ba;
    QTest::newRow("a number that is none")
        << QStringList{"--diff", "1", "x"}
        << "--diff takes two retrieval numbers (such as --diff 3 5), not \"x\"."_ba;
    // A whole number outside the accepted range gets the same message as a word, with the value
    // quoted as it was typed.
    QTest::newRow("a number out of range")
        << QStringList{"--diff", "1", "40000"}
        << "--diff takes two retrieval numbers (such as --diff 3 5), not \"40000\"."_ba;
    // The form with an equals sign carries one value, so it is refused like a single number given
    // as a separate argument.
    QTest::newRow("one value") << QStringList{"--diff=1"}
                               << "--diff takes two retrieval numbers, such as --diff 3 5."_ba;
    QTest::newRow("twice") << QStringList{"--diff", "1", "2", "--diff", "3", "4"}
                           << "--diff compares two retrievals; give it once."_ba;
    QTest::newRow("both commands") << QStringList{"--diff", "1", "2", "--timeline", "a"}
                                   << "--diff and --timeline are two commands; give one."_ba;
    // This and the rows below with the same wording expect the refusal to name both the command
    // and the option that does not go with it.
    QTest::newRow("a find") << QStringList{"--diff", "1", "2", "--find", "a"}
                            << "--diff reads the folder alone; it takes no --find."_ba;
    QTest::newRow("a check") << QStringList{"--timeline", "a", "--check"}
                             << "--timeline reads the folder alone; it takes no --check."_ba;
    QTest::newRow("unique") << QStringList{"--diff", "1", "2", "--unique"}
                            << "--diff reads the folder alone; it takes no --unique."_ba;
    QTest::newRow("stored retrievals")
        << QStringList{"--timeline", "a", "--links", "1"}
        << "--timeline reads the folder alone; it takes no --links."_ba;
    QTest::newRow("the journal") << QStringList{"--diff", "1", "2", "--history"}
                                 << "--diff reads the folder alone; it takes no --history."_ba;
    QTest::newRow("a format that is none")
        << QStringList{"--diff", "1", "2", "--format", "csv"}
        << "--format takes report, links, absolute or json, not \"csv\"."_ba;
    QTest::newRow("a match that is none") << QStringList{"--timeline", "a", "--by", "text"}
                                          << "--by takes address or hyperlink, not \"text\"."_ba;
    // --by is refused when neither command is given, even though its value is a valid one.
    QTest::newRow("by alone") << QStringList{"--by", "address"}
                              << "--by goes with --diff or --timeline."_ba;
    QTest::newRow("by with a find") << QStringList{"--find", "a", "--by", "address"}
                                    << "--by goes with --diff or --timeline."_ba;
    QTest::newRow("by with the journal") << QStringList{"--history", "--by", "address"}
                                         << "--history prints the journal; it takes no --by."_ba;
    QTest::newRow("an empty address")
        << QStringList{"--timeline", ""} << "--timeline needs the address of a page."_ba;
}

void TestCompareCommand::mistakes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    // The folder is empty, and many rows name retrievals 1 and 2. Expecting ExitUsage rather than
    // ExitNoLinkFile means that the arguments have to be checked before any retrieval is looked
    // up.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const FindRun run = runProgram(folder.path(), arguments);
    QCOMPARE(run.exitCode, int(ExitUsage));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, "quorvane: " + message + "\nRun \"quorvane --help\" to see what it takes.\n");
}

// A page with three retrievals (and one of another page between them), the
// second one's link file gone; a link that was OK and then broke.
void TestCompareCommand::timeline()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    const QString page = u"http://p.example/"_s;
    QVERIFY(folder.store(1, {"a", "b"}, page));
    QVERIFY(folder.store(2, {"x"}, u"http://other.example/"_s));
    QVERIFY(folder.store(3, {"a", "c"}, page));
    QVERIFY(QFile::remove(folder.linkFile(3)));
    // The last argument spells the host with a capital, while the page is the same as before; the
    // timeline of p.example has to include this retrieval all the same.
    QVERIFY(folder.store(4, {"b", "a", "d"}, page, std::nullopt, "P.example"));
    QVERIFY(
        keepChecks(folder.path(), {"http://p.example/a\t2027-01-01T13:00:00+01:00\tok\t200\t",
                                   "http://p.example/a\t2027-01-03T13:00:00+01:00\tbroken\t404\t",
                                   "http://p.example/a\t2027-01-04T13:00:00+01:00\tbroken\t404\t",
                                   "http://p.example/b\t2027-01-04T13:00:00+01:00\tok\t200\t"}));
    const QByteArrayList times = journalTimes(folder.path());
    // One time for each store() call, so the time of retrieval n is at index n - 1. Retrieval 2 of
    // the other page counts here although the timeline leaves it out.
    QCOMPARE(times.size(), 4);
    // The text stops before the reason, which comes from the system; the check below therefore
    // compares only the start of the line.
    const QByteArray gone = "The link file " + QDir::toNativeSeparators(folder.linkFile(3)).toUtf8()
                            + " cannot be read: ";

    const FindRun run = runProgram(folder.path(), {"--timeline", "p.example"});
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.err, QByteArray());
    const QByteArrayList lines = run.out.split('\n');
    // Three retrieval lines, a blank line, three link lines, and the empty piece after the last
    // newline make eight.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(0), "1\t" + times.at(0) + "\t200\t2");
    // Without its link file retrieval 3 keeps its line, with a dash for the number of links and
    // the reason in a further field. Its links, among them c, are unknown and appear nowhere
    // below.
    QVERIFY2(lines.at(1).startsWith("3\t" + times.at(2) + "\t200\t-\t" + gone),
             lines.at(1).constData());
    QCOMPARE(lines.at(2), "4\t" + times.at(3) + "\t200\t3");
    QCOMPARE(lines.at(3), QByteArray());
    // The fields are the first retrieval with its time, the last with its time, the number of
    // retrievals that have the link, since when it is broken, and its address. The count is 2, as
    // retrieval 3 could not be read. Broken since is the start of the current run of failures: OK
    // on the 1st, broken on the 3rd and the 4th, so the 3rd.
    QCOMPARE(lines.at(4), "1\t" + times.at(0) + "\t4\t" + times.at(3)
                              + "\t2\t2027-01-03T13:00:00+01:00\thttp://p.example/a");
    // The latest result for b is OK, so a dash stands where the broken time would be.
    QCOMPARE(lines.at(5),
             "1\t" + times.at(0) + "\t4\t" + times.at(3) + "\t2\t-\thttp://p.example/b");
    // d appears for the first time in retrieval 4, so first and last are the same. It has no kept
    // result at all, which also prints a dash.
    QCOMPARE(lines.at(6),
             "4\t" + times.at(3) + "\t4\t" + times.at(3) + "\t1\t-\thttp://p.example/d");
    QCOMPARE(lines.at(7), QByteArray());
}

void TestCompareCommand::timelineAsJson()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    const QString page = u"http://p.example/"_s;
    QVERIFY(folder.store(1, {"a", "caf\xe9"}, page));
    QVERIFY(folder.store(2, {"a"}, page));
    QVERIFY(keepChecks(folder.path(),
                       {"http://p.example/a\t2027-01-02T13:00:00+01:00\tbroken\t410\t"}));
    // The page is given here by its full address, where the text test gives only the host.
    const FindRun run =
        runProgram(folder.path(), {"--timeline", "http://p.example/", "--format", "json"});
    QCOMPARE(run.exitCode, int(ExitOk));
    QList<QJsonObject> objects;
    for (const QByteArray &line : run.out.split('\n')) {
        // Empty pieces are passed over, so the count below is of objects alone: two retrievals,
        // then two links.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        objects << QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
    }
    QCOMPARE(objects.size(), 4);
    QCOMPARE(objects.at(0).value("retrieval"_L1).toInt(), 1);
    QCOMPARE(objects.at(0).value("links"_L1).toInt(), 2);
    QCOMPARE(objects.at(1).value("retrieval"_L1).toInt(), 2);
    const QJsonObject a = objects.at(2);
    QCOMPARE(a.value("address"_L1).toString(), u"http://p.example/a"_s);
    QCOMPARE(a.value("firstSeen"_L1).toObject().value("retrieval"_L1).toInt(), 1);
    QCOMPARE(a.value("lastSeen"_L1).toObject().value("retrieval"_L1).toInt(), 2);
    QCOMPARE(a.value("retrievals"_L1).toInt(), 2);
    QCOMPARE(a.value("check"_L1).toObject().value("class"_L1).toString(), u"broken"_s);
    // The only result kept for this link is a broken one, so its time is where the failure begins.
    QCOMPARE(a.value("brokenSince"_L1).toString(), u"2027-01-02T13:00:00+01:00"_s);
    const QJsonObject cafe = objects.at(3);
    QCOMPARE(QByteArray::fromBase64(cafe.value("hyperlinkBase64"_L1).toString().toLatin1()),
             "caf\xe9"_ba);
    // Retrieval 2 lacks this link, so its last sighting stays at retrieval 1 and it is not in the
    // latest one.
    QCOMPARE(cafe.value("lastSeen"_L1).toObject().value("retrieval"_L1).toInt(), 1);
    QVERIFY(!cafe.value("inLatest"_L1).toBool());
    QVERIFY(cafe.value("brokenSince"_L1).isNull());
}

void TestCompareCommand::timelineOfAPageWithoutRetrievals()
{
    StoredRetrievals folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.store(1, {"a"}, u"http://p.example/"_s));
    const FindRun run = runProgram(folder.path(), {"--timeline", "q.example"});
    QCOMPARE(run.exitCode, int(ExitNoRetrievals));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, "quorvane: the journal names no retrieval of http://q.example/\n"_ba);
}

// This main function creates an application object without a GUI, so the tests need no display but
// still have the event handling that QProcess relies on. The class is declared in a source file,
// so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestCompareCommand)
#include "tst_comparecommand.moc"
