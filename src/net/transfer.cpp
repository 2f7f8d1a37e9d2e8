#include "net/transfer.h"

#include "files/filereader.h"
#include "net/address.h"
#include "net/contentdecoder.h"
#include "net/curlmulti.h"
#include "net/http2streams.h"
#include "text/ascii.h"

#include <QDeadlineTimer>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

namespace net {

namespace {

// The most one dataReceived hands over: a body that unpacks to gigabytes
// comes a bounded piece at a time.
constexpr qsizetype kPieceSize = 4 * 1024 * 1024;
// What curl reads from a socket at once; large reads keep the cost per byte
// low on fast links.
constexpr long kReceiveBuffer = 512 * 1024;
// While the socket has more, curl reads up to 100 times in one go, 50 MB
// at this size: after this many bytes the transfer pauses until the event
// loop has turned, so that the thread that runs it is never held for long.
constexpr qint64 kMostBetweenTurns = 4 * 1024 * 1024;
// An answer's status line and headers, and all the interim answers before
// it, may take this much; past it the server is sending no real answer.
constexpr qint64 kMostHeaderBytes = 256 * 1024;
// The body of a redirect is not read beyond this: the redirect is followed.
constexpr qint64 kMostRedirectBody = 64 * 1024;

// A blank typed in the host makes the address invalid rather than a request
// to some other host (QUrl quietly drops blanks around a host name).
bool hasBlankInAuthority(const QString &address)
{
    const QByteArray bytes = address.toUtf8();
    const AddressParts parts = splitAddress(bytes, AddressReading::Strict);
    const QString authority = QString::fromUtf8(parts.authority);
    return std::any_of(authority.cbegin(), authority.cend(),
                       [](QChar c) { return c.isSpace() || c.unicode() < 0x20; });
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QByteArray origin = originOf(a.toEncoded());
    return !origin.isEmpty() && origin == originOf(b.toEncoded());
}

// A proxy in curl's form, and the user's name and password for it.
struct Proxy
{
    QByteArray address; // empty for a direct connection
    QByteArray user;
    QByteArray password;
};

// The proxy the system names for the address; none for a direct connection
// (which also keeps curl from reading proxies of its own).
Proxy proxyFor(const QUrl &url)
{
    if (isThisMachine(url.host()))
        return {};
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy &proxy : proxies) {
        const char *scheme = nullptr;
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return {};
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            scheme = "http://";
            break;
        case QNetworkProxy::Socks5Proxy:
            scheme = "socks5h://";
            break;
        default:
            continue;
        }
        QByteArray host = QUrl::toAce(proxy.hostName());
        if (host.contains(':'))
            host = '[' + host + ']';
        return {scheme + host + ':' + QByteArray::number(proxy.port()), proxy.user().toUtf8(),
                proxy.password().toUtf8()};
    }
    return {};
}

// The HTTP/2 answer has no reason phrase; the usual one keeps the status
// text as readable as over HTTP/1.1.
QByteArray usualReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return QByteArray();
    }
}

bool isFollowedRedirect(int status, TransferRequest::Method method)
{
    switch (status) {
    case 301:
    case 302:
    case 303:
        // A sent document is not sent again as a fetch.
        return method != TransferRequest::Put;
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), text::isAsciiDigit);
}

// Whether the Content-Length fields name one length: each value a number,
// or a list of numbers, in range, and all of them the same.
bool isReadableLength(const QList<QByteArray> &values)
{
    std::optional<qint64> length;
    for (const QByteArray &value : values) {
        for (const QByteArray &element : value.split(',')) {
            const QByteArray digits = element.trimmed();
            bool inRange = false;
            const qint64 n = isDigits(digits) ? digits.toLongLong(&inRange) : 0;
            if (!inRange || (length && *length != n))
                return false;
            length = n;
        }
    }
    return true;
}

