// quorvane --find: one retrieval from the command line, with no display, as
// the window's Find does it; its output bytes, its state texts and its exit
// code for each way a find can end; and the numbers it takes while a window
// finds in the same folder.

#include "cli/commandline.h"
#include "cli/findoutput.h"
#include "links/checkstore.h"
#include "net/address.h"
#include "report/hyperlinkreport.h"
#include "retrieval/counterfile.h"
#include "retrieval/journal.h"
#include "shell/linkswindow.h"
#include "support/checkhelpers.h"
#include "support/faultserver.h"
#include "support/findprocess.h"
#include "support/nginxfixture.h"
#include "support/referencescan.h"
#include "support/testfiles.h"
#include "support/windowdriver.h"
#include "text/displaytext.h"
#include "widgets/commondialog.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractItemModel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The built program with --find, in folder.
QProcess *startFind(const QString &folder, const QString &address, QObject *parent)
{
    return startFindProcess(QStringLiteral(QUORVANE_PROGRAM),
                            {QStringLiteral("--folder"), folder, QStringLiteral("--find"), address},
                            parent);
}

// The built program with these arguments after --folder folder; standard
// input gets input and is closed.
FindRun runProgram(const QString &folder, const QStringList &arguments,
                   const QByteArray &input = QByteArray(), int timeoutMs = 60000)
{
    QProcess *process =
        startFindProcess(QStringLiteral(QUORVANE_PROGRAM),
                         QStringList{QStringLiteral("--folder"), folder} + arguments, nullptr);
    process->write(input);
    process->closeWriteChannel();
    const FindRun run = finishFindProcess(process, timeoutMs);
    delete process;
    return run;
}

// The built program with these arguments after --folder folder, its memory
// bounded (but under AddressSanitizer, which maps far more than it uses),
// so that a run that held an endless input whole would end at the bound
// rather than fill the machine.
QProcess *startBounded(const QString &folder, const QStringList &arguments, QObject *parent)
{
    auto *process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process->setProcessEnvironment(environment);
#if !defined(__SANITIZE_ADDRESS__)
    process->setChildProcessModifier([] {
        const rlimit bound{rlim_t(4) << 30, rlim_t(4) << 30};
        ::setrlimit(RLIMIT_AS, &bound);
    });
#endif
    process->start(QStringLiteral(QUORVANE_PROGRAM),
                   QStringList{QStringLiteral("--folder"), folder} + arguments);
    return process;
}

QByteArrayList lines(const QByteArray &text)
{
    QByteArrayList all = text.split('\n');
    if (!all.isEmpty() && all.constLast().isEmpty())
        all.removeLast();
    return all;
}

// A page with the forms hyperlinks take in real pages, and the addresses a
// browser follows for them from /dir/page.
const QByteArray kFormsPage = "<a href=\"one.html\">1</a><A HREF=/root.html>2</A>"
                              "<a href=\"../up.html?q=a&amp;b\">3</a><a href=\"?only\">4</a>"
                              "<a href=\"#top\">5</a><a href=\"mailto:me@example.com\">6</a>"
                              "<a href=\"one.html\">again</a><a href='single.html' id=x>7</a>";

QByteArrayList formsAddresses(const QByteArray &origin)
{
    return {origin + "/dir/one.html",  origin + "/root.html",      origin + "/up.html?q=a&b",
            origin + "/dir/page?only", origin + "/dir/page#top",   "mailto:me@example.com",
            origin + "/dir/one.html",  origin + "/dir/single.html"};
}

// Drops the later repeats, keeping the first of each.
QByteArrayList firstOfEach(const QByteArrayList &all)
{
    QByteArrayList kept;
    for (const QByteArray &one : all) {
        if (!kept.contains(one))
            kept << one;
    }
    return kept;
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
    void addressBytesSentAsTheyStand();
    void reportThatCannotBePrinted_data();
    void reportThatCannotBePrinted();
    void besideAWindow();
    void formats_data();
    void formats();
    void jsonKeepsEveryByte();
    void hyperlinkWithoutAnAddress_data();
    void hyperlinkWithoutAnAddress();
    void jsonOutcome_data();
    void jsonOutcome();
    void documentBase_data();
    void documentBase();
    void severalFindsAtOnce_data();
    void severalFindsAtOnce();
    void exitCodeOfTheFirstFailure_data();
    void exitCodeOfTheFirstFailure();
    void addressesFromInput_data();
    void addressesFromInput();
    void inputThatCannotBeRead();
    void inputFedSlowly();
    void inputThatStopsPartWay_data();
    void inputThatStopsPartWay();
    void headersReachTheServer();
    void credentialsStayWithTheirHost();
    void facesWriteTheSameRows();
    void check_data();
    void check();
    void checkOfAServerThatNeverAnswers();
    void checkAcrossFinds();
    void outputThatCannotBePrinted();
    void twoCopiesWithManyJobsInOneFolder();
    void history();
    void historyThatCannotBeRead();
    void historyPrintedAsItIsRead();
    void checkResultsAreKept();
    void keptSuccessesStandForAChecksWithinMaxAge();
    void secondCheckOfTenThousandAsksNoSuccess();
    void keptResultsThatCannotBeWritten();
    void storedRetrievals_data();
    void storedRetrievals();
    void storedRetrievalChecked();
    void storedRetrievalsThatAreMissing();
    void failOn_data();
    void failOn();
    void includeAndExclude();
    void perHostReachesTheChecker_data();
    void perHostReachesTheChecker();

private:
    FaultHttpServer m_server;
};

void TestFindCommand::initTestCase()
{
    QVERIFY(m_server.listen());
}

void TestFindCommand::ending_data()
{
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<QString>("address");    // empty: the server's /doc, typed as given
    QTest::addColumn<QByteArray>("counter"); // null: no counter file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("message");   // a part of the message on standard error
    QTest::addColumn<QByteArray>("answer"); // the error status named on standard error

    const QByteArray page = "<a href=\"one.html\">1</a><A HREF=two>2</A>";
    QTest::newRow("stored") << FaultResponse::ok(page) << QString() << QByteArray() << int(ExitOk)
                            << "Disconnected" << QString() << QByteArray();
    QTest::newRow("stored after 41")
        << FaultResponse::ok(page) << QString() << QByteArray(" 41 \r\n") << int(ExitOk)
        << "Disconnected" << QString() << QByteArray();
    QTest::newRow("big page") << FaultResponse::ok(page + QByteArray(40000, '.')) << QString()
                              << QByteArray() << int(ExitOk) << "Disconnected" << QString()
                              << QByteArray();
    QTest::newRow("a page with bytes that are not text")
        << FaultResponse::ok(QByteArrayLiteral("<a href=\"\xff\xfe\x00x\">")) << QString()
        << QByteArray() << int(ExitOk) << "Disconnected" << QString() << QByteArray();
    QTest::newRow("counter used up") << FaultResponse::ok(page) << QString()
                                     << QByteArray(" 32767 \r\n") << int(ExitFile) << "Disconnected"
                                     << "data.dat" << QByteArray();
    QTest::newRow("empty document")
        << FaultResponse::ok(QByteArray()) << QString() << QByteArray() << int(ExitEmpty)
        << "Disconnected" << QString() << QByteArray();
    QTest::newRow("cut off")
        << FaultResponse()
               .send(FaultResponse::head(200, "OK", {{"Content-Length", "900"}}) + page)
               .close()
        << QString() << QByteArray() << int(ExitNetwork) << "Document cut off" << QString()
        << QByteArray();
    QTest::newRow("404 page stored")
        << FaultResponse::status(404, "Not Found", page) << QString() << QByteArray()
        << int(ExitServerError) << "Disconnected" << QString() << QByteArray("404 Not Found");
    QTest::newRow("500 page stored")
        << FaultResponse::status(500, "Internal Server Error", page) << QString() << QByteArray()
        << int(ExitServerError) << "Disconnected" << QString()
        << QByteArray("500 Internal Server Error");
    QTest::newRow("error status without a reason phrase")
        << FaultResponse::raw(FaultResponse::head(503, "", {{"Content-Length", "40"}})
                              + page.left(40))
        << QString() << QByteArray() << int(ExitServerError) << "Disconnected" << QString()
        << QByteArray("503");
    QTest::newRow("201 is no error")
        << FaultResponse::status(201, "Created", page) << QString() << QByteArray() << int(ExitOk)
        << "Disconnected" << QString() << QByteArray();
    QTest::newRow("empty 404 page: nothing stored")
        << FaultResponse::status(404, "Not Found", QByteArray()) << QString() << QByteArray()
        << int(ExitEmpty) << "Disconnected" << QString() << QByteArray();
    QTest::newRow("refused") << FaultResponse() << "127.0.0.1:1/" << QByteArray()
                             << int(ExitNetwork) << "Connection refused" << QString()
                             << QByteArray();
    QTest::newRow("bad address") << FaultResponse() << "bad host/page" << QByteArray()
                                 << int(ExitAddress) << "Invalid address" << QString()
                                 << QByteArray();
    // Longer than the longest address fetched, yet short enough for one
    // argument of a command (128 KiB).
    QTest::newRow("an address too long")
        << FaultResponse::ok(page) << m_server.url("/Doc") + QString(70000, u'a') << QByteArray()
        << int(ExitAddress) << "Address too long" << QString() << QByteArray();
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
    if (!counter.isNull())
        QVERIFY(writeFile(folder.filePath("data.dat"), counter));
    m_server.route("/Doc", response);
    // Typed without its scheme, host and path in capitals: normalised as the window does.
    const QString port = QString::number(m_server.port());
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
    QVERIFY2(answer.isEmpty() ? !run.err.contains("the server answered")
                              : run.err.contains(answered),
             run.err.constData());

    // Standard error names the link file written, and none when none was.
    const bool stored = exitCode == ExitOk || exitCode == ExitServerError;
    const int number = counter.isNull() ? 1 : 42;
    const QString linkFile = folder.filePath(QStringLiteral("%1qvn.htm").arg(number));
    const QByteArray named = "quorvane: wrote the link file "
                             + QFile::encodeName(QDir::toNativeSeparators(linkFile)) + "\n";
    QVERIFY2(stored ? run.err.contains(named) : !run.err.contains("wrote the link file"),
             run.err.constData());

    if (stored) {
        QCOMPARE(readFile(folder.filePath("data.dat")), counterfile::formatValue(number));
        QByteArray body;
        for (const FaultResponse::Step &step : response.steps())
            body += step.bytes;
        body = body.mid(body.indexOf("\r\n\r\n") + 4);
        QCOMPARE(readFile(linkFile), referencescan::linkFileRecords(body));
        const QByteArray report =
            isTooBigForReport(body.size())
                ? tooBigMessage(QDir::toNativeSeparators(linkFile).toLocal8Bit())
                : composeReport("localhost:" + port.toLatin1() + "/Doc",
                                referencescan::reportLines(body));
        QCOMPARE(run.out, report + "\r\n");
    } else if (exitCode == ExitFile) {
        QVERIFY(run.out.startsWith("The following hyperlinks were found at\r\n"));
        QCOMPARE(readFile(folder.filePath("data.dat")), counter);
    } else {
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(readFile(folder.filePath("data.dat")),
                 counter.isNull() ? QByteArray("<missing>") : counter);
    }
    QVERIFY(QDir(folder.path()).entryList({".quorvane-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// An address typed in a Latin-1 terminal reaches the find and its report as
// its bytes; QProcess would send UTF-8, so a shell passes the byte on.
void TestFindCommand::addressBytesArriveAsTyped()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray page = "<a href=\"caf\xe9.html\">";
    m_server.route("/doc", FaultResponse::ok(page));
    const QString typed = m_server.url("/doc?q=CAF");
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --folder \"$1\" --find \"$2$(printf '\\311')\""),
                   QStringLiteral(QUORVANE_PROGRAM), folder.path(), typed});
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), int(ExitOk));
    // The report names the address as typed, its Latin-1 byte unchanged.
    QCOMPARE(process.readAllStandardOutput(),
             composeReport(typed.toLatin1() + "\xc9", referencescan::reportLines(page)) + "\r\n");
    QVERIFY(m_server.hits("/doc") > 0);
}

