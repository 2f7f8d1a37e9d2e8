#pragma once

// How the window benchmarks measure the main window's stalls: the longest
// gap between two ticks of a 10 ms timer on its thread, phase by phase.

#include "shell/linkswindow.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace windowstall {

constexpr int kTickMs = 10;

// Watches the window's thread: the longest time between two ticks of the timer.
struct GapWatch
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    GapWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kTickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    // The longest stall beyond the timer's own interval, in milliseconds.
    double stop()
    {
        timer.stop();
        return std::max(0.0, double(longest) / 1e6 - kTickMs);
    }
};

// One step a round takes in the Links window, its stall measured.
struct Phase
{
    const char *name;
    std::function<void(LinksWindow &)> act;
};

// Waits until the Links window has nothing under way.
inline bool settle(LinksWindow &links, int timeoutMs)
{
    return QTest::qWaitFor([&] { return !links.isBusy(); }, timeoutMs);
}

} // namespace windowstall
