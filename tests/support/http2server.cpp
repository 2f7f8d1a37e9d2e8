/*
 * Plays a scripted HTTP/2 answer to a client over TLS, writing the frames by hand so that a test
 * decides exactly what goes on the wire. The Http2Response builders only append steps, with header
 * blocks already encoded; nothing is sent until a request arrives. FaultHttp2Server::listen() must
 * succeed before port() or url() are of use, and each accepted socket then gets a Connection that
 * owns it. That Connection cuts the incoming bytes into frames, copies the server's script once
 * the request's header block ends, and plays it step by step, with timers for pauses and for the
 * final close.
 */
#include "support/http2server.h"
#include "support/testcertificates.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

namespace {

enum FrameType : quint8 {
    DataFrame = 0x0,
    HeadersFrame = 0x1,
    ResetFrame = 0x3,
    SettingsFrame = 0x4,
    PingFrame = 0x6,
    GoAwayFrame = 0x7,
    ContinuationFrame = 0x9,
};

// The same bit means different things by frame type: 0x1 is Ack on SETTINGS and PING but EndStream
// on HEADERS and DATA.
enum FrameFlag : quint8 {
    EndStream = 0x1,
    Ack = 0x1,
    EndHeaders = 0x4,
};

// The largest frame a peer takes before it says otherwise.
constexpr qsizetype kFrameSize = 16384;
constexpr qsizetype kPrefaceSize = 24; // "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
// How long the connection stays open after the script's GOAWAY.
constexpr int kLingerMs = 2000;

// An HPACK integer whose first byte holds `flags` above a prefix of `bits`.
void appendInteger(QByteArray &out, quint8 flags, int bits, quint64 value)
{
    // A value below the limit fits in the prefix. Otherwise the prefix is filled with ones and the
    // rest follows in groups of seven bits, lowest first, the top bit marking that more follow.
    // With 7 bits the limit is 127, so 1000 leaves 873 and gives 7f e9 06; 127 itself gives 7f 00,
    // since the final byte is written even when nothing is left.
    const quint64 limit = (quint64(1) << bits) - 1;
    if (value < limit) {
        out += char(flags | quint8(value));
        return;
    }
    out += char(flags | quint8(limit));
    value -= limit;
    while (value >= 0x80) {
        out += char(0x80 | (value & 0x7f));
        value >>= 7;
    }
    out += char(value);
}

// A string literal without Huffman coding.
void appendString(QByteArray &out, const QByteArray &bytes)
{
    appendInteger(out, 0x00, 7, quint64(bytes.size()));
    out += bytes;
}

// A literal field without indexing, its name given as a literal too.
void appendField(QByteArray &out, const QByteArray &name, const QByteArray &value)
{
    // A zero byte says both "not indexed" and "no table index for the name", so the name must
    // follow as a string.
    out += char(0x00);
    appendString(out, name);
    appendString(out, value);
}

QByteArray fourBytes(quint32 value)
{
    char bytes[4];
    qToBigEndian<quint32>(value, bytes);
    return QByteArray(bytes, 4);
}

} // namespace

// --- Http2Response -----------------------------------------------------------

QByteArray Http2Response::frame(quint8 type, quint8 flags, quint32 stream,
                                const QByteArray &payload)
{
    // The length field has three bytes and counts the payload without the 9-byte header: 16384 is
    // written 00 40 00. Nothing is split here, so writeHeaders() and writeData() cut their
    // payloads first.
    const quint32 length = quint32(payload.size());
    QByteArray out;
    out.reserve(9 + payload.size());
    out += char((length >> 16) & 0xff);
    out += char((length >> 8) & 0xff);
    out += char(length & 0xff);
    out += char(type);
    out += char(flags);
    // The top bit of the stream number is reserved and goes out as zero.
    out += fourBytes(stream & 0x7fffffffu);
    return out + payload;
}

Http2Response Http2Response::ok(const QByteArray &body, bool withLength,
                                const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QList<QPair<QByteArray, QByteArray>> all = {{"content-type", "text/html"}};
    if (withLength)
        all.append({"content-length", QByteArray::number(body.size())});
    // The caller's fields are added, not merged: a second content-length goes out beside the
    // computed one.
    all += fields;
    Http2Response r;
    // With an empty body no DATA frame follows, so the HEADERS frame itself has to end the stream.
    r.headers("200", all, body.isEmpty());
    if (!body.isEmpty())
        r.data(body, true);
    return r;
}

Http2Response &Http2Response::headers(const QByteArray &status,
                                      const QList<QPair<QByteArray, QByteArray>> &fields,
                                      bool endStream)
{
    QByteArray block;
    // HTTP/2 wants pseudo-header fields ahead of the regular ones, so ":status" is encoded first.
    appendField(block, ":status", status);
    for (const auto &[name, value] : fields)
        appendField(block, name, value);
    m_steps.append({Step::Headers, block, endStream, 0, 0});
    return *this;
}

