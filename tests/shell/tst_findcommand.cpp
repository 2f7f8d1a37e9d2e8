// quorvane --find: one retrieval from the command line, with no display, as
// the window's Find does it; its output bytes, its state texts and its exit
// code for each way a find can end; and the numbers it takes while a window
// finds in the same folder.

#include "report/hyperlinkreport.h"
#include "retrieval/counterfile.h"
#include "shell/commandline.h"
#include "support/faultserver.h"
#include "support/findprocess.h"
#include "support/referencescan.h"
#include "support/testfiles.h"
#include "support/windowdriver.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The built program with --find, in folder.
QProcess *startFind(const QString &folder, const QString &address, QObject *parent)
{
    // The process comes back while it is still running, so several can be under way together, as
    // besideAWindow() needs. It is given the caller's object as parent, and every caller still has
    // to wait for it with finishFindProcess().
    return startFindProcess(QStringLiteral(QUORVANE_PROGRAM),
                            {QStringLiteral("--folder"), folder, QStringLiteral("--find"), address},
                            parent);
}

} // namespace

class TestFindCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ending_data();
    void ending();
    void addressBytesArriveAsTyped();
    void reportThatCannotBePrinted_data();
    void reportThatCannotBePrinted();
    void besideAWindow();

private:
    FaultHttpServer m_server;
};

void TestFindCommand::initTestCase()
{
    // Each later test builds its addresses from the port taken here. When this check fails, Qt
    // Test runs none of the other test functions.
    QVERIFY(m_server.listen());
}

void TestFindCommand::ending_data()
{
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<QString>("address");    // empty: the server's /doc, typed as given
    // Null and empty mean different things in this column: ending() asks isNull(), so a row could
    // also write an empty counter file.
    QTest::addColumn<QByteArray>("counter"); // null: no counter file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("message");   // a part of the message on standard error
    QTest::addColumn<QByteArray>("answer"); // the error status named on standard error

    // The page is 41 bytes long and has two hyperlinks, one quoted and one in capitals without
    // quotes.
    const QByteArray page = "<a href=\"one.html\">1</a><A HREF=two>2</A>";
    QTest::newRow("stored") << FaultResponse::ok(page) << QString() << QByteArray() << int(ExitOk)
                            << "Disconnected" << QString() << QByteArray();
    // The counter is read despite the blanks around it and the CR LF after it: 41 is the last
    // number used, so this find takes 42 and writes 42qvn.htm.
    QTest::newRow("stored after 41")
        << FaultResponse::ok(page) << QString() << QByteArray(" 41 \r\n") << int(ExitOk)
        << "Disconnected" << QString() << QByteArray();
    // A body of 40041 bytes, well beyond the other rows. ending() asks isTooBigForReport() about
    // it and expects either the report or the message that names the link file.
    QTest::newRow("big page") << FaultResponse::ok(page + QByteArray(40000, '.')) << QString()
                              << QByteArray() << int(ExitOk) << "Disconnected" << QString()
                              << QByteArray();
    // QByteArrayLiteral takes its length from the literal, so the bytes after the zero byte are
    // part of the page. A QByteArray made from a plain char pointer would end at the zero byte and
    // the row would test a shorter page.
    QTest::newRow("a page with bytes that are not text")
        << FaultResponse::ok(QByteArrayLiteral("<a href=\"\xff\xfe\x00x\">")) << QString()
        << QByteArray() << int(ExitOk) << "Disconnected" << QString() << QByteArray();
    // The document arrives, so the state text is that of a good retrieval, but there is no number
    // left for a link file. The exit code is the one for files, and the message has to name
    // data.dat with its folder.
    QTest::newRow("counter used up") << FaultResponse::ok(page) << QString()
                                     << QByteArray(" 32767 \r\n") << int(ExitFile) << "Disconnected"
                                     << "data.dat" << QByteArray();
    // An empty document is an ending of its own: the connection went well, yet there is no link
    // file, no report and no counter file afterwards.
    QTest::newRow("empty document")
        << FaultResponse::ok(QByteArray()) << QString() << QByteArray() << int(ExitEmpty)
        << "Disconnected" << QString() << QByteArray();
    // The head promises 900 bytes, but 41 come before the connection closes. What did arrive must
    // not be stored as if it were the whole document.
    QTest::newRow("cut off")
        << FaultResponse()
               .send(FaultResponse::head(200, "OK", {{"Content-Length", "900"}}) + page)
               .close()
        << QString() << QByteArray() << int(ExitNetwork) << "Document cut off" << QString()
        << QByteArray();
    // An error page with content is stored and reported like any other page. What tells it apart
    // is the exit code and the line on standard error with the status.
    QTest::newRow("404 page stored")
        << FaultResponse::status(404, "Not Found", page) << QString() << QByteArray()
        << int(ExitServerError) << "Disconnected" << QString() << QByteArray("404 Not Found");
    QTest::newRow("500 page stored")
        << FaultResponse::status(500, "Internal Server Error", page) << QString() << QByteArray()
        << int(ExitServerError) << "Disconnected" << QString()
        << QByteArray("500 Internal Server Error");
    // The page is cut to 40 of its 41 bytes so that the body matches the Content-Length of 40
    // exactly; a difference would turn this into a cut-off document. With no reason phrase, the
    // message must end right after 503, without a blank.
    QTest::newRow("error status without a reason phrase")
        << FaultResponse::raw(FaultResponse::head(503, "", {{"Content-Length", "40"}})
                              + page.left(40))
        << QString() << QByteArray() << int(ExitServerError) << "Disconnected" << QString()
        << QByteArray("503");
    // A success status other than 200 ends with ExitOk, and standard error does not mention the
    // status.
    QTest::newRow("201 is no error")
        << FaultResponse::status(201, "Created", page) << QString() << QByteArray() << int(ExitOk)
        << "Disconnected" << QString() << QByteArray();
    // Being empty outweighs the error status: the exit code is ExitEmpty, and the last column is
    // empty because the status is named just for pages that were stored.
    QTest::newRow("empty 404 page: nothing stored")
        << FaultResponse::status(404, "Not Found", QByteArray()) << QString() << QByteArray()
        << int(ExitEmpty) << "Disconnected" << QString() << QByteArray();
    // The row needs port 1 of this machine to have no listener, so that the connection is refused
    // at once. The server's response plays no part in it.
    QTest::newRow("refused") << FaultResponse() << "127.0.0.1:1/" << QByteArray()
                             << int(ExitNetwork) << "Connection refused" << QString()
                             << QByteArray();
    // The blank inside the host makes the address unusable, so this row ends with a code of its
    // own, ExitAddress, and not with the one for network failures.
    QTest::newRow("bad address") << FaultResponse() << "bad host/page" << QByteArray()
                                 << int(ExitAddress) << "Invalid address" << QString()
                                 << QByteArray();
}

