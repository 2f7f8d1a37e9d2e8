/*
 * Drives an HTTP client against a scripted local server, and for some tests against nginx, and
 * checks the sequence of signals and the bytes it reports. A test sets up its routes, connects a
 * Recorder to a client, calls GetDoc or SendDoc and lets the event loop run until the expected
 * number of StateChanged(6) events has come. The Recorder turns signals into a list of Event
 * snapshots, which orderProblem, valuesOf, bodyOf and lastOf then judge. The fault server is
 * replaced before each test row, so its hit counts start at zero, while the shared nginx instance
 * stays up once a test has started it. Many tests close with expectQuiet, which sends one more
 * request through the same client to show that nothing of the earlier ones arrives late.
 */
#include "net/httpclient.h"
#include "support/faultserver.h"
#include "support/nginxfixture.h"

#include <QHostInfo>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTestEventLoop>
#include <QtTest>

#include <zlib.h>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Lets a FaultResponse be a column of a test table, since addColumn and QFETCH need the type known
// to Qt's meta-type system. The macro has to stand at global scope, so it comes before the unnamed
// namespace, and ahead of the first table that uses the type.
Q_DECLARE_METATYPE(FaultResponse)

namespace {

// An upper bound and not a delay: waitForEnds returns as soon as the awaited end is recorded. The
// tests that move tens of megabytes pass a larger limit of their own.
constexpr int EndWaitMs = 30000;

// One signal of the client as a handler saw it, with what the client's
// properties said at that moment.
struct Event
{
    // The kind decides how value is to be read, because the numbers overlap: 1 is Resolving under
    // State and Begin under Output. Any search of the events therefore compares both. The kinds
    // also travel as plain int through the test tables and are cast back there.
    enum Kind { State, Protocol, Output, Input };
    Kind kind = State;
    int value = 0;
    // The two counters stay 0 for State and Protocol events, since record gets no document to ask
    // in those cases.
    qint64 transferred = 0;
    qint64 total = 0;
    QByteArray data; // what GetData gave in this event
    QString stateString;
    QString protocolString;
    QString url;
};

const char *kindName(Event::Kind kind)
{
    // Without a default label a compiler can warn when a new kind has no name here. The question
    // mark after the switch is reached only by a value outside the enum.
    switch (kind) {
    case Event::State:
        return "State";
    case Event::Protocol:
        return "Protocol";
    case Event::Output:
        return "DocOutput";
    case Event::Input:
        return "DocInput";
    }
    return "?";
}

QString describe(const QList<Event> &events)
{
    // The result goes into failure messages as one line, for example "State(1) DocOutput(1)
    // DocOutput(5) State(6)".
    QStringList out;
    for (const Event &e : events)
        out << QStringLiteral("%1(%2)").arg(QLatin1String(kindName(e.kind))).arg(e.value);
    return out.join(QLatin1Char(' '));
}

// Records every signal of one client. onEvent runs inside the signal, after
// recording, so a test can call the client from there as a handler would.
class Recorder
{
public:
    // The client is kept by reference and must outlive any further signal, but it may be destroyed
    // before the Recorder, as the tests with a destroyed client do. Create the Recorder before the
    // first request, or its opening events are missed. Where a test has its own DocOutput handler,
    // the order of connecting matters too, because Qt calls handlers in the order they were
    // connected.
    explicit Recorder(HttpClient &client)
        : m_client(client)
    {
        QObject::connect(&client, &HttpClient::StateChanged, &m_context,
                         [this](short s) { record(Event::State, s, nullptr, nullptr); });
        QObject::connect(&client, &HttpClient::ProtocolStateChanged, &m_context,
                         [this](short s) { record(Event::Protocol, s, nullptr, nullptr); });
        // The document is passed twice: once as the base type that record asks for its counters,
        // and once as the output on which GetData can be called. DocInput passes a null output
        // instead, so record never tries to take data from an upload.
        QObject::connect(&client, &HttpClient::DocOutput, &m_context, [this](HttpDocOutput &doc) {
            record(Event::Output, doc.State(), &doc, &doc);
        });
        QObject::connect(&client, &HttpClient::DocInput, &m_context, [this](HttpDocInput &doc) {
            record(Event::Input, doc.State(), &doc, nullptr);
        });
    }

    // Called for every recorded event, including those of later requests on the same client, so a
    // handler that should act once needs a guard of its own. It may call the client or destroy it.
    // The reference it gets points into the events list and holds only until another event is
    // appended.
    std::function<void(const Event &)> onEvent;
    // Whether the Data handler calls GetData; tests of its bookkeeping turn it off.
    std::function<bool(int chunkIndex)> takeData = [](int) { return true; };

    QList<Event> events;

    // Counts closed requests by their StateChanged(6) and not by the document's End, since a
    // request that fails before any answer has no document events but still closes this way.
    int ends() const { return count(Event::State, HttpClient::Disconnected); }
    int count(Event::Kind kind, int value) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.kind == kind && e.value == value ? 1 : 0;
        return n;
    }
    // Runs a real event loop until n requests have ended (QTest::qWaitFor
    // sleeps between rounds, which slows Qt's thread hand-offs to a crawl).
    bool waitForEnds(int n, int timeoutMs = EndWaitMs)
    {
        // The loop is left only from record, when a new event arrives. If the count was already
        // reached, no further event might come and the wait would run to its timeout, hence the
        // check up front. Note that n is the total since the Recorder was made and not a number of
        // additional ends; expectQuiet passes the earlier count plus one for that reason.
        if (ends() >= n)
            return true;
        QTestEventLoop loop;
        // record reaches the loop through this pointer. The loop is a local variable, so the
        // pointer must be cleared before returning, or the next event would touch a destroyed
        // object.
        m_loop = &loop;
        m_awaitedEnds = n;
        loop.enterLoopMSecs(timeoutMs);
        m_loop = nullptr;
        // The count decides the result and not the way the loop was left, so a timeout shows up as
        // false.
        return ends() >= n;
    }
    // The requests so far, each closed by its StateChanged(6).
    QList<QList<Event>> requests() const
    {
        // Starts with one empty list and opens a new one after each StateChanged(6). One closed
        // request thus leaves its own list plus an empty one, which is removed at the end; with no
        // events the result is empty. A request still running stays as the last, unclosed list,
        // and handlers rely on this to read the body of the request they are called for.
        QList<QList<Event>> out(1);
        for (const Event &e : events) {
            out.last().append(e);
            if (e.kind == Event::State && e.value == HttpClient::Disconnected)
                out.append(QList<Event>());
        }
        if (out.last().isEmpty())
            out.removeLast();
        return out;
    }

private:
    // The snapshot is taken first, then appended, then shown to onEvent, and last of all the
    // waiting loop is released. A handler therefore finds its own event already in the list, and
    // whatever it asks of the client is done before the waiting test goes on.
    void record(Event::Kind kind, int value, HttpDocument *doc, HttpDocOutput *output)
    {
        Event e;
        e.kind = kind;
        e.value = value;
        if (doc) {
            // Read before GetData is called, so the counter is what a handler sees on entry.
            // orderProblem relies on it already including the chunk that this event announces.
            e.transferred = doc->BytesTransferred();
            e.total = doc->BytesTotal();
        }
        // The index is advanced only for Data events of an output document, because the earlier
        // conditions cut the expression short. It runs on across all requests of this Recorder and
        // does not start again with the next document.
        if (output && value == HttpDocument::Data && takeData(m_chunks++))
            output->GetData(e.data);
        if (output && value == HttpDocument::End)
            output->GetData(e.data); // bytes a handler left behind are still there
        // Everything wanted from the client is read here, ahead of onEvent, because onEvent may
        // destroy the client. After that call the function touches its own members only; keep it
        // so when adding fields.
        e.stateString = m_client.StateString();
        e.protocolString = m_client.ProtocolStateString();
        e.url = m_client.URL();
        events.append(e);
        if (onEvent)
            onEvent(events.last());
        // The pointer is null outside waitForEnds, so events that arrive during a QTRY macro or a
        // plain wait are recorded and nothing more.
        if (m_loop && ends() >= m_awaitedEnds)
            m_loop->exitLoop();
    }

    HttpClient &m_client;
    // Receiver of all four connections, so they are cut when it is destroyed. It is declared after
    // onEvent, takeData and events, and members are destroyed in reverse order, so no signal can
    // reach a Recorder whose list or handlers are already gone.
    QObject m_context;
    int m_chunks = 0;
    QTestEventLoop *m_loop = nullptr;
    int m_awaitedEnds = 0;
};

QList<int> valuesOf(const QList<Event> &events, Event::Kind kind)
{
    // Keeps the order of arrival, so a whole sequence can be compared at once: a refused address
    // must give exactly 1, 6 for the State kind.
    QList<int> out;
    for (const Event &e : events) {
        if (e.kind == kind)
            out << e.value;
    }
    return out;
}

QByteArray bodyOf(const QList<Event> &events)
{
    // Joins the data of all Output events whatever their value, so bytes that were taken only at
    // End count as well. For a Recorder with several requests pass one list out of requests(),
    // otherwise their bodies run together.
    QByteArray out;
    for (const Event &e : events) {
        if (e.kind == Event::Output)
            out += e.data;
    }
    return out;
}

const Event *lastOf(const QList<Event> &events, Event::Kind kind, int value)
{
    // Searches backwards with a signed index, so an empty list starts at -1 and skips the loop.
    // The result points into the list that was passed: that list has to stay alive and unchanged
    // while the pointer is used, and the pointer is null when nothing matches.
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        if (events.at(i).kind == kind && events.at(i).value == value)
            return &events.at(i);
    }
    return nullptr;
}

// The order every request keeps: StateChanged(1) first and StateChanged(6)
// last and only there; document events 1, 2, 3..., then one 5 or one other
// end, with BytesTransferred counting the bytes handed out. Empty when it holds.
// compressed: the body came packed, so BytesTransferred counts the bytes on
// the wire, not the unpacked ones handed out.
QString orderProblem(const QList<Event> &request, Event::Kind docKind = Event::Output,
                     bool compressed = false)
{
    if (request.isEmpty())
        return QStringLiteral("no events");
    const QString seen = QStringLiteral(" in: ") + describe(request);
    if (request.first().kind != Event::State || request.first().value != HttpClient::Resolving)
        return QStringLiteral("does not open with StateChanged(1)") + seen;
    if (request.last().kind != Event::State || request.last().value != HttpClient::Disconnected)
        return QStringLiteral("does not end with StateChanged(6)") + seen;
    // The loop stops one short of the last event, which was checked above, so a StateChanged(6)
    // found here is out of place. The test for i > 0 spares the opening StateChanged(1).
    for (qsizetype i = 0; i + 1 < request.size(); ++i) {
        if (request.at(i).kind == Event::State && request.at(i).value == HttpClient::Disconnected)
            return QStringLiteral("StateChanged(6) before the end") + seen;
        if (i > 0 && request.at(i).kind == Event::State
            && request.at(i).value == HttpClient::Resolving)
            return QStringLiteral("a second StateChanged(1) before the end") + seen;
    }
    // No document events at all is accepted, since a request may fail before its document begins.
    // Tests that expect a document must therefore count Begin and End themselves.
    const QList<int> doc = valuesOf(request, docKind);
    if (doc.isEmpty())
        return QString();
    if (doc.first() != HttpDocument::Begin)
        return QStringLiteral("document events do not open with 1") + seen;
    // Walks over Begin, an optional Headers and any number of Data events, after which exactly one
    // closing event must remain. For 1, 2, 3, 3, 5 the index moves to 2 and then 4, which is size
    // - 1, and the order holds. For 1, 2, 3 it reaches 3 while size - 1 is 2, so the missing end
    // is reported. Which closing value it is stays open here, and the callers tell End from
    // Aborted.
    qsizetype i = 1;
    if (i < doc.size() && doc.at(i) == HttpDocument::Headers)
        ++i;
    while (i < doc.size() && doc.at(i) == HttpDocument::Data)
        ++i;
    if (i != doc.size() - 1)
        return QStringLiteral("document events out of order") + seen;
    if (docKind == Event::Output) {
        qint64 handedOut = 0;
        qint64 lastTransferred = 0;
        for (const Event &e : request) {
            if (e.kind != Event::Output)
                continue;
            // Adds only what the Data events gave, not bytes picked up at End. The check therefore
            // suits a Recorder that takes each chunk as it comes; with takeData turned off the sum
            // would stay at 0 while the client's counter grows.
            if (e.value == HttpDocument::Data)
                handedOut += e.data.size();
            // An uncompressed body needs equality at every document event: 0 at Begin and Headers,
            // and the full sum at the closing event. For a packed body the two numbers measure
            // different things, so the counter is only required never to go back.
            if (compressed ? e.transferred < lastTransferred : e.transferred != handedOut)
                return QStringLiteral("BytesTransferred %1 where %2 bytes were handed out")
                    .arg(e.transferred)
                    .arg(handedOut);
            lastTransferred = e.transferred;
        }
    }
    return QString();
}