Http2Response &Http2Response::trailers(const QList<QPair<QByteArray, QByteArray>> &fields)
{
    QByteArray block;
    for (const auto &[name, value] : fields)
        appendField(block, name, value);
    m_steps.append({Step::Headers, block, true, 0, 0});
    return *this;
}

Http2Response &Http2Response::data(const QByteArray &bytes, bool endStream)
{
    m_steps.append({Step::Data, bytes, endStream, 0, 0});
    return *this;
}

Http2Response &Http2Response::reset(quint32 code)
{
    m_steps.append({Step::Reset, {}, false, code, 0});
    return *this;
}

Http2Response &Http2Response::goAway(quint32 code)
{
    m_steps.append({Step::GoAway, {}, false, code, 0});
    return *this;
}

Http2Response &Http2Response::pause(int ms)
{
    m_steps.append({Step::Pause, {}, false, 0, ms});
    return *this;
}

Http2Response &Http2Response::stall()
{
    m_steps.append({Step::Stall, {}, false, 0, 0});
    return *this;
}

// --- one client connection ---------------------------------------------------

class FaultHttp2Server::Connection : public QObject
{
public:
    Connection(FaultHttp2Server *server, QSslSocket *socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        // Taking over the socket ties its life to this object rather than to the server that
        // accepted it.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QSslSocket::disconnected, this, &Connection::finish);
        // The server's SETTINGS open the connection; it changes none of them.
        socket->write(Http2Response::frame(SettingsFrame, 0, 0, {}));
        // Bytes that came before the signal was connected would not be announced again, so they
        // are read now.
        onReadyRead();
    }

private:
    void onReadyRead()
    {
        m_in += m_socket->readAll();
        if (!m_prefaceRead) {
            // The preface may arrive in parts; it is dropped by its length, without comparing its
            // bytes.
            if (m_in.size() < kPrefaceSize)
                return;
            m_in.remove(0, kPrefaceSize);
            m_prefaceRead = true;
        }
        while (m_in.size() >= 9) {
            const quint32 length = (quint32(quint8(m_in.at(0))) << 16)
                                   | (quint32(quint8(m_in.at(1))) << 8) | quint8(m_in.at(2));
            // An incomplete frame stays in m_in until more bytes come. A PING with 8 bytes of
            // payload, for example, needs 17 in all.
            if (m_in.size() < 9 + qsizetype(length))
                return;
            const quint8 type = quint8(m_in.at(3));
            const quint8 flags = quint8(m_in.at(4));
            const quint32 stream = qFromBigEndian<quint32>(m_in.constData() + 5) & 0x7fffffffu;
            const QByteArray payload = m_in.mid(9, length);
            // The frame leaves the buffer before it is handled; payload is a copy and stays valid.
            m_in.remove(0, 9 + qsizetype(length));
            onFrame(type, flags, stream, payload);
            if (!m_socket)
                return;
        }
    }

    void onFrame(quint8 type, quint8 flags, quint32 stream, const QByteArray &payload)
    {
        switch (type) {
        case SettingsFrame:
            if (!(flags & Ack))
                m_socket->write(Http2Response::frame(SettingsFrame, Ack, 0, {}));
            break;
        case PingFrame:
            // A PING is answered with the same payload, by which the client matches the reply.
            // Acks are not answered, or the two sides would go on forever.
            if (!(flags & Ack))
                m_socket->write(Http2Response::frame(PingFrame, Ack, 0, payload));
            break;
        case HeadersFrame:
        case ContinuationFrame:
            // The request is in once its header block ends.
            if ((flags & EndHeaders) && m_stream == 0) {
                m_stream = stream;
                // Copying the steps now means that a later setResponse() does not alter an answer
                // already under way.
                m_steps = m_server->m_response.steps();
                ++m_server->m_requests;
                runSteps();
            }
            break;
        default:
            break;
        }
    }

    void runSteps()
    {
        while (m_socket && m_next < m_steps.size()) {
            // The index moves on before the step runs, so that the call after a pause resumes with
            // the step behind it.
            const Http2Response::Step step = m_steps.at(m_next++);
            switch (step.kind) {
            case Http2Response::Step::Headers:
                writeHeaders(step.bytes, step.endStream);
                break;
            case Http2Response::Step::Data:
                writeData(step.bytes, step.endStream);
                break;
            case Http2Response::Step::Reset:
                m_socket->write(
                    Http2Response::frame(ResetFrame, 0, m_stream, fourBytes(step.code)));
                break;
            case Http2Response::Step::GoAway:
                writeGoAway(step.code);
                break;
            case Http2Response::Step::Pause:
                // Flushing first lets the client see the earlier frames during the pause, not
                // after it. The timer is bound to this object and does not fire once it is gone.
                m_socket->flush();
                QTimer::singleShot(step.ms, this, &Connection::runSteps);
                return;
            case Http2Response::Step::Stall:
                m_socket->flush();
                // Returning here skips both the GOAWAY and the closing timer, so the connection
                // lasts until the client leaves or the server object goes.
                return;
            }
        }
        if (!m_socket)
            return;
        if (!m_wentAway)
            writeGoAway(Http2Response::NoError);
        m_socket->flush();
        // As a real server does, it leaves the close to the client, which
        // reads what came before it; a client that stays is let go.
        QTimer::singleShot(kLingerMs, this, [this] {
            if (m_socket)
                m_socket->disconnectFromHost();
        });
    }

