/*
 * Turns the signals of one running transfer at a time into the state, protocol and document events
 * of the component. GetDoc, SendDoc and Cancel only stop what runs and queue steps; a queued call
 * drains these in order, so the caller has its request id before a handler hears of the request.
 * From then on the transfer's signals drive the events, until emitEnd tells the document's end and
 * close reports the request finished. A handler may cancel, start another request or delete the
 * component from inside a signal, which is why ended and alive are read again after many of the
 * emits.
 */
#include "net/httpclient.h"

#include "net/transfer.h"

#include <QPointer>

#include <deque>

namespace {

// The state texts stand in narrow status panels: short words only.
QString text(const char *s)
{
    return QString::fromLatin1(s);
}

// The state before the first request and after every one that ended whole.
QString disconnectedText()
{
    return text("Disconnected");
}

// HTTP/2 answers carry no reason phrase; the line then stops at the number, as in "HTTP 200", with
// no space after it.
QString statusLineOf(int status, const QByteArray &reason)
{
    return reason.isEmpty()
               ? QStringLiteral("HTTP %1").arg(status)
               : QStringLiteral("HTTP %1 %2").arg(status).arg(QString::fromLatin1(reason));
}

} // namespace

// Replaces what data held with all that is still untaken: the leftovers of earlier events, then
// the current chunk. With leftovers "ab" and chunk "cd" the first call gives "abcd" and a second
// one in the same event gives nothing. Marking the chunk as taken keeps onData from adding it to
// the leftovers.
void HttpDocOutput::GetData(QByteArray &data)
{
    data = std::move(m_untaken);
    m_untaken.clear();
    if (!m_chunkTaken && !m_chunk.isEmpty())
        data.append(m_chunk);
    m_chunkTaken = true;
}

// Without leftovers this returns a view of the chunk itself and copies nothing; otherwise both are
// joined in m_taken. Either way the view must not be kept after the handler returns, as onData
// then drops the chunk and clears m_taken.
QByteArrayView HttpDocOutput::takeData()
{
    if (m_untaken.isEmpty()) {
        m_chunkTaken = true;
        return m_chunk;
    }
    GetData(m_taken);
    return m_taken;
}

namespace {

// Shared by current, the queued steps and the connections of its transfer, so it stays valid for
// code still working on it after a handler has started the next request.
struct Request
{
    enum Kind { Get, Send };

    Kind kind = Get;
    quint64 id = 0;
    QString address;
    QString localFile;
    // Null until start has run, and again once detach or onFinished has let the transfer go.
    net::Transfer *transfer = nullptr;
    bool ended = false;       // only its end events are still to come
    bool hasResponse = false; // the final response's status line is in
    bool docBegun = false;    // the document object has reported Begin
    bool endHeld = false;     // its receiver holds its close (holdEnd)
    HttpDocOutput out;
    HttpDocInput in;
};

} // namespace

struct HttpClient::Private
{
    // Work that must reach the handlers in order, once the caller has returned.
    struct Step
    {
        enum Kind { Start, CancelPrevious, Close };
        std::shared_ptr<Request> request;
        Kind kind;
        net::TransferEnd end; // Close: how the request ended
    };

    explicit Private(HttpClient *owner)
        : q(owner)
        , engine(new net::TransferEngine)
    {
    }

    quint64 request(Request::Kind kind, const QString &address, const QString &localFile);
    void cancelCurrent();
    void schedule();
    void drain();
    void start(const std::shared_ptr<Request> &r);
    void connectTransfer(const std::shared_ptr<Request> &r);
    void detach(Request &r);

    void onResponseBegun(const std::shared_ptr<Request> &r, const net::ResponseHead &head);
    void onData(const std::shared_ptr<Request> &r, QByteArrayView bytes);
    void onSent(const std::shared_ptr<Request> &r, qint64 sent);
    void onFinished(const std::shared_ptr<Request> &r, const net::TransferEnd &end);
    void beginInput(const std::shared_ptr<Request> &r);
    void emitEnd(const std::shared_ptr<Request> &r, const net::TransferEnd &end);
    void close(const std::shared_ptr<Request> &r, const net::TransferEnd &end);

    void setState(short value, const QString &text);
    void setProtocol(short value, const QString &text);

    HttpClient *q;
    std::unique_ptr<net::TransferEngine> engine;
    std::shared_ptr<Request> current;
    std::deque<Step> steps;
    // Set only while DocOutput reports End or Aborted; holdEnd works in that span alone.
    Request *ending = nullptr;     // the request whose document's end is being told
    // While this is set, drain takes no step.
    std::shared_ptr<Request> held; // ended, its close held by its receiver
    net::TransferEnd heldEnd;
    bool drainScheduled = false;
    bool draining = false;
    // False once the component is gone: a handler may delete it in any signal.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    net::TransferLimits limits;
    QList<QByteArray> headers;
    // Raised before use, so the first id is 1 and 0 names no request.
    quint64 lastRequest = 0;