// The bytes packed as a "deflate" body: zlib-wrapped, or bare deflate data
// as some servers send it.
QByteArray deflated(const QByteArray &data, bool zlibWrapped)
{
    // Zeroing the struct selects zlib's default allocators and has to happen before the init call.
    // A window size of 15 writes the zlib header and checksum, while -15 writes the bare deflate
    // data.
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, zlibWrapped ? 15 : -15, 8, Z_DEFAULT_STRATEGY);
    // The bound must be asked for after the init call, as it depends on the stream's settings.
    // With that much room a single deflate call with Z_FINISH can write everything, and total_out
    // then tells where to cut the buffer.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

bool isCompressed(const FaultResponse &response)
{
    // Looks for the header text inside each step of the script, so the header must stand whole in
    // one step and be spelled exactly like this. A coding such as x-gzip is not matched, which is
    // why compressedBody passes the flag to orderProblem directly.
    for (const FaultResponse::Step &step : response.steps()) {
        if (step.bytes.contains("Content-Encoding: gzip")
            || step.bytes.contains("Content-Encoding: deflate"))
            return true;
    }
    return false;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The same seed gives the same bytes on every run. The buffer may start uninitialized because
    // the loop writes all of it.
    QRandomGenerator generator(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out)
        c = char(generator.generate() & 0xFF);
    return out;
}

QByteArray page(qsizetype size, quint32 seed)
{
    // Builds a page of exactly the wanted size. The closing tags with their newline are 15 bytes,
    // so links are added until at least size - 15 bytes are there. For 5000 the loop ends at 4985
    // or more, the tags bring it to 5000 or more, and left() trims the rest. The last link can
    // overshoot, in which case part of the closing tags is cut away. A very small size simply
    // gives the start of the page.
    QRandomGenerator generator(seed);
    QByteArray out = "<html><body>\n";
    while (out.size() < size - 15)
        out += "<a href=\"/p" + QByteArray::number(generator.bounded(100000)) + "\">link</a>\n";
    out += "</body></html>\n";
    return out.left(size);
}

// A host name the resolver refuses without asking any name server: longer
// than a DNS name may be, though each label is fine.
QString unresolvableAddress()
{
    // Each label has 60 characters, under the limit of 63. Five of them with their dots and "test"
    // make 5 * 60 + 5 + 4 = 309 characters, over what a whole name may have. The single arg call
    // fills all five places, as they share one number.
    const QString label(60, QLatin1Char('a'));
    return QStringLiteral("http://%1.%1.%1.%1.%1.test/").arg(label);
}

// A port on 127.0.0.1 with nothing listening.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The number is read while the probe still listens,
    // and the probe's destructor closes the socket on return, which is what makes a later
    // connection be refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Qt Test runs each private slot as a test, once for every row that the slot of the same name
// ending in _data has added. init and cleanup run around each row. A failed QVERIFY or QCOMPARE
// returns from the function it stands in, so cleaning up belongs in cleanup, a destructor or a
// scope guard, and not at the end of a test.
class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void idleTexts();
    void document_data();
    void document();
    void failure_data();
    void failure();
    void damagedBody_data();
    void damagedBody();
    void compressedBody_data();
    void compressedBody();
    void invalidAddress_data();
    void invalidAddress();
    void redirects_data();
    void redirects();
    void stallFailsWithText_data();
    void stallFailsWithText();
    void slowDripIsNoStall();

    void interrupt_data();
    void interrupt();
    void cancelIsSafeWhenNothingRuns();
    void cancelStopsEndlessBody();
    void getDocFromEndHandlersChains_data();
    void getDocFromEndHandlersChains();
    void callsInOneGoKeepOrder();
    void heldEnd_data();
    void heldEnd();
    void getDataHandsOverWhatWasNotTaken();
    void chunksStayIntactWhenKeptOrDropped();
    void destroyWhileReceiving();
    void destroyFromItsOwnHandler_data();
    void destroyFromItsOwnHandler();
    void totalTimeout();
    void systemProxy_data();
    void systemProxy();

    void sendDoc();
    void sendDocLarge();
    void sendDocCannotRead_data();
    void sendDocCannotRead();

    void nginxDocument_data();
    void nginxDocument();
    void nginxUntrustedCertificate_data();
    void nginxUntrustedCertificate();
    void nginxInsecureRedirectRefused();
    void certificateFaults_data();
    void certificateFaults();

private:
    // Runs one more request and checks it alone follows: nothing of the
    // requests before it arrives late.
    void expectQuiet(HttpClient &client, Recorder &recorder);
    void startNginx();
    void trustNginx(bool trust);

    std::unique_ptr<FaultHttpServer> m_server;
    // Lives as long as the test object and is not touched by init or cleanup, so the rows that
    // call startNginx share one running server and its files. Tests must not change those files.
    NginxFixture m_nginx;
    QTemporaryDir m_trusted; // the authorities a trusting client is given
};

void TestHttpClient::init()
{
    // A new server per row keeps hits() and requests() free of earlier traffic, which the tests
    // that expect exactly 0 or 1 requests depend on. The barrier route belongs to expectQuiet and
    // has to exist in every test that calls it.
    m_server = std::make_unique<FaultHttpServer>();
    QVERIFY(m_server->listen());
    m_server->route("/barrier", FaultResponse::ok("barrier"));
}

void TestHttpClient::cleanup()
{
    // Also runs after a row that failed halfway. Unsetting the variable keeps the certificates one
    // test trusted from being trusted in the next.
    m_server.reset();
    qunsetenv("SSL_CERT_FILE");
}

void TestHttpClient::expectQuiet(HttpClient &client, Recorder &recorder)
{
    // Both counts are taken before the new request. A late event of an earlier request would
    // either open a list of its own, making the number of requests wrong, or land inside the
    // barrier's list, where orderProblem or the comparison of the body can catch it. The checks
    // return from this helper only: a failure marks the test as failed, but the caller carries on.
    const int before = recorder.ends();
    const qsizetype requestsBefore = recorder.requests().size();
    client.GetDoc(m_server->url("/barrier"));
    QVERIFY(recorder.waitForEnds(before + 1));
    const QList<QList<Event>> requests = recorder.requests();
    QCOMPARE(requests.size(), requestsBefore + 1);
    const QList<Event> &last = requests.last();
    QVERIFY2(orderProblem(last).isEmpty(), qPrintable(orderProblem(last)));
    QCOMPARE(bodyOf(last), QByteArray("barrier"));
}

void TestHttpClient::idleTexts()
{
    // "Disconnected" is also the text after a document that arrived whole, so this text alone
    // never shows that a request has run. The other two properties differ between those
    // situations.
    HttpClient client;
    QCOMPARE(client.StateString(), QStringLiteral("Disconnected"));
    QCOMPARE(client.ProtocolStateString(), QStringLiteral("Ready"));
    QCOMPARE(client.URL(), QString());
}

// --- documents that arrive whole --------------------------------------------

