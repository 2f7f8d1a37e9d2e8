#include "links/linkcheck.h"

#include "support/checkhelpers.h"
#include "support/closedport.h"
#include "support/faultserver.h"
#include "support/hangingconnectlistener.h"
#include "support/nginxfixture.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

using links::CheckResult;
using links::CheckSettings;
using links::CheckTable;
using links::LinkChecker;

Q_DECLARE_METATYPE(FaultResponse)

namespace {

// Long enough for a busy machine; the checks themselves end much sooner.
constexpr int kWaitMs = 20000;

// No limit that ends a transfer within a test's wait by itself: what must
// stop is stopped by the checker.
net::TransferLimits patientLimits()
{
    net::TransferLimits limits;
    limits.lowSpeedBytes = 1;
    limits.lowSpeedWindow = std::chrono::seconds(3600);
    limits.total = std::chrono::milliseconds(0);
    return limits;
}

// A whole page, sent after a pause that keeps its connection open meanwhile.
FaultResponse okAfter(int ms)
{
    FaultResponse response;
    response.pause(ms).send(FaultResponse::ok("<a href=\"/\">home</a>").steps().constFirst().bytes);
    return response;
}

// What a checker says during one check, in order.
struct CheckRecord
{
    explicit CheckRecord(LinkChecker &checker)
    {
        QObject::connect(&checker, &LinkChecker::checked, &context,
                         [this](qsizetype index, const CheckResult &result) {
                             results.append({index, result});
                         });
        QObject::connect(&checker, &LinkChecker::progress, &context,
                         [this](qsizetype done, qsizetype total) {
                             progress.append({done, total});
                         });
        QObject::connect(&checker, &LinkChecker::finished, &context, [this] { ++finished; });
    }

    int count(qsizetype index) const
    {
        return int(std::count_if(results.cbegin(), results.cend(),
                                 [index](const auto &r) { return r.first == index; }));
    }
    // The result of index; an empty one when it has none.
    CheckResult result(qsizetype index) const
    {
        for (const auto &[at, result] : results) {
            if (at == index)
                return result;
        }
        return CheckResult();
    }
    bool has(qsizetype index) const { return count(index) > 0; }

    QObject context;
    QList<QPair<qsizetype, CheckResult>> results;
    QList<QPair<qsizetype, qsizetype>> progress;
    int finished = 0;
};

QByteArray address(const FaultHttpServer &server, const QByteArray &path)
{
    return server.url(path).toLatin1();
}

// /a answers 200 and /b 410; any other path 404.
void routeOkAndBroken(FaultHttpServer &server)
{
    server.route("/a", FaultResponse::ok("a"));
    server.route("/b", FaultResponse::status(410, "Gone", "b"));
}

// Addresses made one at a time as the checker reads them, none of them held:
// `taken` counts those read so far; one that rewinds starts over when asked.
class MadeSource : public links::AddressSource
{
public:
    MadeSource(std::function<QByteArray(qsizetype)> make, qsizetype count, qsizetype *taken,
               bool rewinds = false)
        : m_make(std::move(make))
        , m_count(count)
        , m_taken(taken)
        , m_rewinds(rewinds)
    {
    }

    std::optional<QByteArray> next() override
    {
        if (m_at >= m_count)
            return std::nullopt;
        ++*m_taken;
        return m_make(m_at++);
    }

    bool rewind() override
    {
        if (!m_rewinds)
            return false;
        m_at = 0;
        return true;
    }

private:
    std::function<QByteArray(qsizetype)> m_make;
    qsizetype m_count;
    qsizetype *m_taken;
    bool m_rewinds;
    qsizetype m_at = 0;
};

std::unique_ptr<links::AddressSource> sourceOf(const QList<QByteArray> &list,
                                               qsizetype *taken = nullptr, bool rewinds = false)
{
    static qsizetype unused = 0;
    qsizetype *counter = taken ? taken : &unused;
    *counter = 0;
    return std::make_unique<MadeSource>([list](qsizetype i) { return list.at(i); }, list.size(),
                                        counter, rewinds);
}

struct Route
{
    QByteArray method; // empty: every method
    QByteArray path;
    FaultResponse response;
};
using Routes = QList<Route>;

void routeAll(FaultHttpServer &server, const Routes &routes)
{
    for (const Route &route : routes) {
        if (route.method.isEmpty())
            server.route(route.path, route.response);
        else
            server.route(route.method, route.path, route.response);
    }
}

} // namespace

Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(links::FragmentState)
Q_DECLARE_METATYPE(links::CheckClass)

class TestLinkCheck : public QObject
{
    Q_OBJECT

private slots:
    void checkable_data();
    void checkable();
    void answers_data();
    void answers();
    void failures_data();
    void failures();
    void getBodyIsNotRead();
    void uncheckedAnsweredWithoutRequest();
    void repeatsCheckedOnce();
    void longListAcrossTurns();
    void deletedInItsOwnHandler();
    void sameHostWrittenOtherwise();
    void addressBytesReachServer_data();
    void addressBytesReachServer();
    void nextStartsFromGetAnswer();
    void realServer();
    void emptyListFinishes();
    void cancelInTheMiddle();
    void newCheckEndsRunningOne();
    void atMostTwoPerHostInOrder();
    void atMostEightAtOnce();
    void busyHostHoldsBackNoOther_data();
    void busyHostHoldsBackNoOther();
    void sourceCheckedOnceIntoTheTable();
    void longSourceReadAheadBounded();
    void sourceCheckCancelled();
    void headersReachServer_data();
    void headersReachServer();
    void brokenHeaderNeverSent_data();
    void brokenHeaderNeverSent();
    void credentialsStayWithTheirOrigin_data();
    void credentialsStayWithTheirOrigin();
    void fragments_data();
    void fragments();
    void triedAgain_data();
    void triedAgain();
    void throttledHostAskedOneAtATime();
    void delayBetweenStartsToAHost();
    void redirectChains_data();
    void redirectChains();
};

void TestLinkCheck::checkable_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("http") << QByteArray("http://example.org/") << true;
    QTest::newRow("https") << QByteArray("https://example.org/a?b#c") << true;
    QTest::newRow("scheme in capitals") << QByteArray("HTTPS://example.org/") << true;
    QTest::newRow("mailto") << QByteArray("mailto:someone@example.org") << false;
    QTest::newRow("javascript") << QByteArray("javascript:void(0)") << false;
    QTest::newRow("ftp") << QByteArray("ftp://example.org/") << false;
    QTest::newRow("longer scheme") << QByteArray("https+x://example.org/") << false;
    QTest::newRow("no colon") << QByteArray("http") << false;
    QTest::newRow("relative, unresolved") << QByteArray("http.html") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestLinkCheck::checkable()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, checkable);
    QCOMPARE(links::isCheckable(address), checkable);
}

