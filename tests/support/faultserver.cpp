/*
 * Answers HTTP requests on the local host with scripted replies, well-formed or broken on purpose.
 * A FaultResponse is a list of steps (send, pause, endless filler, stall, reset, close) that its
 * builder methods append. FaultHttpServer hands an accepted socket to a Connection, which reads
 * one request, asks responseFor() for a script and plays it from the event loop, so the thread
 * must keep that loop running. Connections report back into the server's request list and open
 * count, and 429 answers set the times by which later requests are judged too early. listen() has
 * to succeed before port() or url() mean anything.
 */
#include "support/faultserver.h"
#include "support/codings.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <array>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

// The CRC-32 that a gzip trailer carries. It goes through a table built on the first call, with
// all bits inverted before and after the run over the data.
quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray filler(qint64 size)
{
    // A line is 63 bytes, so a size of 65536 takes 1041 lines (65583 bytes) and the last one is
    // cut short by truncate().
    static const QByteArray line =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out += line;
    out.truncate(size);
    return out;
}

// Whole header lines of filler, for answers whose head never ends.
const QByteArray &headerFiller()
{
    static const QByteArray block = [] {
        const QByteArray line = "X-Filler: 0123456789abcdefghijklmnopqrstuvwxyz0123456789\r\n";
        QByteArray out;
        // Stops before a line that would not fit: 1129 lines of 58 bytes make 65482. The block
        // thus ends at a line end, and repeating it never joins two header lines into one.
        while (out.size() + line.size() <= 64 * 1024)
            out += line;
        return out;
    }();
    return block;
}

} // namespace

// --- FaultResponse -----------------------------------------------------------

QByteArray FaultResponse::head(int code, const QByteArray &reason, const HeaderList &fields)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    for (const auto &[name, value] : fields)
        out += name + ": " + value + "\r\n";
    // Each connection serves a single request, so the head announces the close. A Content-Length
    // is not added here; callers that want one pass it in fields.
    out += "Connection: close\r\n\r\n";
    return out;
}

// Chunk sizes are used in rotation until the body is spent: 10 bytes with sizes 4 and 3 give
// chunks of 4, 3 and 3. No sizes means one chunk for the whole body, and an empty body leaves just
// the closing zero chunk.
QByteArray FaultResponse::chunkedEncoding(const QByteArray &body, const QList<int> &chunkSizes)
{
    QByteArray out;
    qsizetype at = 0;
    for (int i = 0; at < body.size(); ++i) {
        const int size = chunkSizes.isEmpty() ? int(body.size())
                                              : chunkSizes.at(i % chunkSizes.size());
        // At least one byte per chunk: a size of 0 would write the chunk that ends the body and
        // would never move `at` forward.
        const QByteArray piece = body.mid(at, qMax(1, size));
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        at += piece.size();
    }
    out += "0\r\n\r\n";
    return out;
}

QByteArray FaultResponse::gzip(const QByteArray &data)
{
    // qCompress gives a 4-byte length, a 2-byte zlib header, the deflate
    // stream and a 4-byte Adler-32; gzip wants the bare stream in its own frame.
    const QByteArray zlib = qCompress(data, 9);
    // The length is given because the header holds NUL bytes, at which a plain C string would end.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // Skips the 6 bytes in front; the 10 taken off the size are those 6 and the 4 of the Adler-32
    // behind.
    out += zlib.mid(6, zlib.size() - 10);
    char tail[8];
    // The gzip trailer is the CRC-32 and then the length of the unpacked data modulo 2^32, both
    // little-endian whatever the host's byte order.
    qToLittleEndian<quint32>(crc32(data), tail);
    qToLittleEndian<quint32>(quint32(data.size()), tail + 4);
    out += QByteArray(tail, 8);
    return out;
}

FaultResponse FaultResponse::ok(const QByteArray &body, const QByteArray &contentType)
{
    return status(200, "OK", body, contentType);
}

FaultResponse FaultResponse::status(int code, const QByteArray &reason, const QByteArray &body,
                                    const QByteArray &contentType)
{
    FaultResponse r;
    r.send(
        head(code, reason,
             {{"Content-Type", contentType}, {"Content-Length", QByteArray::number(body.size())}})
        + body);
    return r;
}