// A byte that is no UTF-8 goes out as it stands, percent-encoded, and the
// final address the JSON object and the journal name is the one sent.
void TestFindCommand::addressBytesSentAsTheyStand()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/caf%E9", FaultResponse::ok("<a href=\"x\">"));
    m_server.clearRecord();
    const QString typed = m_server.url("/caf");
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --folder \"$1\" --format json --find "
                                  "\"$2$(printf '\\351')\""),
                   QStringLiteral(QUORVANE_PROGRAM), folder.path(), typed});
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), int(ExitOk));
    QCOMPARE(requestLines(m_server), QByteArrayList{"GET /caf%E9"});
    QCOMPARE(m_server.requests().constFirst().target, QByteArray("/caf%E9"));

    const QJsonObject find = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(find.value("address").toString(), m_server.url("/caf%E9"));
    QCOMPARE(QByteArray::fromBase64(find.value("typedBase64").toString().toLatin1()),
             typed.toLatin1() + "\xe9");

    const FindRun history = runProgram(folder.path(), {"--history"});
    QCOMPARE(history.exitCode, int(ExitOk));
    const QByteArrayList fields = lines(history.out).value(0).split('\t');
    QCOMPARE(fields.value(2), typed.toLatin1() + "\xe9");
    QCOMPARE(fields.value(3), m_server.url("/caf%E9").toLatin1());
}

// Standard output on a full disk: the link file is stored, but the run does
// not end as a success, and says why; an error page keeps its own code.
void TestFindCommand::reportThatCannotBePrinted_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("redirection"); // of standard output, in the shell's words
    QTest::addColumn<QByteArray>("reason");   // what standard error names
    QTest::addColumn<int>("exitCode");
    QTest::newRow("200, a full disk")
        << 200 << ">/dev/full" << QByteArray(": No space left on device") << int(ExitOutput);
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
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --folder \"$1\" --find \"$2\" ") + redirection,
                   QStringLiteral(QUORVANE_PROGRAM), folder.path(), m_server.url("/doc")});
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains("could not be written to standard output" + reason + '\n'),
             err.constData());
    QCOMPARE(err.contains("quorvane: stored, but the server answered 404 Not Found\n"),
             status == 404);
    QCOMPARE(readFile(folder.filePath("1qvn.htm")), referencescan::linkFileRecords(page));
}

// Finds from the command line while the window finds in the same folder:
// every one takes a number of its own, and every link file is its own.
void TestFindCommand::besideAWindow()
{
    WindowDriver window;
    for (int i = 0; i < 6; ++i) {
        m_server.route("/w" + QByteArray::number(i),
                       FaultResponse::ok("<a href=\"w" + QByteArray::number(i) + "\">"));
        m_server.route("/c" + QByteArray::number(i),
                       FaultResponse::ok("<a href=\"c" + QByteArray::number(i) + "\">"));
    }
    QList<QProcess *> commands;
    for (int i = 0; i < 6; ++i)
        commands << startFind(window.folder.path(), m_server.url("/c" + QByteArray::number(i)),
                              this);
    for (int i = 0; i < 6; ++i)
        QVERIFY(window.find(m_server.url("/w" + QByteArray::number(i))));
    for (QProcess *command : commands)
        QCOMPARE(finishFindProcess(command).exitCode, int(ExitOk));

    QSet<QByteArray> records;
    for (int n = 1; n <= 12; ++n) {
        const QByteArray bytes = readFile(window.file(QStringLiteral("%1qvn.htm").arg(n)));
        QVERIFY2(bytes.startsWith("\r\nw") || bytes.startsWith("\r\nc"), bytes.constData());
        records << bytes;
    }
    QCOMPARE(records.size(), 12);
    QCOMPARE(readFile(window.file("data.dat")), counterfile::formatValue(12));
    QVERIFY(!QFileInfo::exists(window.file("13qvn.htm")));
    QVERIFY(window.messages.isEmpty());
}

// Each format prints the hyperlinks in page order, a line each.
void TestFindCommand::formats_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("absolute"); // the addresses, else the hyperlinks as found
    QTest::addColumn<bool>("unique");

    QTest::newRow("links") << QStringList{"--format", "links"} << false << false;
    QTest::newRow("links, unique") << QStringList{"--format=links", "--unique"} << false << true;
    QTest::newRow("absolute") << QStringList{"--format", "absolute"} << true << false;
    QTest::newRow("absolute, unique")
        << QStringList{"--unique", "--format", "absolute"} << true << true;
    QTest::newRow("json") << QStringList{"--format", "json"} << true << false;
    QTest::newRow("json, unique") << QStringList{"--format", "json", "--unique"} << true << true;
}

void TestFindCommand::formats()
{
    QFETCH(QStringList, options);
    QFETCH(bool, absolute);
    QFETCH(bool, unique);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/dir/page", FaultResponse::ok(kFormsPage, "text/html; charset=utf-8"));
    const QString address = m_server.url("/dir/page");
    const FindRun run = runProgram(folder.path(), QStringList{"--find", address} + options);
    QCOMPARE(run.exitCode, int(ExitOk));
    const QByteArray origin = m_server.url("").toLatin1();
    QByteArrayList expected = absolute ? formsAddresses(origin) : referencescan::links(kFormsPage);
    if (unique)
        expected = firstOfEach(expected);

    if (!options.contains(QLatin1String("json"))) {
        QCOMPARE(lines(run.out), expected);
        QVERIFY(!run.out.contains('\r'));
    } else {
        QCOMPARE(lines(run.out).size(), 1);
        QJsonParseError error;
        const QJsonObject find = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(find.value("typed").toString(), address);
        QCOMPARE(find.value("address").toString(), address);
        QCOMPARE(find.value("status").toInt(), 200);
        QCOMPARE(find.value("contentType").toString(), "text/html; charset=utf-8");
        QCOMPARE(find.value("bytes").toInteger(), kFormsPage.size());
        QCOMPARE(find.value("number").toInt(), 1);
        QCOMPARE(find.value("linkFile").toString(),
                 QDir::toNativeSeparators(folder.filePath("1qvn.htm")));
        QCOMPARE(find.value("outcome").toString(), "stored");
        QByteArrayList hyperlinks;
        QByteArrayList addresses;
        for (const QJsonValue link : find.value("links").toArray()) {
            hyperlinks << link.toObject().value("hyperlink").toString().toUtf8();
            addresses << link.toObject().value("address").toString().toUtf8();
        }
        QCOMPARE(addresses, expected);
        // Each address beside the hyperlink it came from.
        const QByteArrayList found = referencescan::links(kFormsPage);
        const QByteArrayList all = formsAddresses(origin);
        for (qsizetype i = 0; i < hyperlinks.size(); ++i)
            QCOMPARE(hyperlinks[i], found.value(all.indexOf(addresses[i])));
    }
    // The standard error says what it said before, each line naming the find.
    QVERIFY2(run.err.startsWith(address.toUtf8() + "\tDisconnected\n"), run.err.constData());
    QCOMPARE(readFile(folder.filePath("1qvn.htm")), referencescan::linkFileRecords(kFormsPage));
}

// A hyperlink that is no UTF-8 comes back byte for byte from the JSON; one
// that is, as its text alone.
void TestFindCommand::jsonKeepsEveryByte()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray latin1 = "caf\xe9 \\quoted\\.html";
    const QByteArray page = "<a href=\"" + latin1 + "\"><a href=\"caf\xc3\xa9\t.html\">";
    m_server.route("/bytes", FaultResponse::ok(page));
    const FindRun run =
        runProgram(folder.path(), {"--format", "json", "--find", m_server.url("/bytes")});
    QCOMPARE(run.exitCode, int(ExitOk));
    QJsonParseError error;
    const QJsonArray links =
        QJsonDocument::fromJson(run.out, &error).object().value("links").toArray();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(links.size(), 2);
    const QJsonObject first = links[0].toObject();
    QCOMPARE(QByteArray::fromBase64(first.value("hyperlinkBase64").toString().toLatin1()),
             referencescan::links(page).value(0));
    QCOMPARE(first.value("hyperlink").toString(), QString::fromUtf8(latin1));
    const QJsonObject second = links[1].toObject();
    QCOMPARE(second.value("hyperlink").toString().toUtf8(), "caf\xc3\xa9\t.html");
    QVERIFY(!second.contains("hyperlinkBase64"));
}

