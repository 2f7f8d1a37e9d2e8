#include "links/linkcheck.h"

#include "net/address.h"
#include "net/transfer.h"
#include "report/anchorreader.h"
#include "text/ascii.h"
#include "text/utf8.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>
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
// A page read for its anchors is read no further than this: the longest
// pages that links point into by fragment (manuals and standards on one
// page) are some 10 to 15 MB. A fragment not found by then is not judged.
constexpr qint64 kMostPageBytes = qint64(32) << 20;
// The back-off before the first try again after a failure that may pass,
// doubled for each later one, and up to half as much again at random, so
// that the links of a host that failed together do not all come back at
// one moment: 0.5 to 0.75 s, then 1 to 1.5 s.
constexpr qint64 kFirstBackOffMs = 500;

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The host's own word that it is asked too often or cannot answer now.
bool isThrottling(int status)
{
    return status == 429 || status == 503;
}

// The back-off before try number `failures` + 1, in milliseconds.
qint64 backOffMs(int failures)
{
    const qint64 base = kFirstBackOffMs << qBound(0, failures - 1, 8);
    return base + qint64(QRandomGenerator::global()->bounded(quint32(base / 2 + 1)));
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
// may still answer a GET. That GET is no try again: it comes whatever
// settings.tries says, and counts as a request all the same.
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

class LinkChecker::Private
{
public:
    explicit Private(LinkChecker *owner)
        : q(owner)
    {
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, owner, [this] { nextTurn(); });
        // A Retry-After is a floor: the coarse timer may fire a few per cent early.
        clock.setSingleShot(true);
        clock.setTimerType(Qt::PreciseTimer);
        QObject::connect(&clock, &QTimer::timeout, owner, [this] { onClock(); });
    }
    ~Private() { dropTransfers(); }

    // One host's addresses waiting to go, a chain through Waiting::nextOnHost.
    struct Host
    {
        QByteArray key; // as originOf() gives it: the scheme, host and port
        qsizetype head = kNone;
        qsizetype tail = kNone;
        int running = 0;
        int backingOff = 0;      // its addresses waiting out a back-off
        bool ready = false;      // in `ready`
        bool oneAtATime = false; // it answered 429
        bool announced = false;  // waiting() said that it is held back
        qint64 heldUntil = 0;    // no request to it before (as it asked)
        qint64 nextStart = 0;    // nor before settings.delay after the last one
        qint64 timedAt = 0;      // its moment in `hostTimes`; 0 for none
    };

    // A page read and not yet answered: waiting for its turn, or being checked.
    struct Waiting
    {
        QByteArray address;
        quint64 key = 0;         // CheckTable::pageKeyOf() the address
        qsizetype order = kNone; // the first position that asked for the page: its place in line
        // The position of the page's own address; of a source, kNone while
        // only its fragments have been read.
        qsizetype index = kNone;
        qsizetype last = kNone; // of a whole list: the last position of its repeats
        qsizetype host = kNone;
        qsizetype nextOnHost = kNone;
        // Of a source: the addresses of the page's fragments, a chain through Follower::next.
        qsizetype firstFollower = kNone;
        qsizetype lastFollower = kNone;
        int requests = 0;
        bool get = false;       // asked with GET: HEAD was refused
        bool readsPage = false; // fragments are wanted of it: GET, its body read
    };

    // Of a source: an address of a fragment in a page that is being checked.
    struct Follower
    {
        qsizetype index = kNone;
        quint64 key = 0; // CheckTable::keyOf() the address
        qsizetype next = kNone;
    };

    // What a check wants of a page's anchors, and what came of reading them.
    struct PageAnchors
    {
        enum State : quint8 {
            Unread,
            Whole,   // read to its end, or until every fragment wanted was found
            Partial, // not read whole: no HTML, an error status, cut off, past kMostPageBytes
        };
        quint32 longest = 0; // the longest fragment wanted, in bytes
        quint32 wanted = 0;
        State state = Unread;
    };

    // The reading of a page's body for its anchors.
    struct PageRead
    {
        PageRead(Private *d, quint64 page, const PageAnchors &anchors)
            : pageKey(page)
            , wanted(anchors.wanted)
            , reader(anchors.longest,
                     [this, d](QByteArrayView anchor) { d->onAnchor(*this, anchor); })
        {
        }
        quint64 pageKey;
        quint32 wanted;
        quint32 found = 0;
        qint64 bytes = 0;
        AnchorReader reader;
    };

    // A transfer under way, for one waiting page.
    struct Running
    {
        net::Transfer *transfer = nullptr;
        qsizetype waiting = kNone;
        net::TransferRequest::Method method = net::TransferRequest::Head;
        int status = 0;
        QByteArray reason;
        int firstStatus = 0;
        QByteArray finalAddress;
        QByteArray retryAfter;
        std::unique_ptr<PageRead> page; // once a page read for its anchors has answered
    };
    using Slot = std::vector<Running>::iterator;

    void start(std::unique_ptr<AddressSource> from, CheckTable *into, qsizetype listSize);
    void reset();
    bool mayRead() const;
    qsizetype waitingCount() const { return qsizetype(waiting.size() - freeWaiting.size()); }
    qsizetype pendingCount() const
    {
        return waitingCount() + qsizetype(followers.size() - freeFollowers.size());
    }
    void nextTurn();
    void gatherTurn();
    void gather(const QByteArray &address);
    void want(quint64 page, quint64 key, qsizetype length);
    bool take(qsizetype index, QByteArray address);
    void addFollower(qsizetype id, qsizetype index, quint64 key);
    FragmentState fragmentState(quint64 page, quint64 key) const;
    qsizetype hostFor(QByteArrayView address);
    int limitOf(const Host &host) const;
    void makeReady(qsizetype host);
    void timeHost(qsizetype host, qint64 at);
    void armClock();
    void onClock();
    void pushFront(qsizetype host, qsizetype id);
    void releaseIfIdle(qsizetype host);
    void fill();
    void launch(Running &slot);
    Slot slotOf(net::Transfer *transfer);
    void onResponse(net::Transfer *transfer, const net::ResponseHead &head);
    void onBody(net::Transfer *transfer, QByteArrayView bytes);
    void onAnchor(PageRead &reading, QByteArrayView anchor);
    void onFinished(net::Transfer *transfer, const net::TransferEnd &end);
    void settle(Slot slot, net::TransferResult ended, const QString &failure, bool readWhole);
    void askAgain(Slot slot, qint64 afterMs, bool holdsHost);
    void conclude(Slot slot, const CheckResult &result, bool readWhole);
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
    bool rewindAsked = false; // whether the source was asked to start over yet
    bool gathering = false;   // reading the source for the fragments wanted, before the check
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
    QHash<quint64, qsizetype> waitingOf; // by page key
    std::vector<Follower> followers;
    std::vector<qsizetype> freeFollowers;
    QSet<quint64> pendingFollowers; // their keys
    std::vector<Host> hosts;
    std::vector<qsizetype> freeHosts;
    QHash<QByteArray, qsizetype> hostOf;
    // Hosts with an address waiting and room for another transfer, by the
    // place of that address: the next transfer is always the earliest one
    // any host may take.
    std::set<std::pair<qsizetype, qsizetype>> ready;
    // Hosts held back until a moment, and addresses backing off until one,
    // by that moment; `clock` fires at the first of them.
    std::set<std::pair<qint64, qsizetype>> hostTimes;
    std::set<std::pair<qint64, qsizetype>> backingOff;
    QTimer clock;
    std::vector<Running> transfers;
    // The fragments wanted of each page (by its key), each fragment's key,
    // and those found in their page: a few bytes each, for the whole check.
    KeyTable<PageAnchors> pages;
    KeySet wanted;
    KeySet found;
    // Of a whole list: for each position, the next one with the same page,
    // which takes its result, and the key of its fragment (0 for none); and
    // the positions not checked, answered a few to a turn.
    std::vector<qsizetype> nextSame;
    std::vector<quint64> positionKey;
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
    if (wholeList) {
        nextSame.assign(size_t(listSize), kNone);
        positionKey.assign(size_t(listSize), 0);
    }
    // Everything from the event loop: the caller is not held, and the first
    // answers come as every later one does.
    turns.start();
}