void TestLinkCheck::answers_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArrayList>("requests");

    QTest::newRow("200 to HEAD") << Routes{{"HEAD", "/page", headAnswer(200, "OK")}}
                                 << QByteArray("/page") << "200" << QByteArray("OK")
                                 << QByteArrayList{"HEAD /page"};
    QTest::newRow("404 to HEAD and GET")
        << Routes{} << QByteArray("/missing") << "404" << QByteArray("Not Found")
        << QByteArrayList{"HEAD /missing", "GET /missing"};
    QTest::newRow("HEAD refused with 405, 200 to GET")
        << Routes{{"HEAD", "/page", headAnswer(405, "Method Not Allowed")},
                  {{}, "/page", FaultResponse::ok("<a href=\"x\">x</a>")}}
        << QByteArray("/page") << "200" << QByteArray("OK")
        << QByteArrayList{"HEAD /page", "GET /page"};
    QTest::newRow("HEAD refused with 501, 200 to GET")
        << Routes{{"HEAD", "/page", headAnswer(501, "Not Implemented")},
                  {{}, "/page", FaultResponse::ok("x")}}
        << QByteArray("/page") << "200" << QByteArray("OK")
        << QByteArrayList{"HEAD /page", "GET /page"};
    QTest::newRow("403 to HEAD, 200 to GET")
        << Routes{{"HEAD", "/page", headAnswer(403, "Forbidden")},
                  {{}, "/page", FaultResponse::ok("x")}}
        << QByteArray("/page") << "200" << QByteArray("OK")
        << QByteArrayList{"HEAD /page", "GET /page"};
    QTest::newRow("HEAD closed unanswered, 200 to GET")
        << Routes{{"HEAD", "/page", FaultResponse().close()}, {{}, "/page", FaultResponse::ok("x")}}
        << QByteArray("/page") << "200" << QByteArray("OK")
        << QByteArrayList{"HEAD /page", "GET /page"};
    QTest::newRow("HEAD refused, GET refused too")
        << Routes{{{}, "/page", FaultResponse::status(405, "Method Not Allowed", "no")}}
        << QByteArray("/page") << "405" << QByteArray("Method Not Allowed")
        << QByteArrayList{"HEAD /page", "GET /page"};
    QTest::newRow("HEAD refused, GET closed unanswered")
        << Routes{{"HEAD", "/page", headAnswer(405, "Method Not Allowed")},
                  {"GET", "/page", FaultResponse().close()}}
        << QByteArray("/page") << "Connection closed" << QByteArray()
        << QByteArrayList{"HEAD /page", "GET /page", "GET /page"};
    QTest::newRow("410 to HEAD is the answer")
        << Routes{{{}, "/gone", FaultResponse::status(410, "Gone", "gone")}} << QByteArray("/gone")
        << "410" << QByteArray("Gone") << QByteArrayList{"HEAD /gone"};
    QTest::newRow("500 to HEAD every time: the answer after three")
        << Routes{{{}, "/broken", FaultResponse::status(500, "Internal Server Error", "x")}}
        << QByteArray("/broken") << "500" << QByteArray("Internal Server Error")
        << QByteArrayList{"HEAD /broken", "HEAD /broken", "HEAD /broken"};
    QTest::newRow("redirect to 200") << Routes{{{}, "/old", FaultResponse::redirect(301, "/new")},
                                               {"HEAD", "/new", headAnswer(200, "OK")}}
                                     << QByteArray("/old") << "301 → 200" << QByteArray("OK")
                                     << QByteArrayList{"HEAD /old", "HEAD /new"};
    QTest::newRow("303 redirect followed with HEAD")
        << Routes{{{}, "/old", FaultResponse::redirect(303, "/new")},
                  {"HEAD", "/new", headAnswer(200, "OK")}}
        << QByteArray("/old") << "303 → 200" << QByteArray("OK")
        << QByteArrayList{"HEAD /old", "HEAD /new"};
    QTest::newRow("redirect to 404")
        << Routes{{{}, "/old", FaultResponse::redirect(302, "/missing")}} << QByteArray("/old")
        << "302 → 404" << QByteArray("Not Found")
        << QByteArrayList{"HEAD /old", "HEAD /missing", "GET /old", "GET /missing"};
}

void TestLinkCheck::answers()
{
    QFETCH(Routes, routes);
    QFETCH(QByteArray, path);
    QFETCH(QString, text);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArrayList, requests);

    FaultHttpServer server;
    QVERIFY(server.listen());
    routeAll(server, routes);
    LinkChecker checker;
    checker.setLimits(shortLimits());
    CheckRecord record(checker);
    checker.check({address(server, path)});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);

    QCOMPARE(record.results.size(), 1);
    const CheckResult result = record.result(0);
    QCOMPARE(result.text(), text);
    bool numeric = false;
    QCOMPARE(result.status, text.section(u' ', -1).toInt(&numeric));
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.failure, numeric ? QString() : text);
    QCOMPARE(requestLines(server), requests);
}

void TestLinkCheck::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("connection refused") << "refused"
                                        << "Connection refused";
    QTest::newRow("never answers") << "silent"
                                   << "Timed out";
    QTest::newRow("connect never completes") << "hanging"
                                             << "Timed out";
    QTest::newRow("no host") << "nohost"
                             << "Invalid address";
}

void TestLinkCheck::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);

    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/silent", FaultResponse().stall());
    HangingConnectListener hanging;
    QByteArray target;
    if (kind == QLatin1String("refused")) {
        target = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()).toLatin1();
    } else if (kind == QLatin1String("silent")) {
        target = address(server, "/silent");
    } else if (kind == QLatin1String("hanging")) {
        if (!hanging.listen())
            QSKIP("No port with a connect that hangs here");
        target = hanging.url("/").toLatin1();
    } else {
        target = "http:///path";
    }

    LinkChecker checker;
    checker.setLimits(shortLimits());
    CheckRecord record(checker);
    checker.check({target});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.results.size(), 1);
    const CheckResult result = record.result(0);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.failure, text);
    QCOMPARE(result.text(), text);
    if (kind == QLatin1String("silent")) // a silent HEAD is not asked again with GET
        QCOMPARE(requestLines(server), QByteArrayList{"HEAD /silent"});
}

void TestLinkCheck::getBodyIsNotRead()
{
    // The body would take hours to arrive: only its headers may be waited for.
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("HEAD", "/big", headAnswer(405, "Method Not Allowed"));
    server.route("GET", "/big", FaultResponse::endless(qint64(1) << 40));
    LinkChecker checker;
    checker.setLimits(patientLimits());
    CheckRecord record(checker);
    checker.check({address(server, "/big")});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.result(0).text(), QStringLiteral("200"));
    QCOMPARE(requestLines(server), (QByteArrayList{"HEAD /big", "GET /big"}));
    // The GET's connection is let go, not left to fill.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWaitMs);
}

void TestLinkCheck::uncheckedAnsweredWithoutRequest()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/a", FaultResponse::ok("a"));
    server.route("/b", FaultResponse::ok("b"));
    const QList<QByteArray> list{
        "mailto:someone@example.org",
        address(server, "/a"),
        "javascript:void(0)",
        QStringLiteral("ftp://127.0.0.1:%1/").arg(server.port()).toLatin1(),
        "data:text/html,<a href=x>",
        "#top",
        QStringLiteral("HTTP://127.0.0.1:%1/b").arg(server.port()).toLatin1(),
    };
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QCOMPARE(record.results.size(), 0); // answered from the event loop, not inside check()
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);

    QCOMPARE(record.results.size(), list.size());
    for (const qsizetype i : {0, 2, 3, 4, 5}) {
        QCOMPARE(record.count(i), 1);
        QCOMPARE(record.result(i).status, 0);
        QCOMPARE(record.result(i).text(), QStringLiteral("Not checked"));
    }
    QCOMPARE(record.result(1).text(), QStringLiteral("200"));
    QCOMPARE(record.result(6).text(), QStringLiteral("200"));
    QByteArrayList seen = requestLines(server);
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, (QByteArrayList{"HEAD /a", "HEAD /b"}));
}

