/*
 * Runs transfers of net::TransferEngine against local servers that give scripted answers, and
 * checks what each transfer reports up to its end. A typical test sets up the routes first, starts
 * the transfer, wraps it at once in a TransferRecord that gathers its signals, and lets the event
 * loop turn until the record counts an end. Then it compares the record with the expected result
 * and the server's list of requests with what should have been sent. Two tests need no server,
 * since they check the parsing of a Retry-After value and of a header line directly. The TLS tests
 * pass the server's certificate authority through the environment, which is cleared again after
 * each test row.
 */
#include "net/transfer.h"

#include "net/address.h"

#include "support/checkhelpers.h"
#include "support/faultserver.h"
#include "support/http2server.h"
#include "support/nginxfixture.h"

#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

// QTest keeps the cells of a data table in QVariants, so a type used in addColumn and QFETCH has
// to be known to the metatype system.
Q_DECLARE_METATYPE(net::TransferRequest::Method)
Q_DECLARE_METATYPE(Http2Response)
Q_DECLARE_METATYPE(net::TransferResult)

namespace {

// The longest wait for a transfer's end, 20 seconds. The waits return as soon as their condition
// holds, so a passing test does not pay for it.
constexpr int kWaitMs = 20000;

// What one transfer said, until its end.
struct TransferRecord
{
    // Takes ownership of the transfer. The signals are connected only after start() has returned,
    // so the record must be built before the event loop turns again, or the first signals could be
    // missed.
    explicit TransferRecord(net::Transfer *started)
        : transfer(started)
    {
        // The lambdas hold this, so a record has to stay where it was built; its QObject member
        // already forbids copying and moving.
        QObject::connect(started, &net::Transfer::connecting, &context, [this] { ++connects; });
        QObject::connect(started, &net::Transfer::responseBegun, &context,
                         [this](const net::ResponseHead &head) {
                             // One entry in each list per responseBegun, so a test can tell an
                             // answer announced twice from one announced once, and an empty list
                             // means that none began.
                             statuses << head.status;
                             firstStatuses << head.firstStatus;
                         });
        // The view does not own its bytes, so they are copied into the body while the handler
        // runs.
        QObject::connect(started, &net::Transfer::dataReceived, &context,
                         [this](QByteArrayView bytes) { body += bytes.toByteArray(); });
        // Counted rather than flagged: the sum of two records' counts serves to wait for both, and
        // two ends seen before the wait looks again compare as 2, not 1.
        QObject::connect(started, &net::Transfer::finished, &context,
                         [this](const net::TransferEnd &ended) {
                             end = ended;
                             ++finished;
                         });
    }

    std::unique_ptr<net::Transfer> transfer;
    // Receiver of the connections above. Members go in reverse order, so it is destroyed before
    // the transfer and cuts the connections; a signal from the dying transfer can't reach the
    // lists that are already gone.
    QObject context;
    int connects = 0;
    QList<int> statuses; // of each responseBegun
    // Stays in step with statuses: the status of the first redirect on the way to that answer, or
    // 0 when there was none.
    QList<int> firstStatuses;
    QByteArray body;
    net::TransferEnd end;
    int finished = 0;
};

// A HEAD's answer: the length of a body that is not sent.
FaultResponse headAnswer()
{
    // Sent raw, since the head must announce 5000 bytes that never follow.
    return FaultResponse::raw(FaultResponse::head(200, "OK", {{"Content-Length", "5000"}}));
}

net::TransferRequest headRequest(const QString &address)
{
    net::TransferRequest request;
    request.method = net::TransferRequest::Head;
    request.address = address;
    return request;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration. A slot whose name ends in
// _data fills a table, and the test of the same name then runs once per row.
class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests; a failed check here keeps all of them from running.
    void initTestCase();
    void cleanup();

    void headReadsNoBody();
    void headFollowsRedirects_data();
    void headFollowsRedirects();
    void firstStatusOfAChain();
    void retryAfterDelay_data();
    void retryAfterDelay();
    void startedFromHandler_data();
    void startedFromHandler();
    void headersReplaceDefaults_data();
    void headersReplaceDefaults();
    void headerLines_data();
    void headerLines();
    void brokenHeaderRefused_data();
    void brokenHeaderRefused();
    void addressTooLong_data();
    void addressTooLong();
    void credentialsStayWithOrigin_data();
    void credentialsStayWithOrigin();
    void http2Framing_data();
    void http2Framing();
    void longBodyLetsTheEventLoopTurn_data();
    void longBodyLetsTheEventLoopTurn();

private:
    // One server for all rows of http2Framing, each of which sets its own response. Its request
    // count therefore goes on growing from row to row.
    FaultHttp2Server m_http2;
};

void TestTransfer::initTestCase()
{
    QVERIFY2(m_http2.listen(), qPrintable(m_http2.error()));
}

void TestTransfer::cleanup()
{
    // Done after each row, also when a check has failed and left the test early. Otherwise the
    // authority set by one TLS test would still be in force for the transfers of the next.
    qunsetenv("SSL_CERT_FILE");
}

void TestTransfer::headReadsNoBody()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("HEAD", "/page", headAnswer());
    // Declared before the record, so that the transfer is destroyed before the engine that started
    // it. The other tests keep the same order.
    net::TransferEngine engine;
    TransferRecord record(engine.start(headRequest(server.url("/page"))));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    // A GET would wait for the 5000 bytes announced and end cut off.
    QCOMPARE(record.end.result, net::TransferResult::Complete);
    QCOMPARE(record.end.status, 200);
    QCOMPARE(record.statuses, QList<int>{200});
    QVERIFY(record.body.isEmpty());
    // The server's view of it: a single request, with no GET tried before or after.
    QCOMPARE(requestLines(server), QByteArrayList{"HEAD /page"});
}

