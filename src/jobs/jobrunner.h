#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class QThread;

// Work off the owner's thread, one job current at a time: each job runs on
// a thread of its own, and what it hands over (results, batches of them,
// its end) arrives on the owner's thread only while it is still the current
// job. A job started later, or stop(), supersedes it: it is told so and may
// end early, and nothing it hands over arrives after that. The runner lives
// on the owner's thread; going away, it waits for every job's thread to end.
class JobRunner : public QObject
{
    Q_OBJECT

public:
    // What a running job sees of its runner.
    class Job
    {
    public:
        // Whether the job has been superseded or stopped, so that it may end early.
        bool isStopped() const { return m_stopped->load(std::memory_order_relaxed); }
        // Runs `delivery` on the owner's thread, after what the job handed
        // over before, unless the job is no longer the current one by then.
        void deliver(std::function<void()> delivery);

    private:
        friend class JobRunner;
        Job(JobRunner *runner, quint64 generation, std::shared_ptr<std::atomic_bool> stopped);

        JobRunner *m_runner;
        quint64 m_generation;
        std::shared_ptr<std::atomic_bool> m_stopped;
    };

    explicit JobRunner(QObject *parent = nullptr);
    // Stops the current job and waits for every job's thread to end; a job
    // that does not look at isStopped() runs to its end first.
    ~JobRunner() override;

    // Starts work(job) on a thread of its own, superseding the job that
    // runs. Once it returns, done runs on the owner's thread with what it
    // returned, if the job is still the current one; the runner is then idle.
    template<typename Work, typename Done>
    void start(Work work, Done done)
    {
        using Result = std::invoke_result_t<Work &, Job &>;
        launch([work = std::move(work), done = std::move(done)](Job &job) mutable {
            if constexpr (std::is_void_v<Result>) {
                work(job);
                return std::function<void()>([done = std::move(done)]() mutable { done(); });
            } else {
                Result result = work(job);
                return std::function<void()>(
                    [done = std::move(done), result = std::move(result)]() mutable {
                        done(std::move(result));
                    });
            }
        });
    }
    // Supersedes the running job, if any: it delivers nothing more.
    void stop();
    // A job is current and has not yet delivered its end.
    bool isRunning() const { return m_current != 0; }
    // Waits for the threads of every job started, current and superseded,
    // to end. What they handed over is then waiting for the owner's event loop.
    void waitForThreads();

private:
    struct Thread
    {
        std::unique_ptr<QThread> thread;
        std::shared_ptr<std::atomic_bool> stopped;
    };

    void launch(std::function<std::function<void()>(Job &)> work);
    void post(quint64 generation, std::function<void()> delivery, bool ending);
    void releaseEnded();

    std::vector<Thread> m_threads; // every job's not yet let go of, the current one last
    quint64 m_current = 0;         // the current job's generation; 0 when none runs
    quint64 m_lastGeneration = 0;
};