void TestHttpClient::document_data()
{
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<QByteArray>("body");
    // What BytesTotal has to say at every document event, Begin included. It is 0 where the answer
    // gives no length, as with chunked bodies, and the packed size for a compressed one.
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("status");

    const QByteArray small = page(5000, 1);
    // At most ReadBufferSize bytes may come in one chunk, so twice that and 17 more needs at least
    // three Data events. Random bytes, unlike repeated text, also show a chunk that is lost,
    // doubled or swapped.
    const QByteArray big = randomBytes(2 * HttpClient::ReadBufferSize + 17, 2);
    const QByteArray text = page(200000, 3);

    QTest::newRow("content-length")
        << FaultResponse::ok(small) << small << qint64(small.size()) << "HTTP 200 OK";
    QTest::newRow("over two read buffers, binary")
        << FaultResponse::ok(big) << big << qint64(big.size()) << "HTTP 200 OK";
    QTest::newRow("empty body") << FaultResponse::ok(QByteArray()) << QByteArray() << qint64(0)
                                << "HTTP 200 OK";
    QTest::newRow("odd piece sizes")
        << FaultResponse()
               .send(FaultResponse::head(200, "OK",
                                         {{"Content-Length", QByteArray::number(small.size())}}))
               .sendInPieces(small, {1, 7, 1500, 3, 333, 1})
        << small << qint64(small.size()) << "HTTP 200 OK";
    QTest::newRow("headers in pieces") << FaultResponse().sendInPieces(
        FaultResponse::head(200, "OK", {{"Content-Length", QByteArray::number(small.size())}})
            + small,
        {5, 1, 11}) << small << qint64(small.size())
                                       << "HTTP 200 OK";
    QTest::newRow("chunked") << FaultResponse::chunked(text, {1, 4096, 17, 65536, 3}) << text
                             << qint64(0) << "HTTP 200 OK";
    QTest::newRow("chunked, sent in odd pieces")
        << FaultResponse()
               .send(FaultResponse::head(200, "OK", {{"Transfer-Encoding", "chunked"}}))
               .sendInPieces(FaultResponse::chunkedEncoding(small, {100, 1, 999}), {2, 3, 501})
        << small << qint64(0) << "HTTP 200 OK";
    // The text after the semicolon belongs to the chunk header and the field after the zero chunk
    // to the trailer. Only the 5 bytes "hello" and the 6 bytes " world" are the document, 11 in
    // all.
    QTest::newRow("chunk extensions and trailer")
        << FaultResponse::raw(FaultResponse::head(200, "OK", {{"Transfer-Encoding", "chunked"}})
                              + "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << QByteArray("hello world") << qint64(0) << "HTTP 200 OK";
    // The announced size is that of the packed bytes, as sent in the header, while the expected
    // body is the unpacked text.
    QTest::newRow("gzip") << FaultResponse::gzipped(text) << text
                          << qint64(FaultResponse::gzip(text).size()) << "HTTP 200 OK";
    // Unpacked a bounded piece at a time, however far a small body unpacks.
    const QByteArray bomb = FaultResponse::gzip(QByteArray(11 * 1024 * 1024, 'a'));
    // document() limits each chunk to ReadBufferSize, so the 11 MiB have to come out in many Data
    // events although the packed body is small.
    QTest::newRow("gzip unpacking to 11 MiB") << FaultResponse::raw(
        FaultResponse::head(200, "OK",
                            {{"Content-Encoding", "gzip"},
                             {"Content-Length", QByteArray::number(bomb.size())}})
        + bomb) << QByteArray(11 * 1024 * 1024, 'a')
                                              << qint64(bomb.size()) << "HTTP 200 OK";
    QTest::newRow("gzip, chunked") << FaultResponse::raw(
        FaultResponse::head(200, "OK",
                            {{"Content-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}})
        + FaultResponse::chunkedEncoding(FaultResponse::gzip(small), {10, 100}))
                                   << small << qint64(0) << "HTTP 200 OK";
    // With neither a length nor chunked coding the close of the connection is itself the end of
    // the body. This row must therefore finish as a whole document, where the same close after an
    // announced length counts as cut off in failure_data.
    QTest::newRow("ends at close, no length")
        << FaultResponse().send(FaultResponse::head(200, "OK")).sendInPieces(small, {1000}) << small
        << qint64(0) << "HTTP 200 OK";
    // Bytes beyond Content-Length are not part of the document.
    QTest::newRow("more bytes than announced")
        << FaultResponse::raw(FaultResponse::head(200, "OK", {{"Content-Length", "10"}})
                              + "0123456789 and more that is not counted")
        << QByteArray("0123456789") << qint64(10) << "HTTP 200 OK";
    // The same length twice is one length.
    QTest::newRow("length repeated in a list")
        << FaultResponse::raw(FaultResponse::head(200, "OK", {{"Content-Length", "10, 10"}})
                              + "0123456789")
        << QByteArray("0123456789") << qint64(10) << "HTTP 200 OK";
    QTest::newRow("length repeated in two fields") << FaultResponse::raw(
        FaultResponse::head(200, "OK", {{"Content-Length", "10"}, {"Content-Length", "10"}})
        + "0123456789") << QByteArray("0123456789") << qint64(10)
                                                   << "HTTP 200 OK";
    QTest::newRow("404 page") << FaultResponse::status(404, "Not Found", small) << small
                              << qint64(small.size()) << "HTTP 404 Not Found";
    QTest::newRow("500 page") << FaultResponse::status(500, "Internal Server Error", "oops")
                              << QByteArray("oops") << qint64(4)
                              << "HTTP 500 Internal Server Error";
    QTest::newRow("401 page") << FaultResponse::status(401, "Unauthorized", "who?")
                              << QByteArray("who?") << qint64(4) << "HTTP 401 Unauthorized";
    // With no reason phrase the status text ends after the number and carries no trailing blank.
    QTest::newRow("no reason phrase")
        << FaultResponse::raw("HTTP/1.1 200 \r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        << QByteArray("ok") << qint64(2) << "HTTP 200";
    QTest::newRow("HTTP/1.0 answer")
        << FaultResponse::raw("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nold")
        << QByteArray("old") << qint64(3) << "HTTP 200 OK";
}

void TestHttpClient::document()
{
    QFETCH(FaultResponse, response);
    QFETCH(QByteArray, body);
    QFETCH(qint64, announced);
    QFETCH(QString, status);

    m_server->route("/doc", response);
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));

    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events, Event::Output, isCompressed(response)).isEmpty(),
             qPrintable(orderProblem(events, Event::Output, isCompressed(response))));
    // orderProblem accepts a request with no document, or with no Headers event, so the presence
    // of all three is checked on its own here.
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Begin), 1);
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Headers), 1);
    QCOMPARE(recorder.count(Event::Output, HttpDocument::End), 1);
    // The sizes are compared first because a mismatch then prints two numbers. The comparison of
    // the contents uses QVERIFY and prints no bytes, some of which are binary.
    QCOMPARE(bodyOf(events).size(), body.size());
    QVERIFY(bodyOf(events) == body);
    if (body.isEmpty())
        QCOMPARE(recorder.count(Event::Output, HttpDocument::Data), 0);

    for (const Event &e : events) {
        if (e.kind == Event::Output) {
            QCOMPARE(e.total, announced);
            QVERIFY2(e.data.size() <= HttpClient::ReadBufferSize,
                     "a chunk larger than the read buffer");
        }
    }
    const Event *end = lastOf(events, Event::Output, HttpDocument::End);
    // For a packed body the counter must lie above 0 and below the unpacked size, which holds only
    // for content that compression makes smaller. A new compressed row needs a body that does
    // shrink.
    if (isCompressed(response))
        QVERIFY(end->transferred > 0 && end->transferred < body.size()); // the packed bytes
    else
        QCOMPARE(end->transferred, qint64(body.size()));
    QCOMPARE(end->url, m_server->url("/doc"));
    QCOMPARE(end->protocolString, status);
    QCOMPARE(events.last().stateString, QStringLiteral("Disconnected"));
    QCOMPARE(events.last().protocolString, status);
    QCOMPARE(client.URL(), m_server->url("/doc"));
}

// --- requests that fail -------------------------------------------------------

void TestHttpClient::failure_data()
{
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<QString>("address"); // empty: the fault server's /doc
    QTest::addColumn<bool>("begun");      // whether the document had begun
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("protocolText");

    const QByteArray body(4000, 'b');
    // Announces 4000 bytes, of which the rows below send 1500, so the length alone is enough to
    // tell that the document is not whole. The status text stays "HTTP 200 OK" in these rows,
    // since the answer itself had been received.
    const QByteArray head = FaultResponse::head(200, "OK", {{"Content-Length", "4000"}});

    QTest::newRow("connection refused")
        << FaultResponse() << QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()) << false
        << "Connection refused"
        << "No response";
    QTest::newRow("host not found")
        << FaultResponse() << unresolvableAddress() << false << "Host not found"
        << "No response";
    QTest::newRow("closed before any answer")
        << FaultResponse().close() << QString() << false << "Connection closed"
        << "No response";
    QTest::newRow("reset during headers")
        << FaultResponse().send("HTTP/1.1 200 OK\r\nContent-Le").reset() << QString() << false
        << "Connection closed"
        << "No response";
    QTest::newRow("closed during headers")
        << FaultResponse().send("HTTP/1.1 200 OK\r\nContent-Le").close() << QString() << false
        << "Connection closed"
        << "No response";
    QTest::newRow("reset mid-body") << FaultResponse().send(head + body.left(1500)).reset()
                                    << QString() << true << "Document cut off"
                                    << "HTTP 200 OK";
    QTest::newRow("body shorter than announced")
        << FaultResponse().send(head + body.left(1500)).close() << QString() << true
        << "Document cut off"
        << "HTTP 200 OK";
    QTest::newRow("404 page cut off")
        << FaultResponse()
               .send(FaultResponse::head(404, "Not Found", {{"Content-Length", "4000"}})
                     + body.left(10))
               .close()
        << QString() << true << "Document cut off"
        << "HTTP 404 Not Found";
    // Where the body ends cannot be told: nothing of it is the document.
    const QByteArray page54 = QByteArray("<a href=\"h\">") + QByteArray(41, 'p');
    // These lengths must be refused before Begin, so a handler never sees a byte of the page. The
    // second value is 2 to the power of 63, one more than a signed 64-bit number can hold. The two
    // rows with differing lengths are the counterpart of the repeated equal lengths that
    // document_data accepts.
    for (const auto &[name, lengths] :
         {std::pair{"length past the largest number",
                    HeaderList{{"Content-Length", "99999999999999999999"}}},
          std::pair{"length one past the largest number",
                    HeaderList{{"Content-Length", "9223372036854775808"}}},
          std::pair{"length not a number", HeaderList{{"Content-Length", "54k"}}},
          std::pair{"two different lengths",
                    HeaderList{{"Content-Length", "54"}, {"Content-Length", "10"}}},
          std::pair{"a list of two lengths", HeaderList{{"Content-Length", "10, 54"}}}}) {
        QTest::newRow(name) << FaultResponse().send(FaultResponse::head(200, "OK", lengths)
                                                    + page54)
                            << QString() << false << "Bad response"
                            << "No response";
    }
    // Counted into the limit of the headers.
    QTest::newRow("trailer fields without end")
        << FaultResponse::endlessTrailers(page54) << QString() << true << "Bad response"
        << "HTTP 200 OK";
    QTest::newRow("garbage instead of a status line")
        << FaultResponse::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n") << QString() << false << "Bad response"
        << "No response";
    // The 302 answer was received in full, yet the protocol text must be "No response": it speaks
    // of the final address, not of a redirect on the way.
    QTest::newRow("redirect to a refused port") << FaultResponse::redirect(
        302, QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()).toLatin1())
                                                << QString() << false << "Connection refused"
                                                << "No response";
    // The route points at itself, so the request can end only through the client's limit on
    // redirects.
    QTest::newRow("redirect without end")
        << FaultResponse::redirect(302, "/doc") << QString() << false << "Too many redirects"
        << "No response";
}

void TestHttpClient::failure()
{
    QFETCH(FaultResponse, response);
    QFETCH(QString, address);
    QFETCH(bool, begun);
    QFETCH(QString, stateText);
    QFETCH(QString, protocolText);

    m_server->route("/doc", response);
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(address.isEmpty() ? m_server->url("/doc") : address);
    QVERIFY(recorder.waitForEnds(1));

    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events, Event::Output, isCompressed(response)).isEmpty(),
             qPrintable(orderProblem(events, Event::Output, isCompressed(response))));
    QVERIFY2(recorder.count(Event::Output, HttpDocument::End) == 0, qPrintable(describe(events)));
    const QList<int> doc = valuesOf(events, Event::Output);
    // Once Begin was sent the handler must be told that the document is void, by exactly one
    // Aborted in last place. If it had not begun, no document event may appear, not even Aborted.
    if (begun) {
        QVERIFY2(!doc.isEmpty(), qPrintable(describe(events)));
        QCOMPARE(doc.first(), int(HttpDocument::Begin));
        QCOMPARE(doc.last(), int(HttpDocument::Aborted));
        QCOMPARE(doc.count(HttpDocument::Aborted), 1);
    } else {
        QVERIFY2(doc.isEmpty(), qPrintable(describe(events)));
    }
    QCOMPARE(events.last().stateString, stateText);
    QCOMPARE(events.last().protocolString, protocolText);
    QCOMPARE(client.StateString(), stateText);
    expectQuiet(client, recorder);
}