void TestLinkCheck::repeatsCheckedOnce()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    routeOkAndBroken(server);
    const QByteArray a = address(server, "/a");
    const QByteArray b = address(server, "/b");
    const QByteArray c = address(server, "/c");
    // The fragment is not fetched: a#top is a.
    const QList<QByteArray> list{a, b, a, c, a + "#top", b, c};
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QVERIFY(checker.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QVERIFY(!checker.isRunning());

    QCOMPARE(record.results.size(), list.size());
    const QStringList expected{"200", "410", "200", "404", "200", "410", "404"};
    for (qsizetype i = 0; i < list.size(); ++i) {
        QCOMPARE(record.count(i), 1);
        QCOMPARE(record.result(i).text(), expected.at(i));
    }
    QCOMPARE(server.hits("/a"), 1);
    QCOMPARE(server.hits("/b"), 1);
    QCOMPARE(server.hits("/c"), 2); // its HEAD and GET, once
    // A step of progress after each result, to the whole list.
    QCOMPARE(record.progress.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(record.progress.at(i), (QPair<qsizetype, qsizetype>(i + 1, list.size())));
}

void TestLinkCheck::longListAcrossTurns()
{
    // Long enough to be taken in several turns, repeats of an address far
    // apart, and more unchecked addresses than are answered in one turn.
    FaultHttpServer server;
    QVERIFY(server.listen());
    routeOkAndBroken(server);
    const QByteArray a = address(server, "/a");
    const QByteArray b = address(server, "/b");
    const QList<QByteArray> cycle{a, "mailto:x@example.org", b, a + "#part", "javascript:0"};
    const QStringList texts{"200", "Not checked", "410", "200", "Not checked"};
    QList<QByteArray> list;
    for (int i = 0; i < 12000; ++i)
        list << cycle.at(i % cycle.size());
    list << address(server, "/last");

    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.results.size(), list.size());
    std::vector<int> answers(size_t(list.size()), 0);
    for (const auto &[index, result] : std::as_const(record.results)) {
        QVERIFY(index >= 0 && index < list.size());
        ++answers[size_t(index)];
        const QString expected = index + 1 == list.size() ? QStringLiteral("404")
                                                          : texts.at(index % cycle.size());
        QCOMPARE(result.text(), expected);
    }
    QVERIFY(std::all_of(answers.cbegin(), answers.cend(), [](int n) { return n == 1; }));
    // /a once, read for its fragment; it has no anchors at all.
    QCOMPARE(requestLines(server),
             (QByteArrayList{"GET /a", "HEAD /b", "HEAD /last", "GET /last"}));
    QCOMPARE(record.result(3).fragment, links::FragmentState::Missing);
    QCOMPARE(record.result(0).fragment, links::FragmentState::NotAsked);
    QCOMPARE(record.progress.constLast(), (QPair<qsizetype, qsizetype>(list.size(), list.size())));
}

void TestLinkCheck::deletedInItsOwnHandler()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/a", FaultResponse::ok("a"));
    auto *checker = new LinkChecker;
    QPointer<LinkChecker> alive(checker);
    int results = 0;
    QObject::connect(checker, &LinkChecker::checked, checker, [&](qsizetype, const CheckResult &) {
        ++results;
        delete checker;
    });
    checker->check({address(server, "/a"), address(server, "/a"), "mailto:x@example.org"});
    QTRY_VERIFY_WITH_TIMEOUT(!alive, kWaitMs);
    QCOMPARE(results, 1);
}

void TestLinkCheck::sameHostWrittenOtherwise()
{
    // One host however its address spells it: never more than two at once.
    FaultHttpServer server;
    QVERIFY(server.listen());
    const QByteArray port = QByteArray::number(server.port());
    QList<QByteArray> list;
    const QList<QByteArray> spellings{"http://127.0.0.1:" + port, "HTTP://127.0.0.1:" + port,
                                      "http://someone@127.0.0.1:" + port,
                                      "http://someone:secret@127.0.0.1:" + port};
    for (int i = 0; i < 8; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        server.route(path, okAfter(150));
        list << spellings.at(i % spellings.size()) + path;
    }
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(record.result(i).text(), QStringLiteral("200"));
    QCOMPARE(server.mostConnectionsAtOnce(), 2);
}

void TestLinkCheck::addressBytesReachServer_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("ASCII") << QByteArray("/a/b.html?x=1") << QByteArray("/a/b.html?x=1");
    QTest::newRow("UTF-8") << QByteArray("/caf\xc3\xa9") << QByteArray("/caf%C3%A9");
    QTest::newRow("a byte that is no UTF-8") << QByteArray("/caf\xe9") << QByteArray("/caf%E9");
    QTest::newRow("no UTF-8 in the query")
        << QByteArray("/q?x=\xe9\xff") << QByteArray("/q?x=%E9%FF");
    QTest::newRow("percent-encoded already") << QByteArray("/a%20b") << QByteArray("/a%20b");
    QTest::newRow("fragment left out") << QByteArray("/page#part") << QByteArray("/page");
}

void TestLinkCheck::addressBytesReachServer()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, target);
    FaultHttpServer server;
    QVERIFY(server.listen());
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check({address(server, "") + path});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.result(0).text(), QStringLiteral("404"));
    QVERIFY(!server.requests().isEmpty());
    QCOMPARE(server.requests().constFirst().target, target);
}

void TestLinkCheck::nextStartsFromGetAnswer()
{
    // A GET's headers end its check inside the transfer's own callback; the
    // next address starts from there.
    FaultHttpServer server;
    QVERIFY(server.listen());
    QList<QByteArray> list{address(server, "/missing1"), address(server, "/missing2")};
    for (const QByteArray path : {"/p1", "/p2", "/p3"}) {
        server.route(path, FaultResponse::ok("page"));
        list << address(server, path);
    }
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    const QStringList expected{"404", "404", "200", "200", "200"};
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(record.result(i).text(), expected.at(i));
}