FaultResponse FaultResponse::redirect(int code, const QByteArray &location)
{
    const QByteArray body =
        "<html><body>Moved to <a href=\"" + location + "\">here</a></body></html>";
    FaultResponse r;
    r.send(head(code, "Moved",
                {{"Location", location},
                 {"Content-Type", "text/html"},
                 {"Content-Length", QByteArray::number(body.size())}})
           + body);
    return r;
}

// Any code other than 429 gets the reason of a 503. An empty retryAfter leaves the field out
// altogether, instead of sending it without a value.
FaultResponse FaultResponse::tryLater(int code, const QByteArray &retryAfter)
{
    const QByteArray body = "<html><body>Not now</body></html>";
    HeaderList fields{{"Content-Type", "text/html"},
                      {"Content-Length", QByteArray::number(body.size())}};
    if (!retryAfter.isEmpty())
        fields.append({"Retry-After", retryAfter});
    FaultResponse r;
    r.send(head(code, code == 429 ? "Too Many Requests" : "Service Unavailable", fields) + body);
    return r;
}

FaultResponse FaultResponse::chunked(const QByteArray &body, const QList<int> &chunkSizes)
{
    FaultResponse r;
    // Head and body are separate steps, so the head is flushed to the socket before the first
    // chunk is written.
    r.send(head(200, "OK", {{"Content-Type", "text/html"}, {"Transfer-Encoding", "chunked"}}));
    r.send(chunkedEncoding(body, chunkSizes));
    return r;
}

FaultResponse FaultResponse::gzipped(const QByteArray &body)
{
    const QByteArray encoded = gzip(body);
    FaultResponse r;
    r.send(head(200, "OK",
                {{"Content-Type", "text/html"},
                 {"Content-Encoding", "gzip"},
                 {"Content-Length", QByteArray::number(encoded.size())}})
           + encoded);
    return r;
}

FaultResponse FaultResponse::encoded(const QByteArray &body,
                                     const QList<net::ContentDecoder::Coding> &codings)
{
    // Content-Length below counts the packed bytes, as they are what travels; the size of body
    // itself is not sent.
    const QByteArray packed = testcodings::encoded(body, codings);
    FaultResponse r;
    r.send(head(200, "OK",
                {{"Content-Type", "text/html"},
                 {"Content-Encoding", testcodings::headerValue(codings)},
                 {"Content-Length", QByteArray::number(packed.size())}})
           + packed);
    return r;
}

// Sends the status line and then header lines up to cap bytes, without the blank line that would
// end the head. A positive intervalMs drips them one byte at a time.
FaultResponse FaultResponse::endlessHead(qint64 cap, int intervalMs)
{
    FaultResponse r;
    r.send("HTTP/1.1 200 OK\r\n");
    r.endlessHeader(cap, intervalMs);
    return r;
}

