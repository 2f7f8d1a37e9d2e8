/*
 * Fetches or sends one document at a time over HTTP and reports the progress as signals, which
 * begin only once the event loop runs again. A new request ends the current one, then queues a
 * step for drain(); after the start, the signals of the QNetworkReply drive the on...() methods.
 * Received bytes go through BodyDecoder into the output document's chunk, which DocOutput offers
 * piece by piece. A handler may cancel or ask for another document from inside a signal, so
 * `ended` is set before detach() and emitEnd() and is tested again before a transfer goes on after
 * a signal.
 */
#include "platform/httpclient.h"

#include "platform/bodydecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QUrl>

#include <deque>
#include <limits>

namespace {

// The state texts stand in narrow status panels: short words only.
QString text(const char *s)
{
    return QString::fromLatin1(s);
}

// Whether Qt follows this response itself, so that its body is not the document.
bool isFollowedRedirect(const QNetworkReply &reply, int status)
{
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
        // A redirect status without a Location header leads nowhere, so such a 302 counts as the
        // final response and its body as the document.
        return reply.hasRawHeader("Location");
    default:
        return false;
    }
}

} // namespace

// Returns -1 for a value that is empty, holds anything but digits or does not fit in qint64;
// beginResponse() then leaves the total untouched.
qint64 announcedLength(const QByteArray &contentLength)
{
    // Repeated headers arrive joined by commas, and the last value counts: "10, 25" gives 25.
    // Without a comma the index is -1, so mid(0) takes the whole value.
    const qsizetype comma = contentLength.lastIndexOf(',');
    const QByteArray value = contentLength.mid(comma + 1).trimmed();
    if (value.isEmpty())
        return -1;
    qint64 length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        // Tests before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives the largest qint64, while an 8 lowers the bound to
        // ...579 and is refused.
        if (length > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

namespace {

// Qt reports 4xx and 5xx answers as errors; for this component they are
// documents like any other.
bool isFailure(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // ContentReSendError lies inside the range of content errors but means that the request could
    // not be sent again, so it stays a failure. The status must also be 400 or more: a 404 with
    // ContentNotFoundError is a document, the same error without a status is not.
    const bool statusError =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError
         && error != QNetworkReply::ContentReSendError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError
            && error <= QNetworkReply::UnknownServerError);
    return !(statusError && status >= 400);
}

// Picks one text for a list of errors. A trust problem wins wherever it stands, so it returns at
// once, while expiry and a wrong name are only noted until the whole list has been seen; expiry
// then goes before the name.
QString tlsFailureText(const QList<QSslError> &errors)
{
    bool expired = false;
    bool otherName = false;
    for (const QSslError &e : errors) {
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
            return text("Certificate not trusted");
        case QSslError::CertificateExpired:
            expired = true;
            break;
        case QSslError::HostNameMismatch:
            otherName = true;
            break;
        default:
            break;
        }
    }
    if (expired)
        return text("Certificate expired");
    if (otherName)
        return text("Certificate name mismatch");
    // With no errors collected the handshake failed for some other reason; errors of a kind not
    // listed above count as a lack of trust.
    return errors.isEmpty() ? text("Secure connection failed") : text("Certificate not trusted");
}

// QUrl quietly drops blanks around a host name; a blank typed there makes the
// address invalid rather than a request to some other host.
bool hasBlankInAuthority(const QString &address)
{
    // Without "://" there is no authority to search, and the checks on scheme and host in
    // addressProblem() decide alone.
    const qsizetype start = address.indexOf(QLatin1String("://"));
    if (start < 0)
        return false;
    for (qsizetype i = start + 3; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            break;
        if (c.isSpace() || c.unicode() < 0x20)
            return true;
    }
    return false;
}

QString addressProblem(const QString &address, const QUrl &url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || hasBlankInAuthority(address))
        return text("Invalid address");
    return QString();
}

} // namespace

void HttpDocOutput::GetData(QByteArray &data)
{
    // Moving hands the bytes over without a copy.
    data = std::move(m_chunk);
    // A moved-from QByteArray has no promised content. The chunk must really be empty, since
    // handOut() appends the next piece to whatever is left in it.
    m_chunk.clear();
}

namespace {

// All that belongs to one request. It is shared by `current`, the queued steps and the lambdas on
// the reply, so a replaced request lives on until its end has been reported.
struct Transfer
{
    enum Kind { Get, Send };