void TestLinkCheck::realServer()
{
    NginxFixture nginx;
    NginxFixture::TlsServer selfSigned;
    selfSigned.issuer = NginxFixture::TlsServer::SelfSigned;
    const int untrusted = nginx.addTlsServer(selfSigned);
    QVERIFY2(nginx.start(), qPrintable(nginx.error()));
    QVERIFY(nginx.writeFile(QStringLiteral("index.html"), "<a href=\"/\">home</a>"));
    QVERIFY(nginx.writeFile(QStringLiteral("anchors.html"),
                            "<h1 id=\"here\">x</h1>" + QByteArray(200000, ' ') + "<a name=end>"));
    const QByteArray trusted = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_FILE", QFile::encodeName(nginx.authorityFile()));
    const auto restore = qScopeGuard([&] {
        if (trusted.isEmpty())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", trusted);
    });

    const QList<QPair<QString, QString>> expected{
        {nginx.url(QStringLiteral("/index.html")), QStringLiteral("200")},
        {nginx.url(QStringLiteral("/missing.html")), QStringLiteral("404")},
        {nginx.url(QStringLiteral("/moved/index.html")), QStringLiteral("302 → 200")},
        {nginx.tlsUrl(QStringLiteral("/index.html")), QStringLiteral("200")},
        {nginx.url(QStringLiteral("/secure/index.html")), QStringLiteral("302 → 200")},
        {nginx.url(QStringLiteral("/anchors.html#here")), QStringLiteral("200")},
        {nginx.url(QStringLiteral("/anchors.html#end")), QStringLiteral("200")},
        {nginx.url(QStringLiteral("/anchors.html#nowhere")), QStringLiteral("200")},
        {nginx.url(QStringLiteral("/gzip/anchors.html#end")), QStringLiteral("200")},
        {nginx.tlsUrl(QStringLiteral("/insecure/index.html")), QStringLiteral("Insecure redirect")},
        {nginx.extraTlsUrl(untrusted, QStringLiteral("/index.html")),
         QStringLiteral("Certificate not trusted")},
    };
    QList<QByteArray> list;
    for (const auto &[url, text] : expected)
        list << url.toLatin1();
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.results.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        QVERIFY2(record.result(i).text() == expected.at(i).second,
                 qPrintable(expected.at(i).first + QStringLiteral(": ") + record.result(i).text()));
    // A server that takes HEAD is asked no more than that, but for the page it has not.
    const QByteArray log = nginx.accessLog();
    QVERIFY2(!log.contains("\"GET /index.html"), log.constData());
    QVERIFY2(log.contains("\"HEAD /missing.html"), log.constData());
    QVERIFY2(log.contains("\"GET /missing.html"), log.constData());
    // The page its fragments point into once, read to its end for the one
    // that is missing; as plainly as gzip-coded.
    QCOMPARE(log.count("\"GET /anchors.html"), 1);
    QVERIFY2(!log.contains("\"HEAD /anchors.html"), log.constData());
    QCOMPARE(record.result(5).fragment, links::FragmentState::Found);
    QCOMPARE(record.result(6).fragment, links::FragmentState::Found);
    QCOMPARE(record.result(7).fragment, links::FragmentState::Missing);
    QCOMPARE(record.result(7).checkClass(), links::CheckClass::FragmentMissing);
    QCOMPARE(record.result(8).fragment, links::FragmentState::Found);
    QCOMPARE(record.result(2).finalAddress, nginx.url(QStringLiteral("/index.html")).toLatin1());
    QCOMPARE(record.result(2).checkClass(), links::CheckClass::Ok);
}

void TestLinkCheck::emptyListFinishes()
{
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check({});
    QCOMPARE(record.finished, 0);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QVERIFY(record.results.isEmpty());
    QVERIFY(!checker.isRunning());
}

void TestLinkCheck::cancelInTheMiddle()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/fast", FaultResponse::ok("fast"));
    for (const QByteArray path : {"/slow1", "/slow2", "/slow3", "/slow4"})
        server.route(path, FaultResponse().stall());
    LinkChecker checker;
    checker.setLimits(patientLimits());
    CheckRecord record(checker);
    // Cancelled from the first result's handler, as a window's Cancel may come.
    QObject::connect(&checker, &LinkChecker::checked, &record.context,
                     [&checker] { checker.cancel(); });
    checker.check({address(server, "/slow1"), address(server, "/fast"), address(server, "/slow2"),
                   address(server, "/slow3"), address(server, "/slow4")});
    QTRY_COMPARE_WITH_TIMEOUT(record.results.size(), 1, kWaitMs);
    QCOMPARE(record.results.constFirst().first, 1);
    QCOMPARE(record.finished, 1);
    QVERIFY(!checker.isRunning());
    // Every connection still waiting is let go...
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWaitMs);
    // ... and nothing more is said; a cancel after the end changes nothing.
    checker.cancel();
    QCOMPARE(record.results.size(), 1);
    QCOMPARE(record.finished, 1);
    QCOMPARE(record.progress.size(), 0); // cancelled before its step of progress

    // The checker takes a new list afterwards.
    QObject::disconnect(&checker, &LinkChecker::checked, &record.context, nullptr);
    CheckRecord again(checker);
    checker.check({address(server, "/fast")});
    QTRY_COMPARE_WITH_TIMEOUT(again.finished, 1, kWaitMs);
    QCOMPARE(again.results.size(), 1);
    QCOMPARE(again.result(0).text(), QStringLiteral("200"));
}

void TestLinkCheck::newCheckEndsRunningOne()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/slow", FaultResponse().stall());
    server.route("/fast", FaultResponse::ok("fast"));
    LinkChecker checker;
    checker.setLimits(patientLimits());
    CheckRecord record(checker);
    checker.check({address(server, "/slow"), address(server, "/slow"), "mailto:x@example.org"});
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(record.results.size(), 1, kWaitMs); // the mailto: address
    QCOMPARE(record.results.constFirst().first, 2);
    checker.check({address(server, "/fast")});
    QCOMPARE(record.finished, 1); // the first check's end
    QVERIFY(checker.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 2, kWaitMs);
    // Then the new list's one result, nothing more of the old list's.
    QCOMPARE(record.results.size(), 2);
    QCOMPARE(record.results.constLast().first, 0);
    QCOMPARE(record.results.constLast().second.text(), QStringLiteral("200"));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWaitMs);
}

void TestLinkCheck::atMostTwoPerHostInOrder()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    QList<QByteArray> list;
    for (int i = 0; i < 10; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        server.route(path, okAfter(150));
        list << address(server, path);
    }
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(record.result(i).text(), QStringLiteral("200"));
    QCOMPARE(server.mostConnectionsAtOnce(), 2);
    // Taken in the order given: two at a time may arrive either way round.
    const QList<FaultHttpServer::Request> &requests = server.requests();
    QCOMPARE(requests.size(), list.size());
    for (qsizetype at = 0; at < requests.size(); ++at) {
        const int index = requests.at(at).path.mid(2).toInt();
        QVERIFY2(qAbs(index - at) <= 1, requests.at(at).path.constData());
    }
}

void TestLinkCheck::atMostEightAtOnce()
{
    // Six hosts (ports) of three addresses each: twelve could go at once by
    // the hosts' limits, eight may.
    std::vector<std::unique_ptr<FaultHttpServer>> servers;
    int open = 0;
    int mostOpen = 0;
    QList<QByteArray> list;
    for (int s = 0; s < 6; ++s) {
        auto server = std::make_unique<FaultHttpServer>();
        QVERIFY(server->listen());
        QObject::connect(server.get(), &FaultHttpServer::connectionOpened, server.get(),
                         [&] { mostOpen = qMax(mostOpen, ++open); });
        QObject::connect(server.get(), &FaultHttpServer::connectionClosed, server.get(),
                         [&] { --open; });
        for (int i = 0; i < 3; ++i) {
            const QByteArray path = "/p" + QByteArray::number(i);
            server->route(path, okAfter(500));
            list << address(*server, path);
        }
        servers.push_back(std::move(server));
    }
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.results.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(record.result(i).text(), QStringLiteral("200"));
    QCOMPARE(mostOpen, LinkChecker::MaxAtOnce);
    for (const auto &server : servers) {
        QVERIFY(server->mostConnectionsAtOnce() <= CheckSettings().perHost);
        QCOMPARE(server->hits("/p0") + server->hits("/p1") + server->hits("/p2"), 3);
    }
}