    short state = Disconnected;
    QString stateText = disconnectedText();
    QString protocolText = text("Ready");
    QString url;
    net::ResponseHead response;
};

// The cancel comes first so that its step stands before the new Start. With request 1 running,
// this queues CancelPrevious for 1, then Start for 2, and returns 2.
quint64 HttpClient::Private::request(Request::Kind kind, const QString &address,
                                     const QString &localFile)
{
    cancelCurrent();
    auto r = std::make_shared<Request>();
    r->kind = kind;
    r->id = ++lastRequest;
    r->out.m_request = r->id;
    r->in.m_request = r->id;
    r->address = address;
    r->localFile = localFile;
    current = r;
    steps.push_back({r, Step::Start, {}});
    schedule();
    return r->id;
}

// The transfer stops at once, while the closing events wait for the queue. A request already
// marked ended has its end told or on the way, so no second one is queued.
void HttpClient::Private::cancelCurrent()
{
    if (!current || current->ended)
        return;
    current->ended = true;
    detach(*current);
    steps.push_back({current, Step::CancelPrevious, {}});
    schedule();
}

void HttpClient::Private::schedule()
{
    if (drainScheduled)
        return;
    drainScheduled = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            // Cleared before draining, so that a step added by a handler can schedule a further
            // call.
            drainScheduled = false;
            drain();
        },
        Qt::QueuedConnection);
}

void HttpClient::Private::drain()
{
    // A handler that runs a nested event loop may bring us back here; the
    // outer loop goes on with whatever was added meanwhile.
    if (draining)
        return;
    draining = true;
    const std::shared_ptr<bool> living = alive;
    // Nothing goes on while a request's close is held: what comes after it
    // waits for it.
    while (!steps.empty() && !held) {
        // Copied, because a handler may add steps or delete the component, and the queue with it,
        // while this one runs.
        const Step step = steps.front();
        steps.pop_front();
        if (step.kind == Step::Start) {
            start(step.request);
        } else if (step.kind == Step::Close) {
            close(step.request, step.end);
        } else {
            // A deleted transfer reports no end of its own, so one is made up here, with the last
            // address the request reached.
            net::TransferEnd cancelled;
            cancelled.result = net::TransferResult::Cancelled;
            cancelled.text = net::resultText(cancelled.result);
            cancelled.address = url;
            emitEnd(step.request, cancelled);
        }
        if (!*living)
            return;
    }
    draining = false;
}

void HttpClient::Private::start(const std::shared_ptr<Request> &r)
{
    // Every request opens with state 1, even one cancelled before it got
    // going, so that each one is closed by exactly one state 6.
    url = r->address;
    response = net::ResponseHead();
    setState(Resolving, text("Resolving host"));
    if (r->ended)
        return;
    setProtocol(ProtocolRequest,
                r->kind == Request::Get ? text("GET request") : text("PUT request"));
    if (r->ended)
        return;

    // Limits and headers are read here, not when the request was made: a setter called between
    // GetDoc and this step still counts.
    net::TransferRequest request;
    request.method = r->kind == Request::Get ? net::TransferRequest::Get
                                             : net::TransferRequest::Put;
    request.address = r->address;
    request.uploadFile = r->localFile;
    request.limits = limits;
    request.headers = headers;
    request.maxRedirects = MaxRedirects;
    r->transfer = engine->start(request);
    // Connected after the engine's start has returned, so a signal emitted inside that call would
    // not be heard.
    connectTransfer(r);
}

void HttpClient::Private::connectTransfer(const std::shared_ptr<Request> &r)
{
    net::Transfer *t = r->transfer;
    connect(t, &net::Transfer::connecting, q, [this, r] {
        if (!r->ended)
            setState(Connecting, text("Connecting"));
    });
    connect(t, &net::Transfer::requestSent, q, [this, r](bool secure) {
        if (!r->ended && secure)
            setState(Connected, text("Connected (TLS)"));
        // Asked again, as a handler of the Connected state may have cancelled.
        if (!r->ended)
            setState(Requesting, text("Request sent"));
    });
    connect(t, &net::Transfer::redirected, q, [this, r](const QString &to) {
        if (r->ended)
            return;
        url = to;
        setProtocol(ProtocolRedirect, text("Redirected"));
    });
    connect(t, &net::Transfer::responseBegun, q,
            [this, r](const net::ResponseHead &head) { onResponseBegun(r, head); });
    connect(t, &net::Transfer::received, q,
            [r](qint64 bytes, qint64) { r->out.m_bytesTransferred = bytes; });
    connect(t, &net::Transfer::dataReceived, q,
            [this, r](QByteArrayView bytes) { onData(r, bytes); });
    connect(t, &net::Transfer::sent, q, [this, r](qint64 bytes, qint64 total) {
        r->in.m_bytesTotal = total;
        onSent(r, bytes);
    });
    connect(t, &net::Transfer::finished, q,
            [this, r](const net::TransferEnd &end) { onFinished(r, end); });
}