FaultResponse FaultResponse::endlessTrailers(const QByteArray &body, qint64 cap)
{
    FaultResponse r;
    r.send(head(200, "OK", {{"Content-Type", "text/html"}, {"Transfer-Encoding", "chunked"}}));
    // The last chunk's "0" line goes out without the blank line after it, so the client reads the
    // filler that follows as trailer fields. body must not be empty, or its own size line would
    // already be the last chunk.
    r.send(QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n");
    r.endlessHeader(cap);
    return r;
}

FaultResponse FaultResponse::hugeHeaderLine(qint64 lineSize, const QByteArray &body)
{
    static const QByteArray letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray line = "X-Huge: ";
    line.reserve(lineSize);
    // lineSize counts the name and the CR LF too. For 100, the line grows from 8 to 44 to 80
    // bytes, takes 18 more letters to reach 98, and the line end makes it 100.
    while (line.size() < lineSize - 2)
        line += letters.left(lineSize - 2 - line.size());
    line += "\r\n";
    QByteArray answer =
        head(200, "OK",
             {{"Content-Type", "text/html"}, {"Content-Length", QByteArray::number(body.size())}});
    answer.insert(answer.indexOf("\r\n") + 2, line); // right after the status line
    FaultResponse r;
    r.send(answer + body);
    return r;
}

QByteArray FaultResponse::interimHead(int code, const QByteArray &reason, const HeaderList &fields)
{
    // Unlike head(), this adds no "Connection: close", because the final answer still has to
    // follow on the same connection.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
    for (const auto &[name, value] : fields)
        out += name + ": " + value + "\r\n";
    return out + "\r\n";
}

FaultResponse FaultResponse::okAfterInterim(const QList<int> &codes, const QByteArray &body)
{
    FaultResponse r;
    for (const int code : codes) {
        switch (code) {
        case 100:
            r.send(interimHead(100, "Continue"));
            break;
        case 102:
            r.send(interimHead(102, "Processing"));
            break;
        case 103:
            r.send(
                interimHead(103, "Early Hints", {{"Link", "</style.css>; rel=preload; as=style"}}));
            break;
        default:
            r.send(interimHead(code, "Interim"));
            break;
        }
        // The gap lets the client see an interim head on its own before the next one arrives.
        r.pause(20);
    }
    // ok() consists of a single Send step, so its first step is the entire answer, head and body.
    r.send(ok(body).steps().constFirst().bytes);
    return r;
}

FaultResponse FaultResponse::raw(const QByteArray &bytes)
{
    FaultResponse r;
    r.send(bytes);
    return r;
}

FaultResponse FaultResponse::endless(qint64 cap)
{
    FaultResponse r;
    // With neither a length nor chunks declared, the body lasts until the connection closes, which
    // happens after cap bytes.
    r.send(head(200, "OK", {{"Content-Type", "text/plain"}}));
    r.endlessBody(cap);
    return r;
}

FaultResponse &FaultResponse::send(const QByteArray &bytes)
{
    m_steps.append({Step::Send, bytes, 0, 0});
    return *this;
}

// Piece sizes rotate as in chunkedEncoding(), but the bytes are cut as they are, without framing.
// A pause follows the last piece too, so what is appended next also waits gapMs.
FaultResponse &FaultResponse::sendInPieces(const QByteArray &bytes, const QList<int> &pieceSizes,
                                           int gapMs)
{
    qsizetype at = 0;
    for (int i = 0; at < bytes.size(); ++i) {
        const int size = pieceSizes.isEmpty() ? int(bytes.size())
                                              : pieceSizes.at(i % pieceSizes.size());
        send(bytes.mid(at, qMax(1, size)));
        pause(gapMs);
        at += qMax(1, size);
    }
    return *this;
}

FaultResponse &FaultResponse::drip(const QByteArray &bytes, int intervalMs)
{
    for (const char c : bytes) {
        send(QByteArray(1, c));
        pause(intervalMs);
    }
    return *this;
}

FaultResponse &FaultResponse::pause(int ms)
{
    m_steps.append({Step::Pause, {}, ms, 0});
    return *this;
}

// Ends the script: the connection closes once cap bytes are written, and steps appended after this
// one are not reached. The same holds for endlessHeader().
FaultResponse &FaultResponse::endlessBody(qint64 cap)
{
    m_steps.append({Step::Endless, {}, 0, cap});
    return *this;
}

FaultResponse &FaultResponse::endlessHeader(qint64 cap, int intervalMs)
{
    m_steps.append({Step::EndlessHeader, {}, intervalMs, cap});
    return *this;
}

// Keeps the connection open and silent until the client gives up or the server goes; later steps
// are not reached.
FaultResponse &FaultResponse::stall()
{
    m_steps.append({Step::Stall, {}, 0, 0});
    return *this;
}

FaultResponse &FaultResponse::reset()
{
    m_steps.append({Step::Reset, {}, 0, 0});
    return *this;
}

FaultResponse &FaultResponse::close()
{
    m_steps.append({Step::Close, {}, 0, 0});
    return *this;
}

// --- one client connection ---------------------------------------------------

class FaultHttpServer::Connection : public QObject
{
public:
    Connection(FaultHttpServer *server, QTcpSocket *socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        // The socket now lives and dies with this Connection instead of with the listening server.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        // Refills the queue of an endless step as the client drains it. A drip is left alone,
        // since feeding here would send in bulk what the timer sends byte by byte.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_endlessLeft > 0 && !m_drip.isActive())
                feedEndless();
        });
        connect(&m_drip, &QTimer::timeout, this, &Connection::dripOne);
        connect(socket, &QTcpSocket::disconnected, this, &Connection::finish);
    }

    bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