// Lets go of everything a check holds.
void LinkChecker::Private::reset()
{
    turns.stop();
    clock.stop();
    dropTransfers();
    source.reset();
    sourceEnded = true;
    rewindAsked = false;
    gathering = false;
    table = nullptr;
    total = 0;
    read = 0;
    done = 0;
    waiting = {};
    freeWaiting = {};
    waitingOf = {};
    followers = {};
    freeFollowers = {};
    pendingFollowers = {};
    hosts = {};
    freeHosts = {};
    hostOf = {};
    ready.clear();
    hostTimes.clear();
    backingOff.clear();
    pages.clear();
    wanted.clear();
    found.clear();
    nextSame = {};
    positionKey = {};
    unchecked = {};
    uncheckedAnswered = 0;
}

bool LinkChecker::Private::mayRead() const
{
    return !sourceEnded && (wholeList || gathering || pendingCount() < ReadAhead);
}

void LinkChecker::Private::nextTurn()
{
    if (!rewindAsked) {
        rewindAsked = true;
        gathering = !wholeList && source->rewind();
    }
    if (gathering) {
        gatherTurn();
        return;
    }
    if (mayRead()) {
        for (qsizetype n = 0; n < kQueuedPerTurn && mayRead(); ++n) {
            std::optional<QByteArray> address = source->next();
            if (!address) {
                sourceEnded = true;
                source.reset();
                break;
            }
            if (!take(read++, std::move(*address)))
                return;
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

// The first reading of a source that can start over: the fragments wanted
// of each page, before any page is fetched.
void LinkChecker::Private::gatherTurn()
{
    for (qsizetype n = 0; n < kQueuedPerTurn; ++n) {
        const std::optional<QByteArray> address = source->next();
        if (!address) {
            gathering = false;
            if (!source->rewind()) {
                sourceEnded = true;
                source.reset();
            }
            return;
        }
        gather(*address);
    }
}

void LinkChecker::Private::gather(const QByteArray &address)
{
    if (!address.contains('#') || !isCheckable(address))
        return;
    const CheckedFragment fragment = checkedFragment(address);
    if (fragment.kind != CheckedFragment::Named)
        return;
    const quint64 page = CheckTable::pageKeyOf(address);
    const quint64 key = CheckTable::fragmentKeyOf(page, fragment.name);
    if (!table->contains(key))
        want(page, key, fragment.name.size());
}

void LinkChecker::Private::want(quint64 page, quint64 key, qsizetype length)
{
    if (!wanted.insert(key))
        return;
    PageAnchors anchors;
    if (const PageAnchors *known = pages.find(page))
        anchors = *known;
    anchors.longest = quint32(qBound<qsizetype>(anchors.longest, length, 0xFFFFFFFF));
    ++anchors.wanted;
    pages.assign(page, anchors);
}

// False when a report cancelled the check, started another or deleted the checker.
bool LinkChecker::Private::take(qsizetype index, QByteArray address)
{
    if (!isCheckable(address)) {
        if (wholeList)
            unchecked.push_back(index);
        return true;
    }
    const quint64 page = CheckTable::pageKeyOf(address);
    quint64 key = page;
    bool named = false;
    if (address.contains('#')) {
        const CheckedFragment fragment = checkedFragment(address);
        if (fragment.kind != CheckedFragment::Top)
            key = CheckTable::fragmentKeyOf(page, fragment.name);
        named = fragment.kind == CheckedFragment::Named;
        if (named && wholeList)
            want(page, key, fragment.name.size());
    }
    if (table && (table->contains(key) || (key != page && pendingFollowers.contains(key))))
        return true;
    if (wholeList)
        positionKey[size_t(index)] = key != page ? key : 0;
    const auto seen = waitingOf.constFind(page);
    if (seen != waitingOf.cend()) {
        Waiting &first = waiting[size_t(*seen)];
        if (wholeList) {
            nextSame[size_t(first.last)] = index;
            first.last = index;
            first.readsPage = first.readsPage || named;
        } else if (key != page) {
            addFollower(*seen, index, key);
        } else if (first.index == kNone) {
            first.index = index;
        }
        return true;
    }
    const PageAnchors *anchors = pages.find(page);
    const bool anchorsWanted = anchors && anchors->state == PageAnchors::Unread;
    if (!wholeList && key != page && !anchorsWanted) {
        // Its page is answered already, in this check or one before, and
        // nothing more is wanted of it.
        if (const std::optional<CheckResult> known = table->result(page)) {
            CheckResult result = *known;
            result.fragment = fragmentState(page, key);
            table->insert(key, result);
            return report(index, result);
        }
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
    entry.key = page;
    entry.order = index;
    entry.index = wholeList || key == page ? index : kNone;
    entry.last = index;
    entry.host = h;
    entry.nextOnHost = kNone;
    entry.readsPage = wholeList ? named : anchorsWanted;
    waitingOf.insert(page, id);
    if (!wholeList && key != page)
        addFollower(id, index, key);
    Host &host = hosts[size_t(h)];
    if (host.tail == kNone)
        host.head = id;
    else
        waiting[size_t(host.tail)].nextOnHost = id;
    host.tail = id;
    if (!wholeList)
        makeReady(h);
    return true;
}

void LinkChecker::Private::addFollower(qsizetype id, qsizetype index, quint64 key)
{
    qsizetype f;
    if (freeFollowers.empty()) {
        f = qsizetype(followers.size());
        followers.emplace_back();
    } else {
        f = freeFollowers.back();
        freeFollowers.pop_back();
    }
    followers[size_t(f)] = Follower{index, key, kNone};
    Waiting &entry = waiting[size_t(id)];
    if (entry.lastFollower == kNone)
        entry.firstFollower = f;
    else
        followers[size_t(entry.lastFollower)].next = f;
    entry.lastFollower = f;
    pendingFollowers.insert(key);
}

FragmentState LinkChecker::Private::fragmentState(quint64 page, quint64 key) const
{
    if (found.contains(key))
        return FragmentState::Found;
    const PageAnchors *anchors = pages.find(page);
    if (anchors && anchors->state == PageAnchors::Whole && wanted.contains(key))
        return FragmentState::Missing;
    // A fragment a script makes, a page not read whole, or one no anchors
    // were wanted of (a source that could not start over).
    return FragmentState::NotJudged;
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

int LinkChecker::Private::limitOf(const Host &host) const
{
    return host.oneAtATime ? 1 : qMax(1, settings.perHost);
}

void LinkChecker::Private::makeReady(qsizetype h)
{
    Host &host = hosts[size_t(h)];
    if (host.ready || host.head == kNone || host.running >= limitOf(host))
        return;
    const qint64 at = qMax(host.heldUntil, host.nextStart);
    if (at > nowMs()) {
        timeHost(h, at);
        return;
    }
    ready.emplace(waiting[size_t(host.head)].order, h);
    host.ready = true;
}

void LinkChecker::Private::timeHost(qsizetype h, qint64 at)
{
    Host &host = hosts[size_t(h)];
    if (host.timedAt == at)
        return;
    if (host.timedAt != 0)
        hostTimes.erase({host.timedAt, h});
    host.timedAt = at;
    hostTimes.emplace(at, h);
    armClock();
}

void LinkChecker::Private::armClock()
{
    qint64 next = std::numeric_limits<qint64>::max();
    if (!hostTimes.empty())
        next = hostTimes.begin()->first;
    if (!backingOff.empty())
        next = qMin(next, backingOff.begin()->first);
    if (next == std::numeric_limits<qint64>::max()) {
        clock.stop();
        return;
    }
    clock.start(int(qBound<qint64>(0, next - nowMs(), qint64(std::numeric_limits<int>::max()))));
}

void LinkChecker::Private::onClock()
{
    const QPointer<LinkChecker> alive(q);
    const quint64 run = generation;
    const qint64 now = nowMs();
    while (!hostTimes.empty() && hostTimes.begin()->first <= now) {
        const qsizetype h = hostTimes.begin()->second;
        hostTimes.erase(hostTimes.begin());
        hosts[size_t(h)].timedAt = 0;
        if (hosts[size_t(h)].announced && hosts[size_t(h)].heldUntil <= now) {
            hosts[size_t(h)].announced = false;
            const QByteArray key = hosts[size_t(h)].key;
            emit q->waiting(key, 0);
            if (!alive || generation != run)
                return;
        }
        makeReady(h);
        releaseIfIdle(h);
    }
    while (!backingOff.empty() && backingOff.begin()->first <= now) {
        const qsizetype id = backingOff.begin()->second;
        backingOff.erase(backingOff.begin());
        const qsizetype h = waiting[size_t(id)].host;
        --hosts[size_t(h)].backingOff;
        pushFront(h, id);
        makeReady(h);
    }
    fill();
    armClock();
}

// An address asked again goes first among its host's.
void LinkChecker::Private::pushFront(qsizetype h, qsizetype id)
{
    Host &host = hosts[size_t(h)];
    waiting[size_t(id)].nextOnHost = host.head;
    host.head = id;
    if (host.tail == kNone)
        host.tail = id;
}

// A host with nothing waiting and nothing running is let go: a long source
// may name a great many hosts, each once. One that throttled the check is
// kept, and one held back is kept until its wait is over.
void LinkChecker::Private::releaseIfIdle(qsizetype h)
{
    Host &host = hosts[size_t(h)];
    if (host.head != kNone || host.running > 0 || host.backingOff > 0 || host.oneAtATime)
        return;
    const qint64 until = qMax(host.heldUntil, host.nextStart);
    if (until > nowMs() || host.announced) {
        timeHost(h, until);
        return;
    }
    if (host.timedAt != 0)
        hostTimes.erase({host.timedAt, h});
    hostOf.remove(host.key);
    host = Host();
    freeHosts.push_back(h);
}

void LinkChecker::Private::fill()
{
    const qint64 now = nowMs();
    while (qsizetype(transfers.size()) < MaxAtOnce && !ready.empty()) {
        const qsizetype h = ready.begin()->second;
        ready.erase(ready.begin());
        Host &host = hosts[size_t(h)];
        host.ready = false;
        // Held back, or throttled, since it was put in line.
        if (host.head == kNone || host.running >= limitOf(host)
            || qMax(host.heldUntil, host.nextStart) > now) {
            makeReady(h);
            continue;
        }
        const qsizetype id = host.head;
        host.head = waiting[size_t(id)].nextOnHost;
        if (host.head == kNone)
            host.tail = kNone;
        ++host.running;
        if (settings.delay.count() > 0)
            host.nextStart = now + settings.delay.count();
        makeReady(h);
        Running slot;
        slot.waiting = id;
        transfers.push_back(std::move(slot));
        launch(transfers.back());
    }
}

void LinkChecker::Private::launch(Running &slot)
{
    Waiting &entry = waiting[size_t(slot.waiting)];
    ++entry.requests;
    slot.method = entry.get || entry.readsPage ? net::TransferRequest::Get
                                               : net::TransferRequest::Head;
    net::TransferRequest request;
    request.method = slot.method;
    request.address = transferAddress(entry.address);
    request.headers = headers;
    request.credentialsFor = credentialsFor;
    request.limits = limits;
    net::Transfer *transfer = engine.start(request);
    slot.transfer = transfer;
    slot.status = 0;
    slot.reason.clear();
    slot.firstStatus = 0;
    slot.finalAddress.clear();
    slot.retryAfter.clear();
    slot.page.reset();
    QObject::connect(transfer, &net::Transfer::responseBegun, q,
                     [this, transfer](const net::ResponseHead &head) {
                         onResponse(transfer, head);
                     });
    if (entry.readsPage) {
        QObject::connect(transfer, &net::Transfer::dataReceived, q,
                         [this, transfer](QByteArrayView bytes) { onBody(transfer, bytes); });
    }
    QObject::connect(transfer, &net::Transfer::finished, q,
                     [this, transfer](const net::TransferEnd &end) { onFinished(transfer, end); });
}

LinkChecker::Private::Slot LinkChecker::Private::slotOf(net::Transfer *transfer)
{
    return std::find_if(transfers.begin(), transfers.end(),
                        [transfer](const Running &r) { return r.transfer == transfer; });
}

void LinkChecker::Private::onResponse(net::Transfer *transfer, const net::ResponseHead &head)
{
    const Slot slot = slotOf(transfer);
    if (slot == transfers.end())
        return;
    slot->status = head.status;
    slot->reason = head.reason;
    slot->firstStatus = head.firstStatus;
    if (head.firstStatus > 0)
        slot->finalAddress = QUrl(head.address).toEncoded();
    slot->retryAfter = head.value("Retry-After");
    // A HEAD ends by itself, on a connection that can then be used again.
    if (slot->method != net::TransferRequest::Get)
        return;
    const Waiting &entry = waiting[size_t(slot->waiting)];
    if (entry.readsPage && isSuccess(head.status) && isHtmlType(head.value("Content-Type"))) {
        const PageAnchors *anchors = pages.find(entry.key);
        if (anchors && anchors->wanted > 0) {
            slot->page = std::make_unique<PageRead>(this, entry.key, *anchors);
            return;
        }
    }
    // Any other GET's body is never read.
    settle(slot, net::TransferResult::Complete, QString(), false);
}

void LinkChecker::Private::onBody(net::Transfer *transfer, QByteArrayView bytes)
{
    const Slot slot = slotOf(transfer);
    if (slot == transfers.end() || !slot->page)
        return;
    PageRead &reading = *slot->page;
    const QByteArrayView piece =
        bytes.first(qMin<qint64>(bytes.size(), kMostPageBytes - reading.bytes));
    reading.reader.feed(piece);
    reading.bytes += piece.size();
    // Read no further than needed: every anchor wanted is there, or the
    // page is longer than a check reads.
    if (reading.found >= reading.wanted)
        settle(slot, net::TransferResult::Complete, QString(), true);
    else if (reading.bytes >= kMostPageBytes)
        settle(slot, net::TransferResult::Complete, QString(), false);
}

void LinkChecker::Private::onAnchor(PageRead &reading, QByteArrayView anchor)
{
    const quint64 key = CheckTable::fragmentKeyOf(reading.pageKey, anchor);
    if (wanted.contains(key) && found.insert(key))
        ++reading.found;
}

void LinkChecker::Private::onFinished(net::Transfer *transfer, const net::TransferEnd &end)
{
    const Slot slot = slotOf(transfer);
    if (slot == transfers.end())
        return;
    settle(slot, end.result, end.text, slot->page && end.isComplete());
}

// The slot's request has its answer or its failure: the address is asked
// again, now or later, or it has its result.
void LinkChecker::Private::settle(Slot slot, net::TransferResult ended, const QString &failure,
                                  bool readWhole)
{
    Waiting &entry = waiting[size_t(slot->waiting)];
    const int status = slot->status;
    if (slot->method == net::TransferRequest::Head
        && (status > 0 ? askAgainWithGet(status) : askAgainWithGet(ended))) {
        entry.get = true;
        askAgain(slot, 0, false);
        return;
    }
    if (status == 429)
        hosts[size_t(entry.host)].oneAtATime = true;
    const bool mayPass = isThrottling(status) || (status >= 500 && status <= 599)
                         || (status == 0 && ended == net::TransferResult::ConnectionClosed);
    if (mayPass && entry.requests < settings.tries) {
        if (!isThrottling(status)) {
            askAgain(slot, backOffMs(entry.requests), false);
            return;
        }
        std::optional<std::chrono::milliseconds> wait;
        if (!slot->retryAfter.isEmpty())
            wait = net::retryAfterDelay(slot->retryAfter, QDateTime::currentDateTimeUtc());
        // A host that asks for longer than a check waits is asked again once
        // the longest wait is over; its answer then is the one that stands.
        const qint64 ms = std::min(wait ? qint64(wait->count()) : backOffMs(entry.requests),
                                   qint64(settings.longestWait.count()));
        askAgain(slot, ms, true);
        return;
    }
    CheckResult result;
    if (status > 0) {
        result.status = status;
        result.reason = slot->reason;
        result.firstStatus = slot->firstStatus;
        result.finalAddress = slot->finalAddress;
    } else {
        result.failure = failure;
    }
    conclude(slot, result, readWhole);
}

// The slot's transfer goes; its address waits in its host's line again,
// after `afterMs`, its host held back meanwhile where it asked so.
void LinkChecker::Private::askAgain(Slot slot, qint64 afterMs, bool holdsHost)
{
    const qsizetype id = slot->waiting;
    delete slot->transfer;
    transfers.erase(slot);
    const qsizetype h = waiting[size_t(id)].host;
    Host &host = hosts[size_t(h)];
    --host.running;
    const qint64 now = nowMs();
    const qint64 until = now + afterMs;
    const bool longerHold = holdsHost && until > host.heldUntil;
    if (afterMs <= 0 || holdsHost) {
        if (longerHold)
            host.heldUntil = until;
        pushFront(h, id);
    } else {
        ++host.backingOff;
        backingOff.emplace(until, id);
        armClock();
    }
    makeReady(h);
    fill();
    if (longerHold) {
        hosts[size_t(h)].announced = true;
        const QByteArray key = hosts[size_t(h)].key;
        emit q->waiting(key, afterMs);
    }
}

// The slot's page has its result: its transfer goes, the next ones start,
// and its addresses (the repeats of a whole list, its fragments) are answered.
void LinkChecker::Private::conclude(Slot slot, const CheckResult &result, bool readWhole)
{
    const qsizetype id = slot->waiting;
    delete slot->transfer;
    transfers.erase(slot);
    Waiting &entry = waiting[size_t(id)];
    const qsizetype index = entry.index;
    const qsizetype h = entry.host;
    const quint64 page = entry.key;
    qsizetype follower = entry.firstFollower;
    if (entry.readsPage) {
        PageAnchors anchors;
        if (const PageAnchors *known = pages.find(page))
            anchors = *known;
        anchors.state = readWhole && isSuccess(result.status) ? PageAnchors::Whole
                                                              : PageAnchors::Partial;
        pages.assign(page, anchors);
    }
    if (table)
        table->insert(page, result);
    waitingOf.remove(page);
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
            CheckResult answer = result;
            if (positionKey[size_t(i)] != 0)
                answer.fragment = fragmentState(page, positionKey[size_t(i)]);
            if (!report(i, answer))
                return;
        }
    } else {
        if (index != kNone && !report(index, result))
            return;
        while (follower != kNone) {
            const Follower next = followers[size_t(follower)];
            followers[size_t(follower)] = Follower();
            freeFollowers.push_back(follower);
            pendingFollowers.remove(next.key);
            follower = next.next;
            CheckResult answer = result;
            answer.fragment = fragmentState(page, next.key);
            table->insert(next.key, answer);
            if (!report(next.index, answer))
                return;
        }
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
