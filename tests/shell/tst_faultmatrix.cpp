// A whole find through the real main window against servers that misbehave:
// one table of faults, each row checked for the same promises. The pointer
// comes back, the status bar says what happened, a number and files appear
// only for a document that ended, and the same window finds the next page.
// The same rows through quorvane --find: its exit code and state text.

#include "net/httpclient.h"
#include "widgets/messagebox.h"
#include "widgets/mousepointer.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/toolbar.h"
#include "retrieval/journal.h"
#include "shell/mainwindow.h"
#include "support/windowdriver.h"
#include "support/faultserver.h"
#include "support/codings.h"
#include "support/findprocess.h"
#include "support/hangingconnectlistener.h"
#include "support/http2server.h"
#include "support/nginxfixture.h"
#include "support/testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(FaultResponse)
Q_DECLARE_METATYPE(Http2Response)

namespace {

using namespace std::chrono_literals;

const QByteArray kHeading = "The following hyperlinks were found at";

// What the test does while the find runs.
enum Action {
    Wait,         // nothing: the find runs to its end
    Cancel,       // the cancel button once `trigger` bytes have come
    SecondFind,   // a find of a good page once `trigger` bytes have come
    ShortTimeout, // the client gives up after a short stall
    ShortConnect, // the client gives up on a connection that does not open in a moment
};

// How a row's find ends.
enum Outcome {
    NoDocument, // no answer to take a document from: the report box keeps its text
    CutOff,     // a document began (emptying the report box) and did not end
    Stored,     // a document ended: it has its number, its link file and its report
};

constexpr auto kShortStall = 700ms;

// The journal names the find stored as retrieval 1, with its hyperlinks.
bool journaledAsFirst(const QString &folder, qsizetype links)
{
    const journal::History history = journal::read(folder);
    return history.problem.isEmpty() && history.entries.size() == 1 && history.entries.first().known
           && history.entries.first().number == 1 && history.entries.first().hyperlinks == links;
}

QStringList folderEntries(const QString &path)
{
    // Hidden entries too: a save file's leftover temporary copy counts as a file written.
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray linkRecords(const QByteArrayList &links)
{
    QByteArray records;
    for (const QByteArray &link : links)
        records += "\r\n" + link + "\r\n";
    return records;
}

QByteArray report(const QString &typed, const QByteArrayList &links)
{
    // Every address here is typed with its scheme and host in lower case, as
    // the report names them.
    QByteArray text = kHeading + "\r\n" + typed.toLatin1() + "\r\n\r\n";
    for (const QByteArray &link : links)
        text += "\r\n" + link;
    return text;
}

// A page of about size bytes holding anchors to the given links.
QByteArray pageWith(const QByteArrayList &links, qsizetype size = 0)
{
    QByteArray page = "<html><body>\n";
    for (const QByteArray &link : links)
        page += "<p><a href=\"" + link + "\">" + link + "</a></p>\n";
    if (page.size() < size)
        page += QByteArray(size - page.size(), '.');
    return page + "</body></html>\n";
}

// One chunk of a chunked body.
QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// A port on 127.0.0.1 with nothing listening.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Under the reserved .invalid domain and longer than a DNS name may be, so
// the resolver refuses it at once without sending a query anywhere.
QString unknownHostAddress()
{
    const QString label(60, u'q');
    return QStringLiteral("http://%1.%1.%1.%1.%1.invalid/").arg(label);
}

using Window = WindowDriver;

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void find_data();
    void find();
    void command_data();
    void command();

private:
    // The table; forCommand leaves out the rows only a window can act in.
    void addRows(bool forCommand);

    // The HTTP/2 server answers a row's find with the row's script; the
    // client trusts it only for that find.
    void serveHttp2(const Http2Response &response);

    NginxFixture m_nginx;
    FaultHttpServer m_faults;
    FaultHttp2Server m_http2;
    HangingConnectListener m_hanging;
};

void TestFaultMatrix::initTestCase()
{
    QVERIFY2(m_nginx.start(), qPrintable(m_nginx.error()));
    QVERIFY(m_nginx.writeFile("page.html", "<a href=\"one\">1</a>"));
    QVERIFY(m_nginx.writeFile("links.html", pageWith({"/first", "second.html", "#third"})));
    QVERIFY(m_faults.listen());
    QVERIFY2(m_http2.listen(), qPrintable(m_http2.error()));
    QVERIFY(m_hanging.listen());
}

void TestFaultMatrix::serveHttp2(const Http2Response &response)
{
    m_http2.setResponse(response);
    qputenv("SSL_CERT_FILE", QFile::encodeName(m_http2.authorityFile()));
}

void TestFaultMatrix::cleanupTestCase()
{
    m_nginx.stop();
}

void TestFaultMatrix::find_data()
{
    addRows(false);
}

void TestFaultMatrix::command_data()
{
    addRows(true);
}

void TestFaultMatrix::addRows(bool forCommand)
{
    QTest::addColumn<QString>("typed");   // what stands in the address box
    QTest::addColumn<QByteArray>("path"); // the fault server's route, if it is used
    QTest::addColumn<FaultResponse>("response");
    QTest::addColumn<Http2Response>("http2"); // the HTTP/2 server's answer, if it is used
    QTest::addColumn<int>("action");
    QTest::addColumn<qint64>("trigger"); // bytes received before the action
    QTest::addColumn<QString>("panel1"); // expected within status panel 1 at the end
    QTest::addColumn<QString>("panel2"); // expected within status panel 2 at the end
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArrayList>("links"); // the stored document's hyperlinks
    QTest::addColumn<int>("exitCode");         // of quorvane --find

    const QByteArray body(4000, 'b');
    const QByteArray head4000 = FaultResponse::head(200, "OK", {{"Content-Length", "4000"}});
    const QByteArray chunkedHead =
        FaultResponse::head(200, "OK", {{"Transfer-Encoding", "chunked"}});
    // The command line ends with 0 for a stored page, 8 for a page stored
    // with an error status (4xx, 5xx), 3 for every failure here.
    auto exitCodeOf = [](Outcome outcome, const char *panel2) {
        if (outcome != Stored)
            return 3;
        const QByteArray status(panel2);
        return status.startsWith("HTTP 4") || status.startsWith("HTTP 5") ? 8 : 0;
    };
    auto at = [&](const char *name, const QString &typed, Outcome outcome, const char *panel1,
                  const char *panel2, const QByteArrayList &links = {}) {
        QTest::newRow(name) << typed << QByteArray() << FaultResponse() << Http2Response()
                            << int(Wait) << qint64(0) << QString::fromLatin1(panel1)
                            << QString::fromLatin1(panel2) << int(outcome) << links
                            << exitCodeOf(outcome, panel2);
    };
    auto row = [&](const char *name, const QByteArray &path, const FaultResponse &response,
                   Action action, qint64 trigger, Outcome outcome, const char *panel1,
                   const char *panel2, const QByteArrayList &links = {}) {
        if (forCommand && (action == Cancel || action == SecondFind))
            return;
        QTest::newRow(name) << m_faults.url(path) << path << response << Http2Response()
                            << int(action) << trigger << QString::fromLatin1(panel1)
                            << QString::fromLatin1(panel2) << int(outcome) << links
                            << exitCodeOf(outcome, panel2);
    };
    auto http2Row = [&](const char *name, const Http2Response &response, Outcome outcome,
                        const char *panel1, const char *panel2, const QByteArrayList &links = {}) {
        QTest::newRow(name) << m_http2.url("/page") << QByteArray() << FaultResponse() << response
                            << int(Wait) << qint64(0) << QString::fromLatin1(panel1)
                            << QString::fromLatin1(panel2) << int(outcome) << links
                            << exitCodeOf(outcome, panel2);
    };
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort());

