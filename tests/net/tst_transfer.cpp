#include "net/transfer.h"

#include "net/address.h"

#include "support/checkhelpers.h"
#include "support/faultserver.h"

#include <QTemporaryFile>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(net::TransferRequest::Method)

namespace {

constexpr int kWaitMs = 20000;

// What one transfer said, until its end.
struct TransferRecord
{
    explicit TransferRecord(net::Transfer *started)
        : transfer(started)
    {
        QObject::connect(started, &net::Transfer::connecting, &context, [this] { ++connects; });
        QObject::connect(started, &net::Transfer::responseBegun, &context,
                         [this](const net::ResponseHead &head) { statuses << head.status; });
        QObject::connect(started, &net::Transfer::dataReceived, &context,
                         [this](QByteArrayView bytes) { body += bytes.toByteArray(); });
        QObject::connect(started, &net::Transfer::finished, &context,
                         [this](const net::TransferEnd &ended) {
                             end = ended;
                             ++finished;
                         });
    }

    std::unique_ptr<net::Transfer> transfer;
    QObject context;
    int connects = 0;
    QList<int> statuses; // of each responseBegun
    QByteArray body;
    net::TransferEnd end;
    int finished = 0;
};

// A HEAD's answer: the length of a body that is not sent.
FaultResponse headAnswer()
{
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

class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void headReadsNoBody();
    void headFollowsRedirects_data();
    void headFollowsRedirects();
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
};

void TestTransfer::headReadsNoBody()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("HEAD", "/page", headAnswer());
    net::TransferEngine engine;
    TransferRecord record(engine.start(headRequest(server.url("/page"))));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    // A GET would wait for the 5000 bytes announced and end cut off.
    QCOMPARE(record.end.result, net::TransferResult::Complete);
    QCOMPARE(record.end.status, 200);
    QCOMPARE(record.statuses, QList<int>{200});
    QVERIFY(record.body.isEmpty());
    QCOMPARE(requestLines(server), QByteArrayList{"HEAD /page"});
}

void TestTransfer::headFollowsRedirects_data()
{
    QTest::addColumn<int>("code");
    for (const int code : {301, 302, 303, 307, 308})
        QTest::addRow("%d", code) << code;
}

void TestTransfer::headFollowsRedirects()
{
    QFETCH(int, code);
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/old", FaultResponse::redirect(code, "/new"));
    server.route("HEAD", "/new", headAnswer());
    net::TransferEngine engine;
    TransferRecord record(engine.start(headRequest(server.url("/old"))));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.end.result, net::TransferResult::Complete);
    QCOMPARE(record.end.status, 200);
    QCOMPARE(record.end.address, server.url("/new"));
    QCOMPARE(requestLines(server), (QByteArrayList{"HEAD /old", "HEAD /new"}));
}

void TestTransfer::startedFromHandler_data()
{
    QTest::addColumn<QString>("signal");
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
    server.route("/first", FaultResponse::redirect(302, "/page"));
    server.route("/page", FaultResponse::ok("<a href=\"/\">page</a>"));
    server.route("/next", FaultResponse::ok("next page"));
    net::TransferEngine engine;
    net::TransferRequest request;
    request.address = server.url("/first");
    TransferRecord first(engine.start(request));
    std::unique_ptr<TransferRecord> next;
    const auto startNext = [&] {
        if (next)
            return;
        net::TransferRequest nextRequest;
        nextRequest.address = server.url("/next");
        next = std::make_unique<TransferRecord>(engine.start(nextRequest));
    };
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
    QCOMPARE(first.end.result, net::TransferResult::Complete);
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(next->finished, 1, kWaitMs);
    QCOMPARE(next->end.text, QString());
    QCOMPARE(next->end.result, net::TransferResult::Complete);
    QCOMPARE(next->body, QByteArray("next page"));
}