// `href = "x.html"` leaves the hyperlink "= ", which holds no address: it is
// not resolved (an empty line, a null address), where `href=""` is the page.
void TestFindCommand::hyperlinkWithoutAnAddress_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected"); // @ is the server's origin; json: the addresses
    QTest::newRow("absolute") << QStringList{"--format", "absolute"}
                              << QByteArray("\n@/dir/page\n\n@/dir/x.html\n");
    QTest::newRow("absolute, unique") << QStringList{"--format", "absolute", "--unique"}
                                      << QByteArray("\n@/dir/page\n@/dir/x.html\n");
    QTest::newRow("absolute, checked")
        << QStringList{"--format", "absolute", "--check"}
        << QByteArray(
               "Not checked\t\tnot-checked\n200\t@/dir/page\tok\nNot checked\t\tnot-checked\n"
               "404\t@/dir/x.html\tbroken\n");
    QTest::newRow("links, checked") << QStringList{"--format", "links", "--check"}
                                    << QByteArray("Not checked\t= \tnot-checked\n200\t\tok\n"
                                                  "Not checked\t=\tnot-checked\n"
                                                  "404\tx.html\tbroken\n");
    QTest::newRow("json") << QStringList{"--format", "json"}
                          << QByteArray("null @/dir/page null @/dir/x.html");
    QTest::newRow("json, unique") << QStringList{"--format", "json", "--unique"}
                                  << QByteArray("null @/dir/page @/dir/x.html");
}

void TestFindCommand::hyperlinkWithoutAnAddress()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray page = "<a href = \"spaced.html\"><a href=\"\"><a href =\"x\"><a href=x.html>";
    m_server.route("/dir/page", FaultResponse::ok(page));
    const FindRun run =
        runProgram(folder.path(), QStringList{"--find", m_server.url("/dir/page")} + options);
    QCOMPARE(run.exitCode, int(ExitOk));
    expected.replace('@', m_server.url("").toLatin1());
    if (options.contains(QLatin1String("json"))) {
        QByteArrayList addresses;
        for (const QJsonValue link :
             QJsonDocument::fromJson(run.out).object().value("links").toArray()) {
            const QJsonValue address = link.toObject().value("address");
            addresses << (address.isNull() ? QByteArray("null") : address.toString().toUtf8());
        }
        QCOMPARE(addresses.join(' '), expected);
    } else {
        QCOMPARE(run.out, expected);
    }
}

// Every find prints its object, whatever it came to.
void TestFindCommand::jsonOutcome_data()
{
    QTest::addColumn<QString>("typed"); // @: the server's /outcome
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("links"); // -1: none listed
    QTest::addColumn<int>("exitCode");

    const QByteArray page = "<a href=\"x\"><a href=\"y\">";
    QTest::newRow("stored") << "@" << FaultResponse::ok(page) << "stored" << 200
                            << QJsonValue(page.size()) << QString() << 2 << int(ExitOk);
    QTest::newRow("an error page, stored")
        << "@" << FaultResponse::status(404, "Not Found", page) << "stored" << 404
        << QJsonValue(page.size()) << "stored, but the server answered 404 Not Found" << 2
        << int(ExitServerError);
    QTest::newRow("empty") << "@" << FaultResponse::ok(QByteArray()) << "empty" << 200
                           << QJsonValue(0) << "The document was empty; nothing was stored." << -1
                           << int(ExitEmpty);
    QTest::newRow("cut off")
        << "@"
        << FaultResponse()
               .send(FaultResponse::head(200, "OK", {{"Content-Length", "900"}}) + page)
               .close()
        << "failed" << 200 << QJsonValue(QJsonValue::Null) << "Document cut off" << -1
        << int(ExitNetwork);
    QTest::newRow("refused") << "127.0.0.1:1/" << FaultResponse() << "failed" << 0
                             << QJsonValue(QJsonValue::Null) << "Connection refused" << -1
                             << int(ExitNetwork);
    QTest::newRow("an address that cannot be fetched")
        << "bad host/" << FaultResponse() << "failed" << 0 << QJsonValue(QJsonValue::Null)
        << "Invalid address" << -1 << int(ExitAddress);
}

void TestFindCommand::jsonOutcome()
{
    QFETCH(QString, typed);
    QFETCH(FaultResponse, response);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    QFETCH(QJsonValue, bytes);
    QFETCH(QString, text);
    QFETCH(int, links);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/outcome", response);
    if (typed == u'@')
        typed = m_server.url("/outcome");
    const FindRun run = runProgram(folder.path(), {"--format", "json", "--find", typed});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(lines(run.out).size(), 1);
    const QJsonObject find = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(find.value("typed").toString(), typed);
    QCOMPARE(find.value("outcome").toString(), outcome);
    QCOMPARE(find.value("status").toInt(), status);
    QCOMPARE(find.value("bytes"), bytes);
    QCOMPARE(find.value("text").toString(), text);
    const bool stored = outcome == QLatin1String("stored");
    QCOMPARE(find.value("number"), stored ? QJsonValue(1) : QJsonValue(QJsonValue::Null));
    QCOMPARE(find.value("linkFile").isNull(), !stored);
    QCOMPARE(find.contains("links"), links >= 0);
    if (links >= 0)
        QCOMPARE(find.value("links").toArray().size(), links);
    // Standard error says why, naming the address.
    QVERIFY2(run.err.startsWith(typed.toUtf8() + '\t'), run.err.constData());
}

// The addresses follow the document's first <base href>, itself taken
// against the document's final address.
void TestFindCommand::documentBase_data()
{
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("expected"); // of "a.html"; @ is the server's origin
    QTest::newRow("none") << QByteArray() << QByteArray("@/dir/a.html");
    QTest::newRow("root-relative")
        << QByteArray("<base href=\"/other/\">") << QByteArray("@/other/a.html");
    QTest::newRow("relative to the page")
        << QByteArray("<BASE HREF='sub/'>") << QByteArray("@/dir/sub/a.html");
    QTest::newRow("absolute") << QByteArray("<base href=\"http://elsewhere.example/x/y\">")
                              << QByteArray("http://elsewhere.example/x/a.html");
    QTest::newRow("the first one counts")
        << QByteArray("<base href=\"/first/\"><base href=\"/second/\">")
        << QByteArray("@/first/a.html");
}

void TestFindCommand::documentBase()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray page = "<head>" + base + "</head><a href=\"a.html\">";
    m_server.route("/dir/based", FaultResponse::ok(page));
    const FindRun run =
        runProgram(folder.path(), {"--format", "json", "--find", m_server.url("/dir/based")});
    QCOMPARE(run.exitCode, int(ExitOk));
    const QJsonArray links = QJsonDocument::fromJson(run.out).object().value("links").toArray();
    expected.replace('@', m_server.url("").toLatin1());
    QCOMPARE(links.last().toObject().value("address").toString().toUtf8(), expected);
}

// Finds run side by side, up to --jobs of them, each printed whole and in the
// order given though the first one ends last.
void TestFindCommand::severalFindsAtOnce_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QString>("format");
    QTest::newRow("one at a time, links") << 1 << "links";
    QTest::newRow("three at once, links") << 3 << "links";
    QTest::newRow("six at once, absolute") << 6 << "absolute";
    QTest::newRow("three at once, report") << 3 << "report";
    QTest::newRow("three at once, json") << 3 << "json";
}

void TestFindCommand::severalFindsAtOnce()
{
    QFETCH(int, jobs);
    QFETCH(QString, format);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    constexpr int kFinds = 6;
    QStringList arguments = {"--jobs", QString::number(jobs), "--format", format};
    QList<QByteArray> pages;
    for (int i = 0; i < kFinds; ++i) {
        // Large pages, sent in pieces, so that finds are under way together.
        QByteArray page;
        for (int n = 0; n < 3000; ++n)
            page += "<a href=\"p" + QByteArray::number(i) + "-" + QByteArray::number(n) + "\">";
        const QByteArray path = "/many" + QByteArray::number(i);
        FaultResponse response;
        if (i == 0)
            response.pause(300); // the first given is the last to end
        response
            .send(FaultResponse::head(200, "OK",
                                      {{"Content-Length", QByteArray::number(page.size())}}))
            .sendInPieces(page, {7000, 3000});
        m_server.route(path, response);
        pages << page;
        arguments << "--find" << m_server.url(path);
    }
    m_server.clearRecord();
    const FindRun run = runProgram(folder.path(), arguments);
    QCOMPARE(run.exitCode, int(ExitOk));
    // The first page keeps its connection open while the others come.
    if (jobs > 1)
        QVERIFY(m_server.mostConnectionsAtOnce() > 1);

    QByteArray expected;
    for (int i = 0; i < kFinds; ++i) {
        const QByteArray typed = m_server.url("/many" + QByteArray::number(i)).toLatin1();
        if (format == QLatin1String("report")) {
            // Too big for the report box: it names the link file, whose number
            // depends on when the find ended; read from the output.
            continue;
        }
        if (format == QLatin1String("json"))
            continue;
        for (const QByteArray &link : referencescan::links(pages[i])) {
            expected += typed + '\t';
            expected += format == QLatin1String("absolute") ? m_server.url("/").toLatin1() + link
                                                            : link;
            expected += '\n';
        }
    }
    if (format == QLatin1String("report")) {
        // Too big for the report box, each report names the link file that
        // holds its page's links, CR LF after it.
        static const QRegularExpression named(QStringLiteral("[^ \\r\\n]*qvn\\.htm"));
        const QString out = QString::fromLocal8Bit(run.out);
        QByteArray reports;
        int i = 0;
        for (const QRegularExpressionMatch &match : named.globalMatch(out)) {
            const QString file = match.captured();
            QCOMPARE(readFile(file), referencescan::linkFileRecords(pages.value(i++)));
            reports += tooBigMessage(file.toLocal8Bit()) + "\r\n";
        }
        QCOMPARE(i, kFinds);
        QCOMPARE(run.out, reports);
    } else if (format == QLatin1String("json")) {
        const QByteArrayList objects = lines(run.out);
        QCOMPARE(objects.size(), kFinds);
        for (int i = 0; i < kFinds; ++i) {
            const QJsonObject find = QJsonDocument::fromJson(objects[i]).object();
            QCOMPARE(find.value("typed").toString(), m_server.url("/many" + QByteArray::number(i)));
            QCOMPARE(find.value("links").toArray().size(), 3000);
        }
    } else {
        QCOMPARE(run.out, expected);
    }
    // Each find took a number of its own.
    QCOMPARE(readFile(folder.filePath("data.dat")), counterfile::formatValue(kFinds));
    QSet<QByteArray> files;
    for (int n = 1; n <= kFinds; ++n)
        files << readFile(folder.filePath(QStringLiteral("%1qvn.htm").arg(n)));
    QCOMPARE(files.size(), kFinds);
    // Its standard error lines stay together too, in the same order.
    QByteArrayList named;
    for (const QByteArray &line : lines(run.err)) {
        const QByteArray name = line.left(line.indexOf('\t'));
        if (named.isEmpty() || named.constLast() != name)
            named << name;
    }
    QCOMPARE(named.size(), kFinds);
    for (int i = 0; i < kFinds; ++i)
        QCOMPARE(named[i], m_server.url("/many" + QByteArray::number(i)).toLatin1());
}

