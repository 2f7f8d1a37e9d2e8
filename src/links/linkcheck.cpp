#include "links/linkcheck.h"

#include "net/address.h"
#include "net/transfer.h"
#include "text/ascii.h"
#include "text/utf8.h"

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
// Failure texts of a transfer's own words (curl's message) a table keeps
// besides the common ones; they could otherwise make one for each address.
constexpr qsizetype kMostOwnFailureTexts = 1000;

bool hasScheme(QByteArrayView address, QByteArrayView scheme)
{
    return address.size() > scheme.size() && address.at(scheme.size()) == ':'
           && address.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
}

// The address as the transfer takes it: the bytes of one that is no UTF-8
// go out as they are, percent-encoded, not as replacement characters.
QString transferAddress(const QByteArray &address)
{
    if (text::isUtf8(address))
        return text::fromUtf8(address);
    QByteArray encoded;
    encoded.reserve(address.size() * 3);
    for (const char c : address) {
        const auto byte = uchar(c);
        if (byte >= 0x80 || byte <= 0x20 || byte == 0x7f) {
            text::appendPercentEncoded(encoded, c);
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

// The addresses of a list, in order.
class ListSource : public AddressSource
{
public:
    explicit ListSource(const QList<QByteArray> &list)
        : m_list(list)
    {
    }

    std::optional<QByteArray> next() override
    {
        if (m_at >= m_list.size())
            return std::nullopt;
        return m_list.at(m_at++);
    }

private:
    const QList<QByteArray> m_list;
    qsizetype m_at = 0;
};

} // namespace

bool isCheckable(QByteArrayView address)
{
    return hasScheme(address, "http") || hasScheme(address, "https");
}

CheckList checkList(const QList<QByteArray> &addresses)
{
    CheckList list;
    KeySet seen;
    seen.reserve(addresses.size());
    for (const QByteArray &address : addresses) {
        if (!seen.insert(CheckTable::keyOf(address)))
            continue;
        if (isCheckable(address))
            list.fetched << address;
        else
            list.notFetched << address;
    }
    return list;
}

quint64 CheckTable::keyOf(QByteArrayView address)
{
    const qsizetype fragment = address.indexOf('#');
    return keyOfBytes(fragment < 0 ? address : address.first(fragment));
}

CheckTable::CheckTable()
{
    // The words of every way a transfer ends (Failed is the last of them) are
    // always there, whatever texts of their own the transfers brought.
    for (int result = int(net::TransferResult::Cancelled);
         result <= int(net::TransferResult::Failed); ++result)
        number(net::resultText(net::TransferResult(result)));
    m_commonFailures = m_failures.size();
}

quint16 CheckTable::number(const QString &failure)
{
    auto known = m_failureNumbers.constFind(failure);
    if (known != m_failureNumbers.cend())
        return *known;
    if (m_failures.size() >= m_commonFailures + kMostOwnFailureTexts && m_commonFailures > 0)
        return number(net::resultText(net::TransferResult::Failed));
    m_failures.append(failure);
    m_failureNumbers.insert(failure, quint16(m_failures.size()));
    return quint16(m_failures.size());
}

CheckOutcome CheckTable::outcomeOf(const CheckResult &result)
{
    CheckOutcome outcome;
    outcome.status = quint16(qBound(0, result.status, 0xFFFF));
    if (outcome.status == 0)
        outcome.failure = number(result.failure);
    return outcome;
}

void CheckTable::insert(quint64 key, const CheckResult &result)
{
    if (!m_outcomes.contains(key))
        m_outcomes.insert(key, outcomeOf(result));
}

void CheckTable::assign(quint64 key, const CheckResult &result)
{
    m_outcomes.assign(key, outcomeOf(result));
}

void CheckTable::clear()
{
    m_outcomes.clear();
    // The failures' texts stay: the common ones are numbered from the start.
}

std::optional<CheckOutcome> CheckTable::outcome(quint64 key) const
{
    if (const CheckOutcome *found = m_outcomes.find(key))
        return *found;
    return std::nullopt;
}

std::optional<CheckResult> CheckTable::result(quint64 key) const
{
    const std::optional<CheckOutcome> found = outcome(key);
    if (!found)
        return std::nullopt;
    if (found->status > 0)
        return CheckResult::answered(found->status, QByteArray());
    return CheckResult::failedWith(
        m_failures.value(qsizetype(found->failure) - 1, notCheckedText()));
}

QString CheckTable::text(QByteArrayView address) const
{
    const std::optional<CheckOutcome> found = outcome(keyOf(address));
    return found ? text(*found) : notCheckedText();
}

QString CheckTable::text(const CheckOutcome &outcome) const
{
    return statusText(outcome.status,
                      m_failures.value(qsizetype(outcome.failure) - 1, notCheckedText()));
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

    // One host's addresses waiting to go, a chain through Waiting::nextOnHost.
    struct Host
    {
        QByteArray key; // as originOf() gives it: the scheme, host and port
        qsizetype head = kNone;
        qsizetype tail = kNone;
        int running = 0;
        bool ready = false; // in `ready`
    };

    // An address read and not yet answered: waiting for its turn, or being checked.
    struct Waiting
    {
        QByteArray address;
        quint64 key = 0;         // CheckTable::keyOf() the address
        qsizetype index = kNone; // its first position in the addresses
        qsizetype last = kNone;  // of a whole list: the last position of its repeats
        qsizetype host = kNone;
        qsizetype nextOnHost = kNone;
    };

    // A transfer under way, for one waiting address.
    struct Running
    {
        net::Transfer *transfer = nullptr;
        qsizetype waiting = kNone;
        net::TransferRequest::Method method = net::TransferRequest::Head;
        int status = 0;
        QByteArray reason;
    };

    void start(std::unique_ptr<AddressSource> from, CheckTable *into, qsizetype listSize);
    void reset();
    bool mayRead() const;
    qsizetype waitingCount() const { return qsizetype(waiting.size() - freeWaiting.size()); }
    void nextTurn();
    void take(qsizetype index, QByteArray address);
    qsizetype hostFor(QByteArrayView address);
    void makeReady(qsizetype host);
    void releaseIfIdle(qsizetype host);
    void fill();
    void launch(Running &slot);
    void onResponse(net::Transfer *transfer, const net::ResponseHead &head);
    void onFinished(net::Transfer *transfer, const net::TransferEnd &end);
    void conclude(std::vector<Running>::iterator slot, const CheckResult &result);
    bool report(qsizetype index, const CheckResult &result);
    bool answerUnchecked();
    void finishIfDone();
    void dropTransfers();

    LinkChecker *q;
    net::TransferEngine engine;
    net::TransferLimits limits = checkLimits();
    QList<QByteArray> headers;
    QString credentialsFor;
    CheckSettings settings;

    bool running = false;
    quint64 generation = 0; // a new check or a cancel ends the old one's reports
    std::unique_ptr<AddressSource> source;
    bool sourceEnded = true;
    // A list is read whole before its first transfer starts, so that every
    // repeat is answered with its first address's result; a source is
    // checked while it is read, its repeats left to the table.
    bool wholeList = false;
    qsizetype total = 0;         // of a whole list: its length
    qsizetype read = 0;          // addresses taken from the source
    qsizetype done = 0;          // of a whole list: positions answered
    CheckTable *table = nullptr; // of a source: the outcomes, known and new
    std::vector<Waiting> waiting;
    std::vector<qsizetype> freeWaiting;
    QHash<quint64, qsizetype> waitingOf; // by key
    std::vector<Host> hosts;
    std::vector<qsizetype> freeHosts;
    QHash<QByteArray, qsizetype> hostOf;
    // Hosts with an address waiting and room for another transfer, by the
    // position of that address: the next transfer is always the earliest one
    // any host may take.
    std::set<std::pair<qsizetype, qsizetype>> ready;
    std::vector<Running> transfers;
    // Of a whole list: for each position, the next one with the same address,
    // which takes its result; and the positions not checked, answered a few
    // to a turn.
    std::vector<qsizetype> nextSame;
    std::vector<qsizetype> unchecked;
    size_t uncheckedAnswered = 0;
    // Reads the addresses, then answers those not checked.
    QTimer turns;
};

void LinkChecker::Private::start(std::unique_ptr<AddressSource> from, CheckTable *into,
                                 qsizetype listSize)
{
    reset();
    running = true;
    ++generation;
    source = std::move(from);
    sourceEnded = false;
    table = into;
    wholeList = into == nullptr;
    total = listSize;
    if (wholeList)
        nextSame.assign(size_t(listSize), kNone);
    // Everything from the event loop: the caller is not held, and the first
    // answers come as every later one does.
    turns.start();
}

// Lets go of everything a check holds.
void LinkChecker::Private::reset()
{
    turns.stop();
    dropTransfers();
    source.reset();
    sourceEnded = true;
    table = nullptr;
    total = 0;
    read = 0;
    done = 0;
    waiting = {};
    freeWaiting = {};
    waitingOf = {};
    hosts = {};
    freeHosts = {};
    hostOf = {};
    ready.clear();
    nextSame = {};
    unchecked = {};
    uncheckedAnswered = 0;
}

bool LinkChecker::Private::mayRead() const
{
    return !sourceEnded && (wholeList || waitingCount() < ReadAhead);
}

void LinkChecker::Private::nextTurn()
{
    if (mayRead()) {
        for (qsizetype n = 0; n < kQueuedPerTurn && mayRead(); ++n) {
            std::optional<QByteArray> address = source->next();
            if (!address) {
                sourceEnded = true;
                source.reset();
                break;
            }
            take(read++, std::move(*address));
        }
        // A whole list's transfers start once every repeat has found its
        // first address, which may answer at any moment after.
        if (wholeList && sourceEnded) {
            for (qsizetype h = 0; h < qsizetype(hosts.size()); ++h)
                makeReady(h);
        }
        fill();
    }
    if (!answerUnchecked())
        return;
    if (!mayRead() && uncheckedAnswered == unchecked.size()) {
        turns.stop();
        finishIfDone();
    }
}

void LinkChecker::Private::take(qsizetype index, QByteArray address)
{
    if (!isCheckable(address)) {
        if (wholeList)
            unchecked.push_back(index);
        return;
    }
    const quint64 key = CheckTable::keyOf(address);
    if (table && table->contains(key))
        return;
    const auto seen = waitingOf.constFind(key);
    if (seen != waitingOf.cend()) {
        if (wholeList) {
            Waiting &first = waiting[size_t(*seen)];
            nextSame[size_t(first.last)] = index;
            first.last = index;
        }
        return;
    }
    qsizetype id;
    if (freeWaiting.empty()) {
        id = qsizetype(waiting.size());
        waiting.emplace_back();
    } else {
        id = freeWaiting.back();
        freeWaiting.pop_back();
    }
    const qsizetype h = hostFor(address);
    Waiting &entry = waiting[size_t(id)];
    entry.address = std::move(address);
    entry.key = key;
    entry.index = index;
    entry.last = index;
    entry.host = h;
    entry.nextOnHost = kNone;
    waitingOf.insert(key, id);
    Host &host = hosts[size_t(h)];
    if (host.tail == kNone)
        host.head = id;
    else
        waiting[size_t(host.tail)].nextOnHost = id;
    host.tail = id;
    if (!wholeList)
        makeReady(h);
}

qsizetype LinkChecker::Private::hostFor(QByteArrayView address)
{
    // The scheme, host and port in lower case, the port written out, so that
    // http://A/ and http://a:80/ share one host's connections.
    QByteArray key = originOf(address);
    const auto known = hostOf.constFind(key);
    if (known != hostOf.cend())
        return *known;
    qsizetype h;
    if (freeHosts.empty()) {
        h = qsizetype(hosts.size());
        hosts.emplace_back();
    } else {
        h = freeHosts.back();
        freeHosts.pop_back();
    }
    hostOf.insert(key, h);
    hosts[size_t(h)].key = std::move(key);
    return h;
}

void LinkChecker::Private::makeReady(qsizetype h)
{
    Host &host = hosts[size_t(h)];
    if (!host.ready && host.head != kNone && host.running < qMax(1, settings.perHost)) {
        ready.emplace(waiting[size_t(host.head)].index, h);
        host.ready = true;
    }
}

// A host with nothing waiting and nothing running is let go: a long source
// may name a great many hosts, each once.
void LinkChecker::Private::releaseIfIdle(qsizetype h)
{
    Host &host = hosts[size_t(h)];
    if (host.head != kNone || host.running > 0)
        return;
    hostOf.remove(host.key);
    host = Host();
    freeHosts.push_back(h);
}

void LinkChecker::Private::fill()
{
    while (qsizetype(transfers.size()) < MaxAtOnce && !ready.empty()) {
        const qsizetype h = ready.begin()->second;
        ready.erase(ready.begin());
        Host &host = hosts[size_t(h)];
        host.ready = false;
        const qsizetype id = host.head;
        host.head = waiting[size_t(id)].nextOnHost;
        if (host.head == kNone)
            host.tail = kNone;
        ++host.running;
        makeReady(h);
        Running slot;
        slot.waiting = id;
        transfers.push_back(slot);
        launch(transfers.back());
    }
}

void LinkChecker::Private::launch(Running &slot)
{
    net::TransferRequest request;
    request.method = slot.method;
    request.address = transferAddress(waiting[size_t(slot.waiting)].address);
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
    if (slot->method == net::TransferRequest::Get) {
        conclude(slot, CheckResult::answered(head.status, head.reason));
    }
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
// and the address (and the repeats of a whole list) are answered.
void LinkChecker::Private::conclude(std::vector<Running>::iterator slot, const CheckResult &result)
{
    const qsizetype id = slot->waiting;
    delete slot->transfer;
    transfers.erase(slot);
    Waiting &entry = waiting[size_t(id)];
    const qsizetype index = entry.index;
    const qsizetype h = entry.host;
    if (table)
        table->insert(entry.key, result);
    waitingOf.remove(entry.key);
    entry = Waiting();
    freeWaiting.push_back(id);
    --hosts[size_t(h)].running;
    makeReady(h);
    releaseIfIdle(h);
    fill();
    // Room to read further.
    if (mayRead() && !turns.isActive())
        turns.start();
    if (wholeList) {
        for (qsizetype i = index; i != kNone; i = nextSame[size_t(i)]) {
            if (!report(i, result))
                return;
        }
    } else if (!report(index, result)) {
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
    if (!wholeList)
        return true;
    emit q->progress(done, total);
    return alive && generation == run;
}

bool LinkChecker::Private::answerUnchecked()
{
    const CheckResult notChecked = CheckResult::notChecked();
    for (qsizetype n = 0; n < kAnswersPerTurn && uncheckedAnswered < unchecked.size(); ++n) {
        if (!report(unchecked[uncheckedAnswered++], notChecked))
            return false;
    }
    return true;
}

void LinkChecker::Private::finishIfDone()
{
    // The empty list, too, is finished from the event loop.
    if (!running || turns.isActive() || !sourceEnded || waitingCount() > 0 || !transfers.empty()
        || uncheckedAnswered < unchecked.size())
        return;
    running = false;
    ++generation;
    reset();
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
    , d(std::make_unique<Private>(this))
{
}

LinkChecker::~LinkChecker() = default;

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

void LinkChecker::setSettings(const CheckSettings &settings)
{
    d->settings = settings;
}

const CheckSettings &LinkChecker::settings() const
{
    return d->settings;
}

void LinkChecker::check(const QList<QByteArray> &addresses)
{
    cancel();
    d->start(std::make_unique<ListSource>(addresses), nullptr, addresses.size());
}

void LinkChecker::check(std::unique_ptr<AddressSource> source, CheckTable *table)
{
    Q_ASSERT(source && table);
    cancel();
    d->start(std::move(source), table, 0);
}

void LinkChecker::cancel()
{
    if (!d->running)
        return;
    d->running = false;
    ++d->generation;
    d->reset();
    emit finished();
}

bool LinkChecker::isRunning() const
{
    return d->running;
}

} // namespace links
