#include "links/linkcheck.h"

#include "net/transfer.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace links {

namespace {

constexpr qsizetype kNone = -1;
// A long list is taken in this many addresses to a turn of the event loop,
// and those not checked are answered so many to a turn, so that neither
// holds the window for long.
constexpr qsizetype kQueuedPerTurn = 4096;
constexpr qsizetype kAnswersPerTurn = 256;

bool hasScheme(QByteArrayView address, QByteArrayView scheme)
{
    return address.size() > scheme.size() && address.at(scheme.size()) == ':'
           && address.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
}

// The address up to the end of its host and port, as written.
QByteArrayView origin(QByteArrayView address)
{
    qsizetype end = address.indexOf(':') + 1;
    while (end < address.size() && (address.at(end) == '/' || address.at(end) == '\\'))
        ++end;
    while (end < address.size() && !QByteArrayView("/\\?#").contains(address.at(end)))
        ++end;
    return address.first(end);
}

// The scheme, host and port of an origin(), in lower case and with the port
// written out, so that http://A/ and http://a:80/ are one host. A rough cut
// of the address is enough: it only shares out connections.
QByteArray hostKey(QByteArrayView origin)
{
    const bool secure = hasScheme(origin, "https");
    qsizetype at = origin.indexOf(':') + 1;
    while (at < origin.size() && (origin.at(at) == '/' || origin.at(at) == '\\'))
        ++at;
    QByteArrayView authority = origin.sliced(at);
    const qsizetype user = authority.lastIndexOf('@');
    if (user >= 0)
        authority = authority.sliced(user + 1);
    // The port's colon is the last one, unless it lies inside [an IPv6 address].
    const qsizetype colon = authority.lastIndexOf(':');
    const bool hasPort = colon >= 0 && colon > authority.lastIndexOf(']');
    QByteArray key = (secure ? "https://" : "http://") + authority.toByteArray().toLower();
    if (!hasPort || colon + 1 == authority.size()) {
        if (hasPort)
            key.chop(1);
        key += secure ? ":443" : ":80";
    }
    return key;
}

// The address as the transfer takes it: the bytes of one that is no UTF-8
// go out as they are, percent-encoded, not as replacement characters.
QString transferAddress(const QByteArray &address)
{
    const QString text = QString::fromUtf8(address);
    if (text.toUtf8() == address)
        return text;
    QByteArray encoded;
    encoded.reserve(address.size() * 3);
    for (const char c : address) {
        const auto byte = uchar(c);
        if (byte >= 0x80 || byte <= 0x20 || byte == 0x7f) {
            encoded += '%';
            encoded += QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        } else {
            encoded += c;
        }
    }
    return QString::fromLatin1(encoded);
}

// Answers that say nothing of the link: servers that do not take HEAD, or
// take it for a request of another kind, answer these and serve the same
// address to a GET. 405 and 501 say so plainly; 400, 403 and 404 come from
// application servers and caches that route GET alone.
bool askAgainWithGet(int status)
{
    switch (status) {
    case 400:
    case 403:
    case 404:
    case 405:
    case 501:
        return true;
    default:
        return false;
    }
}

// A server that closes the connection on a HEAD or answers it with garbage
// may still answer a GET.
bool askAgainWithGet(net::TransferResult result)
{
    return result == net::TransferResult::ConnectionClosed
           || result == net::TransferResult::BadResponse;
}

net::TransferLimits checkLimits()
{
    // A check wants the headers alone: a server that says nothing for 15 s
    // is not going to, and no answer takes half a minute to arrive.
    net::TransferLimits limits;
    limits.connect = std::chrono::seconds(10);
    limits.lowSpeedBytes = 1;
    limits.lowSpeedWindow = std::chrono::seconds(15);
    limits.total = std::chrono::seconds(30);
    return limits;
}

} // namespace

bool isCheckable(QByteArrayView address)
{
    return hasScheme(address, "http") || hasScheme(address, "https");
}

QString CheckResult::text() const
{
    return status > 0 ? QString::number(status) : failure;
}