    // Nobody answers.
    at("connection refused", refused, NoDocument, "Connection refused", "No response");
    QTest::newRow("a connection that never opens")
        << m_hanging.url("/page.html") << QByteArray() << FaultResponse() << Http2Response()
        << int(ShortConnect) << qint64(0) << QStringLiteral("Timed out")
        << QStringLiteral("No response") << int(NoDocument) << QByteArrayList() << 3;
    at("unknown host", unknownHostAddress(), NoDocument, "Host not found", "No response");
    at("untrusted certificate", m_nginx.tlsUrl("/page.html"), NoDocument, "Certificate not trusted",
       "No response");
    at("untrusted certificate after a redirect", m_nginx.url("/secure/page.html"), NoDocument,
       "Certificate not trusted", "No response");
    row("redirect to a closed port", "/to-closed",
        FaultResponse::redirect(302, refused.toLatin1() + "page.html"), Wait, 0, NoDocument,
        "Connection refused", "No response");
    row("reset during the headers", "/reset-head",
        FaultResponse().send("HTTP/1.1 200 OK\r\nContent-Le").reset(), Wait, 0, NoDocument,
        "Connection closed", "No response");
    row("redirect loop", "/loop", FaultResponse::redirect(302, "/loop"), Wait, 0, NoDocument,
        "Too many redirects", "No response");
    row("stall before any answer past the timeout", "/stall-head", FaultResponse().stall(),
        ShortTimeout, 0, NoDocument, "Timed out", "No response");