// The exit code is that of the first find in the order given that did not
// end with 0, whichever ended first.
void TestFindCommand::exitCodeOfTheFirstFailure_data()
{
    QTest::addColumn<QStringList>(
        "paths"); // "-": a refused address, "!": one that cannot be fetched
    QTest::addColumn<int>("exitCode");
    QTest::newRow("all stored") << QStringList{"/ok", "/ok"} << int(ExitOk);
    QTest::newRow("a 404 page after one stored")
        << QStringList{"/ok", "/gone", "-"} << int(ExitServerError);
    QTest::newRow("refused first, a 404 page ending before it")
        << QStringList{"-slow", "/gone"} << int(ExitNetwork);
    QTest::newRow("a slow 404 page before a refused address")
        << QStringList{"/slowgone", "-"} << int(ExitServerError);
    QTest::newRow("an address that cannot be fetched")
        << QStringList{"/ok", "!", "/gone"} << int(ExitAddress);
    QTest::newRow("an empty page last") << QStringList{"/ok", "/ok", "/empty"} << int(ExitEmpty);
}

void TestFindCommand::exitCodeOfTheFirstFailure()
{
    QFETCH(QStringList, paths);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/ok", FaultResponse::ok("<a href=\"x\">"));
    m_server.route("/gone", FaultResponse::status(404, "Not Found", "<a href=\"y\">"));
    m_server.route("/slowgone",
                   FaultResponse().pause(300).send(
                       FaultResponse::head(404, "Not Found", {{"Content-Length", "12"}})
                       + "<a href=\"z\">"));
    m_server.route("/empty", FaultResponse::ok(QByteArray()));
    QStringList arguments = {"--jobs", "8", "--format", "links"};
    for (const QString &path : paths) {
        arguments << "--find";
        if (path.startsWith(u'-'))
            arguments << "127.0.0.1:1/";
        else if (path == u'!')
            arguments << "bad host/page";
        else
            arguments << m_server.url(path.toLatin1());
    }
    const FindRun run = runProgram(folder.path(), arguments);
    QCOMPARE(run.exitCode, exitCode);
    // A failed find prints nothing on standard output, and says why on standard error.
    QCOMPARE(run.out.count('\n'),
             paths.count(QStringLiteral("/ok")) + paths.count("/gone") + paths.count("/slowgone"));
    if (paths.contains(QStringLiteral("-")))
        QVERIFY2(run.err.contains("127.0.0.1:1/\tConnection refused\n"), run.err.constData());
}

void TestFindCommand::addressesFromInput_data()
{
    QTest::addColumn<bool>("standardInput");
    QTest::newRow("a file") << false;
    QTest::newRow("standard input") << true;
}

// --input reads one address a line, LF or CR LF, leaving out blank lines and
// comments; the --find ones go first.
void TestFindCommand::addressesFromInput()
{
    QFETCH(bool, standardInput);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char *path : {"/in1", "/in2", "/in3", "/first"})
        m_server.route(path, FaultResponse::ok(QByteArray("<a href=\"") + path + "-link\">"));
    const QByteArray list = "# the pages to look at\r\n" + m_server.url("/in1").toLatin1()
                            + "\r\n\n   \n#" + m_server.url("/in3").toLatin1() + "\n"
                            + m_server.url("/in2").toLatin1() + "\n\t\n"
                            + m_server.url("/in3").toLatin1(); // no line end after the last
    const QString listFile = folder.filePath("list.txt");
    QVERIFY(writeFile(listFile, list));
    const QStringList input = {"--input", standardInput ? "-" : listFile};
    const FindRun run = runProgram(folder.path(),
                                   QStringList{"--format", "links", "--jobs", "2"} + input
                                       + QStringList{"--find", m_server.url("/first")},
                                   standardInput ? list : QByteArray());
    QCOMPARE(run.exitCode, int(ExitOk));
    QByteArray expected;
    for (const char *path : {"/first", "/in1", "/in2", "/in3"})
        expected += m_server.url(path).toLatin1() + '\t' + path + "-link\n";
    QCOMPARE(run.out, expected);
    QCOMPARE(readFile(folder.filePath("data.dat")), counterfile::formatValue(4));
}

// A file of addresses that cannot be read stops the run before any find.
void TestFindCommand::inputThatCannotBeRead()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString missing = folder.filePath("missing.txt");
    FindRun run = runProgram(folder.path(), {"--input", missing, "--find", m_server.url("/ok")});
    QCOMPARE(run.exitCode, int(ExitUsage));
    QCOMPARE(run.err, "quorvane: The file " + QFile::encodeName(missing)
                          + " given with --input cannot be opened: No such file or directory.\n");
    QCOMPARE(run.out, QByteArray());
    run = runProgram(folder.path(), {"--input", folder.path()});
    QCOMPARE(run.exitCode, int(ExitUsage));
    QVERIFY2(run.err.contains("is a folder"), run.err.constData());
    QVERIFY(!QFileInfo::exists(folder.filePath("data.dat")));
}

// A pipe fed slowly by another program: each find starts as its line
// arrives, and prints once it is known whether there is more than one find,
// long before the input ends.
void TestFindCommand::inputFedSlowly()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/slow1", FaultResponse::ok("<a href=\"one\">"));
    m_server.route("/slow2", FaultResponse::ok("<a href=\"two\">"));
    const QByteArray first = m_server.url("/slow1").toLatin1();
    const QByteArray second = m_server.url("/slow2").toLatin1();
    QProcess *process = startBounded(folder.path(), {"--input", "-", "--format", "links"}, nullptr);
    const std::unique_ptr<QProcess> owner(process);
    QVERIFY(process->waitForStarted());
    process->write(first + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(m_server.hits("/slow1") > 0, 20000);
    QCOMPARE(process->state(), QProcess::Running);

    process->write("# and then\r\n" + second + "\r\n");
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += process->readAllStandardOutput(), out.contains("two")), 20000);
    QCOMPARE(process->state(), QProcess::Running);
    QCOMPARE(out, first + "\tone\n" + second + "\ttwo\n");

    process->closeWriteChannel();
    const FindRun run = finishFindProcess(process);
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(readFile(folder.filePath("data.dat")), counterfile::formatValue(2));
}

void TestFindCommand::inputThatStopsPartWay_data()
{
    QTest::addColumn<QString>("input");    // @: the file lines.txt of the folder; -: standard input
    QTest::addColumn<QByteArray>("bytes"); // of lines.txt or standard input, @ for the first page
    QTest::addColumn<QString>("says");     // on standard error, @ for lines.txt
    QTest::addColumn<int>("finds");        // how many ran before the input stopped

    const QByteArray tooLong(kLongestAddress + 1, 'a');
    QTest::newRow("an endless line of NUL bytes")
        << "/dev/zero" << QByteArray()
        << "quorvane: Line 1 of the file /dev/zero given with --input holds more than 65536 "
           "bytes, more than any address; no find starts from it or from a line after it.\n"
        << 0;
    QTest::newRow("a line too long after a find")
        << "@"
        << "@\n# a note\n\n" + tooLong + "\n@\n"
        << "quorvane: Line 4 of the file @ given with --input holds more than 65536 bytes" << 1;
    QTest::newRow("a line too long on standard input, without its end")
        << "-"
        << "@\r\n" + tooLong << "quorvane: Line 2 of standard input given with --input" << 1;
    // Reading the program's own memory from its start fails.
    QTest::newRow("a read that fails")
        << "/proc/self/mem" << QByteArray()
        << "quorvane: The file /proc/self/mem given with --input cannot be read: "
               + QString::fromLocal8Bit(std::strerror(EIO)) + ".\n"
        << 0;
}