void TestTransfer::headFollowsRedirects_data()
{
    QTest::addColumn<int>("code");
    // The row is named after the code, so a failure tells which redirect went wrong.
    for (const int code : {301, 302, 303, 307, 308})
        QTest::addRow("%d", code) << code;
}

void TestTransfer::headFollowsRedirects()
{
    QFETCH(int, code);
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/old", FaultResponse::redirect(code, "/new"));
    // Routed for HEAD by name, unlike the redirect, which is routed by its path alone.
    server.route("HEAD", "/new", headAnswer());
    net::TransferEngine engine;
    TransferRecord record(engine.start(headRequest(server.url("/old"))));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.end.result, net::TransferResult::Complete);
    QCOMPARE(record.end.status, 200);
    // The end names the address that answered, not the one asked for.
    QCOMPARE(record.end.address, server.url("/new"));
    // The redirect itself is not announced as an answer: there is one responseBegun, for the final
    // 200, and it carries the redirect's code as its first status.
    QCOMPARE(record.firstStatuses, QList<int>{code});
    // The method survives each of the codes, 303 included, which turns other methods into GET.
    QCOMPARE(requestLines(server), (QByteArrayList{"HEAD /old", "HEAD /new"}));
}

// The answer after redirects names the first one's status; one that came
// straight has none.
void TestTransfer::firstStatusOfAChain()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/a", FaultResponse::redirect(308, "/b"));
    server.route("/b", FaultResponse::redirect(302, "/c"));
    server.route("/c", FaultResponse::ok("c"));
    net::TransferEngine engine;
    // Both transfers run in the same engine at once, so a first status kept for the engine instead
    // of for the transfer would show up in the wrong record.
    TransferRecord chain(engine.start(headRequest(server.url("/a"))));
    TransferRecord straight(engine.start(headRequest(server.url("/c"))));
    // The sum reaches 2 only when both have ended, in whichever order.
    QTRY_COMPARE_WITH_TIMEOUT(chain.finished + straight.finished, 2, kWaitMs);
    QCOMPARE(chain.statuses, QList<int>{200});
    // The chain runs 308, 302, 200: the first code is kept when the second redirect comes.
    QCOMPARE(chain.firstStatuses, QList<int>{308});
    QCOMPARE(straight.firstStatuses, QList<int>{0});
}

void TestTransfer::retryAfterDelay_data()
{
    QTest::addColumn<QByteArray>("value");
    // A row with -1 expects no value at all, which is different from a wait of 0.
    QTest::addColumn<qint64>("ms"); // -1: not a Retry-After
    QTest::newRow("seconds") << QByteArray("120") << qint64(120000);
    QTest::newRow("no wait") << QByteArray("0") << qint64(0);
    QTest::newRow("blanks around") << QByteArray(" 3 ") << qint64(3000);
    // Twenty digits are past what a qint64 holds, about 9.2e18. The expected wait is 2^40 seconds,
    // which times 1000 is about 1.1e15 ms and still fits, so a huge number gives a long wait and
    // not an overflow or a refusal.
    QTest::newRow("more digits than any wait")
        << QByteArray("99999999999999999999") << qint64(1) * (qint64(1) << 40) * 1000;
    // Dates are measured from the fixed time in the test, 07:28:00 UTC: 07:28:30 gives 30 seconds,
    // here in the first of the three date forms that HTTP knows.
    QTest::newRow("IMF date") << QByteArray("Wed, 21 Oct 2026 07:28:30 GMT") << qint64(30000);
    QTest::newRow("RFC 850 date") << QByteArray("Wednesday, 21-Oct-26 07:29:00 GMT")
                                  << qint64(60000);
    QTest::newRow("asctime date") << QByteArray("Wed Oct 21 07:28:05 2026") << qint64(5000);
    // A readable date in the past means no wait, so it gives 0 rather than no value.
    QTest::newRow("a date gone by") << QByteArray("Tue, 20 Oct 2026 07:28:00 GMT") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("a fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("words") << QByteArray("soon") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    // Day 32 has the shape of a date but names none, so it is refused and not carried over into
    // the next month.
    QTest::newRow("no such day") << QByteArray("Wed, 32 Oct 2026 07:28:30 GMT") << qint64(-1);
    QTest::newRow("no time") << QByteArray("Wed, 21 Oct 2026 GMT") << qint64(-1);
}

void TestTransfer::retryAfterDelay()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, ms);
    // The time is handed in, which makes the date rows independent of the clock of the machine.
    const QDateTime now(QDate(2026, 10, 21), QTime(7, 28, 0), Qt::UTC);
    const std::optional<std::chrono::milliseconds> delay = net::retryAfterDelay(value, now);
    // Compares presence first: 0 and above must give a value, -1 must give none. Only then is
    // there a count to compare.
    QCOMPARE(delay.has_value(), ms >= 0);
    if (delay)
        QCOMPARE(qint64(delay->count()), ms);
}