// The pointer is cleared before the delete runs, and deleting null does nothing, so this also
// suits a request that never got a transfer.
void HttpClient::Private::detach(Request &r)
{
    // Deleting the transfer stops it without a word, also from inside one
    // of its own signals.
    delete std::exchange(r.transfer, nullptr);
}

void HttpClient::Private::onResponseBegun(const std::shared_ptr<Request> &r,
                                          const net::ResponseHead &head)
{
    if (r->ended)
        return;
    r->hasResponse = true;
    // Address and head are stored before the first emit, so that handlers of Receiving can already
    // read them.
    url = head.address;
    response = head;
    setState(Receiving, text("Receiving"));
    if (r->ended)
        return;
    setProtocol(ProtocolResponse, statusLineOf(head.status, head.reason));
    // The answer to a sent document is not a document of its own.
    if (r->ended || r->kind != Request::Get)
        return;

    // The transfer has refused lengths that differ: a list repeats one.
    bool known = false;
    // "512, 512" gives 512. Text that is no number leaves known false, and the total is then not
    // set; the same goes for an answer with a Transfer-Encoding, whose length is not the body's.
    const qint64 length =
        head.value("Content-Length").split(',').constFirst().trimmed().toLongLong(&known);
    if (known && length >= 0 && head.value("Transfer-Encoding").isEmpty())
        r->out.m_bytesTotal = length;

    // Set before the emit: a handler that cancels during Begin still gets the matching Aborted
    // from emitEnd.
    r->docBegun = true;
    r->out.m_state = HttpDocument::Begin;
    emit q->DocOutput(r->out);
    if (r->ended)
        return;
    r->out.m_state = HttpDocument::Headers;
    emit q->DocOutput(r->out);
}

void HttpClient::Private::onData(const std::shared_ptr<Request> &r, QByteArrayView bytes)
{
    if (r->ended || r->kind != Request::Get || !r->docBegun)
        return;
    HttpDocOutput &out = r->out;
    // Handed out in pieces no larger than the read buffer, joined to what
    // earlier handlers left.
    while (!bytes.isEmpty() && !r->ended) {
        // With leftovers 10 bytes short of the buffer and 25 bytes coming in, the first piece is
        // 10 bytes; if the handler leaves it, the next is 1. Without that floor a full buffer
        // would give empty pieces and the loop would not end.
        const qsizetype room = qMax<qsizetype>(1, ReadBufferSize - out.m_untaken.size());
        out.m_chunk = bytes.first(qMin(room, bytes.size()));
        bytes = bytes.sliced(out.m_chunk.size());
        out.m_chunkTaken = false;
        out.m_state = HttpDocument::Data;
        emit q->DocOutput(out);
        // The chunk is only a view of the transfer's bytes, so what the handler left must be
        // copied to last until the next event.
        if (!out.m_chunkTaken)
            out.m_untaken.append(out.m_chunk);
        out.m_chunk = QByteArrayView();
        out.m_taken.clear();
    }
}

void HttpClient::Private::beginInput(const std::shared_ptr<Request> &r)
{
    if (r->docBegun)
        return;
    r->docBegun = true;
    r->in.m_state = HttpDocument::Begin;
    emit q->DocInput(r->in);
}

void HttpClient::Private::onSent(const std::shared_ptr<Request> &r, qint64 sent)
{
    if (r->ended || r->kind != Request::Send)
        return;
    if (!r->docBegun) {
        beginInput(r);
        if (r->ended)
            return;
    }
    // Only growth is reported: after 4096, another 4096 or a lower count emits nothing, and 10000
    // emits Data.
    if (sent <= r->in.m_bytesTransferred)
        return;
    setState(Requesting, text("Sending"));
    if (r->ended)
        return;
    r->in.m_bytesTransferred = sent;
    r->in.m_state = HttpDocument::Data;
    emit q->DocInput(r->in);
}

void HttpClient::Private::onFinished(const std::shared_ptr<Request> &r, const net::TransferEnd &end)
{
    if (r->ended)
        return;
    // Set before any emit, so that a handler calling Cancel or GetDoc now queues no CancelPrevious
    // for this request.
    r->ended = true;
    r->transfer->deleteLater();
    r->transfer = nullptr;
    if (end.isComplete() && r->kind == Request::Send && !r->docBegun) {
        beginInput(r);
    }
    emitEnd(r, end);
}