// Damage Qt 6.4 does not (always) report and that leaves the component no
// length to check against: Qt stops at the damage and calls the document
// complete. The component passes that on as it is; what matters is that the
// bytes handed out are the real document's first bytes, that the request
// ends once, and that nothing hangs.
// A packed body counts as the document only when its stream reached its end
// and, where a length was announced, every announced byte came.
void TestHttpClient::compressedBody_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("packed"); // the whole packed body
    QTest::addColumn<qsizetype>("sent");    // how much of it the server sends
    QTest::addColumn<bool>("withLength");   // announcing the whole packed length
    QTest::addColumn<QString>("stateText"); // the end: "Disconnected" for a document

    const QByteArray text = page(40000, 7);
    const QByteArray gz = FaultResponse::gzip(text);
    const QByteArray zl = deflated(text, true);
    const QByteArray raw = deflated(text, false);
    const QString ok = QStringLiteral("Disconnected");
    const QString cut = QStringLiteral("Document cut off");
    // Four codings, each with and without a length and each whole or cut in three places, make 32
    // rows. Both kinds of deflate data are sent under the same header value, so the client has to
    // tell them apart by their bytes.
    for (const auto &[name, encoding, packed] :
         {std::tuple{"gzip", QByteArray("gzip"), gz},
          std::tuple{"x-gzip", QByteArray("x-gzip"), gz},
          std::tuple{"deflate", QByteArray("deflate"), zl},
          std::tuple{"bare deflate", QByteArray("deflate"), raw}}) {
        const qsizetype n = packed.size();
        for (const bool length : {true, false}) {
            const QByteArray tag = QByteArray(name) + (length ? ", with length" : ", no length");
            QTest::newRow(tag + ", whole") << encoding << packed << n << length << ok;
            QTest::newRow(tag + ", cut after 1 byte")
                << encoding << packed << qsizetype(1) << length << cut;
            QTest::newRow(tag + ", cut in the middle")
                << encoding << packed << n / 2 << length << cut;
            // In gzip and zlib data the last byte belongs to the trailer, so the whole text may
            // already have been unpacked and handed out. The request must still end as cut off.
            QTest::newRow(tag + ", last byte missing")
                << encoding << packed << n - 1 << length << cut;
        }
    }
    // The gzip trailer (checksum and length) is part of the stream.
    QTest::newRow("gzip without its trailer")
        << QByteArray("gzip") << gz << gz.size() - 8 << false << cut;
    // A gzip body may consist of several members in a row. The end of the first must not be taken
    // for the end of the body; the expected document is the text followed by the second member's
    // content.
    QTest::newRow("two gzip members")
        << QByteArray("gzip") << (gz + FaultResponse::gzip("<a href=x>"))
        << (gz.size() + FaultResponse::gzip("<a href=x>").size()) << true << ok;
    // The 30 overwritten bytes lie past the fixed ten-byte start of the gzip header, and the size
    // does not change. The announced length is thus met exactly and only the unpacking can fail,
    // which gives a different text from a body cut off.
    QByteArray corrupt = gz;
    for (int i = 30; i < 60; ++i)
        corrupt[i] = char(0xff);
    QTest::newRow("corrupt gzip") << QByteArray("gzip") << corrupt << corrupt.size() << true
                                  << "Bad compression";
}

void TestHttpClient::compressedBody()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, packed);
    QFETCH(qsizetype, sent);
    QFETCH(bool, withLength);
    QFETCH(QString, stateText);

    HeaderList fields = {{"Content-Encoding", encoding}};
    // The length is that of the whole packed body even when fewer bytes are sent. That difference
    // is what the cut rows with a length test; without the field only the unfinished stream can
    // give the cut away.
    if (withLength)
        fields.append({"Content-Length", QByteArray::number(packed.size())});
    m_server->route("/doc", FaultResponse()
                                .send(FaultResponse::head(200, "OK", fields) + packed.left(sent))
                                .pause(20)
                                .close());
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));

    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events, Event::Output, true).isEmpty(),
             qPrintable(orderProblem(events, Event::Output, true)));
    QCOMPARE(events.last().stateString, stateText);
    // The expected text also selects the branch: "Disconnected" stands for one End and no Aborted,
    // any other text for the reverse.
    const bool whole = stateText == QLatin1String("Disconnected");
    QCOMPARE(recorder.count(Event::Output, HttpDocument::End), whole ? 1 : 0);
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Aborted), whole ? 0 : 1);
    if (whole) {
        // What came unpacked is the text, every byte of it.
        z_stream z{};
        QByteArray expected;
        // Adding 32 to the window size makes zlib detect a gzip or zlib header by itself, but bare
        // deflate data has no header and needs -15. The two deflate forms are told apart by the
        // low four bits of the first byte, which are 8 in a zlib header.
        inflateInit2(&z, encoding == "deflate" && (packed.at(0) & 0x0f) != 8 ? -15 : 15 + 32);
        QByteArray buffer(1 << 20, '\0');
        qsizetype used = 0;
        // Each round unpacks at most 1 MiB and works out from avail_in how much input is used up.
        // At the end of a stream inflateReset prepares for a following gzip member: with two
        // members the first ends at used == gz.size() and the next round starts right there. Any
        // other result than Z_OK leaves the loop, so the expected text comes out short and the
        // comparison fails.
        while (used < packed.size()) {
            z.next_in = reinterpret_cast<Bytef *>(packed.data() + used);
            z.avail_in = uInt(packed.size() - used);
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            const int result = inflate(&z, Z_NO_FLUSH);
            expected.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
            used = packed.size() - qsizetype(z.avail_in);
            if (result == Z_STREAM_END)
                inflateReset(&z);
            else if (result != Z_OK)
                break;
        }
        inflateEnd(&z);
        QVERIFY(bodyOf(events) == expected);
    } else {
        QVERIFY(lastOf(events, Event::Output, HttpDocument::End) == nullptr);
    }
}

void TestHttpClient::damagedBody_data()
{
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<QByteArray>("document"); // what the server meant to send
    // Null and empty mean different things in this column. A default QByteArray() is null and says
    // that the exact bytes are not fixed, while QByteArray("") is empty but not null and demands
    // that no byte arrives.
    QTest::addColumn<QByteArray>("expected"); // what arrives, when Qt is exact about it

    // Chunk sizes are hexadecimal, so the row that announces "100" promises 256 bytes and sends
    // 100 of them. In the row before it the five bytes of "hello" are valid and must be handed
    // out, but nothing from the bad size onward.
    const QByteArray chunkedHead =
        FaultResponse::head(200, "OK", {{"Transfer-Encoding", "chunked"}});
    QTest::newRow("invalid chunk size mid-body")
        << FaultResponse::raw(chunkedHead + "5\r\nhello\r\nzz\r\nabc\r\n0\r\n\r\n")
        << QByteArray("helloabc") << QByteArray("hello");
    // Qt calls this complete or failed depending on timing.
    QTest::newRow("chunked body cut off")
        << FaultResponse().send(chunkedHead + "100\r\n" + QByteArray(100, 'b')).pause(20).close()
        << QByteArray(256, 'b') << QByteArray();
    QTest::newRow("invalid first chunk size")
        << FaultResponse::raw(chunkedHead + "zz\r\nabc\r\n0\r\n\r\n") << QByteArray("abc")
        << QByteArray("");

    const QByteArray text = page(20000, 5);
    QByteArray corrupt = FaultResponse::gzip(text);
    for (int i = 30; i < 60; ++i)
        corrupt[i] = char(0xff);
    // The Content-Length below is computed from these 200 bytes, so the length is met and only the
    // unfinished gzip stream shows that something is missing.
    const QByteArray truncated = FaultResponse::gzip(text).left(200);
    for (const auto &[name, encoded] :
         {std::pair{"corrupt gzip", corrupt}, std::pair{"truncated gzip", truncated}}) {
        QTest::newRow(name) << FaultResponse::raw(
            FaultResponse::head(200, "OK",
                                {{"Content-Encoding", "gzip"},
                                 {"Content-Length", QByteArray::number(encoded.size())}})
            + encoded) << text
                            << QByteArray();
    }
}

void TestHttpClient::damagedBody()
{
    QFETCH(FaultResponse, response);
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, expected);

    m_server->route("/doc", response);
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));
    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events, Event::Output, isCompressed(response)).isEmpty(),
             qPrintable(orderProblem(events, Event::Output, isCompressed(response))));
    const QByteArray body = bodyOf(events);
    // The body must be a true beginning of the intended document: an empty one passes, a complete
    // one does not, and one altered byte fails.
    QVERIFY2(document.startsWith(body), "bytes that the server did not mean to send");
    QVERIFY(body.size() < document.size());
    // Tests for null and not for empty, so that the row expecting no bytes at all is still
    // compared.
    if (!expected.isNull())
        QCOMPARE(body, expected);
    // Whether the client calls the damage an end or an abort is left open, but there must be
    // exactly one of the two.
    QCOMPARE(recorder.count(Event::Output, HttpDocument::End)
                 + recorder.count(Event::Output, HttpDocument::Aborted),
             1);
    expectQuiet(client, recorder);
}

void TestHttpClient::invalidAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("empty host") << QStringLiteral("http:///");
    QTest::newRow("blank in host") << QStringLiteral("http://exa mple.com/");
    QTest::newRow("leading blank host") << QStringLiteral("http:// 127.0.0.1/");
    QTest::newRow("only blanks") << QStringLiteral("http://   /");
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/");
    QTest::newRow("file scheme") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("ftp scheme") << QStringLiteral("ftp://127.0.0.1/");
    QTest::newRow("data scheme") << QStringLiteral("data:text/html,hello");
    QTest::newRow("port too big") << QStringLiteral("http://127.0.0.1:99999/");
    QTest::newRow("port not a number") << QStringLiteral("http://127.0.0.1:abc/");
    QTest::newRow("open bracket") << QStringLiteral("http://[::1/");
    QTest::newRow("control character") << QStringLiteral("http://a\x01"
                                                         "b/");
    QTest::newRow("https empty host") << QStringLiteral("https:///x");
}

void TestHttpClient::invalidAddress()
{
    QFETCH(QString, address);
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(address);
    QVERIFY(recorder.waitForEnds(1));
    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events).isEmpty(), qPrintable(orderProblem(events)));
    QCOMPARE(valuesOf(events, Event::Output), QList<int>());
    // Even an address that cannot be used gives the full frame of a request, so a receiver waiting
    // for StateChanged(6) is not left hanging. Nothing comes between the two states because no
    // connection is tried.
    QCOMPARE(valuesOf(events, Event::State), (QList<int>{1, 6}));
    QCOMPARE(client.StateString(), QStringLiteral("Invalid address"));
    QCOMPARE(client.ProtocolStateString(), QStringLiteral("No response"));
    QCOMPARE(m_server->requests().size(), 0);
    // The component is still usable afterwards.
    expectQuiet(client, recorder);
}

// --- redirects ----------------------------------------------------------------

void TestHttpClient::redirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("followed");

    QTest::newRow("one 301") << 1 << 301 << true;
    QTest::newRow("three 302") << 3 << 302 << true;
    QTest::newRow("303") << 1 << 303 << true;
    QTest::newRow("307") << 2 << 307 << true;
    QTest::newRow("308") << 1 << 308 << true;
    // This row and the next stand on either side of the limit: MaxRedirects hops still reach the
    // page, one more does not.
    QTest::newRow("as many as allowed") << HttpClient::MaxRedirects << 302 << true;
    QTest::newRow("one too many") << HttpClient::MaxRedirects + 1 << 302 << false;
}

void TestHttpClient::redirects()
{
    QFETCH(int, hops);
    QFETCH(int, code);
    QFETCH(bool, followed);

    m_server->routeRedirectChain("/hop", hops, "/final/page.html", code);
    m_server->route("/final/page.html", FaultResponse::ok("<a href=\"x\">the end</a>"));
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(m_server->url("/hop0"));
    QVERIFY(recorder.waitForEnds(1));
    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events).isEmpty(), qPrintable(orderProblem(events)));

    if (!followed) {
        QCOMPARE(valuesOf(events, Event::Output), QList<int>());
        QCOMPARE(client.StateString(), QStringLiteral("Too many redirects"));
        // The refusal has to come before the last hop is followed, so the final page is never
        // asked for.
        QCOMPARE(m_server->hits("/final/page.html"), 0);
        return;
    }
    // The redirect pages' bodies are not the document.
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Begin), 1);
    QCOMPARE(bodyOf(events), QByteArray("<a href=\"x\">the end</a>"));
    const QString final = m_server->url("/final/page.html");
    const Event *end = lastOf(events, Event::Output, HttpDocument::End);
    // Checked before the pointer is used, since lastOf returns null when the document did not end
    // properly.
    QVERIFY2(end, qPrintable(describe(events) + QLatin1Char(' ') + events.last().stateString));
    QCOMPARE(end->url, final);
    // The page is 12 bytes of opening tag, 7 of text and 4 of closing tag, 23 together. The sizes
    // of the redirect answers must not show in the total.
    QCOMPARE(end->total, qint64(23));
    QCOMPARE(client.URL(), final);
    // There is one redirect event per hop, so a chain of three reports three, all within a single
    // request that opens and closes once.
    QCOMPARE(recorder.count(Event::Protocol, HttpClient::ProtocolRedirect), hops);
}