    Kind kind = Get;
    quint64 id = 0;
    QString address;
    QString localFile;
    // Not an owner: the pointer turns null when Qt deletes the reply, and detach() clears it by
    // hand. Code that runs after a signal has to test it again.
    QPointer<QNetworkReply> reply;
    bool ended = false;       // only its end events are still to come
    bool hasResponse = false; // the final response's status line is in
    // Set just before Begin is emitted, for either direction, so that emitEnd() knows whether an
    // End or Aborted is due.
    bool docBegun = false;    // the document object has reported Begin
    QString statusLine;
    // Gathered while the handshake runs, because the reply's own error code does not say what was
    // wrong with the certificate.
    QList<QSslError> sslErrors;
    std::unique_ptr<BodyDecoder> decoder; // set when the response begins
    HttpDocOutput out;
    HttpDocInput in;
};

} // namespace

struct HttpClient::Private
{
    enum class Outcome { Complete, Failed, Cancelled };

    // Work that must reach the handlers in order, once the caller has returned.
    struct Step
    {
        std::shared_ptr<Transfer> transfer;
        bool start; // otherwise: end it as cancelled
    };

    explicit Private(HttpClient *owner)
        : q(owner)
    {
        // A redirect from https to http is refused and ends as "Insecure redirect".
        nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }

    quint64 request(Transfer::Kind kind, const QString &address, const QString &localFile);
    void cancelCurrent();
    void schedule();
    void drain();
    void start(const std::shared_ptr<Transfer> &t);
    QNetworkReply *createReply(Transfer &t, QString *problem);
    void connectReply(const std::shared_ptr<Transfer> &t);
    void detach(Transfer &t);

    void onMetaData(const std::shared_ptr<Transfer> &t);
    void onReadyRead(const std::shared_ptr<Transfer> &t);
    bool handOut(const std::shared_ptr<Transfer> &t);
    void onUploadProgress(const std::shared_ptr<Transfer> &t, qint64 sent);
    void onFinished(const std::shared_ptr<Transfer> &t);
    void beginResponse(const std::shared_ptr<Transfer> &t);
    void beginInput(const std::shared_ptr<Transfer> &t);
    void emitEnd(const std::shared_ptr<Transfer> &t, Outcome outcome, const QString &reason);
    QString failureText(const Transfer &t, const QNetworkReply &reply) const;

    void setState(short value, const QString &text);
    void setProtocol(short value, const QString &text);

    HttpClient *q;
    QNetworkAccessManager nam;
    // Still points to the last transfer after its end, so `ended` must be tested as well as null.
    std::shared_ptr<Transfer> current;
    std::deque<Step> steps;
    // True while a queued call to drain() is outstanding, which keeps it to one call however many
    // steps are added.
    bool drainScheduled = false;
    bool draining = false;
    std::chrono::milliseconds stallTimeout = DefaultStallTimeout;
    quint64 lastRequest = 0;

    short state = Disconnected;
    QString stateText = text("Disconnected");
    QString protocolText = text("Ready");
    QString url;
};

// The order matters: the cancel step of the old request goes into the queue ahead of the new
// start. Two calls before the event loop runs leave "start 1, cancel 1, start 2", so request 1
// opens and closes before request 2 is heard of.
quint64 HttpClient::Private::request(Transfer::Kind kind, const QString &address,
                                     const QString &localFile)
{
    cancelCurrent();
    auto t = std::make_shared<Transfer>();
    t->kind = kind;
    t->id = ++lastRequest;
    t->out.m_request = t->id;
    t->in.m_request = t->id;
    t->address = address;
    t->localFile = localFile;
    current = t;
    steps.push_back({t, true});
    schedule();
    return t->id;
}

// Takes effect at once but reports later: the reply is cut off here, and the events of the end
// wait for drain(). A second call finds `ended` set and adds no second end.
void HttpClient::Private::cancelCurrent()
{
    if (!current || current->ended)
        return;
    current->ended = true;
    detach(*current);
    steps.push_back({current, false});
    schedule();
}

