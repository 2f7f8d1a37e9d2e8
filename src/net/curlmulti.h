#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

#include <curl/curl.h>

class QSocketNotifier;

namespace net {

// Drives one libcurl multi handle from the Qt event loop of the thread that
// owns it: a read and a write notifier for each socket curl names, one
// single-shot timer for curl's timeouts. No thread of its own, no polling.
class CurlMulti : public QObject
{
    Q_OBJECT

public:
    // One easy handle and what is done with its result. Owned by the multi
    // once added; curl's callbacks may still reach it until it is deleted.
    class Handle
    {
    public:
        explicit Handle(CURL *easy);
        virtual ~Handle();
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;

        CURL *easy() const { return m_easy; }
        // curl is done with the handle: result says how it went. Return true
        // to have it run again (its options changed meanwhile), false to let
        // it go.
        virtual bool done(CURLcode result) = 0;

    private:
        CURL *m_easy;
    };

    explicit CurlMulti(QObject *parent = nullptr);
    // Takes every handle out without a word.
    ~CurlMulti() override;

    // Starts the handle's transfer; done() follows from the event loop.
    // False when curl refuses it (the handle is deleted then). Called from
    // inside one of curl's callbacks, the handle goes to curl as soon as
    // curl has returned, and a refusal then comes as done().
    bool add(std::unique_ptr<Handle> handle);
    // Stops the handle's transfer without a word and deletes it. Safe at
    // any moment, inside curl's own callbacks too: then it goes as soon as
    // curl has returned.
    void remove(Handle *handle);
    // Deletes the multi itself, at once or, when called from inside one of
    // curl's callbacks, as soon as curl has returned.
    void dispose();
    // Lets a handle whose write callback paused it (CURL_WRITEFUNC_PAUSE)
    // go on once the event loop has turned; nothing when it has gone.
    void resumeLater(Handle *handle);

    // The handles added and not yet done.
    std::vector<Handle *> handles() const;

private:
    struct Watch;

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *multi, void *watch);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void drive(curl_socket_t socket, int events);
    void resume(Handle *handle);
    void settle();
    void collectDone();
    void dropRemoved();
    void addWaiting();

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::vector<std::unique_ptr<Handle>> m_handles;
    std::vector<Handle *> m_removed;  // asked to go while curl was running
    std::vector<Handle *> m_waiting;  // added while curl was running, not yet given to it
    std::vector<Handle *> m_toResume; // asked to go on while curl was running
    int m_depth = 0;                  // inside curl: an action or a resume
    int m_inDone = 0;                 // inside a handle's done()
    bool m_disposed = false;
};

} // namespace net