bool isTokenChar(char c)
{
    if (text::isAsciiAlphanumeric(c))
        return true;
    return c != 0 && QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// The name of a line isValidHeaderLine() takes.
QByteArrayView headerName(QByteArrayView line)
{
    return line.first(line.indexOf(':'));
}

// Headers that carry the user's credentials: they go only to the origin
// (scheme, host and port) of the address they were given for.
bool isCredential(QByteArrayView name)
{
    return name.compare("Authorization", Qt::CaseInsensitive) == 0
           || name.compare("Cookie", Qt::CaseInsensitive) == 0;
}

// The header lines that go out: the request's own (without the credentials
// when the request leaves the origin they were given for), and each default
// that none of them names.
curl_slist *requestHeaders(const TransferRequest &request, bool toOrigin)
{
    struct Default
    {
        QByteArrayView name;
        const char *line;
    };
    const Default defaults[] = {
        {"User-Agent", "User-Agent: Quorvane/" QUORVANE_VERSION},
        {"Accept-Encoding", "Accept-Encoding: gzip, deflate, br, zstd"},
        // The file goes at once, without waiting for a 100 Continue.
        {"Expect", "Expect:"},
        {"Content-Type", request.method == TransferRequest::Put
                             ? "Content-Type: application/octet-stream"
                             : nullptr},
    };
    curl_slist *list = nullptr;
    for (const Default &header : defaults) {
        if (!header.line)
            continue;
        const bool replaced =
            std::any_of(request.headers.cbegin(), request.headers.cend(),
                        [&](const QByteArray &line) {
                            return headerName(line).compare(header.name, Qt::CaseInsensitive) == 0;
                        });
        if (!replaced)
            list = curl_slist_append(list, header.line);
    }
    for (const QByteArray &line : request.headers) {
        if (toOrigin || !isCredential(headerName(line)))
            list = curl_slist_append(list, line.constData());
    }
    return list;
}

} // namespace

bool isValidHeaderLine(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    if (!std::all_of(line.begin(), line.begin() + colon, isTokenChar))
        return false;
    // A line break would end the header early and start another one of the
    // sender's making; curl reads a NUL as the end of the line.
    return !std::any_of(line.begin() + colon, line.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// One request, its curl handle and everything its callbacks keep. Owned by
// the multi, so that curl may still call it after its Transfer has gone.
class TransferJob final : public CurlMulti::Handle
{
public:
    TransferJob(Transfer *owner, const TransferRequest &request);
    ~TransferJob() override;

    // Sets up the first request; the result when it cannot be made at all.
    std::optional<TransferResult> prepare();
    bool done(CURLcode code) override;

    Transfer *m_owner;

private:
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *data, size_t size, size_t count, void *self);
    static int onSocketOption(void *self, curl_socket_t socket, curlsocktype purpose);
    static int onRequestReady(void *self, char *, char *, int, int);
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);

    bool setUpHop();
    void headersEnded();
    bool handOn(QByteArrayView raw);
    // Stops the transfer from inside a callback, for the reason given.
    void stopFor(TransferResult result)
    {
        if (!m_stopped)
            m_stopped = result;
    }
    void finish(TransferResult result, const QString &text = QString());
    TransferResult failureOf(CURLcode code) const;

    TransferRequest m_request;
    QUrl m_origin; // whose origin the credentials are for
    QUrl m_url;
    QDeadlineTimer m_deadline;
    curl_slist *m_headers = nullptr;
    char m_error[CURL_ERROR_SIZE] = {};
    QByteArray m_encodedUrl;
    Proxy m_proxy;
    QByteArray m_caFile, m_caPath;
    std::optional<files::FileReader> m_upload;
    qint64 m_uploadSize = 0;
    qint64 m_sent = 0;
    int m_redirects = 0;
    int m_firstStatus = 0; // of the first answer, once a redirect is followed

    // The answer being read.
    int m_status = 0;
    QByteArray m_reason;
    HeaderFields m_fields;
    qint64 m_headerBytes = 0;
    bool m_begun = false; // the final answer's headers are in
    std::optional<QUrl> m_redirectTo;
    qint64 m_redirectBody = 0;
    std::unique_ptr<ContentDecoder> m_decoder;
    qint64 m_wireBytes = 0;
    qint64 m_sincePause = 0; // body bytes handed on since the transfer last paused
    qint64 m_total = -1;
    std::optional<TransferResult> m_stopped;
    bool m_followNow = false; // stopped to follow the redirect without its body
};

TransferJob::TransferJob(Transfer *owner, const TransferRequest &request)
    : CurlMulti::Handle(curl_easy_init())
    , m_owner(owner)
    , m_request(request)
    , m_origin(request.credentialsFor.isEmpty() ? request.address : request.credentialsFor)
    , m_url(request.address)
{
    if (request.limits.total.count() > 0)
        m_deadline = QDeadlineTimer(request.limits.total);
    else
        m_deadline = QDeadlineTimer(QDeadlineTimer::Forever);
}