// --- stalls -------------------------------------------------------------------

void TestHttpClient::stallFailsWithText_data()
{
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<bool>("begun");
    QTest::newRow("no answer at all") << FaultResponse().stall() << false;
    QTest::newRow("headers, then nothing")
        << FaultResponse().send(FaultResponse::head(200, "OK", {{"Content-Length", "100"}})).stall()
        << true;
    QTest::newRow("part of the body, then nothing")
        << FaultResponse()
               .send(FaultResponse::head(200, "OK", {{"Content-Length", "100"}}) + "0123456789")
               .stall()
        << true;
}

void TestHttpClient::stallFailsWithText()
{
    QFETCH(FaultResponse, response);
    QFETCH(bool, begun);
    m_server->route("/doc", response);
    HttpClient client;
    // Has to be set before GetDoc so that the request runs under it. The same limit stays in force
    // for the barrier request at the end of the test.
    client.setStallTimeout(std::chrono::milliseconds(300));
    Recorder recorder(client);
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));
    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events).isEmpty(), qPrintable(orderProblem(events)));
    QCOMPARE(client.StateString(), QStringLiteral("Timed out"));
    QCOMPARE(recorder.count(Event::Output, HttpDocument::End), 0);
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Aborted), begun ? 1 : 0);
    // The server learns of the closed connection through its own events, some time after the
    // client has ended, so the count is polled and not compared at once.
    QTRY_COMPARE(m_server->openConnections(), 0);
    expectQuiet(client, recorder);
}

void TestHttpClient::slowDripIsNoStall()
{
    // Each byte comes well within the stall limit, the whole body takes longer.
    const QByteArray body = "slowly, one byte at a time";
    m_server->route("/doc",
                    FaultResponse()
                        .send(FaultResponse::head(
                            200, "OK", {{"Content-Length", QByteArray::number(body.size())}}))
                        .drip(body, 40));
    HttpClient client;
    // The body has 26 bytes with about 40 ms between them, roughly 1040 ms in all. That is more
    // than the 750 ms allowed here, while each single gap is far below it, so a limit that did not
    // start again with new data would fail the request.
    client.setStallTimeout(std::chrono::milliseconds(750));
    Recorder recorder(client);
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));
    QVERIFY2(orderProblem(recorder.events).isEmpty(), qPrintable(orderProblem(recorder.events)));
    QCOMPARE(client.StateString(), QStringLiteral("Disconnected"));
    QCOMPARE(bodyOf(recorder.events), body);
    // More than one Data event shows that the body really came in parts and not as one block at
    // the end.
    QVERIFY(recorder.count(Event::Output, HttpDocument::Data) > 1);
}

// --- cancel and supersede -----------------------------------------------------

namespace {

enum class Action { Cancel, GetDoc, SendDoc };

// Where in the life of a request the action comes.
struct Phase
{
    Event::Kind kind;
    int value; // -1: right after the GetDoc call, before any event
};

bool reached(const Event &e, const Phase &phase)
{
    // An event never carries -1, so a phase with that value matches nothing. interrupt() makes the
    // call itself in that case, directly after GetDoc.
    return e.kind == phase.kind && e.value == phase.value;
}

} // namespace

void TestHttpClient::interrupt_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("phaseKind");
    QTest::addColumn<int>("phaseValue");
    QTest::addColumn<bool>("cutsOff"); // false: the first request had already ended

    // The last two phases come once the document is complete, so the action must leave the first
    // request's outcome alone. In all the others the action cuts it off. With three actions this
    // makes 30 rows.
    const struct
    {
        const char *name;
        Phase phase;
        bool cutsOff;
    } phases[] = {
        {"before any event", {Event::State, -1}, true},
        {"on resolving", {Event::State, HttpClient::Resolving}, true},
        {"on connecting", {Event::State, HttpClient::Connecting}, true},
        {"on request sent", {Event::State, HttpClient::Requesting}, true},
        {"on receiving", {Event::State, HttpClient::Receiving}, true},
        {"on document begin", {Event::Output, HttpDocument::Begin}, true},
        {"on headers", {Event::Output, HttpDocument::Headers}, true},
        {"on first chunk", {Event::Output, HttpDocument::Data}, true},
        {"on document end", {Event::Output, HttpDocument::End}, false},
        {"on disconnected", {Event::State, HttpClient::Disconnected}, false},
    };
    const struct
    {
        const char *name;
        Action action;
    } actions[] = {{"cancel", Action::Cancel}, {"get", Action::GetDoc}, {"send", Action::SendDoc}};

    for (const auto &a : actions) {
        for (const auto &p : phases) {
            QTest::addRow("%s %s", a.name, p.name)
                << int(a.action) << int(p.phase.kind) << p.phase.value << p.cutsOff;
        }
    }
}

void TestHttpClient::interrupt()
{
    QFETCH(int, action);
    QFETCH(int, phaseKind);
    QFETCH(int, phaseValue);
    QFETCH(bool, cutsOff);
    const Phase phase{Event::Kind(phaseKind), phaseValue};

    const QByteArray first = page(30000, 7);
    const QByteArray second = "<html>second</html>";
    // The 30000 bytes go out in three pieces with a pause between them, so the first chunk is seen
    // while the rest is still to come and the action on it really interrupts something.
    m_server->route("/first",
                    FaultResponse()
                        .send(FaultResponse::head(
                            200, "OK", {{"Content-Length", QByteArray::number(first.size())}}))
                        .sendInPieces(first, {10000}, 20));
    m_server->route("/second", FaultResponse::ok(second));
    m_server->route("/upload", FaultResponse::status(201, "Created", QByteArray()));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("uploaded bytes");
    }

    HttpClient client;
    Recorder recorder(client);
    bool done = false;
    auto act = [&] {
        // Set before the call and not after it. The second request passes through the same states,
        // Resolving for one, and without the flag each of them would start yet another request.
        done = true;
        switch (Action(action)) {
        case Action::Cancel:
            client.Cancel();
            break;
        case Action::GetDoc:
            client.GetDoc(m_server->url("/second"));
            break;
        case Action::SendDoc:
            client.SendDoc(m_server->url("/upload"), file);
            break;
        }
    };
    recorder.onEvent = [&](const Event &e) {
        if (!done && reached(e, phase))
            act();
    };
    client.GetDoc(m_server->url("/first"));
    if (phase.value == -1)
        act();

    // A cancel starts nothing new, so one end is awaited. GetDoc and SendDoc end the first
    // request, or follow it if it had ended, and then close with an end of their own.
    const int requests = Action(action) == Action::Cancel ? 1 : 2;
    QVERIFY(recorder.waitForEnds(requests));
    QVERIFY2(done, "the phase was never reached");
    const QList<QList<Event>> segments = recorder.requests();
    QCOMPARE(segments.size(), requests);

    const QList<Event> &one = segments.first();
    QVERIFY2(orderProblem(one).isEmpty(), qPrintable(orderProblem(one)));
    const QList<int> doc = valuesOf(one, Event::Output);
    if (cutsOff) {
        QCOMPARE(doc.count(HttpDocument::End), 0);
        // An Aborted event is owed only to a handler that has seen Begin. Interrupted earlier, the
        // request closes with its state text alone.
        const bool begun = doc.contains(HttpDocument::Begin);
        QCOMPARE(doc.count(HttpDocument::Aborted), begun ? 1 : 0);
        QCOMPARE(one.last().stateString, QStringLiteral("Cancelled"));
    } else {
        QCOMPARE(doc.count(HttpDocument::End), 1);
        QCOMPARE(bodyOf(one), first);
        QCOMPARE(one.last().stateString, QStringLiteral("Disconnected"));
        QCOMPARE(lastOf(one, Event::Output, HttpDocument::End)->url, m_server->url("/first"));
    }

    if (requests == 2) {
        const QList<Event> &two = segments.last();
        if (Action(action) == Action::GetDoc) {
            QVERIFY2(orderProblem(two).isEmpty(), qPrintable(orderProblem(two)));
            QCOMPARE(bodyOf(two), second);
            QCOMPARE(lastOf(two, Event::Output, HttpDocument::End)->url, m_server->url("/second"));
        } else {
            QVERIFY2(orderProblem(two, Event::Input).isEmpty(),
                     qPrintable(orderProblem(two, Event::Input)));
            // The server's answer to an upload is not passed on as a document: the request reports
            // through DocInput, and the result is read from the protocol text.
            QCOMPARE(valuesOf(two, Event::Output), QList<int>());
            QCOMPARE(valuesOf(two, Event::Input).last(), int(HttpDocument::End));
            QCOMPARE(two.last().protocolString, QStringLiteral("HTTP 201 Created"));
            QCOMPARE(m_server->hits("/upload"), 1);
        }
        QCOMPARE(two.last().stateString, QStringLiteral("Disconnected"));
    }
    expectQuiet(client, recorder);
}

void TestHttpClient::cancelIsSafeWhenNothingRuns()
{
    HttpClient client;
    Recorder recorder(client);
    client.Cancel();
    client.Cancel();
    // Nothing ran, so nothing ends.
    QCoreApplication::processEvents();
    // Not even a StateChanged(6) may come, because a receiver would count it as the end of a
    // request it never made.
    QCOMPARE(recorder.events.size(), 0);

    m_server->route("/doc", FaultResponse::ok("done"));
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));
    // The request is already closed, so its recorded text must remain "Disconnected" and the next
    // request must not be affected by the two calls.
    client.Cancel(); // right after the end
    client.Cancel();
    expectQuiet(client, recorder);
    QCOMPARE(recorder.requests().first().last().stateString, QStringLiteral("Disconnected"));
    QCOMPARE(bodyOf(recorder.requests().first()), QByteArray("done"));
}

void TestHttpClient::cancelStopsEndlessBody()
{
    m_server->route("/endless", FaultResponse::endless());
    HttpClient client;
    Recorder recorder(client);
    qint64 seen = 0;
    recorder.onEvent = [&](const Event &e) {
        seen += e.data.size();
        // The threshold is 4194304 bytes. The second call in the same handler must change nothing:
        // the document gets one Aborted event, not two.
        if (e.kind == Event::Output && e.value == HttpDocument::Data && seen > 4 * 1024 * 1024) {
            client.Cancel();
            client.Cancel();
        }
    };
    client.GetDoc(m_server->url("/endless"));
    QVERIFY(recorder.waitForEnds(1));
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Aborted), 1);
    QCOMPARE(client.StateString(), QStringLiteral("Cancelled"));
    // The server notices the connection go away.
    QTRY_COMPARE(m_server->openConnections(), 0);
    // A cancelled transfer may still have had data on its way. If any of it were delivered late,
    // it would show up in the list of this extra request.
    expectQuiet(client, recorder);
}

void TestHttpClient::getDocFromEndHandlersChains_data()
{
    QTest::addColumn<int>("onKind");
    QTest::addColumn<int>("onValue");
    QTest::newRow("from document end") << int(Event::Output) << int(HttpDocument::End);
    QTest::newRow("from disconnected") << int(Event::State) << int(HttpClient::Disconnected);
}

