#include "retrieval/retrieval.h"

#include "support/filesizelimit.h"
#include "text/displaytext.h"
#include "net/httpclient.h"
#include "report/hyperlinkscan.h"
#include "net/address.h"
#include "retrieval/journal.h"
#include "retrieval/linkstore.h"
#include "support/asuser.h"
#include "support/damagedfolder.h"
#include "support/eventwait.h"
#include "support/faultserver.h"
#include "support/filesizelimit.h"
#include "support/folderfiles.h"
#include "support/referencescan.h"
#include "support/testfiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTestEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

Q_DECLARE_METATYPE(FaultResponse)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

constexpr int kWaitMs = 30000;

// A client and a find object on one program folder, with every outcome kept.
struct Finder
{
    explicit Finder(const QString &folder)
        : retrieval(client, folder)
    {
        QObject::connect(&retrieval, &Retrieval::finished, &retrieval,
                         [this](const RetrievalOutcome &outcome) {
                             outcomes.append(outcome);
                             if (loop && outcomes.size() >= awaited)
                                 loop->exitLoop();
                         });
        QObject::connect(&retrieval, &Retrieval::documentBegun, &retrieval, [this] { ++begun; });
    }

    // Runs a real event loop (the fault server lives on this thread too)
    // until n finds have ended.
    bool waitForOutcomes(int n, int timeoutMs = kWaitMs)
    {
        if (outcomes.size() >= n)
            return true;
        QTestEventLoop eventLoop;
        loop = &eventLoop;
        awaited = n;
        eventLoop.enterLoopMSecs(timeoutMs);
        loop = nullptr;
        return outcomes.size() >= n;
    }

    HttpClient client;
    Retrieval retrieval;
    QList<RetrievalOutcome> outcomes;
    int begun = 0;
    QTestEventLoop *loop = nullptr;
    int awaited = 0;
};

// A port on 127.0.0.1 with nothing listening.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The bytes of a string literal, zero bytes included.
template<qsizetype N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// The report's first lines, naming the address as given.
QByteArray reportHeading(const QByteArray &address)
{
    return "The following hyperlinks were found at\r\n" + address + "\r\n\r\n";
}

QByteArray tooBigText(const QString &linkFile)
{
    return " File too big to open saved as " + QFile::encodeName(QDir::toNativeSeparators(linkFile))
           + "\r\n You can view it with Wordpad, or your browser";
}

enum class Packing { Gzip, Zlib, RawDeflate };

QByteArray pack(const QByteArray &data, Packing packing)
{
    const int windowBits = packing == Packing::Gzip ? 15 + 16 : packing == Packing::Zlib ? 15 : -15;
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return result == Z_STREAM_END ? out : QByteArray();
}

HeaderList encodedHead(const QByteArray &encoding, qint64 length)
{
    HeaderList fields{{"Content-Type", "text/html"}, {"Content-Encoding", encoding}};
    if (length >= 0)
        fields.append({"Content-Length", QByteArray::number(length)});
    return fields;
}

// Runs the given finds one after another on a client and a find object of
// its own, in whatever thread it is made in.
struct FindQueue
{
    FindQueue(const QString &folder, const QStringList &toFind)
        : retrieval(client, folder)
        , addresses(toFind)
    {
        QObject::connect(&retrieval, &Retrieval::finished, &retrieval,
                         [this](const RetrievalOutcome &outcome) {
                             outcomes.append(outcome);
                             QTimer::singleShot(0, &retrieval, [this] { next(); });
                         });
    }

    void next()
    {
        if (outcomes.size() == addresses.size()) {
            if (onDone)
                onDone();
            return;
        }
        retrieval.find(addresses.at(outcomes.size()).toLatin1());
    }

    HttpClient client;
    Retrieval retrieval;
    QStringList addresses;
    QList<RetrievalOutcome> outcomes;
    std::function<void()> onDone;
};

// Watches the steps of giving out numbers from every thread: no two finds are
// ever between taking the folder's lock and writing their journal line at once. A
// pause after the count makes any overlap likely, as a slow disk would.
std::atomic<int> g_insideLock{0};
std::atomic<bool> g_overlap{false};
std::atomic<int> g_placed{0};

void watchSteps(const char *step)
{
    if (std::strcmp(step, "locked") == 0) {
        if (g_insideLock.fetch_add(1) != 0)
            g_overlap = true;
    } else if (std::strcmp(step, "counted") == 0) {
        QThread::usleep(300);
    } else if (std::strcmp(step, "placed") == 0) {
        ++g_placed;
    } else if (std::strcmp(step, "journaled") == 0) {
        // The journal line is the last step under the lock.
        g_insideLock.fetch_sub(1);
    }
}

// The journal's line for number, if it names it.
std::optional<JournalEntry> journalLine(const QString &folder, int number)
{
    const journal::History history = journal::read(folder);
    for (const JournalEntry &entry : history.entries) {
        if (entry.number == number && entry.known)
            return entry;
    }
    return std::nullopt;
}

struct StepWatch
{
    StepWatch() { linkstore::setStepObserver(watchSteps); }
    ~StepWatch() { linkstore::setStepObserver(nullptr); }
};

} // namespace

class TestRetrieval : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void wholeDocument_data();
    void wholeDocument();
    void linkFileWrittenWhileTheDocumentArrives_data();
    void linkFileWrittenWhileTheDocumentArrives();
    void compressedBody_data();
    void compressedBody();
    void damagedCounter_data();
    void damagedCounter();
    void twoFindersInOneFolder();
    void findThatEndsEarly_data();
    void findThatEndsEarly();
    void runningDraftSurvivesAnotherStart();
    void reportAfterStoreFailure_data();
    void reportAfterStoreFailure();
    void lockHeldByAnotherCopy_data();
    void lockHeldByAnotherCopy();
    void closedWhileWaitingForTheLock();
    void addressWithoutPassword_data();
    void addressWithoutPassword();
    void passwordDroppedFromTheAddress_data();
    void passwordDroppedFromTheAddress();
    void addressBytesSentAsTheyStand_data();
    void addressBytesSentAsTheyStand();
    void responseStatus_data();
    void responseStatus();
    void journalThatTakesNoLine_data();
    void journalThatTakesNoLine();
    void documentBase_data();
    void documentBase();

private:
    std::unique_ptr<FaultHttpServer> m_server;
};

void TestRetrieval::initTestCase()
{
    m_server = std::make_unique<FaultHttpServer>();
    QVERIFY(m_server->listen());
}