// An input that cannot go on: the finds of the lines before end and print
// as ever, none starts after, the message names the line or the reason, and
// the run ends with 2 at once, in bounded memory, whatever follows.
void TestFindCommand::inputThatStopsPartWay()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    QFETCH(int, finds);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.clearRecord();
    m_server.route("/part1", FaultResponse::ok("<a href=\"kept\">"));
    m_server.route("/part2", FaultResponse::ok("<a href=\"never\">"));
    // The first @ is the page found, the second one the page after the stop.
    bytes.replace(bytes.indexOf('@'), 1, m_server.url("/part1").toLatin1());
    bytes.replace("@", m_server.url("/part2").toLatin1());
    const QString listFile = folder.filePath("lines.txt");
    if (input == u'@') {
        QVERIFY(writeFile(listFile, bytes));
        input = listFile;
        says.replace(u'@', QDir::toNativeSeparators(listFile));
    }
    QProcess *process =
        startBounded(folder.path(), {"--format", "links", "--input", input}, nullptr);
    const std::unique_ptr<QProcess> owner(process);
    if (input == u'-')
        process->write(bytes);
    // Standard input stays open: the run ends at the line too long, not at its end.
    const FindRun run = finishFindProcess(process);
    QCOMPARE(run.exitCode, int(ExitUsage));
    QVERIFY2(run.err.contains(says.toLocal8Bit()), run.err.constData());
    QVERIFY2(run.err.endsWith(".\n"), run.err.constData());
    QCOMPARE(run.out, finds > 0 ? QByteArray("kept\n") : QByteArray());
    QCOMPARE(m_server.hits("/part2"), 0);
    QCOMPARE(readFile(folder.filePath("data.dat")),
             finds > 0 ? counterfile::formatValue(finds) : QByteArray("<missing>"));
}

// --user-agent and --header go with the finds and with the checks, the user
// agent in the place of the program's own.
void TestFindCommand::headersReachTheServer()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/headed", FaultResponse::ok("<a href=\"/target\">"));
    m_server.route("/target", FaultResponse::ok("x"));
    m_server.clearRecord();
    const FindRun run =
        runProgram(folder.path(), {"--find", m_server.url("/headed"), "--format", "links",
                                   "--check", "--user-agent", "Probe/2.0", "--header",
                                   "X-Token: abc def", "--header", "Accept-Language: fr"});
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out, QByteArray("200\t/target\tok\n"));
    QCOMPARE(m_server.requests().size(), 2);
    for (const FaultHttpServer::Request &request : m_server.requests()) {
        QCOMPARE(request.header("User-Agent"), "Probe/2.0");
        QCOMPARE(request.header("X-Token"), "abc def");
        QCOMPARE(request.header("Accept-Language"), "fr");
        int agents = 0;
        for (const auto &field : request.headers)
            agents += field.first.compare("User-Agent", Qt::CaseInsensitive) == 0;
        QCOMPARE(agents, 1);
    }
    QCOMPARE(m_server.requests().at(0).path, "/headed");
    QCOMPARE(m_server.requests().at(1).path, "/target");
}

// Authorization and Cookie given with --header go to the host, scheme and
// port of the address found alone: not along its redirect to another, nor to
// the checks of the other hosts its page links to.
void TestFindCommand::credentialsStayWithTheirHost()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FaultHttpServer other;
    QVERIFY(other.listen());
    const QByteArray page = "<a href=\"" + m_server.url("/linked").toLatin1() + "\"><a href=\""
                            + other.url("/linked").toLatin1() + "\">";
    m_server.route("/credentials", FaultResponse::redirect(302, other.url("/landing").toLatin1()));
    m_server.route("/linked", FaultResponse::ok("x"));
    other.route("/landing", FaultResponse::ok(page));
    other.route("/linked", FaultResponse::ok("x"));
    m_server.clearRecord();
    const FindRun run =
        runProgram(folder.path(),
                   {"--find", m_server.url("/credentials"), "--format", "links", "--check",
                    "--header", "Authorization: Bearer secret-token", "--header",
                    "cookie: session=secret", "--header", "X-Probe: yes"});
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out, "200\t" + m_server.url("/linked").toLatin1() + "\tok\n200\t"
                          + other.url("/linked").toLatin1() + "\tok\n");

    QCOMPARE(requestLines(m_server), (QByteArrayList{"GET /credentials", "HEAD /linked"}));
    for (const FaultHttpServer::Request &request : m_server.requests()) {
        QCOMPARE(request.header("Authorization"), "Bearer secret-token");
        QCOMPARE(request.header("Cookie"), "session=secret");
        QCOMPARE(request.header("X-Probe"), "yes");
    }
    QCOMPARE(requestLines(other), (QByteArrayList{"GET /landing", "HEAD /linked"}));
    for (const FaultHttpServer::Request &request : other.requests()) {
        QCOMPARE(fieldValues(request, "Authorization"), QByteArrayList());
        QCOMPARE(fieldValues(request, "Cookie"), QByteArrayList());
        QCOMPARE(request.header("X-Probe"), "yes");
    }
}

// The command line and the Links window write a find's rows alike, through
// the same writers: the same JSON object of each row with its status after
// a check, a hyperlink that begins with a byte-order mark as its bytes (it
// is UTF-8), one that is no UTF-8 with its Base64, and "Not checked" for what
// neither fetches; the window's view shows those statuses too.
void TestFindCommand::facesWriteTheSameRows()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray page = "<a href=\"\xef\xbb\xbf/bom.html\"><a href=\"mailto:m@example.com\">"
                            "<a href = \"spaced.html\"><a href=\"/fine\"><a href=\"caf\xe9.html\">";
    m_server.route("/faces/page", FaultResponse::ok(page));
    m_server.route("/fine", FaultResponse::ok("fine"));
    const QString address = m_server.url("/faces/page");
    const FindRun run =
        runProgram(folder.path(), {"--format", "json", "--check", "--find", address});
    QCOMPARE(run.exitCode, int(ExitOk));
    const qsizetype from = run.out.indexOf("\"links\":[") + 9;
    const QByteArray written = run.out.mid(from, run.out.lastIndexOf("]}") - from);
    // The mark stays in the string, with no Base64 beside it.
    QVERIFY2(written.startsWith("{\"hyperlink\":\"\xef\xbb\xbf/bom.html\",\"address\":"),
             written.constData());
    QCOMPARE(written.count("Base64"), 1);
    QStringList statuses;
    for (const QJsonValue link : QJsonDocument::fromJson(run.out).object().value("links").toArray())
        statuses << link.toObject().value("status").toString();
    QCOMPARE(statuses, (QStringList{"404", "Not checked", "Not checked", "200", "404"}));

    // The window on the same retrieval, checked, shown and exported.
    LinksWindow links(folder.path());
    links.show();
    links.showRetrieval({1, folder.filePath("1qvn.htm"), address, std::nullopt});
    QTRY_VERIFY(!links.isBusy());
    auto *check = links.findChild<QPushButton *>(QStringLiteral("cmdCheck"));
    check->click();
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 20000);
    QAbstractItemModel *model = links.findChild<QTableView *>(QStringLiteral("tblLinks"))->model();
    QCOMPARE(model->rowCount(), 5);
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->index(row, 2).data().toString();
    QCOMPARE(shown, statuses);
    QCOMPARE(model->index(0, 0).data().toString(), text::toDisplay("\xef\xbb\xbf/bom.html"));
    QVERIFY(model->index(0, 0).data().toString().startsWith(QChar(0xfeff)));

    const QString exportPath = folder.filePath("links.json");
    CommonDialog::setAnswerer(
        [exportPath](const CommonDialog &, CommonDialog::Mode) { return exportPath; });
    links.findChild<QPushButton *>(QStringLiteral("cmdExport"))->click();
    QTRY_VERIFY(!links.isBusy());
    CommonDialog::setAnswerer({});
    QByteArray exported = readFile(exportPath);
    QVERIFY2(exported.startsWith("[\n") && exported.endsWith("\n]\n"), exported.constData());
    // One object a line there, all on one line here: the same objects.
    exported = exported.mid(2, exported.size() - 5).replace(",\n{", ",{");
    QCOMPARE(exported, written);
}

// --check puts each address's status before it, or into its JSON link.
void TestFindCommand::check_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("links") << "links";
    QTest::newRow("absolute") << "absolute";
    QTest::newRow("json") << "json";
}

void TestFindCommand::check()
{
    QFETCH(QString, format);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray page = "<a href=\"/fine\"><a href=\"/missing\"><a href=\"/nohead\">"
                            "<a href=\"mailto:a@b\"><a href=\"/fine\"><a href=\"javascript:go()\">";
    m_server.route("/checked", FaultResponse::ok(page));
    m_server.route("/fine", FaultResponse::ok("fine"));
    m_server.route("/missing", FaultResponse::status(404, "Not Found", "no"));
    m_server.route("HEAD", "/nohead", FaultResponse::status(405, "Method Not Allowed", ""));
    m_server.route("/nohead", FaultResponse::ok("got"));
    m_server.clearRecord();
    const FindRun run = runProgram(folder.path(), {"--format", format, "--check", "--find",
                                                   m_server.url("/checked")});
    QCOMPARE(run.exitCode, int(ExitOk));
    const QByteArrayList statuses = {"200", "404", "200", "Not checked", "200", "Not checked"};
    const QByteArrayList classes = {"ok", "broken", "ok", "not-checked", "ok", "not-checked"};
    const QByteArray origin = m_server.url("").toLatin1();
    const QByteArrayList found = referencescan::links(page);
    if (format == QLatin1String("json")) {
        const QJsonArray links = QJsonDocument::fromJson(run.out).object().value("links").toArray();
        QCOMPARE(links.size(), found.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            const QJsonObject link = links[i].toObject();
            QCOMPARE(link.value("status").toString().toUtf8(), statuses[i]);
            QCOMPARE(link.value("class").toString().toUtf8(), classes[i]);
            QVERIFY(link.value("firstStatus").isNull() && link.value("finalAddress").isNull());
        }
    } else {
        QByteArray expected;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const bool http = found[i].startsWith('/');
            expected +=
                statuses[i] + '\t'
                + (format == QLatin1String("absolute") && http ? origin + found[i] : found[i])
                + '\t' + classes[i] + '\n';
        }
        QCOMPARE(run.out, expected);
    }
    // Each address checked once, its repeat too: HEAD, and GET where HEAD was refused.
    QCOMPARE(m_server.hits("/fine"), 1);
    QVERIFY(m_server.hits("/missing") >= 1);
    QCOMPARE(m_server.hits("/nohead"), 2);
}

