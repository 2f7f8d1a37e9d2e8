#include "net/curlmulti.h"

#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>

namespace net {

// The notifiers of one socket curl watches.
struct CurlMulti::Watch
{
    // Null while curl does not want that direction watched.
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

namespace {

// Notifiers go later, not at once: the one being deleted may be the one
// whose signal is running.
void retireNotifier(QSocketNotifier *&notifier)
{
    if (!notifier)
        return;
    // Deletion waits for the event loop, so the notifier is silenced now: a late activation would
    // call drive() for a socket number curl may already have closed or used again.
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

CurlMulti::Handle::Handle(CURL *easy)
    : m_easy(easy)
{
}

CurlMulti::Handle::~Handle()
{
    // The easy handle must be out of the multi by now, which is why each path that erases a Handle
    // takes it out of curl first or knows it never went in.
    curl_easy_cleanup(m_easy);
}

CurlMulti::CurlMulti(QObject *parent)
    : QObject(parent)
    , m_multi(curl_multi_init())
{
    // Single-shot because curl names each next timeout itself through onTimer().
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

CurlMulti::~CurlMulti()
{
    // Order matters: handles leave the multi, then are freed, and only then is the multi cleaned
    // up.
    for (const std::unique_ptr<Handle> &handle : m_handles)
        curl_multi_remove_handle(m_multi, handle->easy());
    m_handles.clear();
    // Closing the multi closes its sockets; their watches go with it.
    curl_multi_cleanup(m_multi);
}

bool CurlMulti::add(std::unique_ptr<Handle> handle)
{
    // curl takes no new handle from inside its own callbacks (a handler that
    // starts the next transfer when an answer's headers are in).
    if (m_depth > 0) {
        m_waiting.push_back(handle.get());
        m_handles.push_back(std::move(handle));
        return true;
    }
    // On refusal the handle is still owned by the parameter, so returning deletes it.
    if (curl_multi_add_handle(m_multi, handle->easy()) != CURLM_OK)
        return false;
    m_handles.push_back(std::move(handle));
    return true;
}

void CurlMulti::remove(Handle *handle)
{
    if (m_depth > 0 || m_inDone > 0) {
        m_removed.push_back(handle);
        return;
    }
    const auto it = std::find_if(m_handles.begin(), m_handles.end(),
                                 [handle](const auto &h) { return h.get() == handle; });
    if (it == m_handles.end())
        return;
    // A handle still waiting was never given to curl, so it only leaves the queue.
    const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), handle);
    if (waiting != m_waiting.end())
        m_waiting.erase(waiting);
    else
        curl_multi_remove_handle(m_multi, handle->easy());
    m_handles.erase(it);
}

std::vector<CurlMulti::Handle *> CurlMulti::handles() const
{
    // Also lists handles still waiting for curl and those whose removal is queued.
    std::vector<Handle *> out;
    for (const std::unique_ptr<Handle> &handle : m_handles)
        out.push_back(handle.get());
    return out;
}

void CurlMulti::dispose()
{
    if (m_depth > 0 || m_inDone > 0) {
        m_disposed = true;
        return;
    }
    // Needs a multi created with new.
    delete this;
}

int CurlMulti::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *watchPointer)
{
    auto *multi = static_cast<CurlMulti *>(self);
    auto *watch = static_cast<Watch *>(watchPointer);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            retireNotifier(watch->read);
            retireNotifier(watch->write);
            delete watch;
            curl_multi_assign(multi->m_multi, socket, nullptr);
        }
        return 0;
    }
    if (!watch) {
        // curl keeps this pointer for the socket and passes it back as watchPointer on later
        // calls; it is null on the first.
        watch = new Watch;
        curl_multi_assign(multi->m_multi, socket, watch);
    }
    // Each call states the whole wish, not a change: after CURL_POLL_INOUT, a CURL_POLL_IN keeps
    // the read notifier and retires the write one.
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch->read) {
        watch->read = new QSocketNotifier(socket, QSocketNotifier::Read, multi);
        connect(watch->read, &QSocketNotifier::activated, multi,
                [multi, socket] { multi->drive(socket, CURL_CSELECT_IN); });
    } else if (!wantRead) {
        retireNotifier(watch->read);
    }
    if (wantWrite && !watch->write) {
        watch->write = new QSocketNotifier(socket, QSocketNotifier::Write, multi);
        connect(watch->write, &QSocketNotifier::activated, multi,
                [multi, socket] { multi->drive(socket, CURL_CSELECT_OUT); });
    } else if (!wantWrite) {
        retireNotifier(watch->write);
    }
    return 0;
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    // A negative timeout means curl wants no timer. Zero still goes through the event loop, so
    // curl is not called from its own callback. The cap of 24 hours, 86,400,000 ms, fits an int.
    if (timeoutMs < 0)
        multi->m_timer.stop();
    else
        multi->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::drive(curl_socket_t socket, int events)
{
    // A handler that runs an event loop of its own inside one of curl's
    // callbacks must not call curl again; the level-triggered notifier or the
    // timer brings the event back once curl has returned.
    if (m_depth > 0) {
        if (socket == CURL_SOCKET_TIMEOUT)
            m_timer.start(0);
        return;
    }
    int running = 0;
    ++m_depth;
    curl_multi_socket_action(m_multi, socket, events, &running);
    --m_depth;
    settle();
}