private:
    // May run many times for one request, as its bytes arrive in any split. The head is parsed
    // once, when its blank line is in; the body is then awaited up to Content-Length, which counts
    // as 0 when the field is missing.
    void onReadyRead()
    {
        m_in += m_socket->readAll();
        // One request per connection: every answer closes it.
        if (m_running)
            return;
        if (m_bodyStart < 0) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            parseHead(m_in.left(end));
            m_bodyStart = end + 4;
        }
        const qint64 length = m_request.header("Content-Length").toLongLong();
        if (m_in.size() - m_bodyStart < length)
            return; // the body is still coming
        m_request.body = m_in.mid(m_bodyStart, length);
        m_request.receivedMs = QDateTime::currentMSecsSinceEpoch();
        m_in.clear();
        m_running = true;
        // The script is chosen before the request joins the list, and the signal goes out before
        // the first byte of the answer. A slot on requestReceived() therefore finds the request
        // already recorded.
        m_steps = m_server->responseFor(m_request).steps();
        m_server->m_requests.append(m_request);
        emit m_server->requestReceived(m_request.path);
        runSteps();
    }

    void parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        // value() yields an empty string where a part is missing, so a malformed request line
        // gives empty fields rather than an access out of range. "GET /a?b=1 HTTP/1.1" gives the
        // target "/a?b=1" and the path "/a".
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        m_request.method = first.value(0);
        m_request.target = first.value(1);
        const qsizetype query = m_request.target.indexOf('?');
        m_request.path = query < 0 ? m_request.target : m_request.target.left(query);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splits at the first colon, so a value may hold more of them. Lines without a colon,
            // or with nothing before it, are skipped.
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                m_request.headers.append(
                    {lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
        }
    }

    // Plays steps until one has to wait or ends the script. Only a pause comes back here, through
    // its timer; the endless steps, stall, reset and close take over for good.
    void runSteps()
    {
        while (m_socket && m_next < m_steps.size()) {
            // m_next moves on before the step runs, so that the call after a pause starts with the
            // following step.
            const FaultResponse::Step step = m_steps.at(m_next++);
            switch (step.kind) {
            case FaultResponse::Step::Send:
                m_socket->write(step.bytes);
                // Pushes the bytes out now, so that a following pause really separates them from
                // the next piece.
                m_socket->flush();
                break;
            case FaultResponse::Step::Pause:
                QTimer::singleShot(step.ms, this, &Connection::runSteps);
                return;
            case FaultResponse::Step::Endless: {
                static const QByteArray bodyFiller = filler(64 * 1024);
                m_endless = bodyFiller;
                m_endlessLeft = step.cap;
                feedEndless();
                return;
            }
            case FaultResponse::Step::EndlessHeader:
                m_endless = headerFiller();
                m_endlessLeft = step.cap;
                if (step.ms > 0)
                    m_drip.start(step.ms);
                else
                    feedEndless();
                return;
            case FaultResponse::Step::Stall:
                return;
            case FaultResponse::Step::Reset:
                resetWhenFlushed();
                return;
            case FaultResponse::Step::Close:
                m_socket->disconnectFromHost();
                return;
            }
        }
        // A script that runs out closes the connection, so an ordinary answer needs no Close step.
        if (m_socket)
            m_socket->disconnectFromHost();
    }

    // Queues blocks while less than 1 MiB waits in the socket, then returns; bytesWritten calls it
    // again. Memory stays bounded however large the cap is or however slowly the client reads.
    void feedEndless()
    {
        while (m_socket && m_endlessLeft > 0 && m_socket->bytesToWrite() < 1024 * 1024) {
            // The last block is cut to the cap: with 100000 bytes and a block of 65536, the second
            // piece is 34464.
            const QByteArray piece = m_endless.left(qMin<qint64>(m_endless.size(), m_endlessLeft));
            m_socket->write(piece);
            m_endlessLeft -= piece.size();
        }
        // disconnectFromHost() still writes out what is queued before it closes, so the client
        // gets the full cap.
        if (m_socket && m_endlessLeft == 0)
            m_socket->disconnectFromHost();
    }

    // The close comes one tick after the last byte: a cap of 3 sends on three ticks and
    // disconnects on the fourth.
    void dripOne()
    {
        if (!m_socket || m_endlessLeft <= 0) {
            m_drip.stop();
            if (m_socket)
                m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(m_endless.mid(m_dripAt, 1));
        m_socket->flush();
        m_dripAt = (m_dripAt + 1) % m_endless.size();
        --m_endlessLeft;
    }

    void resetWhenFlushed()
    {
        if (!m_socket)
            return;
        // abort() throws away what is still queued, so this looks again every 5 ms until the
        // socket's buffer is empty.
        if (m_socket->bytesToWrite() > 0) {
            m_socket->flush();
            QTimer::singleShot(5, this, &Connection::resetWhenFlushed);
            return;
        }
        // Give the bytes already sent time to be read before the reset tears
        // the connection down, so a test sees "body, then reset".
        QTimer::singleShot(100, this, [this] {
            // The client may have closed during the wait and the socket be gone.
            if (!m_socket)
                return;
#ifdef Q_OS_UNIX
            // Lingering for zero seconds makes the close send a TCP reset instead of the usual
            // orderly end.
            const struct linger hard = {1, 0};
            ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
#endif
            m_socket->abort();
            finish();
        });
    }

    void finish()
    {
        // Both the socket's disconnected signal and the reset path lead here; a second pass would
        // lower the server's open count twice.
        if (m_finished)
            return;
        m_finished = true;
        m_endlessLeft = 0;
        m_drip.stop();
        // Lowered before the signal, so a slot on connectionClosed() reads the new count.
        --m_server->m_open;
        emit m_server->connectionClosed();
        // Deferred because this can run inside a signal of the socket, which is a child of this
        // object.
        deleteLater();
    }

    FaultHttpServer *m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_in;
    Request m_request;
    // Negative until the head is complete, then the offset in m_in where the body begins.
    qsizetype m_bodyStart = -1;
    // Set when the answer starts and not cleared again; bytes that arrive later are read but not
    // treated as another request.
    bool m_running = false;
    bool m_finished = false;
    QList<FaultResponse::Step> m_steps;
    qsizetype m_next = 0;
    QByteArray m_endless; // the block an endless step repeats
    qint64 m_endlessLeft = 0;
    QTimer m_drip; // one byte of m_endless per tick
    qsizetype m_dripAt = 0;
};