void TestRetrieval::wholeDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<FaultResponse>("response"); // null steps: FaultResponse::ok(document)
    QTest::addColumn<QByteArray>("records");     // null: only the reference scan is asked
    QTest::addColumn<bool>("shouting");          // the address typed in capitals

    auto row = [](const char *name, const QByteArray &document, const QByteArray &records = {},
                  const FaultResponse &response = {}, bool shouting = false) {
        QTest::newRow(name) << document << response << records << shouting;
    };
    auto inPieces = [](const QByteArray &document, const QList<int> &sizes) {
        return FaultResponse()
            .send(FaultResponse::head(200, "OK",
                                      {{"Content-Type", "text/html"},
                                       {"Content-Length", QByteArray::number(document.size())}}))
            .sendInPieces(document, sizes, 1);
    };

    row("no hyperlinks", "<html><body><p>Nothing here.</p></body></html>", "");
    row("quoted and unquoted", "<a href=\"a.html\">A</a> <A HREF=b.html>B</A>",
        "\r\na.html\r\n\r\nb.html\r\n");
    row("hyperlink left open at the end", "<p><a href=\"/x\">x</a><a href=\"never closed",
        "\r\n/x\r\n\r\nnever closed\r\n");
    row("marker as the last bytes", "<p>the end href", "\r\n\r\n");
    const QByteArray split = "<a href=\"one\">1</a> <a HREF=two>2</a> href=\"three\"";
    row("markers split across pieces, a byte at a time", split,
        "\r\none\r\n\r\ntwo\r\n\r\nthree\r\n", inPieces(split, {1}));
    row("markers split across chunks", split, "\r\none\r\n\r\ntwo\r\n\r\nthree\r\n",
        FaultResponse::chunked(split, {4, 1, 2, 7}));
    row("bytes 0x00 and 0xFF, UTF-8 that is not",
        bytes("<a href=\"\x00\xff\xc3(\xe2\x82\">\x00 href=\xf0\x9f\x98>\xff"),
        bytes("\r\n\x00\xff\xc3(\xe2\x82\r\n\r\n\xf0\x9f\x98\r\n"));
    row("29999 bytes: the report", linkPage(29999, "below"));
    row("30000 bytes: too big to report", linkPage(30000, "at"));
    row("address typed in capitals", "<a href=\"Mixed/Case\">", "\r\nMixed/Case\r\n", {}, true);
    const QByteArray big = linkPage(1536 * 1024, "big", 7);
    row("megabyte page in odd pieces", big, {}, inPieces(big, {1, 4093, 65537, 7, 300001, 2}));
    const QByteArray chunked = linkPage(60000, "chunk", 3);
    row("chunked", chunked, {}, FaultResponse::chunked(chunked, {1, 3, 1000, 17, 8191}));
    // Longer than any piece the recorder buffers: written to the draft directly.
    QByteArray longLink =
        "<a href=\"" + QByteArray(700 * 1024, 'L') + "\">after</a>" + linkPage(5000, "tail");
    row("a hyperlink of 700 KB among short ones", longLink, {},
        inPieces(longLink, {100000, 1, 262144, 333333}));
    row("a hyperlink of 1 MB never closed", "<a href=" + QByteArray(1 << 20, 'u'));
    const QByteArray notFound = "<html><a href=\"/home\">Home</a></html>";
    row("a 404 page is a document", notFound, "\r\n/home\r\n",
        FaultResponse::status(404, "Not Found", notFound));
}

// A whole document, however it arrives: its link file holds exactly the
// records of its hyperlinks under the number the counter names, the report
// box what the report shows, and nothing else is left in the folder.
void TestRetrieval::wholeDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(FaultResponse, response);
    QFETCH(QByteArray, records);
    QFETCH(bool, shouting);

    const QList<QByteArray> links = referencescan::links(document);
    const QByteArray expectedRecords = referencescan::linkFileRecords(links);
    if (!records.isNull())
        QCOMPARE(expectedRecords, records);

    m_server->route("/Doc", response.steps().isEmpty() ? FaultResponse::ok(document) : response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Finder finder(folder.path());

    // A path in capitals is fetched as typed; scheme and host are read in any case.
    const QByteArray address = m_server->url("/Doc").toLatin1();
    const QByteArray original = shouting ? address.first(address.indexOf("/Doc")).toUpper() + "/Doc"
                                         : address;
    QByteArray typed = original;
    finder.retrieval.find(typed);
    QVERIFY(finder.retrieval.isRunning());
    // What the caller does with its text afterwards changes nothing.
    typed.fill('z');
    QVERIFY(finder.waitForOutcomes(1));

    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
    QCOMPARE(outcome.number, 1);
    QCOMPARE(outcome.typed, original);
    QCOMPARE(outcome.stateText, QStringLiteral("Disconnected"));
    QCOMPARE(outcome.address, QString::fromLatin1(address));
    QVERIFY(outcome.problem.isEmpty());
    const QString linkFile = folder.filePath(linkName(1));
    QCOMPARE(outcome.linkFilePath, linkFile);
    QVERIFY(readFile(linkFile) == expectedRecords); // QCOMPARE would print megabytes
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(1));
    if (document.size() < 30000)
        QCOMPARE(outcome.reportBoxText, reportHeading(address) + referencescan::reportLines(links));
    else
        QCOMPARE(outcome.reportBoxText, tooBigText(linkFile));
    QCOMPARE(entries(folder.path()), (QStringList{linkName(1), "data.dat", "journal.tsv"}));
    QCOMPARE(finder.begun, 1);

    // What the find tells of the document, and the journal keeps of it.
    QCOMPARE(outcome.documentBytes, document.size());
    QCOMPARE(outcome.hyperlinks, links.size());
    QCOMPARE(outcome.journalProblem, QString());
    const std::optional<JournalEntry> line = journalLine(folder.path(), 1);
    QVERIFY(line);
    QCOMPARE(line->typed, original);
    QCOMPARE(line->finalAddress, QString::fromLatin1(address));
    QCOMPARE(line->status, outcome.transfer.status);
    QCOMPARE(line->bytes, document.size());
    QCOMPARE(line->hyperlinks, links.size());
    QVERIFY(!finder.retrieval.isRunning());
    QCOMPARE(finder.outcomes.size(), 1);
}

void TestRetrieval::linkFileWrittenWhileTheDocumentArrives_data()
{
    QTest::addColumn<QByteArray>("sent");      // before the server stalls
    QTest::addColumn<qsizetype>("recordsDue"); // bytes of records in the draft meanwhile

    const QByteArray stream = linkPage(8 << 20, "stream", 11);
    QTest::newRow("megabytes, then a stall") << stream << qsizetype(3 << 20);
    // Far less than the batches the scan is handed: the records of all but
    // the last hyperlink, which may go on, reach the draft all the same.
    const QByteArray slow = "<p><a href=\"/one\">1</a> <a href=/two>2</a> <a href='/three'>";
    QTest::newRow("a few hyperlinks, then a stall")
        << slow << referencescan::linkFileRecords(slow).size() - 2;
}

// The records go to the draft while the document is still coming, in the
// order found, also those of a page that comes slowly; the draft goes when
// the find is given up.
void TestRetrieval::linkFileWrittenWhileTheDocumentArrives()
{
    QFETCH(QByteArray, sent);
    QFETCH(qsizetype, recordsDue);

    m_server->route("/stream",
                    FaultResponse()
                        .send(FaultResponse::head(200, "OK", {{"Content-Length", "33554432"}}))
                        .send(sent)
                        .stall());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Finder finder(folder.path());
    finder.retrieval.find(m_server->url("/stream").toLatin1());

    const QByteArray records = referencescan::linkFileRecords(sent);
    QVERIFY(records.size() > recordsDue);
    QString draft;
    QVERIFY2(waitUntil([&] {
                 const QStringList names = drafts(folder.path());
                 draft = names.isEmpty() ? QString() : folder.filePath(names.first());
                 return !draft.isEmpty() && QFileInfo(draft).size() >= recordsDue;
             }),
             "the records did not reach the disk while the document arrived");
    const QByteArray written = readFile(draft);
    QVERIFY(records.startsWith(written));
    QVERIFY(!QFileInfo::exists(folder.filePath("data.dat")));

    finder.client.Cancel();
    QVERIFY(finder.waitForOutcomes(1));
    QCOMPARE(int(finder.outcomes.first().result), int(RetrievalOutcome::Failed));
    QCOMPARE(entries(folder.path()), QStringList());
}