    // Splits a block over frames, with EndHeaders on the last and EndStream on the first, as
    // CONTINUATION has no such flag. A block of 40000 bytes becomes HEADERS with 16384, then
    // CONTINUATION with 16384 and 7232. The loop body runs at least once, so an empty block still
    // gives a frame.
    void writeHeaders(const QByteArray &block, bool endStream)
    {
        qsizetype at = 0;
        bool first = true;
        do {
            const QByteArray piece = block.mid(at, kFrameSize);
            at += piece.size();
            quint8 flags = at >= block.size() ? EndHeaders : 0;
            if (first && endStream)
                flags |= EndStream;
            m_socket->write(Http2Response::frame(first ? HeadersFrame : ContinuationFrame, flags,
                                                 m_stream, piece));
            first = false;
        } while (at < block.size());
    }

    void writeData(const QByteArray &bytes, bool endStream)
    {
        qsizetype at = 0;
        // Empty bytes still send one DATA frame, which can carry EndStream alone; 20000 bytes go
        // out as 16384 and 3616.
        do {
            const QByteArray piece = bytes.mid(at, kFrameSize);
            at += piece.size();
            const quint8 flags = endStream && at >= bytes.size() ? EndStream : 0;
            m_socket->write(Http2Response::frame(DataFrame, flags, m_stream, piece));
        } while (at < bytes.size());
    }

    void writeGoAway(quint32 code)
    {
        // Noted so that runSteps() does not add a second GOAWAY at the script's end.
        m_wentAway = true;
        // GOAWAY belongs to the whole connection, hence stream 0 in its header; the payload names
        // the last stream handled, then the code.
        m_socket->write(
            Http2Response::frame(GoAwayFrame, 0, 0, fourBytes(m_stream) + fourBytes(code)));
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        // This runs inside a signal of the socket, which is a child of this object, so deletion
        // has to wait for the event loop.
        deleteLater();
    }

    FaultHttp2Server *m_server;
    QPointer<QSslSocket> m_socket;
    QByteArray m_in;
    bool m_prefaceRead = false;
    quint32 m_stream = 0; // the request's, once it is in
    QList<Http2Response::Step> m_steps;
    qsizetype m_next = 0;
    bool m_wentAway = false;
    bool m_finished = false;
};

// --- FaultHttp2Server ----------------------------------------------------------

FaultHttp2Server::FaultHttp2Server(QObject *parent)
    : QObject(parent)
    , m_dir(std::make_unique<QTemporaryDir>())
    , m_server(new QSslServer(this))
{
    // QSslServer queues a socket once its TLS handshake is done, so a Connection starts with an
    // encrypted channel.
    connect(m_server, &QSslServer::pendingConnectionAvailable, this,
            &FaultHttp2Server::onNewConnection);
}

// Defined here, where QTemporaryDir is a complete type, as the unique_ptr needs to delete it.
FaultHttp2Server::~FaultHttp2Server() = default;

bool FaultHttp2Server::listen()
{
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder for the certificates");
        return false;
    }
    TestCertificates certificates(m_dir->path());
    const QString authority = QStringLiteral("authority");
    const QString server = QStringLiteral("server");
    // The authority has to exist first, since it signs the server's certificate. The names cover
    // the address that url() uses as well as localhost.
    if (!certificates.makeAuthority(authority, QStringLiteral("Quorvane HTTP2 test authority"))
        || !certificates.makeServer(
            server, authority, {QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")})) {
        m_error = certificates.error();
        return false;
    }
    QFile keyFile(certificates.keyFile(server));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + keyFile.fileName();
        return false;
    }
    const QSslKey key(&keyFile, QSsl::Ec);
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(certificates.certificateFile(server));
    if (key.isNull() || chain.isEmpty()) {
        m_error = QStringLiteral("the server's key or certificate cannot be read");
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({QByteArrayLiteral("h2")});
    // Set before listening, so that the first client already meets this certificate and "h2". Port
    // 0 lets the system choose a free one.
    m_server->setSslConfiguration(configuration);
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 FaultHttp2Server::port() const
{
    return m_server->serverPort();
}

QString FaultHttp2Server::url(const QByteArray &path) const
{
    // The path is put in last, so an escape such as %20 in it is not taken for a placeholder. It
    // follows the port directly and should begin with a slash.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path));
}

QString FaultHttp2Server::authorityFile() const
{
    // The name must be the one listen() used. The file goes with the temporary folder when this
    // object is destroyed.
    return TestCertificates(m_dir->path()).certificateFile(QStringLiteral("authority"));
}

void FaultHttp2Server::onNewConnection()
{
    // One signal may stand for several waiting sockets, so the queue is emptied. The cast holds
    // because QSslServer queues QSslSocket objects.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new Connection(this, static_cast<QSslSocket *>(socket));
}