void CurlMulti::resumeLater(Handle *handle)
{
    QMetaObject::invokeMethod(
        this, [this, handle] { resume(handle); }, Qt::QueuedConnection);
}

void CurlMulti::resume(Handle *handle)
{
    if (m_depth > 0) {
        m_toResume.push_back(handle);
        return;
    }
    const bool running = std::any_of(m_handles.begin(), m_handles.end(),
                                     [handle](const auto &h) { return h.get() == handle; })
                         && std::find(m_waiting.begin(), m_waiting.end(), handle)
                                == m_waiting.end();
    if (!running)
        return;
    // curl hands the bytes it kept to the write callback from inside this
    // call, as from inside an action.
    ++m_depth;
    curl_easy_pause(handle->easy(), CURLPAUSE_CONT);
    --m_depth;
    settle();
}

// What waited for curl to return.
void CurlMulti::settle()
{
    dropRemoved();
    if (m_disposed) {
        delete this;
        return;
    }
    for (Handle *handle : std::exchange(m_toResume, {}))
        resumeLater(handle);
    addWaiting();
    if (m_disposed) {
        delete this;
        return;
    }
    collectDone();
}

void CurlMulti::addWaiting()
{
    QPointer<CurlMulti> alive(this);
    while (!m_waiting.empty() && !m_disposed) {
        Handle *handle = m_waiting.front();
        // Out of the queue before curl gets it, since remove() takes a queued handle for one curl
        // does not have.
        m_waiting.erase(m_waiting.begin());
        if (curl_multi_add_handle(m_multi, handle->easy()) == CURLM_OK)
            continue;
        // Refused: it ends as any failure does, from here.
        ++m_inDone;
        // The answer is ignored: a handle refused here is not run again.
        handle->done(CURLE_FAILED_INIT);
        --m_inDone;
        if (!alive)
            return;
        m_removed.erase(std::remove(m_removed.begin(), m_removed.end(), handle), m_removed.end());
        m_handles.erase(std::find_if(m_handles.begin(), m_handles.end(),
                                     [handle](const auto &h) { return h.get() == handle; }));
        dropRemoved();
    }
}

void CurlMulti::collectDone()
{
    // A done handler may remove handles, add new ones or dispose of the
    // multi; removals wait until it has returned.
    QPointer<CurlMulti> alive(this);
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Copied out first, because the message is no longer valid once the handle is removed from
        // the multi.
        CURL *easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto it = std::find_if(m_handles.begin(), m_handles.end(),
                                     [easy](const auto &h) { return h->easy() == easy; });
        if (it == m_handles.end())
            continue;
        Handle *handle = it->get();
        // Taken out before done(), so that adding it again starts a fresh transfer with the
        // options done() may have set.
        curl_multi_remove_handle(m_multi, easy);
        ++m_inDone;
        bool again = handle->done(result);
        if (again && curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
            // curl refused to run it again: it ends as any failure does.
            handle->done(CURLE_FAILED_INIT);
            again = false;
        }
        --m_inDone;
        if (!alive)
            return;
        // A removal asked for during done() wins over a true result: the handle just added again
        // is taken out and deleted.
        const bool removed = std::find(m_removed.begin(), m_removed.end(), handle)
                             != m_removed.end();
        if (!again || removed) {
            if (again)
                curl_multi_remove_handle(m_multi, easy);
            m_removed.erase(std::remove(m_removed.begin(), m_removed.end(), handle),
                            m_removed.end());
            m_handles.erase(std::find_if(m_handles.begin(), m_handles.end(),
                                         [handle](const auto &h) { return h.get() == handle; }));
        }
        dropRemoved();
        if (m_disposed) {
            delete this;
            return;
        }
    }
}

void CurlMulti::dropRemoved()
{
    // The list is emptied before the loop because remove() may queue a handle again while a done()
    // is running. A handle listed twice is harmless: the second remove() no longer finds it.
    for (Handle *handle : std::exchange(m_removed, {}))
        remove(handle);
}

} // namespace net