void TestRetrieval::compressedBody_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<QString>("stateText"); // "Disconnected": stored

    const QByteArray small = linkPage(20000, "small", 5);
    const QByteArray large = linkPage(45000, "large", 6);
    const struct
    {
        const char *name;
        const char *encoding;
        Packing packing;
    } kinds[] = {{"gzip", "gzip", Packing::Gzip},
                 {"deflate", "deflate", Packing::Zlib},
                 {"raw deflate", "deflate", Packing::RawDeflate}};

    for (const auto &kind : kinds) {
        auto name = [&](const QString &what) {
            return QStringLiteral("%1, %2").arg(QLatin1String(kind.name), what).toLatin1();
        };
        const QByteArray packed = pack(small, kind.packing);
        const qsizetype n = packed.size();
        QVERIFY(n > 1000 && n < small.size());

        QTest::newRow(name("whole").constData())
            << small
            << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead(kind.encoding, n))
                                  + packed)
            << "Disconnected";
        QTest::newRow(name("whole, no length").constData())
            << small
            << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead(kind.encoding, -1))
                                  + packed)
            << "Disconnected";
        QTest::newRow(name("whole, chunked").constData())
            << small
            << FaultResponse::raw(
                   FaultResponse::head(200, "OK",
                                       encodedHead(kind.encoding, -1)
                                           + HeaderList{{"Transfer-Encoding", "chunked"}})
                   + FaultResponse::chunkedEncoding(packed, {1, 100, 7}))
            << "Disconnected";
        QTest::newRow(name("whole, in pieces").constData())
            << small
            << FaultResponse()
                   .send(FaultResponse::head(200, "OK", encodedHead(kind.encoding, n)))
                   .sendInPieces(packed, {1, 2, 500, 3}, 1)
            << "Disconnected";
        QTest::newRow(name("whole, a page over the report's limit").constData())
            << large
            << FaultResponse::raw(
                   FaultResponse::head(200, "OK",
                                       encodedHead(kind.encoding, pack(large, kind.packing).size()))
                   + pack(large, kind.packing))
            << "Disconnected";

        for (const qsizetype cut : {qsizetype(1), qsizetype(10), n / 3, 2 * n / 3, n - 1}) {
            const QByteArray part = packed.left(cut);
            QTest::newRow(name(QStringLiteral("cut at %1 of %2, length announced").arg(cut).arg(n))
                              .constData())
                << small
                << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead(kind.encoding, n))
                                      + part)
                << "Document cut off";
            QTest::newRow(
                name(QStringLiteral("cut at %1 of %2, no length").arg(cut).arg(n)).constData())
                << small
                << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead(kind.encoding, -1))
                                      + part)
                << "Document cut off";
        }
        // Every byte the server announced came, in whole chunks; the stream in them stops short.
        QTest::newRow(name("cut, in a chunked body that ends properly").constData())
            << small
            << FaultResponse::raw(
                   FaultResponse::head(200, "OK",
                                       encodedHead(kind.encoding, -1)
                                           + HeaderList{{"Transfer-Encoding", "chunked"}})
                   + FaultResponse::chunkedEncoding(packed.left(n / 2), {1000}))
            << "Document cut off";
        // The stream is whole, the bytes fall short of what was announced.
        QTest::newRow(name("whole stream, longer length announced").constData())
            << small
            << FaultResponse::raw(
                   FaultResponse::head(200, "OK", encodedHead(kind.encoding, n + 100)) + packed)
            << "Document cut off";
        QTest::newRow(name("cut by a reset").constData())
            << small
            << FaultResponse()
                   .send(FaultResponse::head(200, "OK", encodedHead(kind.encoding, n))
                         + packed.left(n / 2))
                   .reset()
            << "Document cut off";
    }

    const QByteArray gz = pack(small, Packing::Gzip);
    for (const auto &[what, cut] :
         {std::pair{"gzip without its trailer", 8}, std::pair{"gzip cut inside its trailer", 3}}) {
        const QByteArray part = gz.chopped(cut);
        QTest::newRow(qPrintable(QStringLiteral("%1, no length").arg(QLatin1String(what))))
            << small
            << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead("gzip", -1)) + part)
            << "Document cut off";
        QTest::newRow(qPrintable(QStringLiteral("%1, length of it").arg(QLatin1String(what))))
            << small
            << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead("gzip", part.size()))
                                  + part)
            << "Document cut off";
    }
    const QByteArray zl = pack(small, Packing::Zlib);
    QTest::newRow("deflate without its checksum, length of it")
        << small
        << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead("deflate", zl.size() - 4))
                              + zl.chopped(4))
        << "Document cut off";
    QByteArray wrongSum = gz;
    wrongSum[wrongSum.size() - 6] = char(wrongSum.at(wrongSum.size() - 6) ^ 0x5a);
    QTest::newRow("gzip with a wrong checksum")
        << small
        << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead("gzip", wrongSum.size()))
                              + wrongSum)
        << "Bad compression";
    QTest::newRow("gzip by the test server's own packer")
        << small << FaultResponse::gzipped(small) << "Disconnected";
}

// A compressed body counts as a document only when its stream reached its
// end and every announced byte came: a whole one is stored exactly as the
// plain document would be, a cut one takes no number and leaves no file.
void TestRetrieval::compressedBody()
{
    QFETCH(QByteArray, document);
    QFETCH(FaultResponse, response);
    QFETCH(QString, stateText);

    m_server->route("/packed", response);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("data.dat"), counterLine(7)));
    Finder finder(folder.path());
    const QByteArray typed = m_server->url("/packed").toLatin1();
    finder.retrieval.find(typed);
    QVERIFY(finder.waitForOutcomes(1));
    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(outcome.stateText, stateText);

    if (stateText == QLatin1String("Disconnected")) {
        const QList<QByteArray> links = referencescan::links(document);
        QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
        QCOMPARE(outcome.number, 8);
        QVERIFY(readFile(outcome.linkFilePath) == referencescan::linkFileRecords(links));
        QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(8));
        // The report's limit counts the document's own bytes, not the packed ones.
        if (document.size() < 30000)
            QCOMPARE(outcome.reportBoxText,
                     reportHeading(typed) + referencescan::reportLines(links));
        else
            QCOMPARE(outcome.reportBoxText, tooBigText(outcome.linkFilePath));
        QCOMPARE(entries(folder.path()), (QStringList{linkName(8), "data.dat", "journal.tsv"}));
        QCOMPARE(outcome.documentBytes, document.size());
        const std::optional<JournalEntry> line = journalLine(folder.path(), 8);
        QVERIFY(line);
        QCOMPARE(line->bytes, document.size());
        QCOMPARE(line->hyperlinks, links.size());
    } else {
        QCOMPARE(int(outcome.result), int(RetrievalOutcome::Failed));
        QCOMPARE(outcome.number, 0);
        QVERIFY(outcome.linkFilePath.isEmpty());
        QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(7));
        QCOMPARE(entries(folder.path()), QStringList{"data.dat"});
    }
    QCOMPARE(finder.outcomes.size(), 1);
}

void TestRetrieval::damagedCounter_data()
{
    damagedfolder::addRows();
}

// Whatever happened to the counter, a find takes the first number past it
// whose name is free, and everything that stood in the folder keeps its bytes:
// a symbolic link stays a link and what it points at is never written.
void TestRetrieval::damagedCounter()
{
    damagedfolder::Planted planted;
    QVERIFY(planted.isMade());
    const QTemporaryDir &folder = planted.folder;
    const QList<int> numbers = planted.numbers();

    QList<QByteArray> pages;
    for (int i = 0; i < numbers.size(); ++i) {
        pages << linkPage(3000, "find" + QByteArray::number(i), quint32(i + 1));
        m_server->route("/find" + QByteArray::number(i), FaultResponse::ok(pages.last()));
    }
    Finder finder(folder.path());
    for (int i = 0; i < numbers.size(); ++i) {
        finder.retrieval.find(m_server->url("/find" + QByteArray::number(i)).toLatin1());
        QVERIFY(finder.waitForOutcomes(i + 1));
        const RetrievalOutcome &outcome = finder.outcomes.at(i);
        QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
        QCOMPARE(outcome.number, numbers.at(i));
        QCOMPARE(readFile(folder.filePath(linkName(numbers.at(i)))),
                 referencescan::linkFileRecords(pages.at(i)));
        QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(numbers.at(i)));
        planted.taken(numbers.at(i));
        planted.journaled();
        // The journal names the retrieval; the earlier files stay unknown
        // to it, the links planted under link file names are none.
        const journal::History history = journal::read(folder.path());
        QCOMPARE(history.problem, QString());
        QList<int> known;
        QList<int> unknown;
        for (const JournalEntry &entry : history.entries)
            (entry.known ? known : unknown).append(entry.number);
        QCOMPARE(known, numbers.first(i + 1));
        QFETCH(QList<int>, files);
        QCOMPARE(unknown, files);
    }

    const QString damage = planted.damage();
    QVERIFY2(damage.isEmpty(), qPrintable(damage));
}