    // The document begins and breaks off.
    row("reset mid-body", "/reset-body", FaultResponse().send(head4000 + body.left(1500)).reset(),
        Wait, 0, CutOff, "Document cut off", "HTTP 200 OK");
    row("body shorter than its Content-Length", "/short",
        FaultResponse().send(head4000 + body.left(1500)).close(), Wait, 0, CutOff,
        "Document cut off", "HTTP 200 OK");
    row("chunk cut short", "/chunk-cut",
        FaultResponse().send(chunkedHead + "100\r\n" + body.left(40)).close(), Wait, 0, CutOff,
        "Document cut off", "HTTP 200 OK");
    // The rest of the body cannot be read past a chunk size that is no number.
    row("chunk size not a number", "/chunk-bad",
        FaultResponse::raw(chunkedHead + chunk("<a href=\"before\">x") + "zz\r\n"
                           + "<a href=\"after\">\r\n0\r\n\r\n"),
        Wait, 0, CutOff, "Document cut off", "HTTP 200 OK");
    row("stall mid-body past the timeout", "/stall-body",
        FaultResponse().send(head4000 + body.left(100)).stall(), ShortTimeout, 0, CutOff,
        "Timed out", "HTTP 200 OK");
    row("endless body, then cancel", "/endless", FaultResponse::endless(), Cancel, 200000, CutOff,
        "Cancelled", "HTTP 200 OK");
    row("slow drip, then cancel", "/drip",
        FaultResponse()
            .send(FaultResponse::head(200, "OK", {{"Content-Length", "400"}}))
            .drip(QByteArray(400, 'd'), 40),
        Cancel, 3, CutOff, "Cancelled", "HTTP 200 OK");

    // Documents, however they travel.
    const QByteArrayList chunkLinks = {"c/one", "c/two", "c/three"};
    row("chunked, odd chunk sizes in odd pieces", "/chunked",
        FaultResponse()
            .send(chunkedHead)
            .sendInPieces(FaultResponse::chunkedEncoding(pageWith(chunkLinks, 9000),
                                                         {1, 7, 4093, 2, 65536}),
                          {3, 11, 1, 700}, 1),
        Wait, 0, Stored, "Disconnected", "HTTP 200 OK", chunkLinks);
    row("chunk extensions, capitals, leading zeros and a trailer", "/chunk-ext",
        FaultResponse::raw(chunkedHead + "00a;name=value\r\n<a href=\"e\r\n"
                           + "0C;x=\"y\"\r\nxt\">more</a>\r\n" + "0\r\nX-Trailer: yes\r\n\r\n"),
        Wait, 0, Stored, "Disconnected", "HTTP 200 OK", {"ext"});
    const QByteArrayList gzipLinks = {"/g1", "g2.html"};
    row("gzip", "/gzip", FaultResponse::gzipped(pageWith(gzipLinks, 20000)), Wait, 0, Stored,
        "Disconnected", "HTTP 200 OK", gzipLinks);
    at("gzip from nginx", m_nginx.url("/gzip/links.html"), Stored, "Disconnected", "HTTP 200 OK",
       {"/first", "second.html", "#third"});
    row("404 page with a body", "/gone",
        FaultResponse::status(404, "Not Found", "<h1>Gone</h1><a href=\"/home\">home</a>"), Wait, 0,
        Stored, "Disconnected", "HTTP 404 Not Found", {"/home"});
    row("500 page with a body", "/broken",
        FaultResponse::status(500, "Internal Server Error", pageWith({"/status", "mailto:ops"})),
        Wait, 0, Stored, "Disconnected", "HTTP 500 Internal Server Error",
        {"/status", "mailto:ops"});