void TestHttpClient::getDocFromEndHandlersChains()
{
    QFETCH(int, onKind);
    QFETCH(int, onValue);
    // Each document names the next; the handler fetches it from its end event.
    for (int i = 0; i < 5; ++i)
        m_server->route("/chain" + QByteArray::number(i),
                        FaultResponse::ok(QByteArray::number(i + 1)));
    HttpClient client;
    Recorder recorder(client);
    QStringList urlsAtEnd;
    QStringList urlsAfterNextCall;
    recorder.onEvent = [&](const Event &e) {
        if (e.kind == Event::Output && e.value == HttpDocument::End)
            urlsAtEnd << client.URL();
        // The URL was added to urlsAtEnd just above or in an earlier event, so the size is already
        // 5 when the fifth document ends and the chain stops there. This works for both rows,
        // whether the handler acts on End or on StateChanged(6).
        if (e.kind == onKind && e.value == onValue && urlsAtEnd.size() < 5) {
            // The body of /chain0 is "1", which makes /chain1 the next address. At End the current
            // request is the unclosed last list, and at StateChanged(6) it has just been closed,
            // so last() is the right one both times.
            const QByteArray next = bodyOf(recorder.requests().last());
            client.GetDoc(m_server->url("/chain" + next));
            urlsAfterNextCall << client.URL();
        }
    };
    client.GetDoc(m_server->url("/chain0"));
    QVERIFY(recorder.waitForEnds(5));
    const QList<QList<Event>> requests = recorder.requests();
    QCOMPARE(requests.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QVERIFY2(orderProblem(requests[i]).isEmpty(), qPrintable(orderProblem(requests[i])));
        QCOMPARE(bodyOf(requests[i]), QByteArray::number(i + 1));
        QCOMPARE(urlsAtEnd.value(i), m_server->url("/chain" + QByteArray::number(i)));
        // A GetDoc inside the end handler leaves URL on the document that ended.
        if (i < 4)
            QCOMPARE(urlsAfterNextCall.value(i), urlsAtEnd.value(i));
        // Calling GetDoc there does not cut off the document that just ended.
        QCOMPARE(requests[i].last().stateString, QStringLiteral("Disconnected"));
    }
}

void TestHttpClient::callsInOneGoKeepOrder()
{
    m_server->route("/a", FaultResponse::ok("a"));
    m_server->route("/b", FaultResponse::ok("b"));
    m_server->route("/c", FaultResponse::ok("c"));
    HttpClient client;
    Recorder recorder(client);
    // Three requests are asked for before the event loop runs. Cancel ends the first and the third
    // call ends the second, but each still gets its own opening and closing states, in the order
    // of the calls.
    client.GetDoc(m_server->url("/a"));
    client.Cancel();
    client.GetDoc(m_server->url("/b"));
    client.GetDoc(m_server->url("/c"));
    QCOMPARE(recorder.events.size(), 0); // calls return before any event
    QVERIFY(recorder.waitForEnds(3));
    const QList<QList<Event>> requests = recorder.requests();
    QCOMPARE(requests.size(), 3);
    for (const QList<Event> &r : requests)
        QVERIFY2(orderProblem(r).isEmpty(), qPrintable(orderProblem(r)));
    QCOMPARE(requests[0].last().stateString, QStringLiteral("Cancelled"));
    QCOMPARE(requests[1].last().stateString, QStringLiteral("Cancelled"));
    QCOMPARE(valuesOf(requests[0], Event::Output), QList<int>());
    QCOMPARE(bodyOf(requests[2]), QByteArray("c"));
    QCOMPARE(requests[2].last().stateString, QStringLiteral("Disconnected"));
    // Only the last one reached the server.
    QCOMPARE(m_server->hits("/a") + m_server->hits("/b"), 0);
    expectQuiet(client, recorder);
}

// A receiver that holds a request's end at its document's End: the request
// closes (RequestFinished, then StateChanged(6)) only once it is released, as
// it would have, and what was asked meanwhile comes after it, in order.
void TestHttpClient::heldEnd_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens while the end is held
    QTest::newRow("nothing") << "";
    QTest::newRow("released by the handler that held it") << "release in the handler";
    QTest::newRow("a cancel") << "cancel";
    QTest::newRow("a new request") << "get";
    QTest::newRow("the client destroyed") << "destroy";
}

void TestHttpClient::heldEnd()
{
    QFETCH(QString, meanwhile);
    m_server->route("/held", FaultResponse::ok("held"));
    m_server->route("/after", FaultResponse::ok("after"));
    // Held by a pointer so that one row can destroy the client while the end is held.
    auto client = std::make_unique<HttpClient>();
    Recorder recorder(*client);
    QList<quint64> finished;
    bool released = false;
    bool closedTooSoon = false;
    // RequestFinished must come after the release in every row. A flag records a breach at the
    // moment it happens, since the list of finished requests alone would not show whether it came
    // too early.
    QObject::connect(client.get(), &HttpClient::RequestFinished, client.get(),
                     [&](quint64 request, const net::TransferEnd &) {
                         finished << request;
                         closedTooSoon = closedTooSoon || !released;
                     });
    quint64 first = 0;
    // first is filled in only when GetDoc returns, but no event comes before that, so the handler
    // reads a valid number. Once a request has finished the handler does nothing, which keeps it
    // from holding the ends of the later requests.
    recorder.onEvent = [&](const Event &e) {
        if (e.kind != Event::Output || e.value != HttpDocument::End || !finished.isEmpty())
            return;
        client->holdEnd(first);
        if (meanwhile == QLatin1String("release in the handler")) {
            released = true;
            client->releaseEnd(first);
        }
    };
    first = client->GetDoc(m_server->url("/held"));
    // waitForEnds would be no use here: while the end is held there is no StateChanged(6), so the
    // test waits for the document's End instead.
    QTRY_COMPARE(recorder.count(Event::Output, HttpDocument::End), 1);
    if (meanwhile == QLatin1String("release in the handler")) {
        // Released inside its own handler, the end is not put off: StateChanged(6) is already
        // there when the wait above returns.
        QCOMPARE(recorder.ends(), 1);
    } else {
        // Stays 0 unless the row makes a new request, and so also tells below whether one end or
        // two are to be expected.
        quint64 second = 0;
        if (meanwhile == QLatin1String("cancel"))
            client->Cancel();
        else if (meanwhile == QLatin1String("get"))
            second = client->GetDoc(m_server->url("/after"));
        // A moment for anything that would come.
        QTest::qWait(50);
        QCOMPARE(recorder.ends(), 0);
        QCOMPARE(finished, QList<quint64>());
        if (meanwhile == QLatin1String("destroy")) {
            const qsizetype seen = recorder.events.size();
            client.reset();
            QTest::qWait(50);
            QCOMPARE(recorder.events.size(), seen);
            return;
        }
        released = true;
        client->releaseEnd(first);
        QCOMPARE(recorder.ends(), 0); // it goes on from the event loop
        QVERIFY(recorder.waitForEnds(second ? 2 : 1));
        QCOMPARE(finished, second ? (QList<quint64>{first, second}) : QList<quint64>{first});
    }
    QVERIFY(!closedTooSoon);
    const QList<QList<Event>> requests = recorder.requests();
    for (const QList<Event> &r : requests)
        QVERIFY2(orderProblem(r).isEmpty(), qPrintable(orderProblem(r)));
    QCOMPARE(bodyOf(requests[0]), QByteArray("held"));
    // The document was complete before anything else was asked, so a cancel or a new request
    // during the hold must not turn the text into "Cancelled".
    QCOMPARE(requests[0].last().stateString, QStringLiteral("Disconnected"));
    if (meanwhile == QLatin1String("get"))
        QCOMPARE(bodyOf(requests.value(1)), QByteArray("after"));
    expectQuiet(*client, recorder);
}

void TestHttpClient::getDataHandsOverWhatWasNotTaken()
{
    const QByteArray body = page(60000, 9);
    m_server->route("/doc",
                    FaultResponse()
                        .send(FaultResponse::head(
                            200, "OK", {{"Content-Length", QByteArray::number(body.size())}}))
                        .sendInPieces(body, {5000}, 10));
    HttpClient client;
    QObject context;
    QByteArray collected;
    int chunks = 0;
    int staleSecondCalls = 0;
    bool ended = false;
    // Takes the data only at every third chunk, and once more at the end.
    connect(&client, &HttpClient::DocOutput, &context, [&](HttpDocOutput &doc) {
        // Takes the data at the chunks numbered 2, 5, 8 and so on, counted from 0. What the
        // skipped events announced must be kept by the client and come with the next call, in
        // order and without gaps.
        if (doc.State() == HttpDocument::Data && chunks++ % 3 == 2) {
            // The variable starts with other content to show that GetData replaces it. If it
            // appended, the old text would end up in collected and the final comparison would
            // fail.
            QByteArray data("old content of the caller's variable");
            doc.GetData(data);
            collected += data;
            // A second call in the same event has nothing left to give and must empty the
            // variable, not leave the stale text in it.
            QByteArray again("stale");
            doc.GetData(again);
            staleSecondCalls += again.isEmpty() ? 0 : 1;
        } else if (doc.State() == HttpDocument::End) {
            QByteArray rest;
            doc.GetData(rest);
            collected += rest;
            ended = true;
        }
    });
    // Connected after the handler above, so it sees the events after it.
    Recorder recorder(client);
    // Keeps the Recorder from taking the chunks that the handler above deliberately leaves
    // untaken.
    recorder.takeData = [](int) { return false; };
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));
    QVERIFY(ended);
    QVERIFY(chunks >= 3);
    QCOMPARE(staleSecondCalls, 0);
    QCOMPARE(collected.size(), body.size());
    QVERIFY(collected == body);
}

// A chunk a handler keeps, or changes, must never be overwritten by a later one.
void TestHttpClient::chunksStayIntactWhenKeptOrDropped()
{
    // Chunks hold at most ReadBufferSize bytes, so this body needs at least seven, enough for each
    // of the three treatments below to happen twice or more while data still follows.
    const QByteArray body = randomBytes(6 * HttpClient::ReadBufferSize + 5, 13);
    m_server->route("/doc", FaultResponse::ok(body, "application/octet-stream"));
    HttpClient client;
    QObject context;
    QByteArray collected;
    QList<QPair<qsizetype, QByteArray>> kept; // offset in the body, chunk as handed out
    int chunks = 0;
    bool ended = false;
    connect(&client, &HttpClient::DocOutput, &context, [&](HttpDocOutput &doc) {
        if (doc.State() == HttpDocument::Data) {
            QByteArray chunk;
            doc.GetData(chunk);
            // Taken before the chunk is added, so it is the chunk's starting position in the body
            // and lets the kept copy be compared with the right part later.
            const qsizetype offset = collected.size();
            collected += chunk;
            // In turn a chunk is kept, overwritten in place or dropped. QByteArray shares its
            // storage between copies, so these cases differ in whether someone still holds the
            // buffer when the client wants to fill the next one.
            switch (chunks++ % 3) {
            case 0:
                kept.append({offset, chunk});
                break;
            case 1:
                chunk.fill('#'); // the handler's own copy, not the next chunk
                break;
            default:
                break; // dropped
            }
        } else if (doc.State() == HttpDocument::End) {
            ended = true;
        }
    });
    // Connected after the handler above, so it sees the events after it.
    Recorder recorder(client);
    recorder.takeData = [](int) { return false; };
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));
    QVERIFY(ended);
    QVERIFY(chunks >= 6);
    QVERIFY(collected == body);
    // Compared only after the whole transfer, when any reuse of a kept buffer would have left its
    // mark.
    for (const auto &[offset, chunk] : kept)
        QVERIFY(chunk == body.mid(offset, chunk.size()));
}