// Two finders on one folder, each on a thread of its own, so that their ends
// meet: every retrieval takes a number of its own, the numbers run from 1
// without a gap, and each link file holds its own document's records.
void TestRetrieval::twoFindersInOneFolder()
{
    constexpr int kEach = 40;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QHash<QString, QByteArray> pageAt;
    QStringList addresses[2];
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < kEach; ++k) {
            const QByteArray path =
                "/side" + QByteArray::number(side) + "/" + QByteArray::number(k);
            const QByteArray page =
                linkPage(1500 + 37 * k, path.mid(1).replace('/', '-'), quint32(side * 1000 + k));
            m_server->route(path, FaultResponse::ok(page));
            addresses[side] << m_server->url(path);
            pageAt.insert(m_server->url(path), page);
        }
    }

    QList<RetrievalOutcome> outcomes[2];
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    StepWatch watch;
    std::unique_ptr<QThread> threads[2];
    for (int side = 0; side < 2; ++side) {
        threads[side].reset(QThread::create([&, side] {
            FindQueue queue(folder.path(), addresses[side]);
            QEventLoop loop;
            queue.onDone = [&] { loop.quit(); };
            ++ready;
            while (!go.load())
                QThread::yieldCurrentThread();
            QTimer::singleShot(0, &queue.retrieval, [&] { queue.next(); });
            loop.exec();
            outcomes[side] = queue.outcomes;
        }));
        threads[side]->start();
    }
    QVERIFY(waitUntil([&] { return ready.load() == 2; }));
    go = true;
    QVERIFY2(waitUntil([&] { return threads[0]->isFinished() && threads[1]->isFinished(); },
                       120000),
             "the finds did not end");

    std::set<int> numbers;
    for (int side = 0; side < 2; ++side) {
        QCOMPARE(outcomes[side].size(), kEach);
        for (int k = 0; k < kEach; ++k) {
            const RetrievalOutcome &outcome = outcomes[side].at(k);
            QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
            QVERIFY2(numbers.insert(outcome.number).second,
                     qPrintable(QStringLiteral("number %1 given twice").arg(outcome.number)));
            QCOMPARE(readFile(outcome.linkFilePath),
                     referencescan::linkFileRecords(pageAt.value(addresses[side].at(k))));
        }
    }
    QCOMPARE(int(numbers.size()), 2 * kEach);
    QCOMPARE(*numbers.begin(), 1);
    QCOMPARE(*numbers.rbegin(), 2 * kEach);
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(2 * kEach));
    QVERIFY(drafts(folder.path()).isEmpty());
    // The link files, data.dat and journal.tsv.
    QCOMPARE(entries(folder.path()).size(), 2 * kEach + 2);
    // One whole line per retrieval, naming the address it came from.
    const journal::History history = journal::read(folder.path());
    QCOMPARE(history.entries.size(), 2 * kEach);
    QCOMPARE(readFile(folder.filePath("journal.tsv")).count('\n'), 2 * kEach);
    QHash<int, QByteArray> typedFor;
    for (int side = 0; side < 2; ++side) {
        for (const RetrievalOutcome &outcome : outcomes[side])
            typedFor.insert(outcome.number, outcome.typed);
    }
    for (int k = 0; k < 2 * kEach; ++k) {
        const JournalEntry &entry = history.entries.at(k);
        QCOMPARE(entry.number, k + 1);
        QVERIFY(entry.known);
        QCOMPARE(entry.typed, typedFor.value(entry.number));
        QCOMPARE(entry.bytes, pageAt.value(QString::fromLatin1(entry.typed)).size());
    }
    QCOMPARE(g_placed.load(), 2 * kEach);
    QVERIFY2(!g_overlap.load(), "two finds gave out numbers at the same time");
}

void TestRetrieval::findThatEndsEarly_data()
{
    QTest::addColumn<FaultResponse>("response");
    // "wait", "cancel", "cancel at once", "supersede", "refused", "invalid" or "timeout"
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stateText");

    const QByteArray body = linkPage(60000, "early");
    const FaultResponse stalled =
        FaultResponse()
            .send(FaultResponse::head(200, "OK", {{"Content-Length", "120000"}}) + body)
            .stall();

    QTest::newRow("complete") << FaultResponse::ok(body) << "wait" << int(RetrievalOutcome::Stored)
                              << "Disconnected";
    QTest::newRow("a 404 page is a document")
        << FaultResponse::status(404, "Not Found", body) << "wait" << int(RetrievalOutcome::Stored)
        << "Disconnected";
    QTest::newRow("empty document")
        << FaultResponse::ok("") << "wait" << int(RetrievalOutcome::Empty) << "Disconnected";
    QTest::newRow("cancelled mid-body")
        << stalled << "cancel" << int(RetrievalOutcome::Failed) << "Cancelled";
    QTest::newRow("cancelled before any answer") << FaultResponse().stall() << "cancel at once"
                                                 << int(RetrievalOutcome::Failed) << "Cancelled";
    QTest::newRow("superseded mid-body")
        << stalled << "supersede" << int(RetrievalOutcome::Failed) << "Cancelled";
    QTest::newRow("refused port") << FaultResponse() << "refused" << int(RetrievalOutcome::Failed)
                                  << "Connection refused";
    QTest::newRow("blank in the host name")
        << FaultResponse() << "invalid" << int(RetrievalOutcome::Failed) << "Invalid address";
    QTest::newRow("reset mid-body")
        << FaultResponse()
               .send(FaultResponse::head(200, "OK", {{"Content-Length", "120000"}}) + body)
               .reset()
        << "wait" << int(RetrievalOutcome::Failed) << "Document cut off";
    QTest::newRow("closed short of its length")
        << FaultResponse::raw(FaultResponse::head(200, "OK", {{"Content-Length", "120000"}}) + body)
        << "wait" << int(RetrievalOutcome::Failed) << "Document cut off";
    QTest::newRow("stalled past the time allowed")
        << stalled << "timeout" << int(RetrievalOutcome::Failed) << "Timed out";

    // Megabytes: batches are on their way to the scan, or all of them were
    // handed over, when the find ends.
    const QByteArray big = linkPage(3 << 20, "early", 2);
    const FaultResponse stalledBig =
        FaultResponse()
            .send(FaultResponse::head(200, "OK", {{"Content-Length", "8388608"}}) + big)
            .stall();
    QTest::newRow("cancelled after megabytes")
        << stalledBig << "cancel" << int(RetrievalOutcome::Failed) << "Cancelled";
    QTest::newRow("superseded after megabytes")
        << stalledBig << "supersede" << int(RetrievalOutcome::Failed) << "Cancelled";
    QTest::newRow("reset after megabytes")
        << FaultResponse()
               .send(FaultResponse::head(200, "OK", {{"Content-Length", "8388608"}}) + big)
               .reset()
        << "wait" << int(RetrievalOutcome::Failed) << "Document cut off";
    QByteArray wrongSum = pack(big, Packing::Gzip);
    wrongSum[wrongSum.size() - 6] = char(wrongSum.at(wrongSum.size() - 6) ^ 0x5a);
    QTest::newRow("bad compression after the last batch")
        << FaultResponse::raw(FaultResponse::head(200, "OK", encodedHead("gzip", wrongSum.size()))
                              + wrongSum)
        << "wait" << int(RetrievalOutcome::Failed) << "Bad compression";
}