class LinkChecker::Private
{
public:
    explicit Private(LinkChecker *owner)
        : q(owner)
    {
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, owner, [this] { nextTurn(); });
    }
    ~Private() { dropTransfers(); }

    // One host's addresses waiting to go, a chain through nextOnHost.
    struct Host
    {
        qsizetype head = kNone;
        qsizetype tail = kNone;
        int running = 0;
        bool ready = false; // in `ready`
    };

    // A transfer under way, for the first index of its address.
    struct Running
    {
        net::Transfer *transfer = nullptr;
        qsizetype index = kNone;
        qsizetype host = 0;
        net::TransferRequest::Method method = net::TransferRequest::Head;
        int status = 0;
        QByteArray reason;
    };

    void start(const QList<QByteArray> &list);
    void nextTurn();
    void queue(qsizetype from, qsizetype to);
    void fill();
    void launch(Running &slot);
    void onResponse(net::Transfer *transfer, const net::ResponseHead &head);
    void onFinished(net::Transfer *transfer, const net::TransferEnd &end);
    void conclude(std::vector<Running>::iterator slot, const CheckResult &result);
    bool report(qsizetype index, const CheckResult &result);
    void answerUnchecked();
    void finishIfDone();
    void dropTransfers();
    void makeReady(qsizetype host);

    LinkChecker *q;
    net::TransferEngine engine;
    net::TransferLimits limits = checkLimits();
    QList<QByteArray> headers;
    QString credentialsFor;

    bool running = false;
    quint64 generation = 0; // a new check or a cancel ends the old one's reports
    QList<QByteArray> addresses;
    qsizetype done = 0;
    // For each address checked: the next index with the same address, which
    // takes its result, and the next one of another address on its host.
    std::vector<qsizetype> nextSame;
    std::vector<qsizetype> nextOnHost;
    std::vector<Host> hosts;
    // Hosts with an address waiting and room for another transfer, by the
    // index of that address: the next transfer is always the earliest one
    // any host may take.
    std::set<std::pair<qsizetype, qsizetype>> ready;
    std::vector<Running> transfers;
    std::vector<qsizetype> unchecked;
    size_t uncheckedAnswered = 0;
    // While the list is being queued: how far, each address's latest index
    // (the fragment is no part of what is fetched, so page.html#a and
    // page.html#b are checked once) and the hosts by name.
    qsizetype queued = 0;
    QHash<QByteArrayView, qsizetype> lastOf;
    QHash<QByteArray, qsizetype> hostOf;
    QHash<QByteArrayView, qsizetype> hostAsWritten;
    // Queues the list, then answers the addresses not checked.
    QTimer turns;
};

void LinkChecker::Private::start(const QList<QByteArray> &list)
{
    running = true;
    ++generation;
    addresses = list;
    done = 0;
    nextSame.assign(size_t(list.size()), kNone);
    nextOnHost.assign(size_t(list.size()), kNone);
    hosts.clear();
    ready.clear();
    unchecked.clear();
    uncheckedAnswered = 0;
    queued = 0;
    lastOf.clear();
    hostOf.clear();
    hostAsWritten.clear();
    // Room for all at once: growing it on the way takes one long turn.
    lastOf.reserve(list.size());
    // Everything from the event loop: the caller is not held, and the first
    // answers come as every later one does.
    turns.start();
}

void LinkChecker::Private::nextTurn()
{
    if (queued < addresses.size()) {
        queue(queued, std::min(addresses.size(), queued + kQueuedPerTurn));
        if (queued < addresses.size())
            return;
        lastOf = {};
        hostOf = {};
        hostAsWritten = {};
        // Transfers start once every repeat has found its first address,
        // which may answer at any moment after.
        for (qsizetype h = 0; h < qsizetype(hosts.size()); ++h)
            makeReady(h);
        fill();
    }
    answerUnchecked();
}

void LinkChecker::Private::queue(qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const QByteArray &address = addresses.at(i);
        if (!isCheckable(address)) {
            unchecked.push_back(i);
            continue;
        }
        const qsizetype fragment = address.indexOf('#');
        const QByteArrayView fetched = fragment < 0 ? QByteArrayView(address)
                                                    : QByteArrayView(address).first(fragment);
        const auto seen = lastOf.find(fetched);
        if (seen != lastOf.end()) {
            nextSame[size_t(*seen)] = i;
            *seen = i;
            continue;
        }
        lastOf.insert(fetched, i);
        // Most addresses write their host as one before them did.
        const QByteArrayView written = origin(address);
        auto found = hostAsWritten.find(written);
        if (found == hostAsWritten.end()) {
            const QByteArray key = hostKey(written);
            auto named = hostOf.find(key);
            if (named == hostOf.end()) {
                named = hostOf.insert(key, qsizetype(hosts.size()));
                hosts.emplace_back();
            }
            found = hostAsWritten.insert(written, *named);
        }
        Host &host = hosts[size_t(*found)];
        if (host.tail == kNone)
            host.head = i;
        else
            nextOnHost[size_t(host.tail)] = i;
        host.tail = i;
    }
    queued = to;
}

void LinkChecker::Private::makeReady(qsizetype h)
{
    Host &host = hosts[size_t(h)];
    if (!host.ready && host.head != kNone && host.running < MaxPerHost) {
        ready.emplace(host.head, h);
        host.ready = true;
    }
}

void LinkChecker::Private::fill()
{
    while (qsizetype(transfers.size()) < MaxAtOnce && !ready.empty()) {
        const auto [index, h] = *ready.begin();
        ready.erase(ready.begin());
        Host &host = hosts[size_t(h)];
        host.ready = false;
        host.head = nextOnHost[size_t(index)];
        if (host.head == kNone)
            host.tail = kNone;
        ++host.running;
        makeReady(h);
        Running slot;
        slot.index = index;
        slot.host = h;
        transfers.push_back(slot);
        launch(transfers.back());
    }
}