// Tells the document's end, if its Begin was told, then closes the request, unless a handler of
// that DocOutput called holdEnd; the end is then kept until releaseEnd.
void HttpClient::Private::emitEnd(const std::shared_ptr<Request> &r, const net::TransferEnd &end)
{
    const bool complete = end.isComplete();
    if (complete)
        url = end.address;
    const int docState = complete ? HttpDocument::End : HttpDocument::Aborted;
    const std::shared_ptr<bool> living = alive;
    if (r->docBegun) {
        if (r->kind == Request::Get) {
            r->out.m_state = docState;
            ending = r.get();
            emit q->DocOutput(r->out);
            if (!*living)
                return;
            // Written only after the check above, since the handler may have deleted the component
            // that holds it.
            ending = nullptr;
            // Leftovers were still on offer in the end event; after it they are dropped.
            r->out.m_untaken.clear();
        } else {
            r->in.m_state = docState;
            emit q->DocInput(r->in);
        }
        if (!*living)
            return;
        if (r->endHeld) {
            held = r;
            heldEnd = end;
            return;
        }
    }
    close(r, end);
}

void HttpClient::Private::close(const std::shared_ptr<Request> &r, const net::TransferEnd &end)
{
    const std::shared_ptr<bool> living = alive;
    const bool complete = end.isComplete();
    if (!r->hasResponse) {
        setProtocol(ProtocolNoResponse, text("No response"));
        if (!*living)
            return;
    }
    // Set before RequestFinished, so its handlers already read the final text. StateChanged is
    // emitted directly, as setState would see no change and stay silent.
    state = Disconnected;
    stateText = complete ? disconnectedText() : end.text;
    emit q->RequestFinished(r->id, end);
    if (*living)
        emit q->StateChanged(Disconnected);
}

// A repeated value with a new text still counts as a change: "Request sent" to "Sending" emits, a
// second "Sending" does not.
void HttpClient::Private::setState(short value, const QString &newText)
{
    if (value == state && newText == stateText)
        return;
    state = value;
    stateText = newText;
    emit q->StateChanged(value);
}

void HttpClient::Private::setProtocol(short value, const QString &newText)
{
    protocolText = newText;
    emit q->ProtocolStateChanged(value);
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

// drain, emitEnd and close may be on the stack when a handler deletes the component; they hold
// their own copy of the flag and return when it reads false. The transfer is deleted here, while
// its engine still exists.
HttpClient::~HttpClient()
{
    // No signal leaves a component being destroyed.
    *d->alive = false;
    d->steps.clear();
    if (d->current) {
        d->current->ended = true;
        d->detach(*d->current);
    }
}

quint64 HttpClient::GetDoc(const QString &address)
{
    return d->request(Request::Get, address, QString());
}

void HttpClient::Cancel()
{
    d->cancelCurrent();
}

quint64 HttpClient::SendDoc(const QString &address, const QString &localFile)
{
    return d->request(Request::Send, address, localFile);
}

QString HttpClient::StateString() const
{
    return d->stateText;
}

QString HttpClient::ProtocolStateString() const
{
    return d->protocolText;
}

QString HttpClient::URL() const
{
    return d->url;
}

const net::ResponseHead &HttpClient::Response() const
{
    return d->response;
}

// Has an effect only from a handler of the End or Aborted DocOutput of that same request; at other
// times, and for sent documents, it does nothing.
void HttpClient::holdEnd(quint64 request)
{
    if (d->ending && d->ending->id == request)
        d->ending->endHeld = true;
}

void HttpClient::releaseEnd(quint64 request)
{
    if (d->ending && d->ending->id == request) {
        // Released by the handler that held it: the end goes on from there.
        d->ending->endHeld = false;
        return;
    }
    if (!d->held || d->held->id != request)
        return;
    d->held->endHeld = false;
    // Put in front, so that if request 8 was queued while 7 was held, 7 closes before 8 starts.
    d->steps.push_front({std::exchange(d->held, {}), Private::Step::Close, d->heldEnd});
    d->schedule();
}

// A running transfer keeps the limits it was started with.
void HttpClient::setLimits(const net::TransferLimits &limits)
{
    d->limits = limits;
}

net::TransferLimits HttpClient::limits() const
{
    return d->limits;
}

void HttpClient::setRequestHeaders(const QList<QByteArray> &headers)
{
    d->headers = headers;
}

QList<QByteArray> HttpClient::requestHeaders() const
{
    return d->headers;
}

// Sets a floor of 1000 bytes per 60 seconds, scaled to the window and rounded up. 1500 ms becomes
// 2 s and (2000 + 59) / 60 = 34 bytes; zero or less becomes 1 s and 17 bytes.
void HttpClient::setStallTimeout(std::chrono::milliseconds timeout)
{
    using namespace std::chrono;
    const seconds window = std::max(seconds(1), ceil<seconds>(timeout));
    d->limits.lowSpeedWindow = window;
    d->limits.lowSpeedBytes = (1000 * window.count() + 59) / 60;
}