void TestTransfer::headersReplaceDefaults_data()
{
    QTest::addColumn<net::TransferRequest::Method>("method");
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArrayList>("values");

    const auto get = net::TransferRequest::Get;
    const auto put = net::TransferRequest::Put;
    QTest::newRow("default user agent") << get << QList<QByteArray>{} << QByteArray("User-Agent")
                                        << QByteArrayList{"Quorvane/" QUORVANE_VERSION};
    QTest::newRow("default codings") << get << QList<QByteArray>{} << QByteArray("Accept-Encoding")
                                     << QByteArrayList{"gzip, deflate, br, zstd"};
    QTest::newRow("user agent replaced") << get << QList<QByteArray>{"User-Agent: Probe/1"}
                                         << QByteArray("User-Agent") << QByteArrayList{"Probe/1"};
    QTest::newRow("user agent named in other letter case")
        << get << QList<QByteArray>{"X-Other: 1", "uSER-aGENT: Probe/2"} << QByteArray("User-Agent")
        << QByteArrayList{"Probe/2"};
    QTest::newRow("codings replaced")
        << get << QList<QByteArray>{"Accept-Encoding: identity"} << QByteArray("Accept-Encoding")
        << QByteArrayList{"identity"};
    QTest::newRow("user agent left out")
        << get << QList<QByteArray>{"User-Agent:"} << QByteArray("User-Agent") << QByteArrayList{};
    QTest::newRow("a header given twice goes twice")
        << get << QList<QByteArray>{"X-Twice: 1", "X-Twice: 2"} << QByteArray("X-Twice")
        << QByteArrayList{"1", "2"};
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
    upload.flush();

    net::TransferEngine engine;
    net::TransferRequest request;
    request.method = method;
    request.address = server.url("/page");
    request.uploadFile = upload.fileName();
    request.headers = headers;
    TransferRecord record(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.end.result, net::TransferResult::Complete);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(fieldValues(server.requests().constFirst(), field), values);
    if (method == net::TransferRequest::Put)
        QCOMPARE(server.requests().constFirst().body, QByteArray("sent bytes"));
}

void TestTransfer::headerLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::newRow("name and value") << QByteArray("X-Probe: yes") << true;
    QTest::newRow("no blank after the colon") << QByteArray("X-Probe:yes") << true;
    QTest::newRow("no value") << QByteArray("User-Agent:") << true;
    QTest::newRow("tab and blanks in the value") << QByteArray("X-Probe: a\tb c ") << true;
    QTest::newRow("bytes past ASCII in the value") << QByteArray("X-Probe: \x80\xfe") << true;
    QTest::newRow("colon in the value") << QByteArray("Referer: http://a/") << true;
    QTest::newRow("token characters in the name") << QByteArray("X!#$%&'*+-.^_`|~9: v") << true;
    QTest::newRow("CR LF in the value") << QByteArray("X-Probe: a\r\nX-Other: b") << false;
    QTest::newRow("LF in the value") << QByteArray("X-Probe: a\nb") << false;
    QTest::newRow("CR in the value") << QByteArray("X-Probe: a\rb") << false;
    QTest::newRow("CR LF at the end") << QByteArray("X-Probe: a\r\n") << false;
    QTest::newRow("NUL in the value") << QByteArray("X-Probe: a\0b", 12) << false;
    QTest::newRow("no colon") << QByteArray("X-Probe yes") << false;
    QTest::newRow("no name") << QByteArray(": yes") << false;
    QTest::newRow("blank in the name") << QByteArray("X Probe: yes") << false;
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
    request.headers = {"X-Fine: 1", line};
    TransferRecord refused(engine.start(request));
    QCOMPARE(refused.finished, 0); // said from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(refused.finished, 1, kWaitMs);
    QCOMPARE(refused.end.result, net::TransferResult::InvalidHeader);
    QCOMPARE(refused.end.text, QStringLiteral("Invalid header"));
    QCOMPARE(refused.connects, 0);

    // A request the server does get, after the refused one had its chance.
    request.address = server.url("/after");
    request.headers = {"X-Fine: 1"};
    TransferRecord after(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(after.finished, 1, kWaitMs);
    QCOMPARE(requestLines(server), QByteArrayList{"GET /after"});
}