// However a find ends, it ends once, with what became of it; one that ended
// without its document takes no number and leaves nothing in the folder.
// The find after it shows that no late second end arrives (the client's
// events come in order) and takes the next number.
void TestRetrieval::findThatEndsEarly()
{
    QFETCH(FaultResponse, response);
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(QString, stateText);

    const QByteArray nextPage = "<a href=\"/next\">next</a>";
    m_server->route("/early", response);
    m_server->route("/next", FaultResponse::ok(nextPage));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("data.dat"), counterLine(7)));
    Finder finder(folder.path());
    if (how == QLatin1String("timeout"))
        finder.client.setStallTimeout(std::chrono::milliseconds(300));

    const QString address = how == QLatin1String("refused")
                                ? QStringLiteral("http://127.0.0.1:%1/early").arg(closedPort())
                            : how == QLatin1String("invalid")
                                ? QStringLiteral("http://exa mple.test/early")
                                : m_server->url("/early");
    finder.retrieval.find(address.toLatin1());
    if (how == QLatin1String("cancel at once")) {
        finder.client.Cancel();
    } else if (how == QLatin1String("cancel") || how == QLatin1String("supersede")) {
        // Ended once records of what came are on their way to the disk.
        QTRY_VERIFY_WITH_TIMEOUT(
            !drafts(folder.path()).isEmpty()
                && QFileInfo(folder.filePath(drafts(folder.path()).first())).size() > 0,
            kWaitMs);
        if (how == QLatin1String("cancel")) {
            finder.client.Cancel();
        } else {
            finder.retrieval.find(m_server->url("/next").toLatin1());
            // The find given up has ended by the time find() returns.
            QCOMPARE(finder.outcomes.size(), 1);
        }
    }
    QVERIFY(finder.waitForOutcomes(1));
    const RetrievalOutcome first = finder.outcomes.first();
    QCOMPARE(int(first.result), result);
    QCOMPARE(first.stateText, stateText);
    QCOMPARE(first.typed, address.toLatin1());

    int next = 8;
    if (first.result == RetrievalOutcome::Stored) {
        QCOMPARE(first.number, 8);
        QCOMPARE(readFile(first.linkFilePath),
                 referencescan::linkFileRecords(linkPage(60000, "early")));
        next = 9;
    } else {
        QCOMPARE(first.number, 0);
        QVERIFY(first.linkFilePath.isEmpty());
        QVERIFY(first.reportBoxText.isEmpty());
        if (how != QLatin1String("supersede")) {
            QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(7));
            QCOMPARE(entries(folder.path()), QStringList{"data.dat"});
        }
    }

    // The find that took over, or a next one; then one more.
    if (how != QLatin1String("supersede"))
        finder.retrieval.find(m_server->url("/next").toLatin1());
    QVERIFY(finder.waitForOutcomes(2));
    finder.retrieval.find(m_server->url("/next").toLatin1());
    QVERIFY(finder.waitForOutcomes(3));
    QCOMPARE(finder.outcomes.size(), 3);
    for (int i = 1; i < 3; ++i) {
        const RetrievalOutcome &later = finder.outcomes.at(i);
        QCOMPARE(int(later.result), int(RetrievalOutcome::Stored));
        QCOMPARE(later.number, next + i - 1);
        QCOMPARE(readFile(later.linkFilePath), QByteArray("\r\n/next\r\n"));
    }
    QVERIFY(drafts(folder.path()).isEmpty());
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(next + 1));
}

// A find object made while another one in this process is writing its draft
// (a second window) leaves that draft alone, and the first find still ends
// well; a find object destroyed mid-find takes its draft with it.
void TestRetrieval::runningDraftSurvivesAnotherStart()
{
    const QByteArray body = linkPage(40000, "running");
    m_server->route("/running",
                    FaultResponse()
                        .send(FaultResponse::head(
                                  200, "OK", {{"Content-Length", QByteArray::number(body.size())}})
                              + body.left(20000))
                        .pause(1000)
                        .send(body.mid(20000)));
    m_server->route("/stalled",
                    FaultResponse()
                        .send(FaultResponse::head(200, "OK", {{"Content-Length", "80000"}}) + body)
                        .stall());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    Finder first(folder.path());
    first.retrieval.find(m_server->url("/running").toLatin1());
    QTRY_VERIFY_WITH_TIMEOUT(!drafts(folder.path()).isEmpty(), kWaitMs);
    const QStringList running = drafts(folder.path());
    QVERIFY(first.outcomes.isEmpty());
    {
        Finder second(folder.path());
        QCOMPARE(drafts(folder.path()), running);
    }
    QVERIFY(first.waitForOutcomes(1));
    QCOMPARE(int(first.outcomes.first().result), int(RetrievalOutcome::Stored));
    QCOMPARE(readFile(folder.filePath(linkName(1))), referencescan::linkFileRecords(body));

    auto doomed = std::make_unique<Finder>(folder.path());
    doomed->retrieval.find(m_server->url("/stalled").toLatin1());
    QTRY_VERIFY_WITH_TIMEOUT(!drafts(folder.path()).isEmpty(), kWaitMs);
    doomed.reset();
    QVERIFY(drafts(folder.path()).isEmpty());
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(1));
    QCOMPARE(entries(folder.path()), (QStringList{linkName(1), "data.dat", "journal.tsv"}));
}

void TestRetrieval::reportAfterStoreFailure_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("counter"); // "<folder>": a folder stands under its name
    QTest::addColumn<bool>("diskFull");      // the link file cannot be written
    QTest::addColumn<int>("number");         // taken despite the failure; 0 for none

    auto repeatLinks = [](const QByteArray &link, qsizetype total) {
        QByteArray out;
        for (int i = 0; out.size() < total; ++i)
            out += "<a href=\"" + link + QByteArray::number(i) + "\">";
        return out;
    };
    const QByteArray shortLinks = linkPage(250 * 1024, "many", 9);
    const QByteArray highest = counterLine(32767);

    QTest::newRow("counter at its highest, 250 KB of short hyperlinks")
        << shortLinks << highest << false << 0;
    QTest::newRow("counter out of range") << shortLinks << counterLine(-32769) << false << 0;
    QTest::newRow("counter file is a folder") << shortLinks << QByteArray("<folder>") << false << 0;
    QTest::newRow("a hyperlink longer than the box among short ones")
        << linkLines(3000, "before") + "<a href=\"" + QByteArray(70000, 'w') + "\">"
               + linkPage(200 * 1024, "after")
        << highest << false << 0;
    QTest::newRow("the first hyperlink longer than the box")
        << "<a href=\"" + QByteArray(66000, 'f') + "\">" + linkPage(1000, "then") << highest
        << false << 0;
    QTest::newRow("a hyperlink of 200 KB never closed")
        << "<a href=x>" + QByteArray(2, 'y') + "<a href=\"" + QByteArray(200 * 1024, 'o') << highest
        << false << 0;
    QTest::newRow("three-byte characters")
        << repeatLinks(QByteArray(30, 'x').replace("x", "\xe2\x82\xac"), 250 * 1024) << highest
        << false << 0;
    QTest::newRow("bytes that are not UTF-8")
        << repeatLinks(QByteArray(40, char(0xff)), 250 * 1024) << highest << false << 0;
    QTest::newRow("a small page: the whole report")
        << linkPage(5000, "whole") << highest << false << 0;
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    QTest::newRow("link file cannot be written") << shortLinks << counterLine(7) << true << 8;
#endif
}