void TestLinkCheck::busyHostHoldsBackNoOther_data()
{
    QTest::addColumn<bool>("fromSource");
    QTest::newRow("a list") << false;
    QTest::newRow("a source") << true;
}

void TestLinkCheck::busyHostHoldsBackNoOther()
{
    QFETCH(bool, fromSource);
    FaultHttpServer busy;
    FaultHttpServer other;
    QVERIFY(busy.listen());
    QVERIFY(other.listen());
    QList<QByteArray> list;
    for (const QByteArray path : {"/s0", "/s1", "/s2", "/s3"}) {
        busy.route(path, FaultResponse().stall());
        list << address(busy, path);
    }
    other.route("/ok", FaultResponse::ok("ok"));
    list << address(other, "/ok");

    LinkChecker checker;
    checker.setLimits(patientLimits());
    CheckRecord record(checker);
    CheckTable table;
    if (fromSource)
        checker.check(sourceOf(list), &table);
    else
        checker.check(list);
    QTRY_VERIFY_WITH_TIMEOUT(record.has(4), kWaitMs);
    QCOMPARE(record.result(4).text(), QStringLiteral("200"));
    QCOMPARE(record.results.size(), 1);
    QCOMPARE(busy.openConnections(), 2);
    QVERIFY(checker.isRunning());
    checker.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(busy.openConnections(), 0, kWaitMs);
    QCOMPARE(busy.requests().size(), 2);
}

void TestLinkCheck::headersReachServer_data()
{
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("userAgent");
    QTest::addColumn<QByteArray>("probe");

    QTest::newRow("the default user agent")
        << QList<QByteArray>{} << QByteArray("Quorvane/" QUORVANE_VERSION) << QByteArray();
    QTest::newRow("user agent replaced") << QList<QByteArray>{"User-Agent: LinkProbe/2"}
                                         << QByteArray("LinkProbe/2") << QByteArray();
    QTest::newRow("replaced by a name in lower case, a header of its own")
        << QList<QByteArray>{"X-Probe: yes", "user-agent: LinkProbe/3"} << QByteArray("LinkProbe/3")
        << QByteArray("yes");
}

void TestLinkCheck::headersReachServer()
{
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QByteArray, userAgent);
    QFETCH(QByteArray, probe);

    // HEAD refused: both requests a check makes carry them.
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("HEAD", "/page", headAnswer(405, "Method Not Allowed"));
    server.route("GET", "/page", FaultResponse::ok("page"));
    LinkChecker checker;
    checker.setHeaders(headers);
    CheckRecord record(checker);
    checker.check({address(server, "/page")});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.result(0).text(), QStringLiteral("200"));
    QCOMPARE(server.requests().size(), 2);
    for (const FaultHttpServer::Request &request : server.requests()) {
        QCOMPARE(fieldValues(request, "User-Agent"), QByteArrayList{userAgent});
        QCOMPARE(fieldValues(request, "X-Probe"),
                 probe.isEmpty() ? QByteArrayList() : QByteArrayList{probe});
    }
}

void TestLinkCheck::brokenHeaderNeverSent_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("CR LF and a header of the sender's") << QByteArray("X-Note: a\r\nX-Injected: 1");
    QTest::newRow("LF alone") << QByteArray("X-Note: a\nX-Injected: 1");
    QTest::newRow("CR alone") << QByteArray("X-Note: a\rX-Injected: 1");
    QTest::newRow("NUL") << QByteArray("X-Note: a\0X-Injected: 1", 23);
    QTest::newRow("CR LF ending the request") << QByteArray("X-Note: a\r\n\r\nGET /other HTTP/1.1");
}

void TestLinkCheck::brokenHeaderNeverSent()
{
    QFETCH(QByteArray, line);
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/page", FaultResponse::ok("page"));
    LinkChecker checker;
    checker.setHeaders({"X-Fine: 1", line});
    CheckRecord record(checker);
    checker.check({address(server, "/page"), address(server, "/other")});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QCOMPARE(record.results.size(), 2);
    QCOMPARE(record.result(0).text(), QStringLiteral("Invalid header"));
    QCOMPARE(record.result(1).text(), QStringLiteral("Invalid header"));

    // The same server answers a check without the line; it had seen nothing before.
    checker.setHeaders({"X-Fine: 1"});
    CheckRecord again(checker);
    checker.check({address(server, "/page")});
    QTRY_COMPARE_WITH_TIMEOUT(again.finished, 1, kWaitMs);
    QCOMPARE(again.result(0).text(), QStringLiteral("200"));
    QCOMPARE(requestLines(server), QByteArrayList{"HEAD /page"});
    QVERIFY(fieldValues(server.requests().constFirst(), "X-Injected").isEmpty());
}

void TestLinkCheck::credentialsStayWithTheirOrigin_data()
{
    QTest::addColumn<bool>("givenForPage"); // otherwise for each checked address
    QTest::newRow("given for each checked address") << false;
    QTest::newRow("given for the page's address") << true;
}

// Authorization and Cookie go to the origin they were given for: never on
// along a redirect to another one, and, when given for the page, not to the
// other hosts it links to; other headers go everywhere.
void TestLinkCheck::credentialsStayWithTheirOrigin()
{
    QFETCH(bool, givenForPage);

    FaultHttpServer origin;
    FaultHttpServer other;
    QVERIFY(origin.listen());
    QVERIFY(other.listen());
    origin.route("HEAD", "/stay", headAnswer(200, "OK"));
    origin.route("/away", FaultResponse::redirect(302, address(other, "/landing")));
    origin.route("HEAD", "/home", headAnswer(200, "OK"));
    other.route("HEAD", "/landing", headAnswer(200, "OK"));
    other.route("HEAD", "/direct", headAnswer(200, "OK"));
    other.route("/bounce", FaultResponse::redirect(302, address(origin, "/home")));

    LinkChecker checker;
    checker.setHeaders(
        {"Authorization: Bearer secret-token", "Cookie: session=secret", "X-Probe: yes"});
    if (givenForPage)
        checker.setCredentialsFor(origin.url("/page"));
    CheckRecord record(checker);
    checker.check({address(origin, "/stay"), address(origin, "/away"), address(other, "/direct"),
                   address(other, "/bounce")});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    const QStringList texts{"200", "302 → 200", "200", "302 → 200"};
    for (qsizetype i = 0; i < 4; ++i)
        QCOMPARE(record.result(i).text(), texts.at(i));

    // Each request: its server, its path, whether it had them.
    const QList<std::tuple<const FaultHttpServer *, QByteArray, bool>> expected = {
        {&origin, "/stay", true},           {&origin, "/away", true},
        {&other, "/landing", false},        {&other, "/direct", !givenForPage},
        {&other, "/bounce", !givenForPage}, {&origin, "/home", givenForPage},
    };
    QCOMPARE(origin.requests().size() + other.requests().size(), expected.size());
    for (const auto &[server, path, credentialed] : expected) {
        QCOMPARE(server->hits(path), 1);
        const auto request =
            std::find_if(server->requests().cbegin(), server->requests().cend(),
                         [&](const FaultHttpServer::Request &r) { return r.path == path; });
        QCOMPARE(fieldValues(*request, "Authorization"),
                 credentialed ? QByteArrayList{"Bearer secret-token"} : QByteArrayList{});
        QCOMPARE(fieldValues(*request, "Cookie"),
                 credentialed ? QByteArrayList{"session=secret"} : QByteArrayList{});
        QCOMPARE(fieldValues(*request, "X-Probe"), QByteArrayList{"yes"});
    }
}