    // What a strict reader makes of answers that bend the rules.
    const QByteArrayList strictLinks = {"/s1", "s2.html"};
    const QByteArray strictPage = pageWith(strictLinks, 3000);
    row("reset ending a body without a length", "/reset-close",
        FaultResponse()
            .send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + strictPage)
            .pause(50)
            .reset(),
        Wait, 0, CutOff, "Document cut off", "HTTP 200 OK");
    row("interim answers before the page", "/interim",
        FaultResponse::raw(
            "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
            "HTTP/1.1 102 Processing\r\n\r\n"
            + FaultResponse::head(200, "OK",
                                  {{"Content-Length", QByteArray::number(strictPage.size())}})
            + strictPage),
        Wait, 0, Stored, "Disconnected", "HTTP 200 OK", strictLinks);
    row("a header line of 10 MB", "/huge-line",
        FaultResponse::raw("HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(10 << 20, 'h')
                           + "\r\nContent-Length: 2\r\n\r\nok"),
        Wait, 0, NoDocument, "Bad response", "No response");
    QByteArray manyFields;
    for (int i = 0; manyFields.size() < (400 << 10); ++i)
        manyFields += "X-Field-" + QByteArray::number(i) + ": some value\r\n";
    row("headers that never end", "/endless-head",
        FaultResponse().send("HTTP/1.1 200 OK\r\n" + manyFields).stall(), Wait, 0, NoDocument,
        "Bad response", "No response");
    row("headers dripping below the speed limit", "/drip-head",
        FaultResponse().send("HTTP/1.1 200 OK\r\n").drip(QByteArray(400, 'h'), 200), ShortTimeout,
        0, NoDocument, "Timed out", "No response");
    row("body dripping below the speed limit", "/drip-body",
        FaultResponse()
            .send(FaultResponse::head(200, "OK", {{"Content-Length", "400"}}))
            .drip(QByteArray(400, 'd'), 200),
        ShortTimeout, 0, CutOff, "Timed out", "HTTP 200 OK");
    row("redirect without a Location", "/no-location",
        FaultResponse::status(302, "Found", pageWith(strictLinks)), Wait, 0, Stored, "Disconnected",
        "HTTP 302 Found", strictLinks);

    // Content codings, each undone in the order the server applied them.
    const QByteArrayList codedLinks = {"/c1", "c2.html"};
    const QByteArray codedPage = pageWith(codedLinks, 20000);
    auto coded = [](const QByteArray &packed, const HeaderList &fields) {
        HeaderList all = fields;
        all.append({"Content-Length", QByteArray::number(packed.size())});
        return FaultResponse::raw(FaultResponse::head(200, "OK", all) + packed);
    };
    const QByteArray once = FaultResponse::gzip(codedPage);
    const QByteArray twice = FaultResponse::gzip(once);
    row("gzip, gzip", "/gzip-gzip", coded(twice, {{"Content-Encoding", "gzip, gzip"}}), Wait, 0,
        Stored, "Disconnected", "HTTP 200 OK", codedLinks);
    row("gzip with a trailing comma", "/gzip-comma", coded(once, {{"Content-Encoding", "gzip,"}}),
        Wait, 0, Stored, "Disconnected", "HTTP 200 OK", codedLinks);
    row("two Content-Encoding headers", "/gzip-two-headers",
        coded(twice, {{"Content-Encoding", "gzip"}, {"Content-Encoding", "gzip"}}), Wait, 0, Stored,
        "Disconnected", "HTTP 200 OK", codedLinks);
    row("identity", "/identity", coded(codedPage, {{"Content-Encoding", "identity"}}), Wait, 0,
        Stored, "Disconnected", "HTTP 200 OK", codedLinks);
    row("Transfer-Encoding gzip, chunked", "/te-gzip",
        FaultResponse::raw(FaultResponse::head(200, "OK", {{"Transfer-Encoding", "gzip, chunked"}})
                           + FaultResponse::chunkedEncoding(once, {1000, 7})),
        Wait, 0, Stored, "Disconnected", "HTTP 200 OK", codedLinks);
    row("a coding that cannot be undone", "/compress",
        coded(once, {{"Content-Encoding", "compress"}}), Wait, 0, CutOff, "Bad compression",
        "HTTP 200 OK");
    row("junk between gzip members", "/gzip-junk",
        coded(FaultResponse::gzip(codedPage.left(100)) + "xx"
                  + FaultResponse::gzip(codedPage.mid(100)),
              {{"Content-Encoding", "gzip"}}),
        Wait, 0, CutOff, "Bad compression", "HTTP 200 OK");
    using Coding = testcodings::Coding;
    const QByteArray brotli = testcodings::brotli(codedPage);
    const QByteArray zstd = testcodings::zstd(codedPage);
    row("br", "/br", FaultResponse::encoded(codedPage, {Coding::Brotli}), Wait, 0, Stored,
        "Disconnected", "HTTP 200 OK", codedLinks);
    row("br cut off", "/br-cut",
        FaultResponse().send(FaultResponse::head(200, "OK", {{"Content-Encoding", "br"}})
                             + brotli.left(brotli.size() / 2)),
        Wait, 0, CutOff, "Document cut off", "HTTP 200 OK");
    row("zstd", "/zstd", FaultResponse::encoded(codedPage, {Coding::Zstd}), Wait, 0, Stored,
        "Disconnected", "HTTP 200 OK", codedLinks);
    row("zstd cut off", "/zstd-cut",
        FaultResponse().send(FaultResponse::head(200, "OK", {{"Content-Encoding", "zstd"}})
                             + zstd.left(zstd.size() - 1)),
        Wait, 0, CutOff, "Document cut off", "HTTP 200 OK");
    row("gzip, br", "/gzip-br", FaultResponse::encoded(codedPage, {Coding::Gzip, Coding::Brotli}),
        Wait, 0, Stored, "Disconnected", "HTTP 200 OK", codedLinks);
    row("gzip cut off", "/gzip-cut",
        FaultResponse().send(FaultResponse::head(200, "OK", {{"Content-Encoding", "gzip"}})
                             + once.left(once.size() / 2)),
        Wait, 0, CutOff, "Document cut off", "HTTP 200 OK");

    // Lengths that leave no way to tell where the body ends, and trailer
    // fields that never end.
    const QByteArrayList lengthLinks = {"/l1", "l2.html"};
    const QByteArray lengthPage = pageWith(lengthLinks);
    const QByteArray lengthCount = QByteArray::number(lengthPage.size());
    auto withLengths = [&](const HeaderList &lengths) {
        return FaultResponse::raw(FaultResponse::head(200, "OK", lengths) + lengthPage);
    };
    row("length past the largest number", "/length-huge",
        withLengths({{"Content-Length", "99999999999999999999"}}), Wait, 0, NoDocument,
        "Bad response", "No response");
    row("length one past the largest number", "/length-over",
        withLengths({{"Content-Length", "9223372036854775808"}}), Wait, 0, NoDocument,
        "Bad response", "No response");
    row("two different lengths", "/length-two",
        withLengths({{"Content-Length", lengthCount}, {"Content-Length", "10"}}), Wait, 0,
        NoDocument, "Bad response", "No response");
    row("a list of two lengths", "/length-list",
        withLengths({{"Content-Length", "10, " + lengthCount}}), Wait, 0, NoDocument,
        "Bad response", "No response");
    row("the same length twice", "/length-same",
        withLengths({{"Content-Length", lengthCount + ", " + lengthCount}}), Wait, 0, Stored,
        "Disconnected", "HTTP 200 OK", lengthLinks);
    row("trailer fields without end", "/trailers-endless",
        FaultResponse::endlessTrailers(lengthPage), Wait, 0, CutOff, "Bad response", "HTTP 200 OK");

    // HTTP/2 over TLS: an answer ends with a frame that ends its stream.
    const QByteArrayList http2Links = {"/h1", "h2.html"};
    const QByteArray http2Page = pageWith(http2Links, 4000);
    const QList<QPair<QByteArray, QByteArray>> html = {{"content-type", "text/html"}};
    QList<QPair<QByteArray, QByteArray>> http2Fields;
    for (int i = 0; i < 2000; ++i)
        http2Fields.append({"x-filler-" + QByteArray::number(i), QByteArray(1000, 'f')});
    http2Row("HTTP/2 page ended by its stream", Http2Response::ok(http2Page, false), Stored,
             "Disconnected", "HTTP 200 OK", http2Links);
    http2Row("HTTP/2 stream reset with NO_ERROR before its end",
             Http2Response()
                 .headers("200", html)
                 .data(http2Page.left(1000))
                 .pause(50)
                 .reset(Http2Response::NoError)
                 .stall(),
             CutOff, "Document cut off", "HTTP 200 OK");
    http2Row("HTTP/2 stream reset with NO_ERROR in the read of its head",
             Http2Response()
                 .headers("200", html)
                 .data(http2Page.left(1000))
                 .reset(Http2Response::NoError)
                 .stall(),
             CutOff, "Document cut off", "HTTP 200 OK");
    http2Row(
        "HTTP/2 length shorter than the data",
        Http2Response().headers("200", {{"content-length", "10"}}).data(http2Page, true).stall(),
        CutOff, "Document cut off", "HTTP 200 OK");
    http2Row(
        "HTTP/2 length longer than the data",
        Http2Response().headers("200", {{"content-length", "9000"}}).data(http2Page, true).stall(),
        CutOff, "Document cut off", "HTTP 200 OK");
    http2Row("HTTP/2 header block of 2 MB",
             Http2Response().headers("200", http2Fields).data(http2Page, true).stall(), NoDocument,
             "Bad response", "No response");
    http2Row("HTTP/2 status of four digits",
             Http2Response().headers("2000", html).data(http2Page, true).stall(), NoDocument,
             "Bad response", "No response");

    // The second find cancels the first; only the second page is stored.
    row("second find during a transfer", "/first-of-two",
        FaultResponse()
            .send(FaultResponse::head(200, "OK", {{"Content-Length", "400"}}))
            .send("<a href=\"never-stored\">")
            .drip(QByteArray(400, 'd'), 40),
        SecondFind, 1, Stored, "Disconnected", "HTTP 200 OK", {"one"});
}

