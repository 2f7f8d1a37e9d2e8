#pragma once

#include "net/transferresult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

namespace net {

class CurlMulti;
class TransferJob;

// What to fetch or send.
struct TransferRequest
{
    // Head asks for the answer's headers alone and follows redirects as Get does.
    enum Method { Get, Put, Head };

    Method method = Get;
    QString address;
    QString uploadFile; // Put: the local file whose bytes are sent
    // Further request header lines, "Name: value". One named like a header
    // sent by default (User-Agent, Accept-Encoding, Expect, Content-Type)
    // is sent in its place; "Name:" with no value sends none of that name.
    // A request with a line that isValidHeaderLine() refuses is not made.
    // Authorization and Cookie lines go only to the origin (scheme, host and
    // port) of credentialsFor, or of address when that is empty: a redirect
    // elsewhere goes without them, one back there gets them again.
    QList<QByteArray> headers;
    QString credentialsFor;
    TransferLimits limits;
    int maxRedirects = 50;
};

// Whether the line can go out as a request header: a name of token
// characters, a colon, a value without CR, LF or NUL.
bool isValidHeaderLine(QByteArrayView line);

// One request on its way, from the first connection to the end of the final
// answer. Its signals come from the event loop; a handler may delete the
// transfer (or call anything) from any of them. Deleting it stops it without
// a word.
class Transfer : public QObject
{
    Q_OBJECT

public:
    ~Transfer() override;

signals:
    // A connection is being opened (not for one that is used again).
    void connecting();
    // A connection stands and the request goes out on it.
    void requestSent(bool secure);
    // A redirect is followed to the address.
    void redirected(const QString &address);
    // The final answer's headers are in.
    void responseBegun(const net::ResponseHead &head);
    // The next bytes of the body, its content codings undone. The view is
    // valid until the handler returns.
    void dataReceived(QByteArrayView bytes);
    // Bytes of the body on the wire so far, before its codings are undone,
    // and the length announced (-1 while unknown).
    void received(qint64 bytes, qint64 total);
    // Put: bytes of the file sent so far, of total.
    void sent(qint64 bytes, qint64 total);
    // Once, last.
    void finished(const net::TransferEnd &end);

private:
    friend class TransferEngine;
    friend class TransferJob;
    Transfer() = default;

    CurlMulti *m_multi = nullptr;
    TransferJob *m_job = nullptr; // until finished
};

// Makes transfers; any number of them run at once on its connections.
class TransferEngine : public QObject
{
    Q_OBJECT

public:
    explicit TransferEngine(QObject *parent = nullptr);
    // Stops every transfer still running, without a word.
    ~TransferEngine() override;

    // Starts the request. Its first signal comes from the event loop, never
    // from inside this call; a request that cannot be made at all (an
    // address that cannot be fetched, a file that cannot be read) finishes
    // at once with the reason.
    Transfer *start(const TransferRequest &request, QObject *parent = nullptr);

private:
    CurlMulti *m_multi;
};

} // namespace net