void TestTransfer::startedFromHandler_data()
{
    QTest::addColumn<QString>("signal");
    // Each row picks the signal from whose handler the second transfer is started. The names are
    // matched in the test, where anything unknown falls through to finished.
    for (const char *signal :
         {"connecting", "requestSent", "redirected", "responseBegun", "dataReceived", "finished"})
        QTest::newRow(signal) << QString::fromLatin1(signal);
}

void TestTransfer::startedFromHandler()
{
    // A handler may start the next transfer from any signal, those said from
    // inside curl's own callbacks too.
    QFETCH(QString, signal);
    FaultHttpServer server;
    QVERIFY(server.listen());
    // The redirect is there so that the redirected signal is emitted too; the page after it brings
    // the signals of an answer and its data.
    server.route("/first", FaultResponse::redirect(302, "/page"));
    server.route("/page", FaultResponse::ok("<a href=\"/\">page</a>"));
    server.route("/next", FaultResponse::ok("next page"));
    net::TransferEngine engine;
    net::TransferRequest request;
    request.address = server.url("/first");
    TransferRecord first(engine.start(request));
    std::unique_ptr<TransferRecord> next;
    const auto startNext = [&] {
        // A signal can come more than once, dataReceived for instance with each piece of a body.
        // Only the first starts a transfer; another would replace the record and destroy the
        // transfer in it.
        if (next)
            return;
        net::TransferRequest nextRequest;
        nextRequest.address = server.url("/next");
        // The engine is entered again here, while it is still inside the signal of the first
        // transfer.
        next = std::make_unique<TransferRecord>(engine.start(nextRequest));
    };
    // These connections come after the record's own, and Qt calls handlers in the order of
    // connection. In the finished row the record has thus noted the end before the next transfer
    // starts.
    net::Transfer *t = first.transfer.get();
    if (signal == QLatin1String("connecting"))
        QObject::connect(t, &net::Transfer::connecting, &first.context, startNext);
    else if (signal == QLatin1String("requestSent"))
        QObject::connect(t, &net::Transfer::requestSent, &first.context, startNext);
    else if (signal == QLatin1String("redirected"))
        QObject::connect(t, &net::Transfer::redirected, &first.context, startNext);
    else if (signal == QLatin1String("responseBegun"))
        QObject::connect(t, &net::Transfer::responseBegun, &first.context, startNext);
    else if (signal == QLatin1String("dataReceived"))
        QObject::connect(t, &net::Transfer::dataReceived, &first.context, startNext);
    else
        QObject::connect(t, &net::Transfer::finished, &first.context, startNext);

    QTRY_COMPARE_WITH_TIMEOUT(first.finished, 1, kWaitMs);
    // The first transfer must come through whole although its handler started another one in the
    // middle of it.
    QCOMPARE(first.end.result, net::TransferResult::Complete);
    // Checked before next is used below: it stays null if the chosen signal was never emitted.
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(next->finished, 1, kWaitMs);
    // The text is compared before the result, so that a failure prints what the transfer said and
    // not only that it failed.
    QCOMPARE(next->end.text, QString());
    QCOMPARE(next->end.result, net::TransferResult::Complete);
    QCOMPARE(next->body, QByteArray("next page"));
}

void TestTransfer::headersReplaceDefaults_data()
{
    QTest::addColumn<net::TransferRequest::Method>("method");
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("field");
    // What the server should have seen, one entry per line with that name and in the order sent.
    // An empty list means that the header must be absent.
    QTest::addColumn<QByteArrayList>("values");

    const auto get = net::TransferRequest::Get;
    const auto put = net::TransferRequest::Put;
    // The two string literals are joined by the compiler, so the version macro must expand to a
    // quoted string.
    QTest::newRow("default user agent") << get << QList<QByteArray>{} << QByteArray("User-Agent")
                                        << QByteArrayList{"Quorvane/" QUORVANE_VERSION};
    QTest::newRow("default codings") << get << QList<QByteArray>{} << QByteArray("Accept-Encoding")
                                     << QByteArrayList{"gzip, deflate, br, zstd"};
    QTest::newRow("user agent replaced") << get << QList<QByteArray>{"User-Agent: Probe/1"}
                                         << QByteArray("User-Agent") << QByteArrayList{"Probe/1"};
    // The match on the name ignores letter case, and it must find the header behind another one in
    // the list.
    QTest::newRow("user agent named in other letter case")
        << get << QList<QByteArray>{"X-Other: 1", "uSER-aGENT: Probe/2"} << QByteArray("User-Agent")
        << QByteArrayList{"Probe/2"};
    QTest::newRow("codings replaced")
        << get << QList<QByteArray>{"Accept-Encoding: identity"} << QByteArray("Accept-Encoding")
        << QByteArrayList{"identity"};
    // A name with a colon and no value takes the default out and sends nothing in its place.
    QTest::newRow("user agent left out")
        << get << QList<QByteArray>{"User-Agent:"} << QByteArray("User-Agent") << QByteArrayList{};
    // Given headers replace defaults, not each other.
    QTest::newRow("a header given twice goes twice")
        << get << QList<QByteArray>{"X-Twice: 1", "X-Twice: 2"} << QByteArray("X-Twice")
        << QByteArrayList{"1", "2"};
    // The method decides on this default: a PUT carries a file, and its bytes are named as plain
    // octets unless the caller says otherwise.
    QTest::newRow("default content type of a sent file")
        << put << QList<QByteArray>{} << QByteArray("Content-Type")
        << QByteArrayList{"application/octet-stream"};
    QTest::newRow("content type of a sent file replaced")
        << put << QList<QByteArray>{"content-type: text/plain"} << QByteArray("Content-Type")
        << QByteArrayList{"text/plain"};
    QTest::newRow("user agent of a sent file replaced")
        << put << QList<QByteArray>{"User-Agent: Probe/3"} << QByteArray("User-Agent")
        << QByteArrayList{"Probe/3"};
}