// When the number or the link file cannot be had, the report box shows the
// report at a size it can show at once, cut after a whole hyperlink and as full
// as that allows, and the message names the file that failed.
void TestRetrieval::reportAfterStoreFailure()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, counter);
    QFETCH(bool, diskFull);
    QFETCH(int, number);

    m_server->route("/failing", FaultResponse::ok(document));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString counterPath = folder.filePath("data.dat");
    if (counter == "<folder>")
        QVERIFY(QDir(folder.path()).mkdir("data.dat"));
    else
        QVERIFY(writeFile(counterPath, counter));

    Finder finder(folder.path());
    const QByteArray typed = m_server->url("/failing").toLatin1();
    finder.retrieval.find(typed);
    bool ended = false;
    {
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
        std::unique_ptr<FileSizeLimit> full;
        if (diskFull)
            full = std::make_unique<FileSizeLimit>(4096);
#endif
        ended = finder.waitForOutcomes(1);
    }
    QVERIFY(ended);
    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::StoreFailed));
    QCOMPARE(outcome.number, number);
    QVERIFY(outcome.linkFilePath.isEmpty());
    QCOMPARE(outcome.stateText, QStringLiteral("Disconnected"));
    QCOMPARE(outcome.address, QString::fromLatin1(typed));
    const QString failedFile = number == 0 ? counterPath : folder.filePath(linkName(number));
    QVERIFY2(outcome.problem.contains(QDir::toNativeSeparators(failedFile)),
             qPrintable(outcome.problem));

    // Where each whole hyperlink ends in the full report.
    const QList<QByteArray> links = referencescan::links(document);
    const QByteArray heading = reportHeading(typed);
    const QByteArray fullReport = heading + referencescan::reportLines(links);
    QList<qsizetype> ends{heading.size()};
    for (qsizetype i = 0; i < links.count(); ++i)
        ends << ends.last() + 2 + links.at(i).size();

    const QByteArray &box = outcome.reportBoxText;
    QVERIFY2(text::toDisplay(box).size() <= Retrieval::ReportBoxCharacters,
             qPrintable(QString::number(text::toDisplay(box).size())));
    QVERIFY(fullReport.startsWith(box));
    const qsizetype shown = ends.indexOf(box.size());
    QVERIFY2(shown >= 0, "the report is cut inside a hyperlink");
    if (shown + 1 < ends.size())
        QVERIFY2(text::toDisplay(fullReport.left(ends.at(shown + 1))).size()
                     > Retrieval::ReportBoxCharacters,
                 qPrintable(QStringLiteral("%1 of %2 hyperlinks shown; the next one fits too")
                                .arg(shown)
                                .arg(links.count())));

    if (counter == "<folder>")
        QVERIFY(QFileInfo(counterPath).isDir());
    else
        QCOMPARE(readFile(counterPath), number == 0 ? counter : counterLine(number));
    QCOMPARE(entries(folder.path()), QStringList{"data.dat"});
}

// Another copy holds the folder's lock when a document ends: the find waits
// for it on the placer's thread, so events go on meanwhile, and either takes
// the next number once it is released or gives up with a message and the
// report.
void TestRetrieval::lockHeldByAnotherCopy_data()
{
    QTest::addColumn<bool>("released");  // the other copy lets go while the find waits
    QTest::addColumn<bool>("findAgain"); // the user finds again while it waits
    QTest::newRow("released while the find waits") << true << false;
    QTest::newRow("held longer than the find waits") << false << false;
    QTest::newRow("a new find while it waits") << true << true;
}

void TestRetrieval::lockHeldByAnotherCopy()
{
    QFETCH(bool, released);
    QFETCH(bool, findAgain);

    const QByteArray page = linkPage(3000, "locked");
    const QByteArray other = linkPage(2000, "other", 7);
    m_server->route("/locked", FaultResponse::ok(page));
    m_server->route("/other", FaultResponse::ok(other));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // flock belongs to an open file, so this one excludes the finder's own open.
    const QByteArray lockPath = QFile::encodeName(folder.filePath("data.dat.lock"));
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    Finder finder(folder.path());
    finder.retrieval.setLockPatience(released ? 30000 : 1000);
    bool documentEnded = false;
    int ticksAfterTheEnd = 0;
    QObject::connect(&finder.client, &HttpClient::DocOutput, &finder.retrieval,
                     [&](HttpDocOutput &doc) {
                         documentEnded = documentEnded || doc.State() == HttpDocument::End;
                     });
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (documentEnded && finder.outcomes.isEmpty())
            ++ticksAfterTheEnd;
    });
    ticker.start(5);

    const QByteArray typed = m_server->url("/locked").toLatin1();
    finder.retrieval.find(typed);
    QVERIFY(waitUntil([&] { return documentEnded; }));
    // The find waits without holding up the events of its thread.
    QVERIFY(waitUntil([&] { return ticksAfterTheEnd >= 10 || !finder.outcomes.isEmpty(); }));
    if (released) {
        QVERIFY2(finder.outcomes.isEmpty(), "the find ended while the lock was held");
        QCOMPARE(entries(folder.path()).filter(QStringLiteral("qvn.htm")), QStringList());
    }
    if (findAgain)
        finder.retrieval.find(m_server->url("/other").toLatin1());
    if (released)
        ::close(held);
    QVERIFY(finder.waitForOutcomes(findAgain ? 2 : 1));
    if (!released)
        ::close(held);
    QVERIFY(ticksAfterTheEnd >= 10);

    const RetrievalOutcome &first = finder.outcomes.first();
    if (findAgain) {
        // The ended document is not given up: it takes its number, and the
        // new find follows.
        QCOMPARE(int(first.result), int(RetrievalOutcome::Stored));
        QCOMPARE(first.number, 1);
        QCOMPARE(readFile(first.linkFilePath), referencescan::linkFileRecords(page));
        const RetrievalOutcome &second = finder.outcomes.at(1);
        QCOMPARE(int(second.result), int(RetrievalOutcome::Stored));
        QCOMPARE(second.number, 2);
        QCOMPARE(second.typed, m_server->url("/other").toLatin1());
        QCOMPARE(readFile(second.linkFilePath), referencescan::linkFileRecords(other));
        QCOMPARE(entries(folder.path()),
                 QStringList({linkName(1), linkName(2), "data.dat", "journal.tsv"}));
    } else if (released) {
        QCOMPARE(int(first.result), int(RetrievalOutcome::Stored));
        QCOMPARE(first.number, 1);
        QCOMPARE(first.stateText, QStringLiteral("Disconnected"));
        QCOMPARE(readFile(first.linkFilePath), referencescan::linkFileRecords(page));
        QCOMPARE(first.reportBoxText, reportHeading(typed) + referencescan::reportLines(page));
        QCOMPARE(entries(folder.path()), QStringList({linkName(1), "data.dat", "journal.tsv"}));
    } else {
        QCOMPARE(int(first.result), int(RetrievalOutcome::StoreFailed));
        QCOMPARE(first.number, 0);
        QVERIFY2(first.problem.contains(QStringLiteral("in use by another copy of Quorvane")),
                 qPrintable(first.problem));
        QVERIFY2(first.problem.contains(QDir::toNativeSeparators(folder.filePath("data.dat"))),
                 qPrintable(first.problem));
        QCOMPARE(first.reportBoxText, reportHeading(typed) + referencescan::reportLines(page));
        // Nothing taken, nothing left: the lock file is the other copy's.
        QCOMPARE(entries(folder.path()), QStringList({"data.dat.lock"}));
    }
}