void HttpClient::Private::schedule()
{
    if (drainScheduled)
        return;
    drainScheduled = true;
    // The client is the context object, so Qt drops the call if the client is destroyed first.
    QMetaObject::invokeMethod(
        q,
        [this] {
            // Cleared before draining, so that a step added by a handler can schedule a call of
            // its own.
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
    while (!steps.empty()) {
        // Copied and removed before it runs, because handlers may add to the queue meanwhile; the
        // copy also keeps the transfer alive.
        const Step step = steps.front();
        steps.pop_front();
        if (step.start)
            start(step.transfer);
        else
            emitEnd(step.transfer, Outcome::Cancelled, text("Cancelled"));
    }
    draining = false;
}

void HttpClient::Private::start(const std::shared_ptr<Transfer> &t)
{
    // Every request opens with state 1, even one cancelled before it got
    // going, so that each one is closed by exactly one state 6.
    url = t->address;
    setState(Resolving, text("Resolving host"));
    if (t->ended)
        return;
    setProtocol(ProtocolRequest,
                t->kind == Transfer::Get ? text("GET request") : text("PUT request"));
    // A handler of the signals above may have cancelled. The end is then already in the queue, so
    // this only stops and reports nothing.
    if (t->ended)
        return;

    QString problem;
    QNetworkReply *reply = createReply(*t, &problem);
    if (!reply) {
        // Set before the end is reported, so that a handler that cancels or makes a new request
        // does not queue a second end for this one.
        t->ended = true;
        emitEnd(t, Outcome::Failed, problem);
        return;
    }
    t->reply = reply;
    connectReply(t);
}

// Returns null exactly when it has filled in `problem`, so the caller needs to test only one of
// them. Nothing has been sent in that case.
QNetworkReply *HttpClient::Private::createReply(Transfer &t, QString *problem)
{
    const QUrl target(t.address);
    *problem = addressProblem(t.address, target);
    if (!problem->isEmpty())
        return nullptr;

    QNetworkRequest request(target);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    // Counts time without progress rather than the whole transfer. When it runs out Qt aborts the
    // reply, which failureText() turns into "Timed out".
    request.setTransferTimeout(int(stallTimeout.count()));
    // Plain HTTP/1.1 over TLS too: Qt 6.4's HTTP/2 has known faults and a page
    // fetch gains nothing from it.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Quorvane/" QUORVANE_VERSION));
    // Asked for by name, so that Qt hands over the body as it came and the
    // component unpacks it itself (BodyDecoder), checking its end.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");

    if (t.kind == Transfer::Get)
        return nam.get(request);

    const QFileInfo info(t.localFile);
    // Held by the unique_ptr until there is a reply to own it, so the early returns below close
    // and free it.
    auto file = std::make_unique<QFile>(t.localFile);
    if (t.localFile.isEmpty()) {
        *problem = text("No file name");
        return nullptr;
    }
    // Only a plain file: a device such as /dev/zero never ends, and opening a
    // pipe blocks until someone writes to it.
    if (!info.isFile() || !file->open(QIODevice::ReadOnly)) {
        *problem = info.exists() ? text("Cannot read file") : text("File not found");
        return nullptr;
    }
    // The size when the file is opened; handlers can set it against the bytes sent so far.
    t.in.m_bytesTotal = file->size();
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/octet-stream"));
    QNetworkReply *reply = nam.put(request, file.get());
    // Qt reads from the file while it sends and does not take ownership. As a child of the reply
    // the file stays open as long as it is needed and is deleted with it.
    file.release()->setParent(reply);
    return reply;
}

// Every connection names `q` as its context, which is what lets detach() cut them all in one call;
// one made without it would still fire after a cancel. The lambdas share ownership of the
// transfer, which in turn does not own the reply, so there is no cycle.
void HttpClient::Private::connectReply(const std::shared_ptr<Transfer> &t)
{
    QNetworkReply *reply = t->reply;
    // Bounds what Qt keeps in memory: a full buffer holds the download back until onReadyRead()
    // takes bytes out.
    reply->setReadBufferSize(ReadBufferSize);
    connect(reply, &QNetworkReply::socketStartedConnecting, q, [this, t] {
        if (!t->ended)
            setState(Connecting, text("Connecting"));
    });
    connect(reply, &QNetworkReply::encrypted, q, [this, t] {
        if (!t->ended)
            setState(Connected, text("Connected (TLS)"));
    });
    connect(reply, &QNetworkReply::requestSent, q, [this, t] {
        if (!t->ended)
            setState(Requesting, text("Request sent"));
    });
    connect(reply, &QNetworkReply::redirected, q, [this, t](const QUrl &to) {
        if (t->ended)
            return;
        url = to.toString();
        setProtocol(ProtocolRedirect, text("Redirected"));
    });
    // Only notes the errors and does not ignore them, so the handshake still fails and
    // onFinished() gets the explanation.
    connect(reply, &QNetworkReply::sslErrors, q,
            [t](const QList<QSslError> &errors) { t->sslErrors += errors; });
    connect(reply, &QNetworkReply::metaDataChanged, q, [this, t] { onMetaData(t); });
    connect(reply, &QNetworkReply::readyRead, q, [this, t] { onReadyRead(t); });
    connect(reply, &QNetworkReply::uploadProgress, q,
            [this, t](qint64 sent, qint64) { onUploadProgress(t, sent); });
    connect(reply, &QNetworkReply::finished, q, [this, t] { onFinished(t); });
}

void HttpClient::Private::detach(Transfer &t)
{
    QNetworkReply *reply = t.reply;
    // Cleared first, so that a second detach() finds nothing to do. A request that never got a
    // reply passes through here the same way.
    t.reply = nullptr;
    if (!reply)
        return;
    // abort() emits finished() at once; cut the wires first so that it cannot
    // end the request a second time. The reply may be inside one of its own
    // signals, hence deleteLater().
    QObject::disconnect(reply, nullptr, q, nullptr);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

// May be called several times for one reply; `hasResponse` lets only the first final response
// through, and redirects that Qt follows are passed over.
void HttpClient::Private::onMetaData(const std::shared_ptr<Transfer> &t)
{
    if (t->ended || t->hasResponse || !t->reply)
        return;
    const QVariant status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isFollowedRedirect(*t->reply, status.toInt()))
        return;
    beginResponse(t);
}

// Reports the start of the final response in a fixed order: state, status line, then for a fetch
// Begin and Headers. Each signal may end the transfer, so the next step is taken only if it has
// not.
void HttpClient::Private::beginResponse(const std::shared_ptr<Transfer> &t)
{
    QNetworkReply *reply = t->reply;
    t->hasResponse = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    // Gives "HTTP 404 Not Found", or just "HTTP 404" when the server sent no reason.
    t->statusLine = reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                     : QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
    url = reply->url().toString();

    setState(Receiving, text("Receiving"));
    if (t->ended)
        return;
    setProtocol(ProtocolResponse, t->statusLine);
    if (t->ended || t->kind != Transfer::Get)
        return;

    t->decoder = std::make_unique<BodyDecoder>(
        BodyDecoder::encodingOf(reply->rawHeader("Content-Encoding")));
    // This is the length as sent, still compressed, and so comparable with m_bytesTransferred,
    // which counts raw bytes too.
    const qint64 length = announcedLength(reply->rawHeader("Content-Length"));
    if (length >= 0)
        t->out.m_bytesTotal = length;

    // Set before the signal, so that a cancel from the Begin handler is still followed by Aborted.
    t->docBegun = true;
    t->out.m_state = HttpDocument::Begin;
    emit q->DocOutput(t->out);
    if (t->ended)
        return;
    t->out.m_state = HttpDocument::Headers;
    emit q->DocOutput(t->out);
}

// Runs on each readyRead and once more from onFinished(), and takes everything that is buffered.
// It may itself begin the response, if the bytes are noticed before the metadata.
void HttpClient::Private::onReadyRead(const std::shared_ptr<Transfer> &t)
{
    if (t->ended || !t->reply)
        return;
    if (!t->hasResponse) {
        // Bytes make a response begin; after a failed redirect Qt still
        // shows the redirect's status, with its headers gone.
        if (t->reply->bytesAvailable() <= 0)
            return;
        const QVariant status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || isFollowedRedirect(*t->reply, status.toInt())) {
            t->reply->skip(t->reply->bytesAvailable());
            return;
        }
        beginResponse(t);
    }
    // The answer to a sent document is not a document of its own.
    if (t->kind == Transfer::Send) {
        // Thrown away rather than left, since a full read buffer would hold up the end of the
        // reply.
        if (t->reply && t->reply->bytesAvailable() > 0)
            t->reply->skip(t->reply->bytesAvailable());
        return;
    }
    // All conditions are tested anew each round: handlers run inside handOut(), and a cancel there
    // clears the reply. They also cover a cancel during beginResponse(), which may leave no
    // decoder.
    while (!t->ended && t->reply && t->reply->bytesAvailable() > 0) {
        const QByteArray raw = t->reply->read(qMin(t->reply->bytesAvailable(), ReadBufferSize));
        if (raw.isEmpty())
            break;
        // Counted before decoding, to match the announced length: 300 compressed bytes that unpack
        // to 1000 count as 300.
        t->out.m_bytesTransferred += raw.size();
        t->decoder->feed(raw);
        if (!handOut(t))
            return;
    }
}

// Hands the decoded bytes to the handlers, a bounded piece per Data event.
// False when the transfer ended meanwhile (a handler cancelled it, or the
// body turned out to be damaged).
bool HttpClient::Private::handOut(const std::shared_ptr<Transfer> &t)
{
    for (;;) {
        // A handler that did not take the last piece gets it joined to this one.
        const qsizetype before = t->out.m_chunk.size();
        if (!t->decoder->decode(t->out.m_chunk, ReadBufferSize)) {
            // Ended and detached before the signal goes out, so no further event of the reply can
            // reach this transfer.
            t->ended = true;
            detach(*t);
            emitEnd(t, Outcome::Failed, text("Bad compression"));
            return false;
        }
        // The chunk did not grow, so the decoder has no more to give until it is fed again.
        if (t->out.m_chunk.size() == before)
            return true;
        t->out.m_state = HttpDocument::Data;
        emit q->DocOutput(t->out);
        if (t->ended)
            return false;
    }
}

// Emits Begin once only, whether the first progress report or the end of the reply gets here
// first.
void HttpClient::Private::beginInput(const std::shared_ptr<Transfer> &t)
{
    if (t->docBegun)
        return;
    t->docBegun = true;
    t->in.m_state = HttpDocument::Begin;
    emit q->DocInput(t->in);
}

void HttpClient::Private::onUploadProgress(const std::shared_ptr<Transfer> &t, qint64 sent)
{
    if (t->ended || t->kind != Transfer::Send)
        return;
    if (!t->docBegun) {
        beginInput(t);
        if (t->ended)
            return;
    }
    // Progress only moves forward. With 4096 bytes reported, a repeated 4096 or a lower count, as
    // when a body is sent again, is dropped; a first report of 0 gives Begin and no Data.
    if (sent <= t->in.m_bytesTransferred)
        return;
    // Repeats are filtered out by setState(), so "Sending" is announced once and not for each
    // report.
    setState(Requesting, text("Sending"));
    if (t->ended)
        return;
    t->in.m_bytesTransferred = sent;
    t->in.m_state = HttpDocument::Data;
    emit q->DocInput(t->in);
}

void HttpClient::Private::onFinished(const std::shared_ptr<Transfer> &t)
{
    if (t->ended || !t->reply)
        return;
    // Whatever is still buffered belongs to the document.
    onReadyRead(t);
    if (t->ended)
        return;

    QNetworkReply *reply = t->reply;
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    bool complete = !isFailure(*reply);
    // A final response that brought no bytes and was not begun by onMetaData() still gets its
    // status line and, for a fetch, its Begin.
    if (complete && !t->hasResponse && hasStatus) {
        beginResponse(t);
        if (t->ended)
            return;
    }
    // A send that finished without a progress report gets its Begin here, so that emitEnd() has a
    // document to end.
    if (t->kind == Transfer::Send && complete && !t->docBegun) {
        beginInput(t);
        if (t->ended)
            return;
    }
    // Qt 6.4 may call a body that the server cut short complete; with a
    // known length the component can tell.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 204 and 304 have no body, yet a 304 may announce the length of the document it stands for;
    // without this test it would seem cut off.
    const bool bodyExpected = t->kind == Transfer::Get && t->hasResponse && status != 204
                              && status != 304;
    // An empty body is not judged, even if the headers name a compression: there is nothing to
    // unpack.
    const bool compressedCut = t->decoder && t->out.m_bytesTransferred > 0
                               && !t->decoder->isComplete();
    // With 1000 bytes announced and 600 received the document is cut off, although Qt reported no
    // error. A reply that has already failed keeps its own reason.
    const bool cutOff = complete && bodyExpected
                        && (t->out.m_bytesTransferred < t->out.m_bytesTotal || compressedCut);
    if (cutOff)
        complete = false;
    const QString reason = cutOff     ? text("Document cut off")
                           : complete ? QString()
                                      : failureText(*t, *reply);
    if (complete)
        url = reply->url().toString();
    // The reason and the address were read from the reply before this point, because detach() lets
    // go of it.
    t->ended = true;
    detach(*t);
    emitEnd(t, complete ? Outcome::Complete : Outcome::Failed, reason);
}

QString HttpClient::Private::failureText(const Transfer &t, const QNetworkReply &reply) const
{
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return text("Host not found");
    case QNetworkReply::ConnectionRefusedError:
        return text("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        // The same error means two things: after the status line the body broke off, before it the
        // server never answered.
        return t.hasResponse ? text("Document cut off") : text("Connection closed");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // our own cancel never gets here: it detaches first
        return text("Timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return tlsFailureText(t.sslErrors);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return text("Network unavailable");
    case QNetworkReply::TooManyRedirectsError:
        return text("Too many redirects");
    case QNetworkReply::InsecureRedirectError:
        return text("Insecure redirect");
    case QNetworkReply::ProtocolUnknownError:
        return text("Invalid address");
    case QNetworkReply::ProtocolFailure:
        return text("Bad response");
    default:
        break;
    }
    // The proxy errors form one range of codes and share a text. What is left gets Qt's own
    // wording, which can be longer than the texts above.
    if (reply.error() >= QNetworkReply::ProxyConnectionRefusedError
        && reply.error() <= QNetworkReply::UnknownProxyError)
        return text("Proxy error");
    return reply.errorString();
}

// The common end of each request that was not dropped by the destructor. Callers have set `ended`
// and detached any reply. The order is End or Aborted for a document that had begun, then "No
// response" if no status line came, then RequestFinished and the closing StateChanged.
void HttpClient::Private::emitEnd(const std::shared_ptr<Transfer> &t, Outcome outcome,
                                  const QString &reason)
{
    const int docState = outcome == Outcome::Complete ? HttpDocument::End : HttpDocument::Aborted;
    if (t->docBegun) {
        if (t->kind == Transfer::Get) {
            t->out.m_state = docState;
            emit q->DocOutput(t->out);
            // Bytes that no handler took by the last event are given up here.
            t->out.m_chunk.clear();
        } else {
            t->in.m_state = docState;
            emit q->DocInput(t->in);
        }
    }
    if (!t->hasResponse)
        setProtocol(ProtocolNoResponse, text("No response"));
    // Set directly and not through setState(): the texts must be final when RequestFinished
    // handlers read them, and the closing StateChanged must go out without being filtered as a
    // repeat.
    state = Disconnected;
    stateText = outcome == Outcome::Complete ? text("Disconnected") : reason;
    emit q->RequestFinished(t->id);
    emit q->StateChanged(Disconnected);
}

void HttpClient::Private::setState(short value, const QString &newText)
{
    // Text and value are compared together, because "Request sent" and "Sending" share the value
    // Requesting and both have to be announced.
    if (value == state && newText == stateText)
        return;
    state = value;
    stateText = newText;
    emit q->StateChanged(value);
}

void HttpClient::Private::setProtocol(short value, const QString &newText)
{
    // Not filtered, unlike setState(): two redirects in a row give two signals with the same value
    // and text.
    protocolText = newText;
    emit q->ProtocolStateChanged(value);
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

HttpClient::~HttpClient()
{
    // No signal leaves a component being destroyed.
    d->steps.clear();
    // detach() disconnects before it aborts, so the abort cannot call back into the half-destroyed
    // client.
    if (d->current)
        d->detach(*d->current);
}

// Returns the number that RequestFinished will carry. Even a bad address is reported through the
// signals and not by the return value.
quint64 HttpClient::GetDoc(const QString &address)
{
    return d->request(Transfer::Get, address, QString());
}

void HttpClient::Cancel()
{
    d->cancelCurrent();
}

// The file is opened when the request starts, not here, so it must still exist then; a missing one
// ends the request as failed.
quint64 HttpClient::SendDoc(const QString &address, const QString &localFile)
{
    return d->request(Transfer::Send, address, localFile);
}

QString HttpClient::StateString() const
{
    return d->stateText;
}

QString HttpClient::invalidAddressText()
{
    // The same words as in addressProblem() and failureText(); a change has to be made in all
    // three.
    return text("Invalid address");
}

QString HttpClient::ProtocolStateString() const
{
    return d->protocolText;
}

QString HttpClient::URL() const
{
    return d->url;
}

void HttpClient::setStallTimeout(std::chrono::milliseconds timeout)
{
    // Read when a request starts, so one that is already running keeps its old limit.
    d->stallTimeout = timeout;
}