void TestTransfer::headersReplaceDefaults()
{
    QFETCH(net::TransferRequest::Method, method);
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QByteArray, field);
    QFETCH(QByteArrayList, values);

    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/page", FaultResponse::ok("page"));
    QTemporaryFile upload;
    QVERIFY(upload.open());
    QCOMPARE(upload.write("sent bytes"), qint64(10));
    // QTemporaryFile buffers what is written. The transfer gets the file by name, so the ten bytes
    // have to be on disk before it starts.
    upload.flush();

    net::TransferEngine engine;
    net::TransferRequest request;
    request.method = method;
    request.address = server.url("/page");
    // Set for the GET rows too, where it plays no part in what is checked.
    request.uploadFile = upload.fileName();
    request.headers = headers;
    TransferRecord record(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.end.result, net::TransferResult::Complete);
    QCOMPARE(server.requests().size(), 1);
    // Comparing the whole list also catches a default sent beside its replacement, which would
    // give two values instead of one.
    QCOMPARE(fieldValues(server.requests().constFirst(), field), values);
    if (method == net::TransferRequest::Put)
        QCOMPARE(server.requests().constFirst().body, QByteArray("sent bytes"));
}

void TestTransfer::headerLines_data()
{
    // The line is one header as a caller hands it in, without a line end.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::newRow("name and value") << QByteArray("X-Probe: yes") << true;
    QTest::newRow("no blank after the colon") << QByteArray("X-Probe:yes") << true;
    // Valid because it is the way to leave out a default header, as the table for
    // headersReplaceDefaults does with the user agent.
    QTest::newRow("no value") << QByteArray("User-Agent:") << true;
    QTest::newRow("tab and blanks in the value") << QByteArray("X-Probe: a\tb c ") << true;
    // Bytes from 0x80 up pass unchanged as part of a value, whatever encoding they are meant in.
    QTest::newRow("bytes past ASCII in the value") << QByteArray("X-Probe: \x80\xfe") << true;
    QTest::newRow("colon in the value") << QByteArray("Referer: http://a/") << true;
    // The punctuation that HTTP allows in a token, with a digit at the end; blanks and colons are
    // not among it.
    QTest::newRow("token characters in the name") << QByteArray("X!#$%&'*+-.^_`|~9: v") << true;
    QTest::newRow("CR LF in the value") << QByteArray("X-Probe: a\r\nX-Other: b") << false;
    QTest::newRow("LF in the value") << QByteArray("X-Probe: a\nb") << false;
    QTest::newRow("CR in the value") << QByteArray("X-Probe: a\rb") << false;
    // A line end is refused at the end of the line as well, not trimmed off.
    QTest::newRow("CR LF at the end") << QByteArray("X-Probe: a\r\n") << false;
    // The length is given because the constructor would otherwise stop at the NUL and test the
    // valid line "X-Probe: a". Ten bytes, the NUL and the b make 12.
    QTest::newRow("NUL in the value") << QByteArray("X-Probe: a\0b", 12) << false;
    QTest::newRow("no colon") << QByteArray("X-Probe yes") << false;
    QTest::newRow("no name") << QByteArray(": yes") << false;
    QTest::newRow("blank in the name") << QByteArray("X Probe: yes") << false;
    // The name reaches up to the colon, so a blank there belongs to the name and makes it invalid.
    QTest::newRow("blank before the colon") << QByteArray("X-Probe : yes") << false;
    QTest::newRow("LF in the name") << QByteArray("X\nProbe: yes") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestTransfer::headerLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QCOMPARE(net::isValidHeaderLine(line), valid);
}

void TestTransfer::brokenHeaderRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("CR LF and a header of the sender's")
        << QByteArray("X-Probe: a\r\nX-Injected: 1");
    QTest::newRow("LF") << QByteArray("X-Probe: a\nX-Injected: 1");
    // Again an explicit length: 10 bytes before the NUL, the NUL itself and 13 after it make 24.
    QTest::newRow("NUL") << QByteArray("X-Probe: a\0X-Injected: 1", 24);
    QTest::newRow("no colon") << QByteArray("X-Injected");
}

