#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "net/contentdecoder.h"

class QTcpServer;
class QTcpSocket;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A script for one response: the steps the server takes on the connection
// once the request is in. Builders give the common answers; the step
// functions chain for anything a real server would not do on demand.
//
//     FaultResponse().send(FaultResponse::head(200, "OK", {{"Content-Length", "100"}}))
//                    .send(QByteArray(40, 'x')).pause(50).reset();
//
// A script that ends without stall(), reset() or close() closes the
// connection in order after its last step.
class FaultResponse
{
public:
    struct Step
    {
        enum Kind { Send, Pause, Endless, EndlessHeader, Stall, Reset, Close };
        Kind kind = Send;
        QByteArray bytes;
        int ms = 0;
        qint64 cap = 0;
    };

    // A complete answer with Content-Length.
    static FaultResponse ok(const QByteArray &body, const QByteArray &contentType = "text/html");
    static FaultResponse status(int code, const QByteArray &reason, const QByteArray &body,
                                const QByteArray &contentType = "text/html");
    static FaultResponse redirect(int code, const QByteArray &location);
    // A 429 or 503 with a Retry-After field (none when retryAfter is empty)
    // and a short HTML body.
    static FaultResponse tryLater(int code, const QByteArray &retryAfter);
    // Chunked transfer encoding, the chunk sizes taken in turn and repeated.
    static FaultResponse chunked(const QByteArray &body, const QList<int> &chunkSizes);
    // Body gzip-encoded, with Content-Length of the encoded bytes.
    static FaultResponse gzipped(const QByteArray &body);
    // Body with the codings applied in turn, the first one first (deflate
    // zlib-wrapped), Content-Encoding naming them ("gzip, br") and
    // Content-Length of the encoded bytes.
    static FaultResponse encoded(const QByteArray &body,
                                 const QList<net::ContentDecoder::Coding> &codings);
    // "HTTP/1.1 200 OK", then header lines that never end (endlessHeader()).
    static FaultResponse endlessHead(qint64 cap = qint64(64) << 20, int intervalMs = 0);
    // A chunked answer: the body in one chunk, the last chunk, then trailer
    // fields without end (endlessHeader()).
    static FaultResponse endlessTrailers(const QByteArray &body, qint64 cap = qint64(64) << 20);
    // A whole answer whose one header line "X-Huge: ..." holds lineSize bytes
    // (CR LF included), before the usual fields and the body.
    static FaultResponse hugeHeaderLine(qint64 lineSize = 10'000'000,
                                        const QByteArray &body = "<a href=\"/after\">x</a>");
    // Interim answers for the codes in turn (100 Continue, 102 Processing,
    // 103 Early Hints with a Link field), a short pause after each, then ok(body).
    static FaultResponse okAfterInterim(const QList<int> &codes, const QByteArray &body);
    // Bytes sent exactly as given, then the connection closed.
    static FaultResponse raw(const QByteArray &bytes);
    // Headers without a length, then filler bytes until the client goes away
    // (or cap bytes have gone, so that the server always stops by itself).
    static FaultResponse endless(qint64 cap = qint64(1) << 30);

    // Writes the bytes.
    FaultResponse &send(const QByteArray &bytes);
    // Writes the bytes in pieces of the given sizes (taken in turn and
    // repeated) with a short pause after each, so they arrive apart.
    FaultResponse &sendInPieces(const QByteArray &bytes, const QList<int> &pieceSizes,
                                int gapMs = 2);
    // Writes the bytes one at a time, intervalMs apart.
    FaultResponse &drip(const QByteArray &bytes, int intervalMs);
    FaultResponse &pause(int ms);
    FaultResponse &endlessBody(qint64 cap = qint64(1) << 30);
    // Header lines ("X-Filler: ...") without end: with intervalMs 0 as fast as
    // the client takes them, otherwise one byte every intervalMs. After cap
    // bytes the server closes the connection by itself.
    FaultResponse &endlessHeader(qint64 cap, int intervalMs = 0);
    // Keeps the connection open and sends nothing more.
    FaultResponse &stall();
    // Aborts the connection with a TCP reset, once what was sent has gone out.
    FaultResponse &reset();
    FaultResponse &close();

    const QList<Step> &steps() const { return m_steps; }