void TestTransfer::addressTooLong_data()
{
    // The address is filled with units up to the length it has as it goes
    // out; a blank goes out as %20.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qsizetype>("encodedLength");
    QTest::addColumn<bool>("sent");
    QTest::newRow("at the limit") << QStringLiteral("a") << kLongestAddress << true;
    QTest::newRow("a byte past it") << QStringLiteral("a") << kLongestAddress + 1 << false;
    QTest::newRow("a megabyte") << QStringLiteral("a") << qsizetype(1024 * 1024) << false;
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
    const qsizetype units = (encodedLength - start.size() + unitLength - 1) / unitLength;
    net::TransferRequest request;
    request.address = start + unit.repeated(units);
    const qsizetype length = start.size() + units * unitLength;
    QCOMPARE(length > kLongestAddress, !sent);
    if (unitLength > 1)
        QVERIFY(request.address.size() <= kLongestAddress);
    server.route(QUrl(request.address).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                 FaultResponse::ok("long"));

    net::TransferEngine engine;
    TransferRecord record(engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    if (sent) {
        QCOMPARE(record.end.result, net::TransferResult::Complete);
        QCOMPARE(record.body, QByteArray("long"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().constFirst().target.size(), length - start.size() + 1);
        return;
    }
    QCOMPARE(record.end.result, net::TransferResult::AddressTooLong);
    QCOMPARE(record.end.text, QStringLiteral("Address too long"));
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
    QTest::addColumn<QList<bool>>("credentialed");
    QTest::addColumn<QList<QByteArray>>("headers");

    const QList<QByteArray> given = {"Authorization: Bearer secret-token", "X-Probe: yes",
                                     "Cookie: session=secret"};
    QTest::newRow("no redirect") << QByteArrayList{"origin /start"} << QList<bool>{true} << given;
    QTest::newRow("a redirect on the same origin")
        << QByteArrayList{"origin /start", "origin /next"} << QList<bool>{true, true} << given;
    QTest::newRow("a redirect to another port")
        << QByteArrayList{"origin /start", "other /next"} << QList<bool>{true, false} << given;
    QTest::newRow("a redirect to another name of the same server")
        << QByteArrayList{"origin /start", "localhost /next"} << QList<bool>{true, false} << given;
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
    QVERIFY(origin.listen());
    QVERIFY(other.listen());
    const auto serverOf = [&](const QByteArray &hop) -> FaultHttpServer & {
        return hop.startsWith("other ") ? other : origin;
    };
    const auto addressOf = [&](const QByteArray &hop) {
        const QByteArray path = hop.mid(hop.indexOf(' ') + 1);
        if (hop.startsWith("localhost "))
            return QStringLiteral("http://localhost:%1%2")
                .arg(origin.port())
                .arg(QString::fromLatin1(path));
        return serverOf(hop).url(path);
    };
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
    QCOMPARE(origin.requests().size() + other.requests().size(), hops.size());
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const QByteArray path = hops.at(i).mid(hops.at(i).indexOf(' ') + 1);
        const QList<FaultHttpServer::Request> &seen = serverOf(hops.at(i)).requests();
        const auto found =
            std::find_if(seen.cbegin(), seen.cend(), [&](const auto &r) { return r.path == path; });
        QVERIFY2(found != seen.cend(), hops.at(i).constData());
        const bool expected = credentialed.at(i);
        QCOMPARE(fieldValues(*found, "Authorization"),
                 expected ? QByteArrayList{"Bearer secret-token"} : QByteArrayList{});
        QCOMPARE(fieldValues(*found, "Cookie"),
                 expected ? QByteArrayList{"session=secret"} : QByteArrayList{});
        QCOMPARE(fieldValues(*found, "X-Probe"), QByteArrayList{"yes"});
    }
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