void TestTransfer::brokenHeaderRefused()
{
    QFETCH(QByteArray, line);
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/page", FaultResponse::ok("page"));
    net::TransferEngine engine;
    net::TransferRequest request;
    request.address = server.url("/page");
    // A good header stands before the broken one, to show that the request is refused as a whole
    // and not sent with the good part.
    request.headers = {"X-Fine: 1", line};
    TransferRecord refused(engine.start(request));
    QCOMPARE(refused.finished, 0); // said from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(refused.finished, 1, kWaitMs);
    QCOMPARE(refused.end.result, net::TransferResult::InvalidHeader);
    QCOMPARE(refused.end.text, QStringLiteral("Invalid header"));
    // The refusal comes before any connection is tried.
    QCOMPARE(refused.connects, 0);

    // A request the server does get, after the refused one had its chance.
    request.address = server.url("/after");
    request.headers = {"X-Fine: 1"};
    TransferRecord after(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(after.finished, 1, kWaitMs);
    // Only the second request arrived, so the first neither went out late nor left anything behind
    // in the engine.
    QCOMPARE(requestLines(server), QByteArrayList{"GET /after"});
}

void TestTransfer::addressTooLong_data()
{
    // The address is filled with units up to the length it has as it goes
    // out; a blank goes out as %20.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qsizetype>("encodedLength");
    QTest::addColumn<bool>("sent");
    // The limit itself is still allowed; the next row is one byte longer and refused.
    QTest::newRow("at the limit") << QStringLiteral("a") << kLongestAddress << true;
    QTest::newRow("a byte past it") << QStringLiteral("a") << kLongestAddress + 1 << false;
    QTest::newRow("a megabyte") << QStringLiteral("a") << qsizetype(1024 * 1024) << false;
    // Each blank counts once in the address as given and three times as sent, so the given text
    // stays under the limit while the encoded one passes it. A check of the text alone would let
    // it through.
    QTest::newRow("short as given, past the limit encoded")
        << QStringLiteral(" ") << kLongestAddress + 3 << false;
}

void TestTransfer::addressTooLong()
{
    QFETCH(QString, unit);
    QFETCH(qsizetype, encodedLength);
    QFETCH(bool, sent);

    FaultHttpServer server;
    QVERIFY(server.listen());
    const QString start = server.url("/");
    const qsizetype unitLength = unit == QLatin1String(" ") ? 3 : 1;
    // Rounds up, so that the encoded address has at least the wanted length: with 10 bytes to fill
    // and units of 3, (10 + 2) / 3 gives 4 units and 12 bytes. With units of 1 the length is
    // exact.
    const qsizetype units = (encodedLength - start.size() + unitLength - 1) / unitLength;
    net::TransferRequest request;
    request.address = start + unit.repeated(units);
    const qsizetype length = start.size() + units * unitLength;
    // Checks the test's own sums: after rounding, the address must still lie on the side of the
    // limit that the row means.
    QCOMPARE(length > kLongestAddress, !sent);
    if (unitLength > 1)
        QVERIFY(request.address.size() <= kLongestAddress);
    // The route is the encoded target as the server sees it, path without scheme, host and port.
    server.route(QUrl(request.address).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                 FaultResponse::ok("long"));

    net::TransferEngine engine;
    TransferRecord record(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    if (sent) {
        QCOMPARE(record.end.result, net::TransferResult::Complete);
        QCOMPARE(record.body, QByteArray("long"));
        QCOMPARE(server.requests().size(), 1);
        // The server's address already ends in the slash that begins the target, hence the 1 added
        // back.
        QCOMPARE(server.requests().constFirst().target.size(), length - start.size() + 1);
        return;
    }
    QCOMPARE(record.end.result, net::TransferResult::AddressTooLong);
    QCOMPARE(record.end.text, QStringLiteral("Address too long"));
    // Refused before connecting, so neither a connection nor a request is to be seen.
    QCOMPARE(record.connects, 0);
    QVERIFY(server.requests().isEmpty());
}

// Authorization and Cookie given for an address go to its scheme, host and
// port alone, whichever way the redirects lead; other headers go everywhere.
void TestTransfer::credentialsStayWithOrigin_data()
{
    // Each hop is "server path": the origin's server, the other server, or
    // the origin's server named "localhost"; every hop but the last
    // redirects to the next.
    QTest::addColumn<QByteArrayList>("hops");
    // One entry per hop, at the same index: whether Authorization and Cookie are expected in the
    // request for it.
    QTest::addColumn<QList<bool>>("credentialed");
    QTest::addColumn<QList<QByteArray>>("headers");

    // X-Probe stands between the two credentials, so leaving those out must not disturb the header
    // in the middle.
    const QList<QByteArray> given = {"Authorization: Bearer secret-token", "X-Probe: yes",
                                     "Cookie: session=secret"};
    QTest::newRow("no redirect") << QByteArrayList{"origin /start"} << QList<bool>{true} << given;
    QTest::newRow("a redirect on the same origin")
        << QByteArrayList{"origin /start", "origin /next"} << QList<bool>{true, true} << given;
    QTest::newRow("a redirect to another port")
        << QByteArrayList{"origin /start", "other /next"} << QList<bool>{true, false} << given;
    // Reaches the same server on the same port, with only the host name changed. Names are
    // compared as written, not by where they lead.
    QTest::newRow("a redirect to another name of the same server")
        << QByteArrayList{"origin /start", "localhost /next"} << QList<bool>{true, false} << given;
    // The credentials are withheld for a hop and not dropped for good: the third request, back at
    // the first origin, has them again.
    QTest::newRow("away and back again")
        << QByteArrayList{"origin /start", "other /away", "origin /back"}
        << QList<bool>{true, false, true} << given;
    QTest::newRow("names in other letter case")
        << QByteArrayList{"origin /start", "other /next"} << QList<bool>{true, false}
        << QList<QByteArray>{"authorization: Bearer secret-token", "X-Probe: yes",
                             "COOKIE: session=secret"};
}

void TestTransfer::credentialsStayWithOrigin()
{
    QFETCH(QByteArrayList, hops);
    QFETCH(QList<bool>, credentialed);
    QFETCH(QList<QByteArray>, headers);

    FaultHttpServer origin;
    FaultHttpServer other;
    // Both servers must listen before addresses are built, since the redirects name their ports.
    QVERIFY(origin.listen());
    QVERIFY(other.listen());
    const auto serverOf = [&](const QByteArray &hop) -> FaultHttpServer & {
        // A "localhost" hop falls to origin too, as it is the same server under another name.
        return hop.startsWith("other ") ? other : origin;
    };
    const auto addressOf = [&](const QByteArray &hop) {
        // The path is what follows the first blank: "other /next" has it at index 5, so the path
        // starts at 6.
        const QByteArray path = hop.mid(hop.indexOf(' ') + 1);
        if (hop.startsWith("localhost "))
            return QStringLiteral("http://localhost:%1%2")
                .arg(origin.port())
                .arg(QString::fromLatin1(path));
        return serverOf(hop).url(path);
    };
    // Each hop redirects to the full address of the next, and the last one answers with the page.
    // For a row of three hops, i = 0 and 1 redirect and i = 2 answers.
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const QByteArray path = hops.at(i).mid(hops.at(i).indexOf(' ') + 1);
        serverOf(hops.at(i))
            .route(path, i + 1 < hops.size()
                             ? FaultResponse::redirect(302, addressOf(hops.at(i + 1)).toLatin1())
                             : FaultResponse::ok("page"));
    }

    net::TransferEngine engine;
    net::TransferRequest request;
    request.address = addressOf(hops.constFirst());
    request.headers = headers;
    TransferRecord record(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.end.result, net::TransferResult::Complete);
    QCOMPARE(record.body, QByteArray("page"));
    // One request per hop over both servers, so none was skipped or sent twice.
    QCOMPARE(origin.requests().size() + other.requests().size(), hops.size());
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const QByteArray path = hops.at(i).mid(hops.at(i).indexOf(' ') + 1);
        const QList<FaultHttpServer::Request> &seen = serverOf(hops.at(i)).requests();
        // Found by path within one server's requests, which needs the paths in a row to differ.
        const auto found =
            std::find_if(seen.cbegin(), seen.cend(), [&](const auto &r) { return r.path == path; });
        // Leaves the test if nothing was found, before the iterator is read below.
        QVERIFY2(found != seen.cend(), hops.at(i).constData());
        const bool expected = credentialed.at(i);
        QCOMPARE(fieldValues(*found, "Authorization"),
                 expected ? QByteArrayList{"Bearer secret-token"} : QByteArrayList{});
        QCOMPARE(fieldValues(*found, "Cookie"),
                 expected ? QByteArrayList{"session=secret"} : QByteArrayList{});
        // Expected on each hop, also where the credentials are withheld.
        QCOMPARE(fieldValues(*found, "X-Probe"), QByteArrayList{"yes"});
    }
}