TransferJob::~TransferJob()
{
    http2::unwatch(easy());
    curl_slist_free_all(m_headers);
}

std::optional<TransferResult> TransferJob::prepare()
{
    if (!easy())
        return TransferResult::Failed;
    if (!isWebAddress(m_url) || hasBlankInAuthority(m_request.address))
        return TransferResult::InvalidAddress;
    // curl cannot build a request of a megabyte, and servers refuse far less.
    if (m_url.toEncoded(QUrl::RemoveFragment).size() > kLongestAddress)
        return TransferResult::AddressTooLong;
    if (!std::all_of(m_request.headers.cbegin(), m_request.headers.cend(),
                     [](const QByteArray &line) { return isValidHeaderLine(line); }))
        return TransferResult::InvalidHeader;

    if (m_request.method == TransferRequest::Put) {
        if (m_request.uploadFile.isEmpty())
            return TransferResult::NoFileName;
        // Only a plain file, never waited for: a pipe would hold the window
        // in open(), a device such as /dev/zero never ends.
        files::ReadResult<files::FileReader> file = files::FileReader::open(m_request.uploadFile);
        if (!file) {
            const files::ReadError::Code code = file.error().code;
            return code == files::ReadError::NoSuchFile || code == files::ReadError::DanglingLink
                       ? TransferResult::FileNotFound
                       : TransferResult::FileUnreadable;
        }
        m_upload = std::move(*file);
        m_uploadSize = m_upload->size();
    }

    CURL *curl = easy();
    curl_easy_setopt(curl, CURLOPT_PRIVATE, this);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one hop at a time: each hop is checked
    // (never from https to http) and asks the system for its own proxy.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // HTTP/2 only where its frames are watched: without that, a stream reset
    // before its end would pass for a whole answer.
    http2::watch(curl, kMostHeaderBytes);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     long(http2::isWatching() ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
    // Content codings are undone here, where a cut stream is caught.
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // A proxy's answer to CONNECT is no answer of the server's.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // The trusted authorities are the system's, or the bundle the usual
    // variables name.
    m_caFile = qgetenv("SSL_CERT_FILE");
    m_caPath = qgetenv("SSL_CERT_DIR");
    if (!m_caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.constData());
    if (!m_caPath.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAPATH, m_caPath.constData());

    const TransferLimits &limits = m_request.limits;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
    const long window = long(std::max<qint64>(1, limits.lowSpeedWindow.count()));
    const long rate = long((limits.lowSpeedBytes + window - 1) / window);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, window);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, rate));

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TransferJob::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TransferJob::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &TransferJob::onSocketOption);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &TransferJob::onRequestReady);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);

    if (m_request.method == TransferRequest::Put) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_uploadSize));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &TransferJob::onRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferJob::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    } else if (m_request.method == TransferRequest::Head) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    if (!setUpHop())
        return TransferResult::TimedOut;
    return std::nullopt;
}

// The options that change from one redirect hop to the next.
bool TransferJob::setUpHop()
{
    CURL *curl = easy();
    m_encodedUrl = m_url.toEncoded(QUrl::RemoveFragment);
    curl_easy_setopt(curl, CURLOPT_URL, m_encodedUrl.constData());
    // A redirect to another origin gets every header but the credentials,
    // and one back to the origin gets them again.
    curl_slist *headers = requestHeaders(m_request, isSameOrigin(m_url, m_origin));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_slist_free_all(std::exchange(m_headers, headers));
    m_proxy = proxyFor(m_url);
    curl_easy_setopt(curl, CURLOPT_PROXY, m_proxy.address.constData());
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME,
                     m_proxy.user.isEmpty() ? nullptr : m_proxy.user.constData());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD,
                     m_proxy.password.isEmpty() ? nullptr : m_proxy.password.constData());
    if (!m_deadline.isForever()) {
        const qint64 left = m_deadline.remainingTime();
        if (left <= 0)
            return false;
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(left));
    }
    if (m_upload) {
        m_upload->rewind();
        m_sent = 0;
    }
    http2::restart(curl);
    m_status = 0;
    m_reason.clear();
    m_fields.clear();
    m_headerBytes = 0;
    m_redirectTo.reset();
    m_redirectBody = 0;
    m_followNow = false;
    return true;
}