void TestFaultMatrix::find()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, path);
    QFETCH(FaultResponse, response);
    QFETCH(Http2Response, http2);
    QFETCH(int, action);
    QFETCH(qint64, trigger);
    QFETCH(QString, panel1);
    QFETCH(QString, panel2);
    QFETCH(int, outcome);
    QFETCH(QByteArrayList, links);

    if (!path.isEmpty())
        m_faults.route(path, response);
    const auto trustNone = qScopeGuard([] { qunsetenv("SSL_CERT_FILE"); });
    if (!http2.steps().isEmpty())
        serveHttp2(http2);
    Window w;
    const QByteArray notes = "the user's own notes";
    w.reportBox()->setText(notes);
    if (action == ShortTimeout)
        w.http()->setStallTimeout(kShortStall);
    if (action == ShortConnect) {
        net::TransferLimits limits = w.http()->limits();
        limits.connect = kShortStall;
        w.http()->setLimits(limits);
    }

    const QString good = m_nginx.url("/page.html");
    bool acted = false;
    if (action == Cancel || action == SecondFind) {
        QObject::connect(w.http(), &HttpClient::DocOutput, &w.window, [&](HttpDocOutput &doc) {
            if (acted || doc.State() != HttpDocument::Data || doc.BytesTransferred() < trigger)
                return;
            acted = true;
            // From the event loop, as a click comes, not inside the client's signal.
            QTimer::singleShot(0, &w.window, [&] {
                if (action == Cancel)
                    w.button(2)->trigger();
                else
                    w.startFind(good);
            });
        });
    }

    w.startFind(typed);
    QVERIFY2(w.waitForCloses(action == SecondFind ? 2 : 1), qPrintable(w.status()->panelText(1)));
    if (action == Cancel || action == SecondFind)
        QVERIFY2(acted, "the transfer ended before the test could step in");
    const int closed = w.closes;
    QCOMPARE(closed, action == SecondFind ? 2 : 1);

    QCOMPARE(mousepointer::current(), int(mousepointer::Default));
    QVERIFY(w.pointers.contains(int(mousepointer::Hourglass)));
    QCOMPARE(w.messages, QStringList());

    if (outcome == Stored) {
        QCOMPARE(folderEntries(w.folder.path()),
                 QStringList({"1qvn.htm", "data.dat", "journal.tsv"}));
        QVERIFY(journaledAsFirst(w.folder.path(), links.size()));
        QCOMPARE(readFile(w.file("data.dat")), QByteArray(" 1 \r\n"));
        QCOMPARE(readFile(w.file("1qvn.htm")), linkRecords(links));
        QCOMPARE(w.reportBox()->text(), report(action == SecondFind ? good : typed, links));
        QCOMPARE(w.address()->count(), 1);
    } else {
        // No number taken, nothing written, no address recorded.
        QCOMPARE(folderEntries(w.folder.path()), QStringList());
        QCOMPARE(w.address()->count(), 0);
        QCOMPARE(w.address()->currentText(), typed);
        // A document that began empties the report box; without one the user's text stays.
        QCOMPARE(w.reportBox()->text(), outcome == CutOff ? QByteArray() : notes);
    }
    QVERIFY2(w.status()->panelText(1).contains(panel1), qPrintable(w.status()->panelText(1)));
    QVERIFY2(w.status()->panelText(2).contains(panel2), qPrintable(w.status()->panelText(2)));
    QCOMPARE(w.status()->panelText(3), QString());
    QCOMPARE(w.messages, QStringList());
    // The client lets go of every connection it gave up.
    QTRY_COMPARE(m_faults.openConnections(), 0);

    // The same window finds a good page next, with the next number.
    const int next = outcome == Stored ? 2 : 1;
    w.http()->setLimits(net::TransferLimits());
    w.pointers.clear();
    w.startFind(good);
    QVERIFY(w.waitForCloses(closed + 1));
    QCOMPARE(w.status()->panelText(1), QStringLiteral("Disconnected"));
    QCOMPARE(w.status()->panelText(2), QStringLiteral("HTTP 200 OK"));
    QCOMPARE(w.status()->panelText(3), QString());
    QCOMPARE(mousepointer::current(), int(mousepointer::Default));
    QCOMPARE(readFile(w.file("data.dat")), " " + QByteArray::number(next) + " \r\n");
    QCOMPARE(readFile(w.file(QStringLiteral("%1qvn.htm").arg(next))), QByteArray("\r\none\r\n"));
    QCOMPARE(w.reportBox()->text(), report(good, {"one"}));
    QCOMPARE(w.messages, QStringList());
    // No late second end of the faulty request turned up meanwhile.
    QCOMPARE(w.closes, closed + 1);
}