void TestHttpClient::destroyWhileReceiving()
{
    m_server->route("/endless", FaultResponse::endless());
    auto client = std::make_unique<HttpClient>();
    Recorder recorder(*client);
    client->GetDoc(m_server->url("/endless"));
    QTRY_VERIFY(recorder.count(Event::Output, HttpDocument::Data) > 0);
    // Nothing runs the event loop between this count and the destruction, so any event added
    // afterwards would have come from a client that no longer exists.
    const qsizetype seen = recorder.events.size();
    client.reset();
    // The transfer stops with the component, which says nothing more.
    QTRY_COMPARE(m_server->openConnections(), 0);
    QCOMPARE(recorder.events.size(), seen);
}

// A handler may delete the component in any of its signals, also while the
// engine is inside its own callbacks; nothing runs on afterwards.
void TestHttpClient::destroyFromItsOwnHandler_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::newRow("on connecting") << int(Event::State) << int(HttpClient::Connecting);
    QTest::newRow("on request sent") << int(Event::State) << int(HttpClient::Requesting);
    QTest::newRow("on document begin") << int(Event::Output) << int(HttpDocument::Begin);
    QTest::newRow("on a chunk") << int(Event::Output) << int(HttpDocument::Data);
    QTest::newRow("on document end") << int(Event::Output) << int(HttpDocument::End);
}

void TestHttpClient::destroyFromItsOwnHandler()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    const bool ends = value == HttpDocument::End;
    // In the rows before the end the server would go on sending for ever, so its connection count
    // can reach 0 only because the destroyed client gave up the transfer.
    m_server->route("/doc", ends ? FaultResponse::ok(page(20000, 5)) : FaultResponse::endless());
    auto client = std::make_unique<HttpClient>();
    Recorder recorder(*client);
    qsizetype seen = -1;
    recorder.onEvent = [&](const Event &e) {
        // reset() empties the pointer before it deletes the object. Should a signal arrive during
        // the destruction, the test for client keeps the handler from deleting it a second time.
        if (client && int(e.kind) == kind && e.value == value) {
            client.reset();
            // Counted after the destruction and also used as the sign that the row's event was
            // reached, for which it starts at -1.
            seen = recorder.events.size();
        }
    };
    client->GetDoc(m_server->url("/doc"));
    QTRY_VERIFY(seen >= 0);
    QTRY_COMPARE(m_server->openConnections(), 0);
    // A moment for anything that would still come.
    QTest::qWait(50);
    QCOMPARE(recorder.events.size(), seen);
}

void TestHttpClient::totalTimeout()
{
    // Each byte comes well within the speed limit; the whole takes longer
    // than the request may.
    m_server->route("/doc", FaultResponse()
                                .send(FaultResponse::head(200, "OK", {{"Content-Length", "4000"}}))
                                .drip(QByteArray(4000, 'd'), 5));
    HttpClient client;
    // Starts from the client's current limits and changes one of them, so the others keep their
    // values. The 4000 bytes at 5 ms each would need about 20 seconds, far beyond the 500 ms
    // allowed in total.
    net::TransferLimits limits = client.limits();
    limits.total = std::chrono::milliseconds(500);
    client.setLimits(limits);
    Recorder recorder(client);
    client.GetDoc(m_server->url("/doc"));
    QVERIFY(recorder.waitForEnds(1));
    QVERIFY2(orderProblem(recorder.events).isEmpty(), qPrintable(orderProblem(recorder.events)));
    QCOMPARE(client.StateString(), QStringLiteral("Timed out"));
    QCOMPARE(recorder.count(Event::Output, HttpDocument::End), 0);
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Aborted), 1);
}

// The proxy is the one the system names for the address (here through
// http_proxy), never for an address on this machine, however it is named.
void TestHttpClient::systemProxy_data()
{
    // The host of the address; the fault server's port follows it.
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("proxied");
    // Names under .invalid never resolve, so the document can arrive only if the client leaves the
    // name to the proxy.
    QTest::newRow("another host goes through the proxy")
        << QStringLiteral("quorvane-proxy-test.invalid") << true;
    QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("127.1") << QStringLiteral("127.1") << false;
    QTest::newRow("2130706433") << QStringLiteral("2130706433") << false;
    QTest::newRow("mapped IPv4 loopback") << QStringLiteral("[::ffff:127.0.0.1]") << false;
    QTest::newRow("localhost") << QStringLiteral("localhost") << false;
    QTest::newRow("localhost with a trailing dot") << QStringLiteral("localhost.") << false;
    QTest::newRow("0.0.0.0") << QStringLiteral("0.0.0.0") << false;
    // It may stand for 127.0.1.1 (Debian) or an interface's address, where
    // the fault server does not listen: the proxy must not see it at all.
    QTest::newRow("this machine's host name") << QHostInfo::localHostName() << false;
}

void TestHttpClient::systemProxy()
{
    QFETCH(QString, host);
    QFETCH(bool, proxied);
    FaultHttpServer proxy;
    QVERIFY(proxy.listen());
    // A client sends a proxy the full address in place of the path, so the proxy's route is
    // registered under the whole address.
    const QString address = QStringLiteral("http://%1:%2/doc").arg(host).arg(m_server->port());
    proxy.route(address.toLatin1(), FaultResponse::ok("through the proxy"));
    m_server->route("/doc", FaultResponse::ok("direct"));
    qputenv("http_proxy", proxy.url("/").toLatin1());
    // Unsets the variable on every way out, including the early return of a failed check, so the
    // tests that follow do not run through a proxy that is gone.
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });

    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(address);
    QVERIFY(recorder.waitForEnds(1));
    QCOMPARE(proxy.requests().size(), proxied ? 1 : 0);
    // The machine's own name may lead to an address where nothing listens, and then the request
    // rightly fails. Its outcome is therefore checked only where one of the two servers was to
    // answer; that the proxy saw nothing has been checked already.
    if (proxied || m_server->hits("/doc") > 0) {
        QCOMPARE(client.StateString(), QStringLiteral("Disconnected"));
        QCOMPARE(bodyOf(recorder.events),
                 proxied ? QByteArray("through the proxy") : QByteArray("direct"));
    }
}

// --- sending ------------------------------------------------------------------

void TestHttpClient::sendDoc()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.txt"));
    const QByteArray bytes = randomBytes(70000, 11);
    {
        // The inner scope closes the file, which writes out what is still buffered, before the
        // client opens it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    m_server->route("/store", FaultResponse::status(201, "Created", "stored"));
    HttpClient client;
    Recorder recorder(client);
    client.SendDoc(m_server->url("/store"), file);
    QVERIFY(recorder.waitForEnds(1));

    const QList<Event> &events = recorder.events;
    QVERIFY2(orderProblem(events, Event::Input).isEmpty(),
             qPrintable(orderProblem(events, Event::Input)));
    QCOMPARE(valuesOf(events, Event::Output), QList<int>());
    const QList<int> input = valuesOf(events, Event::Input);
    QCOMPARE(input.first(), int(HttpDocument::Begin));
    QVERIFY(input.contains(HttpDocument::Data));
    QCOMPARE(input.last(), int(HttpDocument::End));
    qint64 last = 0;
    for (const Event &e : events) {
        if (e.kind != Event::Input)
            continue;
        // The file's size is known from Begin on, so the total must be right in every upload
        // event, while the count of sent bytes may only grow and has to reach that total by the
        // last one.
        QCOMPARE(e.total, qint64(bytes.size()));
        QVERIFY(e.transferred >= last);
        last = e.transferred;
    }
    QCOMPARE(last, qint64(bytes.size()));

    QCOMPARE(m_server->requests().size(), 1);
    const FaultHttpServer::Request &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.path, QByteArray("/store"));
    QVERIFY(request.body == bytes);
    QCOMPARE(client.StateString(), QStringLiteral("Disconnected"));
    QCOMPARE(client.ProtocolStateString(), QStringLiteral("HTTP 201 Created"));
}

void TestHttpClient::sendDocLarge()
{
    // Big enough for the upload progress to come in several steps.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.bin"));
    const QByteArray bytes = randomBytes(24 * 1024 * 1024, 12);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    m_server->route("/store", FaultResponse::status(204, "No Content", QByteArray()));
    HttpClient client;
    Recorder recorder(client);
    client.SendDoc(m_server->url("/store"), file);
    QVERIFY(recorder.waitForEnds(1, 120000));
    QVERIFY2(orderProblem(recorder.events, Event::Input).isEmpty(),
             qPrintable(orderProblem(recorder.events, Event::Input)));
    QVERIFY(recorder.count(Event::Input, HttpDocument::Data) > 1);
    QCOMPARE(lastOf(recorder.events, Event::Input, HttpDocument::End)->transferred,
             qint64(bytes.size()));
    // The server's copy is compared as well, because the progress events count bytes and say
    // nothing about their content.
    QVERIFY(m_server->requests().first().body == bytes);
    QCOMPARE(client.ProtocolStateString(), QStringLiteral("HTTP 204 No Content"));
}

void TestHttpClient::sendDocCannotRead_data()
{
    QTest::addColumn<QString>(
        "name"); // relative to a temporary folder, or absolute; empty: no name
    QTest::addColumn<QString>("stateText");
    QTest::newRow("missing file") << QStringLiteral("nothere.txt") << "File not found";
    QTest::newRow("a folder") << QStringLiteral("sub") << "Cannot read file";
    QTest::newRow("no name") << QString() << "No file name";
#ifdef Q_OS_UNIX
    // Neither of these two gives an ordinary end of file: the device delivers bytes for ever, and
    // opening a pipe for reading normally blocks until something writes to it. The client must
    // refuse them promptly, or the wait for the end would time out.
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << "Cannot read file";
    QTest::newRow("pipe") << QStringLiteral("pipe") << "Cannot read file";
#endif
}

void TestHttpClient::sendDocCannotRead()
{
    QFETCH(QString, name);
    QFETCH(QString, stateText);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
#ifdef Q_OS_UNIX
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600)
            == 0);
#endif
    HttpClient client;
    Recorder recorder(client);
    // absoluteFilePath leaves an absolute name such as /dev/zero as it is. An empty name would
    // become the folder itself, so it is passed on as empty to reach the case of no name.
    const QString path = name.isEmpty() ? QString() : QDir(dir.path()).absoluteFilePath(name);
    client.SendDoc(m_server->url("/store"), path);
    QVERIFY(recorder.waitForEnds(1));
    QVERIFY2(orderProblem(recorder.events).isEmpty(), qPrintable(orderProblem(recorder.events)));
    // The file is refused before the upload begins, so there is no Begin and no Aborted, and the
    // server is never contacted.
    QCOMPARE(valuesOf(recorder.events, Event::Input), QList<int>());
    QCOMPARE(client.StateString(), stateText);
    QCOMPARE(m_server->requests().size(), 0);
    expectQuiet(client, recorder);
}

// --- against nginx --------------------------------------------------------------