// A source's addresses are each fetched once, repeats and fragments too, and
// their outcomes go to the table; a later check on the same table fetches
// only what it does not know.
void TestLinkCheck::sourceCheckedOnceIntoTheTable()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    routeOkAndBroken(server);
    const QByteArray a = address(server, "/a");
    const QByteArray b = address(server, "/b");
    const QByteArray c = address(server, "/c");
    LinkChecker checker;
    CheckRecord record(checker);
    CheckTable table;
    checker.check(sourceOf({a, b, a, a + "#top", "mailto:x@example.org", c, b}), &table);
    QVERIFY(checker.isRunning());
    QCOMPARE(record.results.size(), 0); // from the event loop, not inside check()
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    QVERIFY(!checker.isRunning());

    // Once per address fetched, at its first place in the source.
    QCOMPARE(record.results.size(), 3);
    QCOMPARE(record.result(0).text(), QStringLiteral("200"));
    QCOMPARE(record.result(1).text(), QStringLiteral("410"));
    QCOMPARE(record.result(5).text(), QStringLiteral("404"));
    QVERIFY(record.progress.isEmpty());
    QCOMPARE(table.size(), 3);
    QCOMPARE(table.text(a + "#top"), QStringLiteral("200"));
    QCOMPARE(table.text(b), QStringLiteral("410"));
    QCOMPARE(table.text(c), QStringLiteral("404"));
    QCOMPARE(table.text("mailto:x@example.org"), QStringLiteral("Not checked"));
    QCOMPARE(server.hits("/a"), 1);
    QCOMPARE(server.hits("/b"), 1);
    QCOMPARE(server.hits("/c"), 2); // its HEAD and GET, once

    // A fragment of a page the table knows, from a source that cannot
    // start over, takes the page's result without a request.
    const QByteArray d = address(server, "/d");
    CheckRecord again(checker);
    checker.check(sourceOf({a + "#x", d, c, d}), &table);
    QTRY_COMPARE_WITH_TIMEOUT(again.finished, 1, kWaitMs);
    QCOMPARE(again.results.size(), 2);
    QCOMPARE(again.result(0).text(), QStringLiteral("200"));
    QCOMPARE(again.result(0).fragment, links::FragmentState::NotJudged);
    QCOMPARE(again.result(1).text(), QStringLiteral("404"));
    QCOMPARE(table.size(), 5);
    QCOMPARE(table.result(CheckTable::keyOf(a + "#x"))->fragment, links::FragmentState::NotJudged);
    QCOMPARE(server.hits("/a"), 1);
    QCOMPARE(server.hits("/c"), 2);
    QCOMPARE(server.hits("/d"), 2);

    // A source with nothing new ends too.
    CheckRecord known(checker);
    checker.check(sourceOf({a, b, "javascript:0"}), &table);
    QTRY_COMPARE_WITH_TIMEOUT(known.finished, 1, kWaitMs);
    QVERIFY(known.results.isEmpty());
}

// Three times as many distinct addresses as are read ahead, each twice (the
// second time with a fragment), on nginx: every one answered right, and
// never more of them read than answered and ReadAhead.
void TestLinkCheck::longSourceReadAheadBounded()
{
    NginxFixture nginx;
    QVERIFY2(nginx.start(), qPrintable(nginx.error()));
    QVERIFY(nginx.writeFile(QStringLiteral("page.html"), "<a href=\"/\">home</a>"));
    const qsizetype distinct = 3 * LinkChecker::ReadAhead;
    const QByteArray base = nginx.url(QStringLiteral("/page.html?n=")).toLatin1();
    qsizetype taken = 0;
    auto source = std::make_unique<MadeSource>(
        [base](qsizetype i) { return base + QByteArray::number(i / 2) + (i % 2 ? "#f" : ""); },
        2 * distinct, &taken);

    LinkChecker checker;
    CheckTable table;
    qsizetype answered = 0;
    qsizetype mostAhead = 0;
    qsizetype wrong = 0;
    QObject context;
    QObject::connect(&checker, &LinkChecker::checked, &context,
                     [&](qsizetype index, const CheckResult &result) {
                         ++answered;
                         mostAhead = qMax(mostAhead, taken - answered);
                         // A source that cannot start over: no fragment is judged.
                         const auto fragment = index % 2 ? links::FragmentState::NotJudged
                                                         : links::FragmentState::NotAsked;
                         if (result.text() != QLatin1String("200") || result.fragment != fragment)
                             ++wrong;
                     });
    // An event loop that runs without pause: the answers come as fast as nginx gives them.
    QSignalSpy finished(&checker, &LinkChecker::finished);
    checker.check(std::move(source), &table);
    QVERIFY(finished.wait(4 * kWaitMs));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(taken, 2 * distinct);
    QCOMPARE(answered, 2 * distinct);
    QCOMPARE(wrong, 0);
    QCOMPARE(table.size(), 2 * distinct);
    for (const qsizetype i : {qsizetype(0), distinct / 2, distinct - 1}) {
        QCOMPARE(table.text(base + QByteArray::number(i) + "#f"), QStringLiteral("200"));
        QCOMPARE(table.text(base + QByteArray::number(i) + "#g"), QStringLiteral("Not checked"));
    }
    QVERIFY2(mostAhead <= LinkChecker::ReadAhead, qPrintable(QString::number(mostAhead)));
    // It did read ahead, so that a slow host need not hold back the next ones.
    QVERIFY2(mostAhead > 1000, qPrintable(QString::number(mostAhead)));
    // Each page once: its fragment took its answer.
    QCOMPARE(nginx.accessLog().count("\"HEAD /page.html"), distinct);
}

void TestLinkCheck::sourceCheckCancelled()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.route("/slow", FaultResponse().stall());
    server.route("/fast", FaultResponse::ok("fast"));
    LinkChecker checker;
    checker.setLimits(patientLimits());
    CheckRecord record(checker);
    CheckTable table;
    checker.check(sourceOf({address(server, "/fast"), address(server, "/slow")}), &table);
    QTRY_VERIFY_WITH_TIMEOUT(record.has(0), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, kWaitMs);
    checker.cancel();
    QCOMPARE(record.finished, 1);
    QVERIFY(!checker.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWaitMs);
    // What was answered stays; what was cut short is not checked.
    QCOMPARE(table.text(address(server, "/fast")), QStringLiteral("200"));
    QCOMPARE(table.text(address(server, "/slow")), QStringLiteral("Not checked"));
    QCOMPARE(record.results.size(), 1);
}

using States = QList<links::FragmentState>;