size_t TransferJob::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *job = static_cast<TransferJob *>(self);
    const size_t length = size * count;
    if (!job->m_owner)
        return CURL_WRITEFUNC_ERROR;
    // Trailer fields after a chunked body count into the limit too: a
    // server may send them without end.
    job->m_headerBytes += qint64(length);
    if (job->m_headerBytes > kMostHeaderBytes) {
        job->stopFor(TransferResult::BadResponse);
        return CURL_WRITEFUNC_ERROR;
    }
    // Otherwise they change nothing.
    if (job->m_begun)
        return length;
    QByteArrayView line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);

    if (line.startsWith("HTTP/")) {
        // A new answer begins: an interim one is forgotten with its headers.
        const qsizetype blank = line.indexOf(' ');
        const QByteArrayView rest = blank < 0 ? QByteArrayView() : line.sliced(blank + 1);
        job->m_status = rest.first(qMin<qsizetype>(3, rest.size())).toInt();
        job->m_reason = rest.size() > 4 ? rest.sliced(4).trimmed().toByteArray() : QByteArray();
        job->m_fields.clear();
        return length;
    }
    if (line.isEmpty()) {
        if (job->m_status >= 200)
            job->headersEnded();
        return job->m_owner && !job->m_stopped ? length : CURL_WRITEFUNC_ERROR;
    }
    if ((line.startsWith(' ') || line.startsWith('\t')) && !job->m_fields.isEmpty()) {
        job->m_fields.last().second += ' ' + line.trimmed().toByteArray();
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        job->m_fields.append({line.first(colon).trimmed().toByteArray(),
                              line.sliced(colon + 1).trimmed().toByteArray()});
    return length;
}

void TransferJob::headersEnded()
{
    ResponseHead head;
    head.status = m_status;
    head.fields = m_fields;
    // A length that cannot be read, or two that differ, leave no way to tell
    // where the body ends (curl reads such a body to the close, or by one of
    // the lengths).
    if (!isReadableLength(head.values("Content-Length"))) {
        stopFor(TransferResult::BadResponse);
        return;
    }
    const QByteArray location = head.value("Location");
    if (isFollowedRedirect(m_status, m_request.method) && !location.isEmpty()) {
        const QUrl target = m_url.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
        if (!isWebAddress(target)) {
            stopFor(TransferResult::InvalidRedirect);
            return;
        }
        if (m_url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http")) {
            stopFor(TransferResult::InsecureRedirect);
            return;
        }
        if (m_redirects >= m_request.maxRedirects) {
            stopFor(TransferResult::TooManyRedirects);
            return;
        }
        m_redirectTo = target;
        if (m_firstStatus == 0)
            m_firstStatus = m_status;
        emit m_owner->redirected(target.toString());
        return;
    }

    m_begun = true;
    long version = 0;
    curl_easy_getinfo(easy(), CURLINFO_HTTP_VERSION, &version);
    if (m_reason.isEmpty() && (version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3))
        m_reason = usualReason(m_status);
    head.reason = m_reason;
    head.address = m_url.toString();
    head.firstStatus = m_firstStatus;
    curl_off_t length = -1;
    curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    m_total = length;

    const std::optional<QList<ContentDecoder::Coding>> codings =
        ContentDecoder::codingsOf(head.values("Content-Encoding"),
                                  head.values("Transfer-Encoding"));
    emit m_owner->responseBegun(head);
    if (!m_owner)
        return;
    if (!codings) {
        stopFor(TransferResult::BadCompression);
        return;
    }
    if (!codings->isEmpty())
        m_decoder = std::make_unique<ContentDecoder>(*codings);
}

size_t TransferJob::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *job = static_cast<TransferJob *>(self);
    const size_t length = size * count;
    if (!job->m_owner || job->m_stopped)
        return CURL_WRITEFUNC_ERROR;
    if (job->m_redirectTo) {
        job->m_redirectBody += qint64(length);
        if (job->m_redirectBody <= kMostRedirectBody)
            return length;
        job->m_followNow = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!job->m_begun) {
        job->stopFor(TransferResult::BadResponse);
        return CURL_WRITEFUNC_ERROR;
    }
    if (job->m_sincePause >= kMostBetweenTurns) {
        // curl keeps these bytes and hands them over again once resumed.
        job->m_sincePause = 0;
        job->m_owner->m_multi->resumeLater(job);
        return CURL_WRITEFUNC_PAUSE;
    }
    job->m_sincePause += qint64(length);
    return job->handOn(QByteArrayView(data, qsizetype(length))) ? length : CURL_WRITEFUNC_ERROR;
}