void TestFaultMatrix::command()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, path);
    QFETCH(FaultResponse, response);
    QFETCH(Http2Response, http2);
    QFETCH(int, action);
    QFETCH(QString, panel1);
    QFETCH(int, outcome);
    QFETCH(QByteArrayList, links);
    QFETCH(int, exitCode);

    if (!path.isEmpty())
        m_faults.route(path, response);
    const auto trustNone = qScopeGuard([] { qunsetenv("SSL_CERT_FILE"); });
    if (!http2.steps().isEmpty())
        serveHttp2(http2);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList arguments = {QStringLiteral("--folder"), folder.path(), QStringLiteral("--find"),
                             typed};
    if (action == ShortTimeout || action == ShortConnect)
        arguments << QStringLiteral("--timeout") << QStringLiteral("2");
    const FindRun run =
        finishFindProcess(startFindProcess(QStringLiteral(QUORVANE_PROGRAM), arguments, this),
                          60000);

    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromLocal8Bit(run.err.split('\n').value(0)), panel1);
    if (outcome == Stored) {
        QCOMPARE(folderEntries(folder.path()),
                 QStringList({"1qvn.htm", "data.dat", "journal.tsv"}));
        QVERIFY(journaledAsFirst(folder.path(), links.size()));
        QCOMPARE(readFile(folder.filePath("1qvn.htm")), linkRecords(links));
    } else {
        QCOMPARE(folderEntries(folder.path()), QStringList());
        QCOMPARE(run.out, QByteArray());
    }
    QTRY_COMPARE(m_faults.openConnections(), 0);
}

QTEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