void TestLinkCheck::fragments_data()
{
    using links::FragmentState;
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("suffixes"); // each after "/doc"
    QTest::addColumn<States>("states");
    QTest::addColumn<QByteArrayList>("requests");

    const QByteArray doc = "<h1 id=\"intro\">x</h1><p>text<a name=\"end\">e</a>";
    QTest::newRow("an id and an <a name> present, the page itself beside them")
        << doc << QByteArray("text/html") << 200 << QByteArrayList{"#intro", "", "#end"}
        << States{FragmentState::Found, FragmentState::NotAsked, FragmentState::Found}
        << QByteArrayList{"GET /doc"};
    QTest::newRow("one present, one missing")
        << doc << QByteArray("text/html; charset=utf-8") << 200
        << QByteArrayList{"#intro", "#nowhere"}
        << States{FragmentState::Found, FragmentState::Missing} << QByteArrayList{"GET /doc"};
    QTest::newRow("percent-encoded UTF-8, either letter case")
        << QByteArray("<p id=\"caf\xC3\xA9\">") << QByteArray("text/html") << 200
        << QByteArrayList{"#caf%C3%A9", "#caf%c3%a9", "#caf%E9"}
        << States{FragmentState::Found, FragmentState::Found, FragmentState::Missing}
        << QByteArrayList{"GET /doc"};
    QTest::newRow("a fragment that is no UTF-8 compared as its bytes")
        << QByteArray("<p id=\"caf\xE9\">") << QByteArray("text/html") << 200
        << QByteArrayList{"#caf%E9", "#caf%C3%A9"}
        << States{FragmentState::Found, FragmentState::Missing} << QByteArrayList{"GET /doc"};
    QTest::newRow("not HTML: not judged")
        << QByteArray("id=\"intro\"") << QByteArray("text/plain") << 200 << QByteArrayList{"#intro"}
        << States{FragmentState::NotJudged} << QByteArrayList{"GET /doc"};
    QTest::newRow("made by a script: not judged, the page asked with HEAD")
        << doc << QByteArray("text/html") << 200 << QByteArrayList{"#!/route", "#/route"}
        << States{FragmentState::NotJudged, FragmentState::NotJudged}
        << QByteArrayList{"HEAD /doc"};
    QTest::newRow("always there, the page asked with HEAD")
        << doc << QByteArray("text/html") << 200 << QByteArrayList{"#", "#top", "#TOP"}
        << States{FragmentState::NotAsked, FragmentState::NotAsked, FragmentState::NotAsked}
        << QByteArrayList{"HEAD /doc"};
    QTest::newRow("an error page's ids are not judged")
        << doc << QByteArray("text/html") << 404 << QByteArrayList{"#intro"}
        << States{FragmentState::NotJudged} << QByteArrayList{"GET /doc"};
}

void TestLinkCheck::fragments()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    QFETCH(QByteArrayList, suffixes);
    QFETCH(States, states);
    QFETCH(QByteArrayList, requests);

    // A list, and a source that starts over (as the command line's link
    // file does): the same verdicts, and the page asked once either way.
    for (const bool fromSource : {false, true}) {
        FaultHttpServer server;
        QVERIFY(server.listen());
        server.route("/doc", FaultResponse::status(status, status == 200 ? "OK" : "Not Found", body,
                                                   contentType));
        QList<QByteArray> list;
        for (const QByteArray &suffix : std::as_const(suffixes))
            list << address(server, "/doc" + suffix);
        LinkChecker checker;
        CheckRecord record(checker);
        CheckTable table;
        if (fromSource)
            checker.check(sourceOf(list, nullptr, true), &table);
        else
            checker.check(list);
        QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
        QCOMPARE(requestLines(server), requests);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const CheckResult result =
                fromSource ? table.result(CheckTable::keyOf(list.at(i))).value_or(CheckResult())
                           : record.result(i);
            QCOMPARE(result.status, status);
            QCOMPARE(result.fragment, states.at(i));
            const links::CheckClass expected = status != 200 ? links::CheckClass::Broken
                                               : states.at(i) == links::FragmentState::Missing
                                                   ? links::CheckClass::FragmentMissing
                                                   : links::CheckClass::Ok;
            QCOMPARE(result.checkClass(), expected);
        }
    }
}

void TestLinkCheck::triedAgain_data()
{
    using links::CheckClass;
    QTest::addColumn<QByteArray>("failure");    // "429", "503", "500" or "reset"
    QTest::addColumn<QByteArray>("retryAfter"); // "date": two seconds from now, as an HTTP date
    QTest::addColumn<int>("failures");          // before a 200
    QTest::addColumn<int>("longestWaitMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<CheckClass>("checkClass");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<int>("leastGapMs"); // between the last two requests

    const QByteArrayList twice{"HEAD /page", "HEAD /page"};
    const QByteArrayList thrice{"HEAD /page", "HEAD /page", "HEAD /page"};
    QTest::newRow("429, Retry-After in seconds, then 200")
        << QByteArray("429") << QByteArray("1") << 1 << 60000 << "200" << CheckClass::Ok << twice
        << 990;
    QTest::newRow("429, Retry-After as a date, then 200")
        << QByteArray("429") << QByteArray("date") << 1 << 60000 << "200" << CheckClass::Ok << twice
        << 990;
    QTest::newRow("503, Retry-After in seconds, then 200")
        << QByteArray("503") << QByteArray("1") << 1 << 60000 << "200" << CheckClass::Ok << twice
        << 990;
    QTest::newRow("503 without Retry-After: a back-off, then 200")
        << QByteArray("503") << QByteArray() << 1 << 60000 << "200" << CheckClass::Ok << twice
        << 500;
    // A wait is cut to the cap: the check would otherwise run out of time
    // long before the server's two minutes are over.
    QTest::newRow("429 asking longer than the cap: the cap, then 200")
        << QByteArray("429") << QByteArray("120") << 1 << 500 << "200" << CheckClass::Ok << twice
        << 490;
    QTest::newRow("429 over the cap three times: a warning")
        << QByteArray("429") << QByteArray("120") << 3 << 300 << "429" << CheckClass::Warning
        << thrice << 290;
    QTest::newRow("429 three times: a warning, never broken")
        << QByteArray("429") << QByteArray("0") << 3 << 60000 << "429" << CheckClass::Warning
        << thrice << 0;
    QTest::newRow("500, a back-off, then 200") << QByteArray("500") << QByteArray() << 1 << 60000
                                               << "200" << CheckClass::Ok << twice << 500;
    QTest::newRow("500 three times in a row is broken")
        << QByteArray("500") << QByteArray() << 3 << 60000 << "500" << CheckClass::Broken << thrice
        << 1000;
    QTest::newRow("reset: GET in place of HEAD, a back-off, then 200")
        << QByteArray("reset") << QByteArray() << 2 << 60000 << "200" << CheckClass::Ok
        << QByteArrayList{"HEAD /page", "GET /page", "GET /page"} << 500;
    QTest::newRow("reset every time is broken")
        << QByteArray("reset") << QByteArray() << 3 << 60000 << "Connection closed"
        << CheckClass::Broken << QByteArrayList{"HEAD /page", "GET /page", "GET /page"} << 500;
}

void TestLinkCheck::triedAgain()
{
    QFETCH(QByteArray, failure);
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, failures);
    QFETCH(int, longestWaitMs);
    QFETCH(QString, text);
    QFETCH(links::CheckClass, checkClass);
    QFETCH(QByteArrayList, requests);
    QFETCH(int, leastGapMs);

    if (retryAfter == "date") {
        retryAfter = QLocale::c()
                         .toString(QDateTime::currentDateTimeUtc().addSecs(2),
                                   QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                         .toLatin1();
    }
    QList<FaultResponse> turns;
    for (int i = 0; i < failures; ++i) {
        if (failure == "reset")
            turns << FaultResponse().reset();
        else if (failure == "500")
            turns << FaultResponse::status(500, "Internal Server Error", "x");
        else
            turns << FaultResponse::tryLater(failure.toInt(), retryAfter);
    }
    turns << headAnswer(200, "OK");
    FaultHttpServer server;
    QVERIFY(server.listen());
    server.routeInTurn("/page", turns);

    LinkChecker checker;
    checker.setLimits(shortLimits());
    CheckSettings settings;
    settings.longestWait = std::chrono::milliseconds(longestWaitMs);
    checker.setSettings(settings);
    CheckRecord record(checker);
    checker.check({address(server, "/page")});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);

    const CheckResult result = record.result(0);
    QCOMPARE(result.text(), text);
    QCOMPARE(result.checkClass(), checkClass);
    QCOMPARE(requestLines(server), requests);
    const QList<FaultHttpServer::Request> &seen = server.requests();
    if (seen.size() >= 2) {
        const qint64 gap = seen.constLast().receivedMs - seen.at(seen.size() - 2).receivedMs;
        QVERIFY2(gap >= leastGapMs, qPrintable(QString::number(gap)));
    }
}

