#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QSslServer;
class QTemporaryDir;

// A script for the answer on one HTTP/2 stream, frame by frame, for what a
// real server would not send on demand: a stream reset before its end, a
// length that does not match the data, a status that is no status.
//
//     Http2Response().headers("200", {{"content-type", "text/html"}})
//                    .data(QByteArray(1000, 'x')).reset(Http2Response::NoError);
//
// A script that ends without stall() says GOAWAY (unless it did) and leaves
// the close to the client, closing the connection itself a moment later.
class Http2Response
{
public:
    // RST_STREAM and GOAWAY codes.
    enum ErrorCode : quint32 {
        NoError = 0x0,
        ProtocolError = 0x1,
        InternalError = 0x2,
        Cancel = 0x8,
    };

    struct Step
    {
        enum Kind { Headers, Data, Reset, GoAway, Pause, Stall };
        Kind kind = Data;
        QByteArray bytes; // the header block or the data
        bool endStream = false;
        quint32 code = 0;
        int ms = 0;
    };

    // A whole answer: HEADERS with ":status" 200 (and the length when
    // withLength), then the body in DATA frames, the last one ending the stream.
    static Http2Response ok(const QByteArray &body, bool withLength = true,
                            const QList<QPair<QByteArray, QByteArray>> &fields = {});

    // ":status" (sent as given, any bytes) and the fields, each an HPACK
    // literal that is neither indexed nor Huffman-coded, in HEADERS and as
    // many CONTINUATION frames as the block needs.
    Http2Response &headers(const QByteArray &status,
                           const QList<QPair<QByteArray, QByteArray>> &fields = {},
                           bool endStream = false);
    // A header block without ":status" that ends the stream: trailer fields.
    Http2Response &trailers(const QList<QPair<QByteArray, QByteArray>> &fields);
    // The bytes in DATA frames of at most 16 KiB; endStream on the last.
    Http2Response &data(const QByteArray &bytes, bool endStream = false);
    // RST_STREAM on the answer's stream.
    Http2Response &reset(quint32 code);
    Http2Response &goAway(quint32 code);
    Http2Response &pause(int ms);
    // Keeps the connection open and sends nothing more.
    Http2Response &stall();

    const QList<Step> &steps() const { return m_steps; }

    // One frame: the 9-byte frame header and the payload.
    static QByteArray frame(quint8 type, quint8 flags, quint32 stream, const QByteArray &payload);

private:
    QList<Step> m_steps;
};

// An HTTP/2 server over TLS (ALPN "h2") on 127.0.0.1 and a free port that
// answers every request with one script, one request per connection. Its
// certificate is signed by an authority of its own, made at listen(); a
// client trusts it through authorityFile() (SSL_CERT_FILE). The request's
// header block is not read: the answer does not depend on it. Runs in the
// thread that creates it.
class FaultHttp2Server : public QObject
{
    Q_OBJECT

public:
    explicit FaultHttp2Server(QObject *parent = nullptr);
    ~FaultHttp2Server() override;

    // Makes the certificates and binds 127.0.0.1 on a free port. False when
    // it cannot; error() says why.
    bool listen();
    QString error() const { return m_error; }
    quint16 port() const;
    // "https://127.0.0.1:port" followed by path.
    QString url(const QByteArray &path = "/") const;
    QString authorityFile() const;

    // The answer to every request from now on.
    void setResponse(const Http2Response &response) { m_response = response; }

    // Requests seen so far.
    int requests() const { return m_requests; }

private:
    class Connection;

    void onNewConnection();

    std::unique_ptr<QTemporaryDir> m_dir;
    QSslServer *m_server = nullptr;
    Http2Response m_response;
    int m_requests = 0;
    QString m_error;
};