// An HTTP/2 answer ends with a frame that ends its stream, and its head is
// held to HTTP/2's rules; the same faults end as over HTTP/1.1.
void TestTransfer::http2Framing_data()
{
    QTest::addColumn<Http2Response>("response");
    QTest::addColumn<net::TransferRequest::Method>("method");
    QTest::addColumn<net::TransferResult>("result");
    QTest::addColumn<int>("status");      // the final answer's, 0 when none began
    // For a row that ends badly this is the whole page that the received bytes must be a beginning
    // of, so it stays the full page even if less is sent.
    QTest::addColumn<QByteArray>("page"); // what arrives whole, or begins to

    using R = net::TransferResult;
    const auto get = net::TransferRequest::Get;
    // The link takes 20 bytes, so the page is 4000 bytes long, the same number as in the length
    // header below. The two have to change together.
    const QByteArray page = QByteArray("<a href=\"/h2\">h2</a>") + QByteArray(3980, 'p');
    const QByteArray quarter = page.left(1000);
    const QList<QPair<QByteArray, QByteArray>> html = {{"content-type", "text/html"}};
    const QList<QPair<QByteArray, QByteArray>> length = {{"content-length", "4000"}};
    // 2000 fields of 1000 bytes each, names not counted, make the header block of 2 MB used in the
    // last two rows.
    QList<QPair<QByteArray, QByteArray>> manyFields;
    for (int i = 0; i < 2000; ++i)
        manyFields.append({"x-filler-" + QByteArray::number(i), QByteArray(1000, 'f')});
    const QByteArray packed = FaultResponse::gzip(page);

    QTest::newRow("ended, no length")
        << Http2Response::ok(page, false) << get << R::Complete << 200 << page;
    QTest::newRow("ended, with length")
        << Http2Response::ok(page, true) << get << R::Complete << 200 << page;
    // The pause separates the data from the empty frame, so the transfer has the full page for a
    // while before it learns that the stream has ended.
    QTest::newRow("ended by an empty frame")
        << Http2Response().headers("200", html).data(page).pause(50).data({}, true) << get
        << R::Complete << 200 << page;
    // A length does not end the stream; the frame after the data does.
    QTest::newRow("with length, ended by an empty frame")
        << Http2Response().headers("200", length).data(page).pause(50).data({}, true) << get
        << R::Complete << 200 << page;
    // The one reset that counts as complete: all 4000 announced bytes had arrived. The row with
    // the same length but only 1000 bytes ends cut off.
    QTest::newRow("with length, reset once it is reached")
        << Http2Response().headers("200", length).data(page).pause(50).reset(Http2Response::NoError)
        << get << R::Complete << 200 << page;
    QTest::newRow("ended by trailers")
        << Http2Response().headers("200", html).data(page).trailers({{"x-sum", "1"}}) << get
        << R::Complete << 200 << page;
    // The interim 103 is passed over: the expected status is 200, and the test allows just one
    // answer to be announced.
    QTest::newRow("interim answer first")
        << Http2Response()
               .headers("103", {{"link", "</s.css>; rel=preload"}})
               .headers("200", html)
               .data(page, true)
        << get << R::Complete << 200 << page;
    QTest::newRow("no body, the head ends the stream")
        << Http2Response().headers("204", {}, true) << get << R::Complete << 204 << QByteArray();
    // The length of 4000 describes what a GET would bring, so its absence is no cut here.
    QTest::newRow("HEAD") << Http2Response().headers("200", length, true)
                          << net::TransferRequest::Head << R::Complete << 200 << QByteArray();
    QTest::newRow("HEAD, ended by an empty frame")
        << Http2Response().headers("200", length).pause(50).data({}, true)
        << net::TransferRequest::Head << R::Complete << 200 << QByteArray();

    // A reset is no end, whatever its code.
    QTest::newRow("reset with NO_ERROR, no length") << Http2Response()
                                                           .headers("200", html)
                                                           .data(quarter)
                                                           .pause(50)
                                                           .reset(Http2Response::NoError)
                                                    << get << R::CutOff << 200 << page;
    // With the connection left open, the transfer has to end on the reset itself; it can't rely on
    // the server hanging up.
    QTest::newRow("reset with NO_ERROR, the connection kept") << Http2Response()
                                                                     .headers("200", html)
                                                                     .data(quarter)
                                                                     .pause(50)
                                                                     .reset(Http2Response::NoError)
                                                                     .stall()
                                                              << get << R::CutOff << 200 << page;
    // Without a pause the reset can arrive together with the head and the data, and must still not
    // pass for an end.
    QTest::newRow("reset with NO_ERROR in the head's read")
        << Http2Response().headers("200", html).data(quarter).reset(Http2Response::NoError).stall()
        << get << R::CutOff << 200 << page;
    QTest::newRow("reset with NO_ERROR, with length") << Http2Response()
                                                             .headers("200", length)
                                                             .data(quarter)
                                                             .pause(50)
                                                             .reset(Http2Response::NoError)
                                                             .stall()
                                                      << get << R::CutOff << 200 << page;
    // Half of the packed bytes: whatever could be unpacked from them must be a beginning of the
    // page, and the transfer is cut off although the unpacked part is good.
    QTest::newRow("reset with NO_ERROR, gzip")
        << Http2Response()
               .headers("200", {{"content-encoding", "gzip"}})
               .data(packed.left(packed.size() / 2))
               .pause(50)
               .reset(Http2Response::NoError)
               .stall()
        << get << R::CutOff << 200 << page;
    QTest::newRow("reset with CANCEL") << Http2Response()
                                              .headers("200", html)
                                              .data(quarter)
                                              .pause(50)
                                              .reset(Http2Response::Cancel)
                                              .stall()
                                       << get << R::CutOff << 200 << page;
    QTest::newRow("GOAWAY before the end") << Http2Response()
                                                  .headers("200", html)
                                                  .data(quarter)
                                                  .pause(50)
                                                  .goAway(Http2Response::NoError)
                                           << get << R::CutOff << 200 << page;

    // A length that does not match the data, read with the head or after it.
    QTest::newRow("length longer than the data")
        << Http2Response().headers("200", length).data(quarter, true).stall() << get << R::CutOff
        << 200 << page;
    // More data than announced also counts as cut off, even though the frame ends the stream
    // properly.
    QTest::newRow("length shorter than the data")
        << Http2Response().headers("200", {{"content-length", "10"}}).data(page, true).stall()
        << get << R::CutOff << 200 << page;
    QTest::newRow("length shorter than data that comes later")
        << Http2Response()
               .headers("200", {{"content-length", "10"}})
               .pause(50)
               .data(page, true)
               .stall()
        << get << R::CutOff << 200 << page;

    // A head that breaks the rules is no answer.
    QTest::newRow("status of four digits")
        << Http2Response().headers("2000", length).data(page, true).stall() << get << R::BadResponse
        << 0 << page;
    QTest::newRow("status not a number")
        << Http2Response().headers("20x", length).data(page, true).stall() << get << R::BadResponse
        << 0 << page;
    QTest::newRow("length not a number")
        << Http2Response().headers("200", {{"content-length", "4k"}}).data(page, true).stall()
        << get << R::BadResponse << 0 << page;
    // Two lengths that disagree are refused, even though the first one matches the data.
    QTest::newRow("two lengths") << Http2Response()
                                        .headers("200", {{"content-length", "4000"},
                                                         {"content-length", "10"}})
                                        .data(page, true)
                                        .stall()
                                 << get << R::BadResponse << 0 << page;
    QTest::newRow("a header block of 2 MB")
        << Http2Response().headers("200", manyFields).data(page, true).stall() << get
        << R::BadResponse << 0 << page;
    // The head was fine and has been announced, so the status is 200; the oversized trailers then
    // turn the end into a bad response.
    QTest::newRow("trailers of 2 MB")
        << Http2Response().headers("200", html).data(quarter).pause(50).trailers(manyFields).stall()
        << get << R::BadResponse << 200 << page;
}