// A checked address whose server never answers ends with --timeout, as
// the failure it is, and the run goes on.
void TestFindCommand::checkOfAServerThatNeverAnswers()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/waiting", FaultResponse::ok("<a href=\"/silent\"><a href=\"/fine\">"));
    m_server.route("/silent", FaultResponse().stall());
    m_server.route("/fine", FaultResponse::ok("fine"));
    const FindRun run = runProgram(folder.path(), {"--format", "links", "--check", "--timeout", "1",
                                                   "--find", m_server.url("/waiting")});
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out, QByteArray("Timed out\t/silent\tbroken\n200\t/fine\tok\n"));
    QTRY_COMPARE(m_server.openConnections(), 0);
}

// The outcomes of a run are kept for all its finds: an address a later page
// repeats, with another fragment or none, is not fetched again.
void TestFindCommand::checkAcrossFinds()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/across/a", FaultResponse::ok("<a href=\"/fine\"><a href=\"/missing\">"
                                                  "<a href=\"/fine#x\">"));
    m_server.route("/across/b", FaultResponse::ok("<a href=\"/fine#y\"><a href=\"/other\">"
                                                  "<a href=\"/missing\"><a href=\"/other\">"));
    m_server.route("/fine", FaultResponse::ok("<p id=x><p id=y>fine"));
    m_server.route("/other", FaultResponse::ok("other"));
    m_server.route("/missing", FaultResponse::status(404, "Not Found", "no"));
    m_server.clearRecord();
    const QString a = m_server.url("/across/a");
    const QString b = m_server.url("/across/b");
    const FindRun run =
        runProgram(folder.path(), {"--format", "absolute", "--check", "--find", a, "--find", b});
    QCOMPARE(run.exitCode, int(ExitOk));
    const QByteArray origin = m_server.url("").toLatin1();
    const QByteArray at = a.toUtf8() + '\t';
    const QByteArray bt = b.toUtf8() + '\t';
    QCOMPARE(run.out, at + "200\t" + origin + "/fine\tok\n" + at + "404\t" + origin
                          + "/missing\tbroken\n" + at + "200\t" + origin + "/fine#x\tok\n" + bt
                          + "200\t" + origin + "/fine#y\tok\n" + bt + "200\t" + origin
                          + "/other\tok\n" + bt + "404\t" + origin + "/missing\tbroken\n" + bt
                          + "200\t" + origin + "/other\tok\n");
    // Once for the first find's /fine and /fine#x, once more for the second
    // find's /fine#y, a fragment no check had asked of it.
    QCOMPARE(m_server.hits("/fine"), 2);
    QCOMPARE(m_server.hits("/other"), 1);
    QCOMPARE(m_server.hits("/missing"), 2); // HEAD, then GET
}

// Standard output that takes nothing: the finds are stored, each says so,
// and the run ends with 7.
void TestFindCommand::outputThatCannotBePrinted()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/ok", FaultResponse::ok("<a href=\"x\">"));
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --folder \"$1\" --format links --find \"$2\" "
                                  "--find \"$2\" >/dev/full"),
                   QStringLiteral(QUORVANE_PROGRAM), folder.path(), m_server.url("/ok")});
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(process.exitCode(), int(ExitOutput));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(err.count("the output could not be written to standard output: No space left on "
                       "device\n"),
             2);
    QCOMPARE(readFile(folder.filePath("2qvn.htm")),
             referencescan::linkFileRecords("<a href=\"x\">"));
}

// --history lists every stored retrieval, a line each, oldest first; link
// files from before the journal by their number alone.
// Two copies of the program, each with eight finds at once, in one folder:
// every find has a number of its own, without a gap, whose link file holds
// its own page and whose journal line names its own address.
void TestFindCommand::twoCopiesWithManyJobsInOneFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    constexpr int kEach = 40;
    QHash<QByteArray, QByteArray> pageOf; // by address typed
    QProcess *copies[2] = {};
    for (int copy = 0; copy < 2; ++copy) {
        QByteArray list;
        for (int i = 0; i < kEach; ++i) {
            const QByteArray path =
                "/twin" + QByteArray::number(copy) + "-" + QByteArray::number(i);
            const QByteArray page = "<a href=\"" + path + "-one\"><a href=\"" + path + "-two\">";
            m_server.route(path, FaultResponse::ok(page));
            const QByteArray address = m_server.url(path).toLatin1();
            pageOf.insert(address, page);
            list += address + '\n';
        }
        const QString listFile = folder.filePath(QStringLiteral("list%1.txt").arg(copy));
        QVERIFY(writeFile(listFile, list));
        copies[copy] = startFindProcess(QStringLiteral(QUORVANE_PROGRAM),
                                        {"--folder", folder.path(), "--input", listFile, "--jobs",
                                         "8", "--format", "json"},
                                        this);
    }
    QHash<int, QByteArray> typedOf; // by number
    for (QProcess *copy : copies) {
        const FindRun run = finishFindProcess(copy, 60000);
        delete copy;
        QCOMPARE(run.exitCode, int(ExitOk));
        const QByteArrayList found = lines(run.out);
        QCOMPARE(found.size(), kEach);
        for (const QByteArray &line : found) {
            const QJsonObject find = QJsonDocument::fromJson(line).object();
            const int number = find.value("number").toInt();
            const QByteArray typed = find.value("typed").toString().toLatin1();
            QVERIFY2(!typedOf.contains(number), line.constData());
            typedOf.insert(number, typed);
            QCOMPARE(find.value("linkFile").toString(),
                     QDir::toNativeSeparators(
                         folder.filePath(QStringLiteral("%1qvn.htm").arg(number))));
            QCOMPARE(readFile(folder.filePath(QStringLiteral("%1qvn.htm").arg(number))),
                     referencescan::linkFileRecords(pageOf.value(typed)));
        }
    }
    QList<int> numbers = typedOf.keys();
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers.size(), 2 * kEach);
    QCOMPARE(numbers.constFirst(), 1);
    QCOMPARE(numbers.constLast(), 2 * kEach);
    QCOMPARE(readFile(folder.filePath("data.dat")), counterfile::formatValue(2 * kEach));

    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.problem, QString());
    QCOMPARE(history.entries.size(), 2 * kEach);
    for (const JournalEntry &entry : history.entries) {
        QVERIFY(entry.known);
        QCOMPARE(entry.typed, typedOf.value(entry.number));
    }
    QVERIFY(QDir(folder.path()).entryList({".quorvane-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestFindCommand::history()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("1qvn.htm"), "\r\nold\r\n"));
    QVERIFY(writeFile(folder.filePath("data.dat"), counterfile::formatValue(1)));
    const QByteArray first = "<a href=\"a\"><a href=\"b\">";
    const QByteArray second = "<a href=\"c\">";
    m_server.route("/h1", FaultResponse::ok(first));
    m_server.route("/h2", FaultResponse::status(404, "Not Found", second));
    const FindRun finds =
        runProgram(folder.path(), {"--format", "links", "--jobs", "1", "--find",
                                   m_server.url("/h1"), "--find", m_server.url("/h2")});
    QCOMPARE(finds.exitCode, int(ExitServerError));

    const FindRun run = runProgram(folder.path(), {"--history"});
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.err, QByteArray());
    const QByteArrayList entries = lines(run.out);
    QCOMPARE(entries.size(), 3);
    QVERIFY2(entries[0].startsWith("1\t"), entries[0].constData());
    QVERIFY(!entries[0].contains("/h"));
    const QList<std::tuple<QByteArray, int, qsizetype, int>> expected = {
        {"/h1", 200, first.size(), 2},
        {"/h2", 404, second.size(), 1},
    };
    for (int i = 0; i < 2; ++i) {
        const QByteArrayList fields = entries[i + 1].split('\t');
        const auto &[path, status, bytes, links] = expected[i];
        QCOMPARE(fields.value(0), QByteArray::number(i + 2));
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(fields.value(1)), Qt::ISODate).isValid(),
                 fields.value(1).constData());
        QCOMPARE(fields.value(2), m_server.url(path).toLatin1());
        QCOMPARE(fields.value(3), m_server.url(path).toLatin1());
        QCOMPARE(fields.value(4), QByteArray::number(status));
        QCOMPARE(fields.value(5), QByteArray::number(bytes));
        QCOMPARE(fields.value(6), QByteArray::number(links));
    }
}

// A journal that cannot be read: the reason, and exit code 4.
void TestFindCommand::historyThatCannotBeRead()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir("journal.tsv"));
    const FindRun run = runProgram(folder.path(), {"--history"});
    QCOMPARE(run.exitCode, int(ExitFile));
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith("quorvane: ") && run.err.contains("journal.tsv"),
             run.err.constData());
}

// --history prints the journal as it reads it: its first lines are out
// while it is still reading what follows them (here a terabyte of a hole,
// which costs no disk).
void TestFindCommand::historyPrintedAsItIsRead()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray journalLines;
    for (int n = 1; journalLines.size() < (256 << 10); ++n) {
        JournalEntry entry;
        entry.number = n;
        entry.time = QDateTime(QDate(2026, 3, 9), QTime(14, 5, 59), Qt::OffsetFromUTC, 3600);
        entry.typed = "www.example.com/" + QByteArray::number(n);
        entry.finalAddress = QStringLiteral("http://www.example.com/%1").arg(n);
        entry.status = 200;
        journalLines += journal::historyLine(entry) + '\n';
    }
    QFile file(folder.filePath("journal.tsv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(journalLines), journalLines.size());
    if (!file.resize(journalLines.size() + (qint64(1) << 40)))
        QSKIP("the file system takes no file of a terabyte");
    file.close();

    QProcess *process = startBounded(folder.path(), {"--history"}, nullptr);
    const std::unique_ptr<QProcess> owner(process);
    QVERIFY(process->waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += process->readAllStandardOutput(),
                              out.size() >= (128 << 10) || process->state() != QProcess::Running),
                             30000);
    QCOMPARE(process->state(), QProcess::Running);
    QVERIFY(journalLines.startsWith(out));
    process->kill();
    process->waitForFinished();
}

