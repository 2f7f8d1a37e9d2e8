#include "jobs/jobrunner.h"

#include <QThread>

JobRunner::Job::Job(JobRunner *runner, quint64 generation,
                    std::shared_ptr<std::atomic_bool> stopped)
    : m_runner(runner)
    , m_generation(generation)
    , m_stopped(std::move(stopped))
{
}

void JobRunner::Job::deliver(std::function<void()> delivery)
{
    m_runner->post(m_generation, std::move(delivery), false);
}

JobRunner::JobRunner(QObject *parent)
    : QObject(parent)
{
}

JobRunner::~JobRunner()
{
    stop();
    waitForThreads();
    // What the threads posted goes with the runner (QObject's destructor).
}

void JobRunner::launch(std::function<std::function<void()>(Job &)> work)
{
    stop();
    releaseEnded();
    const quint64 generation = ++m_lastGeneration;
    m_current = generation;
    auto stopped = std::make_shared<std::atomic_bool>(false);
    // The thread's function holds the runner, which outlives it: the
    // runner's destructor waits for every thread.
    std::unique_ptr<QThread> thread(
        QThread::create([this, generation, stopped, work = std::move(work)]() mutable {
            Job job(this, generation, stopped);
            std::function<void()> done = work(job);
            post(generation, std::move(done), true);
        }));
    thread->start(QThread::LowPriority);
    m_threads.push_back(Thread{std::move(thread), std::move(stopped)});
}

void JobRunner::post(quint64 generation, std::function<void()> delivery, bool ending)
{
    // Queued to the runner itself: it decides on its own thread whether the
    // job is still current, and what it has not run yet goes with it.
    QMetaObject::invokeMethod(
        this,
        [this, generation, delivery = std::move(delivery), ending] {
            if (m_current != generation)
                return;
            if (ending)
                m_current = 0;
            if (delivery)
                delivery();
        },
        Qt::QueuedConnection);
}

void JobRunner::stop()
{
    m_current = 0;
    for (const Thread &running : m_threads)
        running.stopped->store(true, std::memory_order_relaxed);
}

void JobRunner::waitForThreads()
{
    for (const Thread &running : m_threads)
        running.thread->wait();
}

// The threads that have ended are let go of, so that a long run of jobs
// keeps no more than those still running.
void JobRunner::releaseEnded()
{
    std::erase_if(m_threads, [](const Thread &running) {
        if (!running.thread->isFinished())
            return false;
        running.thread->wait();
        return true;
    });
}