void TestTransfer::http2Framing()
{
    QFETCH(Http2Response, response);
    QFETCH(net::TransferRequest::Method, method);
    QFETCH(net::TransferResult, result);
    QFETCH(int, status);
    QFETCH(QByteArray, page);

    // Set before the engine is made, so that the transfer accepts the certificate of the test
    // server.
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_http2.authorityFile()));
    m_http2.setResponse(response);
    // The server is shared by all rows, so only the growth of its count says anything about this
    // one.
    const int before = m_http2.requests();
    net::TransferEngine engine;
    net::TransferRequest request;
    request.method = method;
    request.address = m_http2.url("/page");
    TransferRecord record(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    // Exactly one request: a transfer that quietly tried again after a reset would add two.
    QCOMPARE(m_http2.requests(), before + 1);
    // Not a QCOMPARE, so that a failing row prints the transfer's own words for what happened.
    QVERIFY2(record.end.result == result, qPrintable(record.end.text));
    QCOMPARE(record.end.status, status);
    // A status of 0 stands for no answer, so the list must then be empty and not hold a 0.
    QCOMPARE(record.statuses, status ? QList<int>{status} : QList<int>{});
    // A complete transfer must deliver the page to the last byte. After a failure any beginning of
    // it will do, none at all included, but no byte that differs.
    if (result == net::TransferResult::Complete)
        QCOMPARE(record.body, page);
    else
        QVERIFY2(page.startsWith(record.body), "bytes the server did not send");
}