void TestFindCommand::ending()
{
    QFETCH(FaultResponse, response);
    QFETCH(QString, address);
    QFETCH(QByteArray, counter);
    QFETCH(int, exitCode);
    QFETCH(QString, stateText);
    QFETCH(QString, message);
    QFETCH(QByteArray, answer);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // isNull() and not isEmpty() decides, so that the rows without a counter start in a folder
    // that has no data.dat at all.
    if (!counter.isNull())
        QVERIFY(writeFile(folder.filePath("data.dat"), counter));
    m_server.route("/Doc", response);
    // Typed without its scheme, host and path in capitals: normalised as the window does.
    const QString port = QString::number(m_server.port());
    // The host must come out in small letters while the path keeps its capital: the route is
    // "/Doc", and the report further down is expected to name "localhost:" with the port and
    // "/Doc".
    const QString typed = address.isEmpty() ? "LocalHost:" + port + "/Doc" : address;
    const FindRun run = finishFindProcess(startFind(folder.path(), typed, this));

    QCOMPARE(run.exitCode, exitCode);
    const QList<QByteArray> lines = run.err.split('\n');
    QCOMPARE(QString::fromLocal8Bit(lines.value(0)), stateText);
    if (!message.isEmpty())
        QVERIFY2(run.err.contains(QDir::toNativeSeparators(folder.filePath(message)).toLocal8Bit()),
                 run.err.constData());

    // The error status is named, and only for a page stored with one.
    const QByteArray answered = "quorvane: stored, but the server answered " + answer + "\n";
    // One check serves both ways. A row with a status needs the whole line, up to its line end; a
    // row without one must not have the phrase in standard error in any form.
    QVERIFY2(answer.isEmpty() ? !run.err.contains("the server answered")
                              : run.err.contains(answered),
             run.err.constData());

    // Standard error names the link file written, and none when none was.
    const bool stored = exitCode == ExitOk || exitCode == ExitServerError;
    // 42 fits the row whose counter holds 41. The row with 32767 gets 42 here as well, but it
    // stores nothing, so neither the number nor the file name made from it is used there.
    const int number = counter.isNull() ? 1 : 42;
    const QString linkFile = folder.filePath(QStringLiteral("%1qvn.htm").arg(number));
    // The name is compared in the bytes the file system uses and with the platform's own
    // separators, since that is how the program prints it.
    const QByteArray named = "quorvane: wrote the link file "
                             + QFile::encodeName(QDir::toNativeSeparators(linkFile)) + "\n";
    QVERIFY2(stored ? run.err.contains(named) : !run.err.contains("wrote the link file"),
             run.err.constData());

    // Three kinds of ending are checked apart: a stored page leaves a link file, a raised counter
    // and a report; a counter that is used up leaves the report alone; the other endings leave
    // nothing.
    if (stored) {
        QCOMPARE(readFile(folder.filePath("data.dat")), counterfile::formatValue(number));
        // The expected body is taken from what the server was told to send. The bytes of all steps
        // are joined, and everything up to and including the first blank line, the response head,
        // is cut off; the 4 is the length of that CR LF CR LF.
        QByteArray body;
        for (const FaultResponse::Step &step : response.steps())
            body += step.bytes;
        body = body.mid(body.indexOf("\r\n\r\n") + 4);
        // The link file is expected to hold the hyperlinks found by the test's own scan of the
        // body, so the program's scanner is not measured against itself.
        QCOMPARE(readFile(linkFile), referencescan::linkFileRecords(body));
        const QByteArray report =
            isTooBigForReport(body.size())
                ? tooBigMessage(QDir::toNativeSeparators(linkFile).toLocal8Bit())
                : composeReport("localhost:" + port.toLatin1() + "/Doc",
                                referencescan::reportLines(body));
        // The whole output is compared, so anything printed before or after the report fails the
        // test. The report has one CR LF added after it.
        QCOMPARE(run.out, report + "\r\n");
    } else if (exitCode == ExitFile) {
        // The page was retrieved, so its report is still printed. The counter file must keep its
        // bytes as they were, blanks included, instead of being rewritten or starting again from a
        // low number.
        QVERIFY(run.out.startsWith("The following hyperlinks were found at\r\n"));
        QCOMPARE(readFile(folder.filePath("data.dat")), counter);
    } else {
        // Standard output stays empty, so a script that reads it does not take an error text for a
        // result. The counter is untouched, and where there was none, none is created:
        // "&lt;missing&gt;" is what readFile() is expected to give for an absent file.
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(readFile(folder.filePath("data.dat")),
                 counter.isNull() ? QByteArray("<missing>") : counter);
    }
    // The names start with a dot, so the listing needs QDir::Hidden; without it the list would be
    // empty whatever was left behind. This holds for failed finds as well as stored ones.
    QVERIFY(QDir(folder.path()).entryList({".quorvane-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// An address typed in a Latin-1 terminal reaches the find and its report as
// its bytes; QProcess would send UTF-8, so a shell passes the byte on.
void TestFindCommand::addressBytesArriveAsTyped()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The page also has a byte that is not valid UTF-8, so both the address and a hyperlink in the
    // report are checked for bytes that pass unchanged.
    const QByteArray page = "<a href=\"caf\xe9.html\">";
    m_server.route("/doc", FaultResponse::ok(page));
    const QString typed = m_server.url("/doc?q=CAF");
    QProcess process;
    // The shell gets the program, the folder and the address as $0, $1 and $2, so they need no
    // quoting in the script. The printf writes octal 311, which is 3*64 + 1*8 + 1 = 201, or hex
    // c9, the byte added to the expected report below. With exec the program takes the shell's
    // place, so the state and exit code seen here are the program's.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --folder \"$1\" --find \"$2$(printf '\\311')\""),
                   QStringLiteral(QUORVANE_PROGRAM), folder.path(), typed});
    // qWaitFor() keeps the event loop of this thread turning until the process has ended, so
    // sockets and timers served here go on meanwhile. A blocking wait on the process would not do
    // that.
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), int(ExitOk));
    // The report names the address as typed, its Latin-1 byte unchanged.
    QCOMPARE(process.readAllStandardOutput(),
             composeReport(typed.toLatin1() + "\xc9", referencescan::reportLines(page)) + "\r\n");
    // The server files the request under its path without the query, so the route "/doc" answers
    // "/doc?q=CAF" with the extra byte and counts it.
    QVERIFY(m_server.hits("/doc") > 0);
}