// The program closes while an ended document waits for another copy's lock:
// it still takes its number once the other copy lets go.
void TestRetrieval::closedWhileWaitingForTheLock()
{
    const QByteArray page = linkPage(3000, "closing");
    m_server->route("/closing", FaultResponse::ok(page));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray lockPath = QFile::encodeName(folder.filePath("data.dat.lock"));
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    auto finder = std::make_unique<Finder>(folder.path());
    bool documentEnded = false;
    QObject::connect(&finder->client, &HttpClient::DocOutput, &finder->retrieval,
                     [&](HttpDocOutput &doc) {
                         documentEnded = documentEnded || doc.State() == HttpDocument::End;
                     });
    finder->retrieval.find(m_server->url("/closing").toLatin1());
    QVERIFY(waitUntil([&] { return documentEnded; }));
    QVERIFY(finder->outcomes.isEmpty());

    // The other copy lets go a moment after the close has begun.
    std::unique_ptr<QThread> other(QThread::create([held] {
        QThread::msleep(300);
        ::close(held);
    }));
    other->start();
    finder.reset();
    other->wait();

    QCOMPARE(readFile(folder.filePath(linkName(1))), referencescan::linkFileRecords(page));
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(1));
    QVERIFY(drafts(folder.path()).isEmpty());
    const std::optional<JournalEntry> line = journalLine(folder.path(), 1);
    QVERIFY(line);
    QCOMPARE(line->typed, m_server->url("/closing").toLatin1());
    QCOMPARE(line->hyperlinks, referencescan::links(page).size());
}

void TestRetrieval::addressWithoutPassword_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("user and password") << "http://user:secret@host.example/a/b.html"
                                       << "http://user@host.example/a/b.html";
    QTest::newRow("user only") << "http://user@host.example/"
                               << "http://user@host.example/";
    QTest::newRow("no user") << "http://host.example/x.html"
                             << "http://host.example/x.html";
    QTest::newRow("password with special characters")
        << "http://user:p%40ss%3Aw%2Frd%23%20x@host.example/"
        << "http://user@host.example/";
    QTest::newRow("port, path, query and fragment kept")
        << "http://user:secret@127.0.0.1:8080/dir/page.html?q=1&r=two#top"
        << "http://user@127.0.0.1:8080/dir/page.html?q=1&r=two#top";
    QTest::newRow("https") << "https://user:secret@host.example:8443/"
                           << "https://user@host.example:8443/";
    QTest::newRow("not an address") << "not an address"
                                    << "not an address";
    QTest::newRow("percent-encoded path and query kept")
        << "http://user:secret@host.example/a%20b/%7Eme?x=%41&y=c%2Fd"
        << "http://user@host.example/a%20b/%7Eme?x=%41&y=c%2Fd";
    QTest::newRow("an address QUrl does not take") << "http://user:secret@host.example:99999/"
                                                   << "http://user@host.example:99999/";
    QTest::newRow("no password, but a colon later in the path") << "http://host.example/a:b@c"
                                                                << "http://host.example/a:b@c";
    QTest::newRow("empty password") << "http://user:@host.example/"
                                    << "http://user@host.example/";
}

void TestRetrieval::addressWithoutPassword()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);

    const QString shown = ::addressWithoutPassword(address);
    QCOMPARE(shown, expected);
    if (address.contains(QLatin1String(":secret@"))) {
        QVERIFY(!shown.contains(QLatin1String("secret")));
    }
}

void TestRetrieval::passwordDroppedFromTheAddress_data()
{
    QTest::addColumn<bool>("redirected"); // otherwise the password is typed
    QTest::newRow("redirected to an address with a password") << true;
    QTest::newRow("typed with a password") << false;
}

// The address a find ends at never carries a password, whether a redirect
// brought it in or the user typed it; what the user typed stays as typed.
void TestRetrieval::passwordDroppedFromTheAddress()
{
    QFETCH(bool, redirected);

    const QByteArray page = "<a href=\"/inside\">in</a>";
    const QByteArray withPassword =
        QStringLiteral("http://user:secret@127.0.0.1:%1/final").arg(m_server->port()).toLatin1();
    m_server->route("/final", FaultResponse::ok(page));
    m_server->route("/moved", FaultResponse::redirect(302, withPassword));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Finder finder(folder.path());
    const QByteArray typed = redirected ? m_server->url("/moved").toLatin1() : withPassword;
    finder.retrieval.find(typed);
    QVERIFY(finder.waitForOutcomes(1));
    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
    QCOMPARE(outcome.address,
             QStringLiteral("http://user@127.0.0.1:%1/final").arg(m_server->port()));
    QCOMPARE(outcome.typed, typed);
    QCOMPARE(outcome.reportBoxText, reportHeading(typed) + "\r\n/inside");
    QCOMPARE(readFile(outcome.linkFilePath), QByteArray("\r\n/inside\r\n"));
    // Nor does the journal keep it, of the address typed neither.
    QVERIFY(!readFile(folder.filePath("journal.tsv")).contains("secret"));
    const std::optional<JournalEntry> line = journalLine(folder.path(), 1);
    QVERIFY(line);
    QCOMPARE(line->finalAddress, outcome.address);
    QCOMPARE(line->typed, redirected ? typed : outcome.address.toLatin1());
}

void TestRetrieval::addressBytesSentAsTheyStand_data()
{
    // After http://127.0.0.1:port: the bytes typed, the request line's
    // target, and the final address the outcome and the journal record.
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("recorded");

    QTest::newRow("a Latin-1 byte")
        << QByteArray("/caf\xE9") << QByteArray("/caf%E9") << QStringLiteral("/caf%E9");
    QTest::newRow("two bytes that are no UTF-8")
        << QByteArray("/q?x=\xFF\xFE") << QByteArray("/q?x=%FF%FE")
        << QStringLiteral("/q?x=%FF%FE");
    QTest::newRow("the same bytes the other way round")
        << QByteArray("/q?x=\xFE\xFF") << QByteArray("/q?x=%FE%FF")
        << QStringLiteral("/q?x=%FE%FF");
    QTest::newRow("a % that starts no %XX beside one that does")
        << QByteArray("/p%zz%2F\xE9") << QByteArray("/p%25zz%2F%E9")
        << QStringLiteral("/p%25zz%2F%E9");
    QTest::newRow("UTF-8") << QByteArray("/caf\xC3\xA9") << QByteArray("/caf%C3%A9")
                           << QString::fromUtf8("/caf\xC3\xA9");
}

// What the server gets is what was typed, each byte past ASCII percent-encoded
// as it stands; what the find records as its final address names the same.
void TestRetrieval::addressBytesSentAsTheyStand()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, target);
    QFETCH(QString, recorded);

    const qsizetype query = target.indexOf('?');
    m_server->route(query < 0 ? target : target.left(query),
                    FaultResponse::ok("<a href=\"/x\">x</a>"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Finder finder(folder.path());
    const QByteArray address = m_server->url().toLatin1().chopped(1) + typed;
    finder.retrieval.find(address);
    QVERIFY(finder.waitForOutcomes(1));
    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
    QCOMPARE(outcome.transfer.status, 200);
    const QList<FaultHttpServer::Request> &requests = m_server->requests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.constLast().target, target);

    const QString finalAddress = m_server->url().chopped(1) + recorded;
    QCOMPARE(outcome.address, finalAddress);
    QCOMPARE(outcome.typed, address);
    QCOMPARE(outcome.reportBoxText, reportHeading(address) + "\r\n/x");
    const std::optional<JournalEntry> line = journalLine(folder.path(), 1);
    QVERIFY(line);
    QCOMPARE(line->finalAddress, finalAddress);
    QCOMPARE(line->typed, address);
}