void TestTransfer::longBodyLetsTheEventLoopTurn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("secure"); // over TLS, HTTP/2 where nginx speaks it
    QTest::newRow("HTTP/1.1") << "/long.html" << false;
    QTest::newRow("gzip, chunked") << "/gzip/long.html" << false;
    QTest::newRow("over TLS") << "/long.html" << true;
}

// curl reads on while the socket has more: a body from a server that keeps
// up comes whole, paused every few megabytes so that the event loop turns
// in between.
void TestTransfer::longBodyLetsTheEventLoopTurn()
{
    QFETCH(QString, path);
    QFETCH(bool, secure);
    NginxFixture nginx;
    QVERIFY2(nginx.start(), qPrintable(nginx.error()));
    QByteArray body;
    // A fixed seed gives the same body in each run, while the random numbers keep the links from
    // repeating and packing down to almost nothing.
    QRandomGenerator generator(7);
    // Lines are added until 40 MB (41943040 bytes) are reached, so the last one may run a little
    // over.
    while (body.size() < (40 << 20))
        body += "<a href=\"/" + QByteArray::number(generator.generate()) + "\">x</a>\n";
    QVERIFY(nginx.writeFile("long.html", body));
    // Only the TLS row needs the authority; cleanup() takes it out again.
    if (secure)
        qputenv("SSL_CERT_FILE", QFile::encodeName(nginx.authorityFile()));

    net::TransferEngine engine;
    net::TransferRequest request;
    request.address = secure ? nginx.tlsUrl(path) : nginx.url(path);
    TransferRecord record(engine.start(request));
    qint64 received = 0;
    qint64 atTurn = 0;
    qint64 mostInOneTurn = 0;
    // The signal's first number is the total so far, so it is stored and not added up.
    QObject::connect(record.transfer.get(), &net::Transfer::received, &record.context,
                     [&](qint64 bytes, qint64) { received = bytes; });
    QTimer turns;
    // A timer of 0 ms fires when the event loop comes round, which makes it a counter of turns.
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        // The growth since the last turn: with 4 MB at one turn and 9 MB at the next, the transfer
        // handed on 5 MB without letting the loop go.
        mostInOneTurn = qMax(mostInOneTurn, received - atTurn);
        atTurn = received;
    });
    turns.start();
    // The wait itself runs the event loop, which drives the transfer and the timer alike.
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QVERIFY2(record.end.result == net::TransferResult::Complete, qPrintable(record.end.text));
    // A plain check, as the bodies are too large to be of use in a failure message. It shows that
    // the pauses lost or repeated nothing.
    QVERIFY(record.body == body);
    // A pause comes once 4 MB have been handed on since the last one, the
    // rest of curl's read (512 KB at most) follows when it ends, and one
    // turn may see two pauses: without them curl reads 50 MB in one go.
    constexpr qint64 kBound = 2 * ((4 << 20) + (16 << 10)) + (512 << 10);
    // The bound comes to 8945664 bytes, about 8.5 MB. That is far below the 40 MB of the body, so
    // reading it all in one turn can't pass.
    QVERIFY2(mostInOneTurn <= kBound,
             qPrintable(QStringLiteral("%1 bytes in one turn").arg(mostInOneTurn)));
}

// Makes the application object that the event loop needs. The class is declared in a source file,
// so the code moc generates for it is included below.
QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