// Standard output on a full disk: the link file is stored, but the run does
// not end as a success, and says why; an error page keeps its own code.
void TestFindCommand::reportThatCannotBePrinted_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("redirection"); // of standard output, in the shell's words
    QTest::addColumn<QByteArray>("reason");   // what standard error names
    QTest::addColumn<int>("exitCode");
    // Opening /dev/full works and each write to it fails for lack of space, so the failure shows
    // up when the report is written and not when the program starts.
    QTest::newRow("200, a full disk")
        << 200 << ">/dev/full" << QByteArray(": No space left on device") << int(ExitOutput);
    // Two things go wrong in this row, and the server's error status decides the exit code. The
    // message about standard output is still expected.
    QTest::newRow("404, a full disk")
        << 404 << ">/dev/full" << QByteArray(": No space left on device") << int(ExitServerError);
    // A closed standard output must not become a file the program opens later.
    QTest::newRow("200, standard output closed")
        << 200 << ">&-" << QByteArray(": standard output is closed") << int(ExitOutput);
}

void TestFindCommand::reportThatCannotBePrinted()
{
    QFETCH(int, status);
    QFETCH(QString, redirection);
    QFETCH(QByteArray, reason);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray page = "<a href=\"kept.html\">";
    m_server.route("/doc", FaultResponse::status(status, status == 200 ? "OK" : "Not Found", page));
    QProcess process;
    // The redirection is joined to the script as plain text, because the shell has to read it as
    // part of the command; as an argument it would reach the program as a word.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --folder \"$1\" --find \"$2\" ") + redirection,
                   QStringLiteral(QUORVANE_PROGRAM), folder.path(), m_server.url("/doc")});
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray err = process.readAllStandardError();
    // The reason is matched together with the line end after it, so the message must stop there.
    QVERIFY2(err.contains("could not be written to standard output" + reason + '\n'),
             err.constData());
    // Compared as two booleans, so the line about the status has to be there for the 404 rows and
    // has to be absent for the 200 rows.
    QCOMPARE(err.contains("quorvane: stored, but the server answered 404 Not Found\n"),
             status == 404);
    // The link file is complete although the report was lost: storing does not depend on the
    // printing.
    QCOMPARE(readFile(folder.filePath("1qvn.htm")), referencescan::linkFileRecords(page));
}