void TestHttpClient::startNginx()
{
    // The first test that needs nginx starts it and writes the files, and later calls return here.
    // As in expectQuiet, a failed check leaves only this helper and not the calling test.
    if (m_nginx.isRunning())
        return;
    QVERIFY2(m_nginx.start(), qPrintable(m_nginx.error()));
    QVERIFY(m_nginx.writeFile(QStringLiteral("index.html"), page(20000, 21)));
    QVERIFY(m_nginx.writeFile(QStringLiteral("big.bin"), randomBytes(40 * 1024 * 1024 + 3, 22)));
    QVERIFY(m_nginx.writeFile(QStringLiteral("dir/page.html"), page(300000, 23)));
    QVERIFY(m_nginx.writeFile(QStringLiteral("empty.html"), QByteArray()));
}

// The client trusts the authorities of the file SSL_CERT_FILE names, else the system's.
void TestHttpClient::trustNginx(bool trust)
{
    if (!trust) {
        qunsetenv("SSL_CERT_FILE");
        return;
    }
    const QString bundle = m_trusted.filePath(QStringLiteral("trusted.pem"));
    QFile file(bundle);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(m_nginx.certificate().toPem()) > 0);
    // Closed before the variable is set, so that the certificate is completely on disk when a
    // client reads the file. The tests call this before they create their client.
    file.close();
    qputenv("SSL_CERT_FILE", QFile::encodeName(bundle));
}

void TestHttpClient::nginxDocument_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file"); // what arrives; empty: the 404 page
    QTest::addColumn<QString>("finalPath");
    QTest::addColumn<QString>("status");

    for (const bool tls : {false, true}) {
        const char *p = tls ? "https" : "http";
        QTest::addRow("%s plain page", p) << tls << "/index.html"
                                          << "index.html"
                                          << "/index.html"
                                          << "HTTP 200 OK";
        QTest::addRow("%s 40 MiB", p) << tls << "/big.bin"
                                      << "big.bin"
                                      << "/big.bin"
                                      << "HTTP 200 OK";
        QTest::addRow("%s redirect", p) << tls << "/moved/dir/page.html"
                                        << "dir/page.html"
                                        << "/dir/page.html"
                                        << "HTTP 200 OK";
        QTest::addRow("%s 404 page", p) << tls << "/missing.html" << QString() << "/missing.html"
                                        << "HTTP 404 Not Found";
        QTest::addRow("%s empty file", p) << tls << "/empty.html"
                                          << "empty.html"
                                          << "/empty.html"
                                          << "HTTP 200 OK";
    }
    QTest::newRow("http gzip") << false << "/gzip/dir/page.html"
                               << "dir/page.html"
                               << "/gzip/dir/page.html"
                               << "HTTP 200 OK";
    // The prefix "https:" in the final path is a marker for the test and not a real address: the
    // request starts on the plain server and must end on the TLS one.
    QTest::newRow("http redirect to https") << false << "/secure/index.html"
                                            << "index.html"
                                            << "https:/index.html"
                                            << "HTTP 200 OK";
}

void TestHttpClient::nginxDocument()
{
    QFETCH(bool, tls);
    QFETCH(QString, path);
    QFETCH(QString, file);
    QFETCH(QString, finalPath);
    QFETCH(QString, status);
    startNginx();
    trustNginx(true);

    // The fallback for rows without a file. All other rows compare with what is on disk under the
    // document root.
    QByteArray expected = NginxFixture::notFoundPage();
    if (!file.isEmpty()) {
        QFile f(QDir(m_nginx.documentRoot()).filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        expected = f.readAll();
    }
    // The marker has 6 characters, so "https:/index.html" becomes "/index.html" on the TLS server.
    // Without it the page is expected on the server the request started with.
    const QString finalUrl = finalPath.startsWith(QLatin1String("https:"))
                                 ? m_nginx.tlsUrl(finalPath.mid(6))
                                 : (tls ? m_nginx.tlsUrl(finalPath) : m_nginx.url(finalPath));

    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(tls ? m_nginx.tlsUrl(path) : m_nginx.url(path));
    QVERIFY2(recorder.waitForEnds(1, 120000), m_nginx.errorLog().constData());
    const QList<Event> &events = recorder.events;
    // Taken from the path, since nginx packs the pages under /gzip. The client then counts packed
    // bytes, and orderProblem must not compare them with the unpacked ones.
    const bool packed = path.contains(QLatin1String("gzip"));
    QVERIFY2(orderProblem(events, Event::Output, packed).isEmpty(),
             qPrintable(orderProblem(events, Event::Output, packed)));
    QCOMPARE(recorder.count(Event::Output, HttpDocument::Begin), 1);
    QCOMPARE(recorder.count(Event::Output, HttpDocument::End), 1);
    const QByteArray body = bodyOf(events);
    QCOMPARE(body.size(), expected.size());
    QVERIFY(body == expected);
    QCOMPARE(client.URL(), finalUrl);
    QCOMPARE(client.ProtocolStateString(), status);
    QCOMPARE(client.StateString(), QStringLiteral("Disconnected"));
    if (tls || finalUrl.startsWith(QLatin1String("https:"))) {
        QVERIFY(recorder.count(Event::State, HttpClient::Connected) >= 1);
        // The TLS server offers HTTP/2, and the component takes it.
        const QByteArray line = "\"GET " + QUrl(finalUrl).path().toUtf8() + " HTTP/2.0\"";
        // nginx logs a request once it has sent the answer, which may be just
        // after the client has read it whole.
        QTRY_VERIFY2_WITH_TIMEOUT(m_nginx.accessLog().contains(line),
                                  m_nginx.accessLog().right(500).constData(), 10000);
    }
    for (const Event &e : events)
        QVERIFY2(e.data.size() <= HttpClient::ReadBufferSize,
                 "a chunk larger than the read buffer");
}

void TestHttpClient::nginxUntrustedCertificate_data()
{
    QTest::addColumn<bool>("redirected");
    QTest::newRow("https address") << false;
    QTest::newRow("redirect from http") << true;
}

void TestHttpClient::nginxUntrustedCertificate()
{
    QFETCH(bool, redirected);
    startNginx();
    // The server's own certificate is not among the system's authorities, so without the variable
    // the handshake has to fail. In the redirected row the plain server has answered by then, and
    // the protocol text must still be "No response".
    trustNginx(false);
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(redirected ? m_nginx.url(QStringLiteral("/secure/index.html"))
                             : m_nginx.tlsUrl(QStringLiteral("/index.html")));
    QVERIFY(recorder.waitForEnds(1));
    QVERIFY2(orderProblem(recorder.events).isEmpty(), qPrintable(orderProblem(recorder.events)));
    // Refused before any response: the document never began.
    QCOMPARE(valuesOf(recorder.events, Event::Output), QList<int>());
    QCOMPARE(client.StateString(), QStringLiteral("Certificate not trusted"));
    QCOMPARE(client.ProtocolStateString(), QStringLiteral("No response"));
}

void TestHttpClient::nginxInsecureRedirectRefused()
{
    startNginx();
    // The certificate is trusted here, which leaves the step from https down to http as the one
    // reason to refuse the request.
    trustNginx(true);
    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(m_nginx.tlsUrl(QStringLiteral("/insecure/index.html")));
    QVERIFY(recorder.waitForEnds(1));
    QVERIFY2(orderProblem(recorder.events).isEmpty(), qPrintable(orderProblem(recorder.events)));
    QCOMPARE(valuesOf(recorder.events, Event::Output), QList<int>());
    QCOMPARE(client.StateString(), QStringLiteral("Insecure redirect"));
}

Q_DECLARE_METATYPE(NginxFixture::TlsServer)

// One TLS server per row, each with one thing wrong with its certificate, and
// the client trusting the authority that signed the good ones: the state text
// must name what is wrong, and the client must stay ready for the next address.
void TestHttpClient::certificateFaults_data()
{
    using Server = NginxFixture::TlsServer;
    QTest::addColumn<Server>("server");
    QTest::addColumn<QString>("state");    // at the end, as the status bar shows it
    QTest::addColumn<QString>("protocol"); // likewise
    QTest::addColumn<bool>("arrives");

    // A default TlsServer describes a certificate without fault, and each of the others changes a
    // single field of it, so a row's text can come from that one difference.
    const Server good;
    Server expired;
    expired.validity = TestCertificates::Validity::expired();
    Server elsewhere;
    elsewhere.names = QStringList{QStringLiteral("DNS:elsewhere.test")};
    Server selfSigned;
    selfSigned.issuer = Server::SelfSigned;
    Server unknownAuthority;
    unknownAuthority.issuer = Server::OtherAuthority;

    QTest::newRow("good certificate") << good << "Disconnected"
                                      << "HTTP 200 OK" << true;
    QTest::newRow("expired") << expired << "Certificate expired"
                             << "No response" << false;
    QTest::newRow("for another host") << elsewhere << "Certificate name mismatch"
                                      << "No response" << false;
    QTest::newRow("self-signed") << selfSigned << "Certificate not trusted"
                                 << "No response" << false;
    QTest::newRow("unknown authority") << unknownAuthority << "Certificate not trusted"
                                       << "No response" << false;
}

void TestHttpClient::certificateFaults()
{
    QFETCH(NginxFixture::TlsServer, server);
    QFETCH(QString, state);
    QFETCH(QString, protocol);
    QFETCH(bool, arrives);

    // Uses an nginx of its own: the additional TLS server has to be added before the start, and
    // the shared instance may be running already.
    NginxFixture nginx;
    const int faulty = nginx.addTlsServer(server);
    QVERIFY2(nginx.start(), qPrintable(nginx.error()));
    const QByteArray index = page(20000, 31);
    QVERIFY(nginx.writeFile(QStringLiteral("index.html"), index));
    qputenv("SSL_CERT_FILE", QFile::encodeName(nginx.authorityFile()));

    HttpClient client;
    Recorder recorder(client);
    client.GetDoc(nginx.extraTlsUrl(faulty, QStringLiteral("/index.html")));
    QVERIFY2(recorder.waitForEnds(1), nginx.errorLog().constData());
    // Copied and not bound by reference, because requests() returns a temporary whose elements are
    // gone after this statement. The same holds for the second request below.
    const QList<Event> first = recorder.requests().first();
    QVERIFY2(orderProblem(first).isEmpty(), qPrintable(orderProblem(first)));
    QCOMPARE(first.last().stateString, state);
    QCOMPARE(first.last().protocolString, protocol);
    QCOMPARE(client.StateString(), state);
    QCOMPARE(client.ProtocolStateString(), protocol);
    if (arrives) {
        QCOMPARE(recorder.count(Event::Output, HttpDocument::Begin), 1);
        QCOMPARE(recorder.count(Event::Output, HttpDocument::End), 1);
        QVERIFY(bodyOf(first) == index);
    } else {
        // Refused in the handshake: no document began.
        QCOMPARE(valuesOf(first, Event::Output), QList<int>());
    }

    // The same client fetches from a server whose certificate is good.
    client.GetDoc(nginx.tlsUrl(QStringLiteral("/index.html")));
    // Waits for two ends in all, the first of which came with the request above. This one uses the
    // server's regular TLS address, so a refused certificate must leave no trace in the client.
    QVERIFY2(recorder.waitForEnds(2), nginx.errorLog().constData());
    const QList<Event> next = recorder.requests().at(1);
    QVERIFY2(orderProblem(next).isEmpty(), qPrintable(orderProblem(next)));
    QVERIFY(bodyOf(next) == index);
    QVERIFY(valuesOf(next, Event::Output).endsWith(HttpDocument::End));
    QCOMPARE(client.StateString(), QStringLiteral("Disconnected"));
    QCOMPARE(client.ProtocolStateString(), QStringLiteral("HTTP 200 OK"));
}

// Supplies main() with the application object that the event loops and sockets need. Because the
// class with Q_OBJECT is defined in a source file, the generated moc code has to be included after
// it.
QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
