#pragma once

#include "net/transferresult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

// The HTTP client component the main window drives. Calls return at once;
// everything else comes back as signals on the user-interface thread.

// What a document object tells about the document moving through it.
class HttpDocument
{
public:
    enum State {
        Begin = 1,
        Headers = 2,
        Data = 3,
        End = 5,
        Aborted = 7, // the transfer stopped before its end (failure or cancel)
    };

    int State() const { return m_state; }
    // Byte counts are 64-bit so that documents above 2 GiB count right.
    qint64 BytesTransferred() const { return m_bytesTransferred; }
    // The announced length; 0 while unknown. For a compressed body both counts
    // are of the bytes on the wire, not of the unpacked document.
    qint64 BytesTotal() const { return m_bytesTotal; }
    // The request this document belongs to, as GetDoc or SendDoc returned it.
    quint64 Request() const { return m_request; }

protected:
    friend class HttpClient;
    quint64 m_request = 0;
    int m_state = 0;
    qint64 m_bytesTransferred = 0;
    qint64 m_bytesTotal = 0;
};

// A document being received.
class HttpDocOutput : public HttpDocument
{
public:
    // Hands over the bytes received since the last call, replacing what data
    // held. Meant for state Data; at End it gives what no call took.
    void GetData(QByteArray &data);
    // The same bytes without a copy: valid until the handler returns.
    QByteArrayView takeData();

private:
    friend class HttpClient;
    QByteArrayView m_chunk; // this Data event's bytes, while it is handled
    QByteArray m_untaken;   // bytes of earlier events that no handler took
    QByteArray m_taken;     // what takeData() joined, while it is handled
    bool m_chunkTaken = false;
};

// A document being sent.
class HttpDocInput : public HttpDocument
{
};

class HttpClient : public QObject
{
    Q_OBJECT

public:
    // Connection states; every request ends in Disconnected.
    enum ConnectionState : short {
        Resolving = 1,
        Connecting = 2,
        Connected = 3,
        Requesting = 4,
        Receiving = 5,
        Disconnected = 6,
    };

    // What ProtocolStateChanged carries: how far the HTTP exchange got.
    enum ProtocolState : short {
        ProtocolRequest = 1,    // request on its way
        ProtocolRedirect = 2,   // a redirect is being followed
        ProtocolResponse = 3,   // the final response's status line is in
        ProtocolNoResponse = 4, // the request ended without any response
    };

    // A request fails when fewer than 1,000 bytes come in this long.
    static constexpr std::chrono::milliseconds DefaultStallTimeout{60000};
    // Redirects followed for one request before it fails.
    static constexpr int MaxRedirects = 50;
    // The most a Data event hands over at once (a handler that leaves a chunk
    // untaken gets it joined to the next).
    static constexpr qint64 ReadBufferSize = 4 * 1024 * 1024;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Fetches the document at address (GET). A transfer still running is
    // cancelled first. Returns the request's number (never 0), which its
    // document events and RequestFinished carry.
    quint64 GetDoc(const QString &address);
    // Stops the transfer under way, if any. Safe at any moment.
    void Cancel();
    // Sends the bytes of the local file to address (PUT). A transfer still
    // running is cancelled first.
    quint64 SendDoc(const QString &address, const QString &localFile);

    QString StateString() const;
    QString ProtocolStateString() const;
    // The address of the document; after its end, the final one (redirects followed).
    QString URL() const;
    // The final answer's status line and headers for the latest request, once
    // they are in (status 0 before, and for a request that got none).
    const net::ResponseHead &Response() const;

    // When a request gives up by itself; applies to requests started after
    // the call.
    void setLimits(const net::TransferLimits &limits);
    net::TransferLimits limits() const;
    // Further request header lines, "Name: value", sent with every request
    // started after the call; one named like a default of the transfer layer
    // (User-Agent, Accept) takes its place.
    void setRequestHeaders(const QList<QByteArray> &headers);
    QList<QByteArray> requestHeaders() const;
    // From the handler of a document's End: the request's end (its
    // RequestFinished and the StateChanged(Disconnected) that closes it)
    // waits until releaseEnd(), so that the request is not seen to close
    // before the receiver is done with the document. Requests started
    // meanwhile begin after it.
    void holdEnd(quint64 request);
    // Lets a held end go on, from the event loop.
    void releaseEnd(quint64 request);

    // The window of the speed limit (in whole seconds), the least speed kept:
    // a request fails when fewer than 1,000 bytes a minute come for this long.
    void setStallTimeout(std::chrono::milliseconds timeout);

signals:
    void StateChanged(short State);
    void ProtocolStateChanged(short ProtocolState);
    void DocInput(HttpDocInput &doc);
    void DocOutput(HttpDocOutput &doc);
    // A request has ended, whatever the outcome: after its last document
    // event, with StateString() already telling the outcome, and right before
    // the StateChanged(Disconnected) that closes it.
    void RequestFinished(quint64 request, const net::TransferEnd &end);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