void TestLinkCheck::throttledHostAskedOneAtATime()
{
    // Every third request to one host answered 429 with "Retry-After: 1";
    // another host beside it answers at once.
    FaultHttpServer throttling;
    FaultHttpServer other;
    QVERIFY(throttling.listen());
    QVERIFY(other.listen());
    throttling.throttleEvery(3, 1);
    QList<QByteArray> list;
    for (int i = 0; i < 9; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        throttling.route(path, headAnswer(200, "OK"));
        list << address(throttling, path);
    }
    for (int i = 0; i < 6; ++i) {
        const QByteArray path = "/q" + QByteArray::number(i);
        other.route(path, headAnswer(200, "OK"));
        list << address(other, path);
    }
    LinkChecker checker;
    CheckRecord record(checker);
    QList<QPair<QByteArray, qint64>> waits;
    QObject::connect(&checker, &LinkChecker::waiting, &record.context,
                     [&](const QByteArray &host, qint64 ms) {
                         waits.append({host, ms});
                     });
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, 3 * kWaitMs);

    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(record.result(i).text(), QStringLiteral("200"));
    QVERIFY(throttling.throttled() >= 3);
    QCOMPARE(throttling.tooSoon(), 0);
    QCOMPARE(throttling.mostAtOnceWhileThrottling(), 1);
    // The window's word: which host, how long, and when it is asked again.
    const QByteArray host = "127.0.0.1:" + QByteArray::number(throttling.port());
    QVERIFY(!waits.isEmpty());
    QVERIFY2(waits.constFirst().first.endsWith(host), waits.constFirst().first.constData());
    QVERIFY(waits.constFirst().second > 900 && waits.constFirst().second <= 1000);
    QCOMPARE(waits.constLast().second, 0);
    for (const auto &[waitingHost, ms] : std::as_const(waits))
        QVERIFY(waitingHost.endsWith(host));
    // The other host was not held back behind the waiting one.
    qsizetype lastOther = -1;
    qsizetype lastThrottled = -1;
    for (qsizetype at = 0; at < record.results.size(); ++at)
        (record.results.at(at).first >= 9 ? lastOther : lastThrottled) = at;
    QVERIFY(lastOther < lastThrottled);
}

void TestLinkCheck::delayBetweenStartsToAHost()
{
    FaultHttpServer server;
    QVERIFY(server.listen());
    QList<QByteArray> list;
    for (int i = 0; i < 4; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        server.route(path, headAnswer(200, "OK"));
        list << address(server, path);
    }
    LinkChecker checker;
    CheckSettings settings;
    settings.delay = std::chrono::milliseconds(300);
    checker.setSettings(settings);
    CheckRecord record(checker);
    checker.check(list);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    const QList<FaultHttpServer::Request> &seen = server.requests();
    QCOMPARE(seen.size(), list.size());
    // Requests leave 300 ms apart; on their way they may come a little closer.
    for (qsizetype at = 1; at < seen.size(); ++at) {
        const qint64 gap = seen.at(at).receivedMs - seen.at(at - 1).receivedMs;
        QVERIFY2(gap >= 250, qPrintable(QString::number(gap)));
    }
}

void TestLinkCheck::redirectChains_data()
{
    using links::CheckClass;
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<CheckClass>("checkClass");
    QTest::addColumn<QByteArray>("finalPath");

    QTest::newRow("301, 301, 200: redirected")
        << Routes{{{}, "/a", FaultResponse::redirect(301, "/b")},
                  {{}, "/b", FaultResponse::redirect(301, "/c")},
                  {"HEAD", "/c", headAnswer(200, "OK")}}
        << "301 → 200" << CheckClass::Redirected << QByteArray("/c");
    QTest::newRow("302, 200: OK, the end named all the same")
        << Routes{{{}, "/a", FaultResponse::redirect(302, "/c")},
                  {"HEAD", "/c", headAnswer(200, "OK")}}
        << "302 → 200" << CheckClass::Ok << QByteArray("/c");
    QTest::newRow("308, 200: redirected")
        << Routes{{{}, "/a", FaultResponse::redirect(308, "/c")},
                  {"HEAD", "/c", headAnswer(200, "OK")}}
        << "308 → 200" << CheckClass::Redirected << QByteArray("/c");
    QTest::newRow("301, 404: broken")
        << Routes{{{}, "/a", FaultResponse::redirect(301, "/missing")}} << "301 → 404"
        << CheckClass::Broken << QByteArray("/missing");
    QTest::newRow("no redirect: no final address")
        << Routes{{"HEAD", "/a", headAnswer(200, "OK")}} << "200" << CheckClass::Ok << QByteArray();
}

void TestLinkCheck::redirectChains()
{
    QFETCH(Routes, routes);
    QFETCH(QString, text);
    QFETCH(links::CheckClass, checkClass);
    QFETCH(QByteArray, finalPath);

    FaultHttpServer server;
    QVERIFY(server.listen());
    routeAll(server, routes);
    const QByteArray link = address(server, "/a");
    const QByteArray final = finalPath.isEmpty() ? QByteArray() : address(server, finalPath);
    LinkChecker checker;
    CheckRecord record(checker);
    checker.check({link});
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, 1, kWaitMs);
    const CheckResult result = record.result(0);
    QCOMPARE(result.text(), text);
    QCOMPARE(result.checkClass(), checkClass);
    QCOMPARE(result.finalAddress, final);

    // Kept whole in a table, as the command line's check keeps it.
    CheckTable table;
    CheckRecord again(checker);
    checker.check(sourceOf({link}), &table);
    QTRY_COMPARE_WITH_TIMEOUT(again.finished, 1, kWaitMs);
    const std::optional<CheckResult> kept = table.result(CheckTable::keyOf(link));
    QVERIFY(kept);
    QCOMPARE(kept->text(), text);
    QCOMPARE(kept->finalAddress, final);
    QCOMPARE(kept->checkClass(), checkClass);
}

QTEST_MAIN(TestLinkCheck)
#include "tst_linkcheck.moc"