void TestRetrieval::responseStatus_data()
{
    QTest::addColumn<QByteArray>("path"); // the route asked for
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("contentType"); // of a stored find

    const int stored = RetrievalOutcome::Stored;
    QTest::newRow("200 OK") << QByteArray("/status-ok") << stored << 200 << "OK"
                            << QByteArray("text/html");
    QTest::newRow("404 page stored") << QByteArray("/status-404") << stored << 404 << "Not Found"
                                     << QByteArray("text/html; charset=iso-8859-1");
    QTest::newRow("500 page stored") << QByteArray("/status-500") << stored << 500
                                     << "Internal Server Error" << QByteArray("text/html");
    QTest::newRow("reason phrase of two words kept whole")
        << QByteArray("/status-teapot") << stored << 418 << "I am"
        << QByteArray("application/x-tea;  charset=\"UTF-8\"");
    QTest::newRow("the final response after a redirect")
        << QByteArray("/status-moved") << stored << 404 << "Not Found"
        << QByteArray("text/html; charset=iso-8859-1");
    QTest::newRow("empty error page") << QByteArray("/status-empty") << int(RetrievalOutcome::Empty)
                                      << 410 << "Gone" << QByteArray();
    QTest::newRow("no response") << QByteArray("/status-reset") << int(RetrievalOutcome::Failed)
                                 << 0 << QString() << QByteArray();
}

// The outcome names the status of the response that the document came with.
void TestRetrieval::responseStatus()
{
    QFETCH(QByteArray, path);
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QByteArray, contentType);

    const QByteArray page = "<a href=\"x\">";
    m_server->route("/status-ok", FaultResponse::ok(page));
    m_server->route("/status-404",
                    FaultResponse::status(404, "Not Found", page, "text/html; charset=iso-8859-1"));
    m_server->route("/status-500", FaultResponse::status(500, "Internal Server Error", page));
    m_server->route("/status-teapot",
                    FaultResponse::status(418, "I am", page,
                                          "application/x-tea;  charset=\"UTF-8\""));
    m_server->route("/status-moved", FaultResponse::redirect(302, "/status-404"));
    m_server->route("/status-empty", FaultResponse::status(410, "Gone", QByteArray()));
    m_server->route("/status-reset", FaultResponse().reset());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Finder finder(folder.path());
    finder.retrieval.find(m_server->url(path).toLatin1());
    QVERIFY(finder.waitForOutcomes(1));
    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(int(outcome.result), result);
    QCOMPARE(outcome.transfer.status, status);
    QCOMPARE(QString::fromLatin1(outcome.transfer.reason), reason);
    QCOMPARE(outcome.contentType, contentType);
    const std::optional<JournalEntry> line = journalLine(folder.path(), 1);
    QCOMPARE(line.has_value(), result == int(RetrievalOutcome::Stored));
    if (line)
        QCOMPARE(line->status, status);
}

void TestRetrieval::journalThatTakesNoLine_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");

    QTest::newRow("a folder under its name") << "folder" << qt_error_string(EISDIR);
    QTest::newRow("another user's") << "readonly" << qt_error_string(EACCES);
}

// The journal cannot take the line: the find is stored and shown as ever,
// and the outcome says why the journal misses it, naming the file.
void TestRetrieval::journalThatTakesNoLine()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);

    const QByteArray page = linkPage(2000, "unjournaled");
    m_server->route("/unjournaled", FaultResponse::ok(page));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString journalFile = folder.filePath("journal.tsv");
#ifdef Q_OS_LINUX
    std::optional<AsUser> user;
#endif
    if (kind == "folder") {
        QVERIFY(QDir(folder.path()).mkdir("journal.tsv"));
    } else {
#ifdef Q_OS_LINUX
        QVERIFY(writeFile(journalFile, QByteArray()));
        QVERIFY(QFile::setPermissions(journalFile,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        if (::geteuid() == 0) {
            QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), 65534, 65534), 0);
            user.emplace(65534);
            QVERIFY(user->isActive());
        }
#else
        QSKIP("another user's file needs Linux");
#endif
    }
    Finder finder(folder.path());
    const QByteArray typed = m_server->url("/unjournaled").toLatin1();
    finder.retrieval.find(typed);
    QVERIFY(finder.waitForOutcomes(1));
#ifdef Q_OS_LINUX
    user.reset();
#endif
    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
    QCOMPARE(outcome.number, 1);
    QCOMPARE(outcome.problem, QString());
    QCOMPARE(readFile(outcome.linkFilePath), referencescan::linkFileRecords(page));
    QCOMPARE(outcome.reportBoxText, reportHeading(typed) + referencescan::reportLines(page));
    QCOMPARE(readFile(folder.filePath("data.dat")), counterLine(1));
    QVERIFY2(outcome.journalProblem.contains(QDir::toNativeSeparators(journalFile)),
             qPrintable(outcome.journalProblem));
    QVERIFY2(outcome.journalProblem.contains(says), qPrintable(outcome.journalProblem));
    QVERIFY2(outcome.journalProblem.contains(QDir::toNativeSeparators(outcome.linkFilePath)),
             qPrintable(outcome.journalProblem));
    QVERIFY(drafts(folder.path()).isEmpty());
}

void TestRetrieval::documentBase_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QList<int>>("pieces"); // the sizes it is sent in, the last repeated
    QTest::addColumn<std::optional<QByteArray>>("base");

    using Base = std::optional<QByteArray>;
    const QByteArray head = "<html><head><base href=\"/docs/v2/\"><title>t</title></head>";
    QTest::newRow("none") << linkPage(5000, "nobase") << QList<int>{} << Base();
    QTest::newRow("in the head") << head + linkPage(5000, "based") << QList<int>{}
                                 << Base("/docs/v2/");
    QTest::newRow("a byte at a time")
        << head + linkPage(200, "bytes") << QList<int>{1} << Base("/docs/v2/");
    QTest::newRow("the first of two")
        << "<BASE HREF='http://one.example/a/'><base href=\"/two/\">" + linkPage(300, "two")
        << QList<int>{7, 3} << Base("http://one.example/a/");
    QTest::newRow("an empty href")
        << "<base href=\"\">" + linkPage(3000, "empty") << QList<int>{} << Base(QByteArray(""));
    QTest::newRow("megabytes into the page")
        << linkPage(3 << 20, "far") + "<base href=\"far/away/\">" + linkPage(1000, "after")
        << QList<int>{65536, 1, 300001} << Base("far/away/");
}

// The document's first <base href>, however the document arrives, is in the
// outcome and in the journal's line.
void TestRetrieval::documentBase()
{
    QFETCH(QByteArray, document);
    QFETCH(QList<int>, pieces);
    QFETCH(std::optional<QByteArray>, base);

    m_server->route("/based",
                    pieces.isEmpty()
                        ? FaultResponse::ok(document)
                        : FaultResponse()
                              .send(FaultResponse::head(200, "OK",
                                                        {{"Content-Type", "text/html"},
                                                         {"Content-Length",
                                                          QByteArray::number(document.size())}}))
                              .sendInPieces(document, pieces, 1));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Finder finder(folder.path());
    finder.retrieval.find(m_server->url("/based").toLatin1());
    QVERIFY(finder.waitForOutcomes(1));
    const RetrievalOutcome &outcome = finder.outcomes.first();
    QCOMPARE(int(outcome.result), int(RetrievalOutcome::Stored));
    QCOMPARE(outcome.baseHref, base);
    QCOMPARE(outcome.documentBytes, document.size());
    const std::optional<JournalEntry> line = journalLine(folder.path(), 1);
    QVERIFY(line);
    QCOMPARE(line->baseHref, base);
}

QTEST_GUILESS_MAIN(TestRetrieval)
#include "tst_retrieval.moc"