    // "HTTP/1.1 code reason", the fields, "Connection: close" and the blank line.
    static QByteArray head(int code, const QByteArray &reason, const HeaderList &fields = {});
    // An interim answer: "HTTP/1.1 code reason", the fields and the blank line,
    // with no Connection field; the real answer follows on the same connection.
    static QByteArray interimHead(int code, const QByteArray &reason,
                                  const HeaderList &fields = {});
    static QByteArray chunkedEncoding(const QByteArray &body, const QList<int> &chunkSizes);
    static QByteArray gzip(const QByteArray &data);

private:
    QList<Step> m_steps;
};

// An HTTP server on 127.0.0.1 and a free port that answers each path with its
// script. Unknown paths get a 404 page. Runs in the thread that creates it.
// Each connection carries one request; every answer closes it.
// Routes match the path exactly, query left out. A find through the main
// window lower-cases the whole address, so give such tests lower-case paths.
class FaultHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // as on the request line
        QByteArray path;   // target without the query
        HeaderList headers;
        QByteArray body;
        qint64 receivedMs = 0; // when it was in whole: milliseconds since the epoch
        QByteArray header(const QByteArray &name) const;
        QByteArray line() const { return method + ' ' + path; }
    };

    explicit FaultHttpServer(QObject *parent = nullptr);
    ~FaultHttpServer() override;

    // Binds 127.0.0.1 on a free port. False when it cannot.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:port" followed by path.
    QString url(const QByteArray &path = "/") const;

    void route(const QByteArray &path, const FaultResponse &response);
    // For requests of this method alone ("HEAD"); it goes before a route
    // of the path for every method.
    void route(const QByteArray &method, const QByteArray &path, const FaultResponse &response);
    // path + "0" redirects to path + "1" and so on; path + (hops - 1)
    // redirects to target.
    void routeRedirectChain(const QByteArray &path, int hops, const QByteArray &target,
                            int code = 302);
    // The path's requests get the responses in turn, whatever their method;
    // the last one answers every request after.
    void routeInTurn(const QByteArray &path, const QList<FaultResponse> &responses);
    // Every n-th request the server gets, whatever its path, is answered
    // 429 with "Retry-After: seconds"; 0 stops it.
    //
    // After any 429 it sends (these or a route's), the server counts the
    // requests that come before the wait it asked for is over, and the
    // most connections open at once from then on. A connection or a
    // request already on its way when the 429 went out (one that comes
    // within kOnItsWayMs of it) is not held against the client.
    void throttleEvery(int n, int retryAfterSeconds);
    static constexpr qint64 kOnItsWayMs = 50;
    int throttled() const { return m_throttled; }
    int tooSoon() const { return m_tooSoon; }
    int mostAtOnceWhileThrottling() const { return m_mostWhileThrottling; }

    // Every request seen so far, in order.
    const QList<Request> &requests() const { return m_requests; }
    int hits(const QByteArray &path) const;
    int openConnections() const;
    // The most connections open at one moment since listen() or clearRecord(),
    // counted from their acceptance to their close by either side.
    int mostConnectionsAtOnce() const { return m_mostOpen; }
    void clearRecord()
    {
        m_requests.clear();
        m_mostOpen = m_open;
    }

signals:
    void requestReceived(const QByteArray &path);
    void connectionOpened();
    void connectionClosed();

private:
    class Connection;

    void onNewConnection();
    FaultResponse responseFor(const Request &request);
    FaultResponse scriptFor(const Request &request);

    QTcpServer *m_server = nullptr;
    QHash<QByteArray, FaultResponse> m_routes; // path, or method ' ' path
    QHash<QByteArray, QList<FaultResponse>> m_inTurn;
    QHash<QByteArray, int> m_turnsTaken;
    int m_throttleEvery = 0;
    int m_retryAfterSeconds = 0;
    int m_counted = 0;             // requests counted for the throttling
    qint64 m_firstThrottleMs = -1; // when the first 429 went out
    qint64 m_quietUntilMs = 0;     // the end of the wait the last 429 asked for
    qint64 m_lastThrottleMs = 0;
    int m_throttled = 0;
    int m_tooSoon = 0;
    int m_mostWhileThrottling = 0;
    int m_open = 0;
    int m_mostOpen = 0;
    QList<Request> m_requests;
    QList<QPointer<Connection>> m_connections;
};