bool TransferJob::handOn(QByteArrayView raw)
{
    m_wireBytes += raw.size();
    emit m_owner->received(m_wireBytes, m_total);
    if (!m_owner)
        return false;
    if (!m_decoder) {
        emit m_owner->dataReceived(raw);
        return m_owner != nullptr;
    }
    const bool whole = m_decoder->feed(raw, kPieceSize, [this](QByteArrayView piece) {
        emit m_owner->dataReceived(piece);
        return m_owner != nullptr;
    });
    if (!m_owner)
        return false;
    if (!whole) {
        stopFor(TransferResult::BadCompression);
        return false;
    }
    return true;
}

size_t TransferJob::onRead(char *data, size_t size, size_t count, void *self)
{
    auto *job = static_cast<TransferJob *>(self);
    if (!job->m_owner)
        return CURL_READFUNC_ABORT;
    const files::ReadResult<qsizetype> read = job->m_upload->read(data, qsizetype(size * count));
    if (!read) {
        job->stopFor(TransferResult::FileUnreadable);
        return CURL_READFUNC_ABORT;
    }
    return size_t(*read);
}

int TransferJob::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto *job = static_cast<TransferJob *>(self);
    if (!job->m_owner)
        return 1;
    if (sent > job->m_sent) {
        job->m_sent = sent;
        emit job->m_owner->sent(sent, job->m_uploadSize);
    }
    return job->m_owner ? 0 : 1;
}

int TransferJob::onSocketOption(void *self, curl_socket_t, curlsocktype)
{
    auto *job = static_cast<TransferJob *>(self);
    if (job->m_owner)
        emit job->m_owner->connecting();
    return job->m_owner ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
}

int TransferJob::onRequestReady(void *self, char *, char *, int, int)
{
    auto *job = static_cast<TransferJob *>(self);
    if (job->m_owner)
        emit job->m_owner->requestSent(job->m_url.scheme() == QLatin1String("https"));
    return job->m_owner ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

bool TransferJob::done(CURLcode code)
{
    if (!m_owner)
        return false;
    if (m_redirectTo && (code == CURLE_OK || m_followNow) && !m_stopped) {
        m_url = *m_redirectTo;
        ++m_redirects;
        if (!setUpHop()) {
            finish(TransferResult::TimedOut);
            return false;
        }
        return true;
    }
    if (m_stopped) {
        finish(*m_stopped);
        return false;
    }
    const http2::Stream stream = http2::streamOf(easy());
    // An HTTP/2 header block that broke the rules of a message or the limits.
    if (stream.refused) {
        finish(TransferResult::BadResponse);
        return false;
    }
    if (code != CURLE_OK && !m_begun && stream.status >= 200) {
        // curl drops the head of an HTTP/2 answer whose stream failed in the
        // same read: the answer began all the same.
        m_status = stream.status;
        m_reason = usualReason(stream.status);
        m_fields = stream.fields;
        headersEnded();
        if (!m_owner)
            return false;
        if (m_stopped) {
            finish(*m_stopped);
            return false;
        }
    }
    if (code != CURLE_OK) {
        finish(failureOf(code), QString::fromUtf8(m_error));
        return false;
    }
    if (!m_begun) {
        // curl takes a connection closed within the headers for an answer
        // without a body.
        finish(m_status > 0 ? TransferResult::ConnectionClosed : TransferResult::BadResponse);
        return false;
    }
    // curl takes an HTTP/2 stream reset before its end (with NO_ERROR) for
    // its end: only a frame that ends the stream ends the answer, unless its
    // length was reached or it has no body (a HEAD), where curl does not wait
    // for that frame.
    long version = 0;
    curl_easy_getinfo(easy(), CURLINFO_HTTP_VERSION, &version);
    const bool framedWhole = m_request.method == TransferRequest::Head
                             || (m_total >= 0 && m_wireBytes == m_total);
    if ((version == CURL_HTTP_VERSION_2_0 || stream.seen) && !stream.ended && !framedWhole) {
        finish(TransferResult::CutOff);
        return false;
    }
    // curl calls a compressed stream that stops short complete.
    if (m_decoder && m_wireBytes > 0 && !m_decoder->isComplete()) {
        finish(TransferResult::CutOff);
        return false;
    }
    finish(TransferResult::Complete);
    return false;
}

TransferResult TransferJob::failureOf(CURLcode code) const
{
    long osError = 0;
    curl_easy_getinfo(easy(), CURLINFO_OS_ERRNO, &osError);
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The address was checked before; curl says this of an HTTP/0.9 answer.
        return m_begun ? TransferResult::CutOff : TransferResult::BadResponse;
    case CURLE_COULDNT_RESOLVE_HOST:
        return TransferResult::HostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        return TransferResult::ProxyFailed;
    case CURLE_COULDNT_CONNECT:
        if (!m_proxy.address.isEmpty())
            return TransferResult::ProxyFailed;
        switch (osError) {
        case ECONNREFUSED:
            return TransferResult::ConnectionRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
            return TransferResult::NetworkUnavailable;
        case ETIMEDOUT:
            return TransferResult::TimedOut;
        default:
            return TransferResult::ConnectionFailed;
        }
    case CURLE_OPERATION_TIMEDOUT:
        return TransferResult::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = 0;
        curl_easy_getinfo(easy(), CURLINFO_SSL_VERIFYRESULT, &verify);
        // OpenSSL's codes: 10 certificate expired, 62 and 64 host name and
        // address mismatch. curl checks the name itself once the chain has
        // passed, and a failure there leaves its "not checked yet" 1.
        if (verify == 10)
            return TransferResult::CertificateExpired;
        if (verify == 1 || verify == 62 || verify == 64)
            return TransferResult::CertificateNameMismatch;
        return TransferResult::CertificateUntrusted;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return TransferResult::SecureConnectionFailed;
    case CURLE_GOT_NOTHING:
        return m_begun ? TransferResult::CutOff : TransferResult::ConnectionClosed;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return m_begun ? TransferResult::CutOff : TransferResult::ConnectionClosed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return m_begun ? TransferResult::CutOff : TransferResult::BadResponse;
    case CURLE_READ_ERROR:
        return TransferResult::FileUnreadable;
    case CURLE_OUT_OF_MEMORY:
        // What curl says of a header line longer than it takes.
        return m_begun ? TransferResult::Failed : TransferResult::BadResponse;
    case CURLE_ABORTED_BY_CALLBACK:
        return TransferResult::Cancelled;
    default:
        return TransferResult::Failed;
    }
}

