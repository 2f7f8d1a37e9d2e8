#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

// Keeps the event loop running until condition holds or timeoutMs pass, so
// that servers on this thread go on answering meanwhile. Returns whether it held.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return condition();
}