// Finds from the command line while the window finds in the same folder:
// every one takes a number of its own, and every link file is its own.
void TestFindCommand::besideAWindow()
{
    WindowDriver window;
    // Each page has a single hyperlink of its own, "w" and a digit for the window, "c" and a digit
    // for the commands. The content of a link file therefore shows which find wrote it.
    for (int i = 0; i < 6; ++i) {
        m_server.route("/w" + QByteArray::number(i),
                       FaultResponse::ok("<a href=\"w" + QByteArray::number(i) + "\">"));
        m_server.route("/c" + QByteArray::number(i),
                       FaultResponse::ok("<a href=\"c" + QByteArray::number(i) + "\">"));
    }
    // All six commands are started before the window's first find and waited for after its last,
    // so that both sides compete for numbers in the one folder. Waiting for each command in turn
    // would take the test's point away.
    QList<QProcess *> commands;
    for (int i = 0; i < 6; ++i)
        commands << startFind(window.folder.path(), m_server.url("/c" + QByteArray::number(i)),
                              this);
    for (int i = 0; i < 6; ++i)
        QVERIFY(window.find(m_server.url("/w" + QByteArray::number(i))));
    for (QProcess *command : commands)
        QCOMPARE(finishFindProcess(command).exitCode, int(ExitOk));

    // Twelve finds with twelve different pages must leave twelve different files. If two finds
    // took the same number, one file would be overwritten and another number would be missing, and
    // the set would come out smaller than 12.
    QSet<QByteArray> records;
    for (int n = 1; n <= 12; ++n) {
        const QByteArray bytes = readFile(window.file(QStringLiteral("%1qvn.htm").arg(n)));
        // A link file begins with CR LF and then its first hyperlink. This also catches a number
        // for which there is no file.
        QVERIFY2(bytes.startsWith("\r\nw") || bytes.startsWith("\r\nc"), bytes.constData());
        records << bytes;
    }
    QCOMPARE(records.size(), 12);
    // The counter stands at the highest number handed out, and there is no file beyond it: twelve
    // finds used 1 to 12 and skipped none.
    QCOMPARE(readFile(window.file("data.dat")), counterfile::formatValue(12));
    QVERIFY(!QFileInfo::exists(window.file("13qvn.htm")));
    QVERIFY(window.messages.isEmpty());
}

// Makes the application object that the event loop needs, then runs the slots. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestFindCommand)
#include "tst_findcommand.moc"