namespace {

// The lines of the folder's checks.tsv, whole.
QByteArrayList keptLines(const QString &folder)
{
    return lines(readFile(links::checksFilePath(folder)));
}

// The class kept for an address, as its token; empty when none was kept.
QByteArray keptClass(const links::KeptChecks &kept, const QByteArray &address)
{
    const std::optional<links::KeptCheck> found = kept.find(address);
    return found ? links::className(found->result.checkClass()) : QByteArray();
}

// The paths the server was asked for, each as often as it was asked.
QByteArrayList askedPaths(const FaultHttpServer &server)
{
    QByteArrayList paths;
    for (const FaultHttpServer::Request &request : server.requests())
        paths << request.path;
    return paths;
}

} // namespace

// Every address a check asks goes to checks.tsv once, with its time, class,
// status and final address, in a form that reads back as the same result.
void TestFindCommand::checkResultsAreKept()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/keep/page",
                   FaultResponse::ok("<a href=\"/keep/ok\"><a href=\"/keep/gone\">"
                                     "<a href=\"/keep/wall\"><a href=\"/keep/ok\">"
                                     "<a href=\"/keep/ok#part\"><a href=\"mailto:m@x\">"));
    m_server.route("/keep/ok", FaultResponse::ok("fine"));
    m_server.route("/keep/gone", FaultResponse::status(410, "Gone", "gone"));
    m_server.route("/keep/wall", FaultResponse::status(403, "Forbidden", "no"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const FindRun run = runProgram(folder.path(), {"--format", "absolute", "--check", "--find",
                                                   m_server.url("/keep/page")});
    QCOMPARE(run.exitCode, int(ExitOk));
    QVERIFY2(!run.err.contains("check results"), run.err.constData());

    const QByteArray origin = m_server.url("").toLatin1();
    const QByteArrayList kept = keptLines(folder.path());
    // One a line, each address once, the one not fetched not at all.
    QCOMPARE(kept.size(), 4);
    QByteArrayList addresses;
    for (const QByteArray &line : kept) {
        const std::optional<links::CheckLine> parsed = links::parseCheckLine(line);
        QVERIFY2(parsed, line.constData());
        addresses << parsed->address;
        QVERIFY(parsed->kept.time >= before.toSecsSinceEpoch());
        QVERIFY(parsed->kept.time <= QDateTime::currentSecsSinceEpoch());
    }
    QCOMPARE(addresses, (QByteArrayList{origin + "/keep/ok", origin + "/keep/gone",
                                        origin + "/keep/wall", origin + "/keep/ok#part"}));
    QVERIFY2(kept.at(1).contains("\tbroken\t410\t"), kept.at(1).constData());
    QVERIFY2(kept.at(2).contains("\twarning\t403\t"), kept.at(2).constData());

    const links::KeptRead read = links::readKeptChecks(folder.path());
    QCOMPARE(read.problem, QString());
    QCOMPARE(keptClass(read.checks, origin + "/keep/ok"), "ok"_ba);
    QCOMPARE(keptClass(read.checks, origin + "/keep/gone"), "broken"_ba);
    QCOMPARE(keptClass(read.checks, origin + "/keep/wall"), "warning"_ba);
    QCOMPARE(keptClass(read.checks, "mailto:m@x"), QByteArray());

    // A second run appends its own lines after them.
    const FindRun again = runProgram(folder.path(), {"--format", "links", "--check", "--find",
                                                     m_server.url("/keep/page")});
    QCOMPARE(again.exitCode, int(ExitOk));
    QCOMPARE(keptLines(folder.path()).size(), 8);
    QCOMPARE(keptLines(folder.path()).mid(0, 4), kept);
}

// Within --max-age a kept success stands for the check of its address and
// is not asked again; a failure, a warning, a result older than that and a
// run without --max-age are.
void TestFindCommand::keptSuccessesStandForAChecksWithinMaxAge()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/age/page", FaultResponse::ok("<a href=\"/age/ok\"><a href=\"/age/gone\">"
                                                  "<a href=\"/age/wall\"><a href=\"/age/old\">"));
    m_server.route("/age/ok", FaultResponse::ok("fine"));
    m_server.route("/age/gone", FaultResponse::status(404, "Not Found", "gone"));
    m_server.route("/age/wall", FaultResponse::status(401, "Unauthorized", "no"));
    m_server.route("/age/old", FaultResponse::ok("fine"));
    const QByteArray origin = m_server.url("").toLatin1();
    // A success kept two days ago, past the age asked below.
    QVERIFY(
        writeFile(links::checksFilePath(folder.path()),
                  links::checkLine(origin + "/age/old", QDateTime::currentDateTime().addDays(-2),
                                   links::CheckResult::answered(200, "OK"))
                      + '\n'));
    const QStringList check = {"--format", "absolute", "--check", "--find",
                               m_server.url("/age/page")};
    const FindRun first = runProgram(folder.path(), check + QStringList{"--max-age", "1d"});
    QCOMPARE(first.exitCode, int(ExitOk));
    const QByteArray expected = "200\t" + origin + "/age/ok\tok\n404\t" + origin
                                + "/age/gone\tbroken\n401\t" + origin + "/age/wall\twarning\n200\t"
                                + origin + "/age/old\tok\n";
    QCOMPARE(first.out, expected);

    m_server.clearRecord();
    const FindRun second = runProgram(folder.path(), check + QStringList{"--max-age", "1h"});
    QCOMPARE(second.exitCode, int(ExitOk));
    // The same lines: the kept ones print as they were checked.
    QCOMPARE(second.out, expected);
    const QByteArrayList asked = askedPaths(m_server);
    QCOMPARE(asked.count("/age/page"), 1);
    QCOMPARE(asked.count("/age/ok"), 0);
    QCOMPARE(asked.count("/age/old"), 0);
    QVERIFY(asked.contains("/age/gone"));
    QVERIFY(asked.contains("/age/wall"));
    // Only what was asked again was kept again.
    QCOMPARE(keptLines(folder.path()).size(), 1 + 4 + 2);

    m_server.clearRecord();
    const FindRun always = runProgram(folder.path(), check);
    QCOMPARE(always.out, expected);
    QCOMPARE(askedPaths(m_server).count("/age/ok"), 1);
}

// A second check of 10,000 links within --max-age, of the retrieval stored
// by the first, sends nginx no request for a link that succeeded: only the
// broken ones are asked again.
void TestFindCommand::secondCheckOfTenThousandAsksNoSuccess()
{
    NginxFixture nginx;
    QVERIFY2(nginx.start(), qPrintable(nginx.error()));
    QVERIFY(nginx.writeFile(QStringLiteral("ok.html"), "fine"));
    QByteArray page;
    constexpr int kLinks = 10'000;
    constexpr int kBroken = 20;
    for (int i = 0; i < kLinks; ++i)
        page += "<a href=\"/ok.html?n=" + QByteArray::number(i) + "\">";
    for (int i = 0; i < kBroken; ++i)
        page += "<a href=\"/missing.html?n=" + QByteArray::number(i) + "\">";
    QVERIFY(nginx.writeFile(QStringLiteral("many.html"), page));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const FindRun first =
        runProgram(folder.path(),
                   {"--format", "absolute", "--check", "--find", nginx.url("/many.html")}, {},
                   120000);
    QCOMPARE(first.exitCode, int(ExitOk));
    QCOMPARE(first.out.count("\tok\n"), kLinks);
    QCOMPARE(first.out.count("\tbroken\n"), kBroken);
    QCOMPARE(keptLines(folder.path()).size(), kLinks + kBroken);
    const qsizetype logged = lines(nginx.accessLog()).size();

    const FindRun second =
        runProgram(folder.path(),
                   {"--links", "1", "--format", "absolute", "--check", "--max-age", "1h"}, {},
                   120000);
    QCOMPARE(second.exitCode, int(ExitOk));
    QCOMPARE(second.out, first.out);
    const QByteArrayList asked = lines(nginx.accessLog()).mid(logged);
    qsizetype missing = 0;
    for (const QByteArray &line : asked) {
        QVERIFY2(!line.contains("/ok.html") && !line.contains("/many.html"), line.constData());
        missing += line.contains("/missing.html?n=") ? 1 : 0;
    }
    QVERIFY2(missing >= kBroken, asked.join('\n').constData());
}

// A store that takes no line fails no check: standard error says why, once,
// and the run ends as it would have.
void TestFindCommand::keptResultsThatCannotBeWritten()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir("checks.tsv"));
    m_server.route("/nokeep", FaultResponse::ok("<a href=\"/fine\"><a href=\"/other\">"));
    m_server.route("/fine", FaultResponse::ok("fine"));
    m_server.route("/other", FaultResponse::ok("other"));
    const FindRun run =
        runProgram(folder.path(), {"--format", "links", "--check", "--find",
                                   m_server.url("/nokeep"), "--find", m_server.url("/nokeep")});
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out.count("\tok\n"), 4);
    const QByteArray problem =
        "quorvane: The check results file "
        + QFile::encodeName(QDir::toNativeSeparators(links::checksFilePath(folder.path())))
        + " cannot be written: ";
    QCOMPARE(run.err.count(problem), 1);
    QVERIFY(QFileInfo(folder.filePath("checks.tsv")).isDir());
}

// --links prints a stored retrieval as its find printed it, from its link
// file and journal line, without asking the server for the page again.
void TestFindCommand::storedRetrievals_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::newRow("report") << QStringList{"--format", "report"};
    QTest::newRow("links") << QStringList{"--format", "links"};
    QTest::newRow("absolute") << QStringList{"--format", "absolute"};
    QTest::newRow("absolute, unique") << QStringList{"--format", "absolute", "--unique"};
    QTest::newRow("links, unique") << QStringList{"--format", "links", "--unique"};
}