void LinkChecker::Private::launch(Running &slot)
{
    net::TransferRequest request;
    request.method = slot.method;
    request.address = transferAddress(addresses.at(slot.index));
    request.headers = headers;
    request.credentialsFor = credentialsFor;
    request.limits = limits;
    net::Transfer *transfer = engine.start(request);
    slot.transfer = transfer;
    slot.status = 0;
    slot.reason.clear();
    QObject::connect(transfer, &net::Transfer::responseBegun, q,
                     [this, transfer](const net::ResponseHead &head) {
                         onResponse(transfer, head);
                     });
    QObject::connect(transfer, &net::Transfer::finished, q,
                     [this, transfer](const net::TransferEnd &end) { onFinished(transfer, end); });
}

void LinkChecker::Private::onResponse(net::Transfer *transfer, const net::ResponseHead &head)
{
    const auto slot = std::find_if(transfers.begin(), transfers.end(),
                                   [transfer](const Running &r) { return r.transfer == transfer; });
    if (slot == transfers.end())
        return;
    slot->status = head.status;
    slot->reason = head.reason;
    // A GET's body is never read; a HEAD ends by itself, on a connection
    // that can then be used again.
    if (slot->method == net::TransferRequest::Get)
        conclude(slot, CheckResult{head.status, head.reason, QString()});
}

void LinkChecker::Private::onFinished(net::Transfer *transfer, const net::TransferEnd &end)
{
    const auto slot = std::find_if(transfers.begin(), transfers.end(),
                                   [transfer](const Running &r) { return r.transfer == transfer; });
    if (slot == transfers.end())
        return;
    if (slot->method == net::TransferRequest::Head
        && (slot->status > 0 ? askAgainWithGet(slot->status) : askAgainWithGet(end.result))) {
        delete transfer;
        slot->method = net::TransferRequest::Get;
        launch(*slot);
        return;
    }
    CheckResult result;
    if (slot->status > 0) {
        result.status = slot->status;
        result.reason = slot->reason;
    } else {
        result.failure = end.text;
    }
    conclude(slot, result);
}

// The slot's address has its result: its transfer goes, the next ones start,
// and the address and its repeats are answered.
void LinkChecker::Private::conclude(std::vector<Running>::iterator slot, const CheckResult &result)
{
    const qsizetype index = slot->index;
    const qsizetype h = slot->host;
    delete slot->transfer;
    transfers.erase(slot);
    --hosts[size_t(h)].running;
    makeReady(h);
    fill();
    for (qsizetype i = index; i != kNone; i = nextSame[size_t(i)]) {
        if (!report(i, result))
            return;
    }
    finishIfDone();
}

// False when the handler cancelled the check, started another or deleted the checker.
bool LinkChecker::Private::report(qsizetype index, const CheckResult &result)
{
    const QPointer<LinkChecker> alive(q);
    const quint64 run = generation;
    ++done;
    emit q->checked(index, result);
    if (!alive || generation != run)
        return false;
    emit q->progress(done, addresses.size());
    return alive && generation == run;
}

void LinkChecker::Private::answerUnchecked()
{
    const CheckResult notChecked{0, QByteArray(), QStringLiteral("Not checked")};
    for (qsizetype n = 0; n < kAnswersPerTurn && uncheckedAnswered < unchecked.size(); ++n) {
        if (!report(unchecked[uncheckedAnswered++], notChecked))
            return;
    }
    if (uncheckedAnswered == unchecked.size()) {
        turns.stop();
        finishIfDone();
    }
}

void LinkChecker::Private::finishIfDone()
{
    // The empty list, too, is finished from the event loop.
    if (!running || done < addresses.size() || turns.isActive())
        return;
    running = false;
    ++generation;
    emit q->finished();
}

void LinkChecker::Private::dropTransfers()
{
    // Taken out first: a transfer deleted says nothing, but nothing may
    // find it in the list meanwhile either.
    std::vector<Running> gone;
    gone.swap(transfers);
    for (const Running &slot : gone)
        delete slot.transfer;
}

LinkChecker::LinkChecker(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
}

LinkChecker::~LinkChecker()
{
    delete d;
}

void LinkChecker::setHeaders(const QList<QByteArray> &headers)
{
    d->headers = headers;
}

void LinkChecker::setCredentialsFor(const QString &address)
{
    d->credentialsFor = address;
}

void LinkChecker::setLimits(const net::TransferLimits &limits)
{
    d->limits = limits;
}

void LinkChecker::check(const QList<QByteArray> &addresses)
{
    cancel();
    d->start(addresses);
}

void LinkChecker::cancel()
{
    if (!d->running)
        return;
    d->running = false;
    ++d->generation;
    d->turns.stop();
    d->dropTransfers();
    d->ready.clear();
    d->hosts.clear();
    d->unchecked.clear();
    d->nextSame.clear();
    d->nextOnHost.clear();
    d->lastOf.clear();
    d->hostOf.clear();
    d->hostAsWritten.clear();
    emit finished();
}

bool LinkChecker::isRunning() const
{
    return d->running;
}

} // namespace links