// --- FaultHttpServer ---------------------------------------------------------

QByteArray FaultHttpServer::Request::header(const QByteArray &name) const
{
    // The first field of that name wins, in any letter case; a missing field gives a null array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

FaultHttpServer::FaultHttpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FaultHttpServer::onNewConnection);
}

FaultHttpServer::~FaultHttpServer() = default;

bool FaultHttpServer::listen()
{
    // Port 0 lets the system pick a free one, so tests running side by side do not collide.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FaultHttpServer::port() const
{
    return m_server->serverPort();
}

QString FaultHttpServer::url(const QByteArray &path) const
{
    // path follows the port directly and has to bring its own leading slash.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path));
}

void FaultHttpServer::route(const QByteArray &path, const FaultResponse &response)
{
    m_routes.insert(path, response);
}

void FaultHttpServer::route(const QByteArray &method, const QByteArray &path,
                            const FaultResponse &response)
{
    // Shares m_routes with the form for any method; scriptFor() looks for the key with the method
    // first.
    m_routes.insert(method + ' ' + path, response);
}

void FaultHttpServer::routeRedirectChain(const QByteArray &path, int hops, const QByteArray &target,
                                         int code)
{
    // Three hops from "/r" lead from /r0 to /r1 to /r2 to the target. The chain is entered at the
    // path with 0 appended, and no hops adds no route.
    for (int i = 0; i < hops; ++i) {
        const QByteArray next = i + 1 < hops ? path + QByteArray::number(i + 1) : target;
        route(path + QByteArray::number(i), FaultResponse::redirect(code, next));
    }
}

void FaultHttpServer::routeInTurn(const QByteArray &path, const QList<FaultResponse> &responses)
{
    m_inTurn.insert(path, responses);
    // Setting a path's list again starts it from its first response.
    m_turnsTaken.insert(path, 0);
}

void FaultHttpServer::throttleEvery(int n, int retryAfterSeconds)
{
    // With n = 3 the 3rd, 6th and 9th request get a 429, counted over all paths from this call on.
    // 0 turns it off.
    m_throttleEvery = n;
    m_retryAfterSeconds = retryAfterSeconds;
    m_counted = 0;
}

int FaultHttpServer::hits(const QByteArray &path) const
{
    int n = 0;
    // Compares the path without its query and counts every method.
    for (const Request &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

int FaultHttpServer::openConnections() const
{
    int n = 0;
    // Goes by the state of the sockets, whereas m_open drops only when a Connection finishes.
    for (const QPointer<Connection> &c : m_connections)
        n += c && c->isOpen() ? 1 : 0;
    return n;
}

void FaultHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Drops the entries whose Connection has since been deleted, which keeps the list from
        // growing over a long test.
        m_connections.removeAll(nullptr);
        m_connections.append(new Connection(this, socket));
        m_mostOpen = qMax(m_mostOpen, ++m_open);
        // After a first 429, the peak of open connections is tracked separately. Those opened
        // within kOnItsWayMs of the latest 429 are left out, as the client may have started them
        // before it read the answer.
        if (m_firstThrottleMs >= 0
            && QDateTime::currentMSecsSinceEpoch() - m_lastThrottleMs > kOnItsWayMs)
            m_mostWhileThrottling = qMax(m_mostWhileThrottling, m_open);
        emit connectionOpened();
    }
}

FaultResponse FaultHttpServer::responseFor(const Request &request)
{
    // Judged against the previous 429, before this request's own answer can move the times. After
    // a 429 at 1000 ms with Retry-After 2, a request at 2500 ms is too soon, unless it falls
    // within kOnItsWayMs.
    if (m_firstThrottleMs >= 0 && request.receivedMs < m_quietUntilMs
        && request.receivedMs - m_lastThrottleMs > kOnItsWayMs)
        ++m_tooSoon;
    FaultResponse response;
    // A request throttled here does not reach scriptFor(), so it uses up no turn of a
    // routeInTurn() list.
    if (m_throttleEvery > 0 && ++m_counted % m_throttleEvery == 0)
        response = FaultResponse::tryLater(429, QByteArray::number(m_retryAfterSeconds));
    else
        response = scriptFor(request);
    // Every 429 counts, whichever route gave it.
    const QByteArray first = response.steps().isEmpty() ? QByteArray()
                                                        : response.steps().constFirst().bytes;
    if (first.startsWith("HTTP/1.1 429 ")) {
        const qsizetype field = first.indexOf("\r\nRetry-After: ");
        // 15 is the length of the searched text, line end included, so `at` is where the value
        // begins.
        const qsizetype at = field + 15;
        // A missing field, or a value that is not a plain number such as a date, counts as 0
        // seconds and sets no quiet time.
        const qint64 seconds =
            field < 0 ? 0 : first.mid(at, first.indexOf("\r\n", at) - at).toLongLong();
        m_lastThrottleMs = request.receivedMs;
        if (m_firstThrottleMs < 0)
            m_firstThrottleMs = request.receivedMs;
        m_quietUntilMs = request.receivedMs + 1000 * seconds;
        ++m_throttled;
    }
    return response;
}

// A list set by routeInTurn() comes first, then the route for this method, then the one for any
// method, and last a 404 that names the path. An empty list falls through to the routes.
FaultResponse FaultHttpServer::scriptFor(const Request &request)
{
    const auto turns = m_inTurn.constFind(request.path);
    if (turns != m_inTurn.cend() && !turns->isEmpty()) {
        int &taken = m_turnsTaken[request.path];
        // The last response repeats once the list is used up: with two of them, the third request
        // gets the second again.
        const FaultResponse response = turns->at(qMin<qsizetype>(taken, turns->size() - 1));
        ++taken;
        return response;
    }
    auto it = m_routes.constFind(request.method + ' ' + request.path);
    if (it == m_routes.constEnd())
        it = m_routes.constFind(request.path);
    if (it != m_routes.constEnd())
        return *it;
    return FaultResponse::status(404, "Not Found",
                                 "<html><body>No such page: " + request.path + "</body></html>");
}