void TransferJob::finish(TransferResult result, const QString &detail)
{
    TransferEnd end;
    end.result = result;
    end.text = resultText(result);
    if (result == TransferResult::Failed && !detail.isEmpty())
        end.text = detail;
    end.address = m_url.toString();
    if (m_begun) {
        end.status = m_status;
        end.reason = m_reason;
    }
    // The transfer is on its own from here: deleting it in the handler
    // must not reach back into this job, which the multi lets go next.
    Transfer *owner = m_owner;
    m_owner = nullptr;
    owner->m_job = nullptr;
    emit owner->finished(end);
}

Transfer::~Transfer()
{
    if (m_job) {
        m_job->m_owner = nullptr;
        m_multi->remove(m_job);
    }
}

TransferEngine::TransferEngine(QObject *parent)
    : QObject(parent)
    , m_multi(new CurlMulti)
{
}

TransferEngine::~TransferEngine()
{
    // Transfers that outlive the engine stay silent.
    for (CurlMulti::Handle *handle : m_multi->handles()) {
        auto *job = static_cast<TransferJob *>(handle);
        if (job->m_owner) {
            job->m_owner->m_job = nullptr;
            job->m_owner = nullptr;
        }
    }
    m_multi->dispose();
}

Transfer *TransferEngine::start(const TransferRequest &request, QObject *parent)
{
    auto *transfer = new Transfer;
    transfer->setParent(parent);
    transfer->m_multi = m_multi;
    auto job = std::make_unique<TransferJob>(transfer, request);
    TransferJob *raw = job.get();
    std::optional<TransferResult> refused = job->prepare();
    if (!refused) {
        transfer->m_job = raw;
        if (!m_multi->add(std::move(job))) {
            transfer->m_job = nullptr;
            refused = TransferResult::Failed;
        }
    }
    if (refused) {
        // Said from the event loop, as every other end is.
        TransferEnd end;
        end.result = *refused;
        end.text = resultText(*refused);
        end.address = request.address;
        QTimer::singleShot(0, transfer, [transfer, end] { emit transfer->finished(end); });
    }
    return transfer;
}

} // namespace net