void TestFindCommand::storedRetrievals()
{
    QFETCH(QStringList, format);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/stored/dir/page",
                   FaultResponse::ok("<base href=\"/based/\"><a href=\"one.html\"><a href=\"/two\">"
                                     "<a href=\"one.html\"><a href=\"caf\xe9\">"));
    const QStringList find = {"--find", m_server.url("/stored/dir/page")};
    const FindRun found = runProgram(folder.path(), find + format);
    QCOMPARE(found.exitCode, int(ExitOk));
    m_server.clearRecord();
    const FindRun stored = runProgram(folder.path(), QStringList{"--links", "1"} + format);
    QCOMPARE(stored.exitCode, int(ExitOk));
    QCOMPARE(stored.out, found.out);
    QCOMPARE(stored.err, QByteArray());
    QVERIFY(m_server.requests().isEmpty());

    // Two of them: each line names its retrieval by number.
    const FindRun twice = runProgram(folder.path(), QStringList{"--links", "1,1"} + format);
    QCOMPARE(twice.exitCode, int(ExitOk));
    if (format.contains(QLatin1String("report")))
        QCOMPARE(twice.out, found.out + found.out);
    else
        QCOMPARE(twice.out, findoutput::prefixLines("1\t", found.out + found.out));
}

// --links with --check checks the stored retrieval's addresses, its JSON
// object that of the find, and a link file the journal does not name is
// printed by its hyperlinks alone, which lead nowhere to check.
void TestFindCommand::storedRetrievalChecked()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/stored/checked", FaultResponse::ok("<a href=\"/fine\"><a href=\"/missing\">"));
    m_server.route("/fine", FaultResponse::ok("fine"));
    m_server.route("/missing", FaultResponse::status(404, "Not Found", "no"));
    const QString address = m_server.url("/stored/checked");
    const FindRun found =
        runProgram(folder.path(), {"--format", "json", "--check", "--find", address});
    QCOMPARE(found.exitCode, int(ExitOk));
    m_server.clearRecord();
    const FindRun stored =
        runProgram(folder.path(), {"--links", "1", "--format", "json", "--check"});
    QCOMPARE(stored.exitCode, int(ExitOk));
    QCOMPARE(askedPaths(m_server).count("/stored/checked"), 0);
    QVERIFY(askedPaths(m_server).contains("/fine"));
    const QJsonObject was = QJsonDocument::fromJson(found.out).object();
    const QJsonObject is = QJsonDocument::fromJson(stored.out).object();
    for (const char *field :
         {"typed", "address", "status", "bytes", "number", "linkFile", "outcome", "links"})
        QCOMPARE(is.value(field), was.value(field));
    QVERIFY(is.value("contentType").isNull()); // the journal keeps none

    // A link file from before the journal: its hyperlinks as the addresses.
    const QByteArray missing = m_server.url("/missing").toLatin1();
    QVERIFY(writeFile(folder.filePath("7qvn.htm"), "\r\n/fine\r\n\r\n" + missing + "\r\n"));
    m_server.clearRecord();
    const FindRun unknown =
        runProgram(folder.path(), {"--links", "7", "--format", "absolute", "--check"});
    QCOMPARE(unknown.exitCode, int(ExitOk));
    QCOMPARE(unknown.out, "Not checked\t/fine\tnot-checked\n404\t" + missing + "\tbroken\n");
    QVERIFY(!askedPaths(m_server).contains("/fine"));
}

// A number with no link file is named on standard error and ends the run
// with 10; the others print as ever, and come before the finds.
void TestFindCommand::storedRetrievalsThatAreMissing()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/stored/one", FaultResponse::ok("<a href=\"a\">"));
    QCOMPARE(runProgram(folder.path(), {"--find", m_server.url("/stored/one")}).exitCode,
             int(ExitOk));
    const FindRun missing = runProgram(folder.path(), {"--links", "4", "--format", "links"});
    QCOMPARE(missing.exitCode, int(ExitNoLinkFile));
    QCOMPARE(missing.out, QByteArray());
    QCOMPARE(missing.err,
             "4\tquorvane: retrieval 4 has no link file: "
                 + QFile::encodeName(QDir::toNativeSeparators(folder.filePath("4qvn.htm"))) + '\n');

    const FindRun both = runProgram(folder.path(), {"--links", "1,4", "--format", "links", "--find",
                                                    m_server.url("/stored/one")});
    QCOMPARE(both.exitCode, int(ExitNoLinkFile));
    QCOMPARE(both.out, "1\ta\n"_ba + m_server.url("/stored/one").toLatin1() + "\ta\n");
    QVERIFY(both.err.contains("4\tquorvane: retrieval 4 has no link file"));
}

// --fail-on ends a run whose finds all ended with 0 with 9 when a link
// falls in its class or worse; without it the links change no exit code.
void TestFindCommand::failOn_data()
{
    QTest::addColumn<QByteArray>("links"); // the paths the page links to
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("page"); // the page's own path
    const QByteArray page = "/fail/page";
    QTest::newRow("all fine") << "/fail/ok"_ba << QStringList{"--fail-on", "broken"} << int(ExitOk)
                              << page;
    QTest::newRow("a broken link, no --fail-on")
        << "/fail/ok /fail/gone"_ba << QStringList() << int(ExitOk) << page;
    QTest::newRow("a broken link") << "/fail/ok /fail/gone"_ba << QStringList{"--fail-on", "broken"}
                                   << int(ExitLinksFailed) << page;
    QTest::newRow("a wall is no broken link")
        << "/fail/wall"_ba << QStringList{"--fail-on", "broken"} << int(ExitOk) << page;
    QTest::newRow("a wall is a warning")
        << "/fail/wall"_ba << QStringList{"--fail-on", "warning"} << int(ExitLinksFailed) << page;
    QTest::newRow("broken is worse than a warning")
        << "/fail/gone"_ba << QStringList{"--fail-on", "warning"} << int(ExitLinksFailed) << page;
    QTest::newRow("what is not checked never fails")
        << "mailto:a@b"_ba << QStringList{"--fail-on", "warning"} << int(ExitOk) << page;
    QTest::newRow("what is left out never fails")
        << "/fail/gone"_ba << QStringList{"--fail-on", "broken", "--exclude", "gone"} << int(ExitOk)
        << page;
    QTest::newRow("the find's own code comes first")
        << "/fail/gone"_ba << QStringList{"--fail-on", "broken"} << int(ExitServerError)
        << "/fail/error"_ba;
}

void TestFindCommand::failOn()
{
    QFETCH(QByteArray, links);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, page);
    QByteArray body;
    for (const QByteArray &link : links.split(' '))
        body += "<a href=\"" + link + "\">";
    m_server.route("/fail/page", FaultResponse::ok(body));
    m_server.route("/fail/error", FaultResponse::status(500, "Internal Server Error", body));
    m_server.route("/fail/ok", FaultResponse::ok("fine"));
    m_server.route("/fail/gone", FaultResponse::status(404, "Not Found", "gone"));
    m_server.route("/fail/wall", FaultResponse::status(403, "Forbidden", "walled"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const FindRun run = runProgram(folder.path(), QStringList{"--format", "links", "--check",
                                                              "--find", m_server.url(page)}
                                                      + options);
    QCOMPARE(run.exitCode, exitCode);
}

// --include and --exclude choose what a check asks; what they leave out is
// not asked and prints as not checked.
void TestFindCommand::includeAndExclude()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.route("/choose/page",
                   FaultResponse::ok("<a href=\"/in/a\"><a href=\"/out/b\"><a href=\"/in/c.pdf\">"
                                     "<a href=\"/in/d#x\">"));
    for (const QByteArray path : {"/in/a", "/out/b", "/in/c.pdf"})
        m_server.route(path, FaultResponse::ok("fine"));
    m_server.route("/in/d", FaultResponse::ok("<p id=x>fine"));
    m_server.clearRecord();
    const FindRun run =
        runProgram(folder.path(), {"--format", "links", "--check", "--include", "/in/", "--exclude",
                                   "\\.pdf$", "--find", m_server.url("/choose/page")});
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out, "200\t/in/a\tok\nNot checked\t/out/b\tnot-checked\n"
                      "Not checked\t/in/c.pdf\tnot-checked\n200\t/in/d#x\tok\n"_ba);
    QByteArrayList asked = askedPaths(m_server);
    asked.removeAll("/choose/page");
    std::sort(asked.begin(), asked.end());
    QCOMPARE(asked, (QByteArrayList{"/in/a", "/in/d"}));
    // What was left out is not kept either.
    QCOMPARE(keptLines(folder.path()).size(), 2);
}

// --per-host reaches the checker: no more requests to one host at once.
void TestFindCommand::perHostReachesTheChecker_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("most");
    QTest::newRow("2 when not given") << QStringList() << 2;
    QTest::newRow("--per-host 1") << QStringList{"--per-host", "1"} << 1;
    QTest::newRow("--per-host 4") << QStringList{"--per-host", "4"} << 4;
}

void TestFindCommand::perHostReachesTheChecker()
{
    QFETCH(QStringList, options);
    QFETCH(int, most);
    QByteArray page;
    for (int i = 0; i < 8; ++i) {
        const QByteArray path = "/slow/" + QByteArray::number(i);
        page += "<a href=\"" + path + "\">";
        m_server.route(path, FaultResponse().pause(150).send(
                                 FaultResponse::head(200, "OK", {{"Content-Length", "0"}})));
    }
    m_server.route("/slow/page", FaultResponse::ok(page));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_server.clearRecord();
    const FindRun run = runProgram(folder.path(), QStringList{"--format", "links", "--check",
                                                              "--find", m_server.url("/slow/page")}
                                                      + options);
    QCOMPARE(run.exitCode, int(ExitOk));
    QCOMPARE(run.out.count("\tok\n"), 8);
    QCOMPARE(m_server.mostConnectionsAtOnce(), most);
}

QTEST_MAIN(TestFindCommand)
#include "tst_findcommand.moc"
