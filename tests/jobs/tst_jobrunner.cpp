// Work off the owner's thread: what a job hands over arrives on the owner's
// thread, in order, only while it is the current job; a job superseded part
// of the way hands over nothing more; the runner going away waits for its
// jobs, those that end early when told and those that run to their end.

#include "jobs/jobrunner.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

class TestJobRunner : public QObject
{
    Q_OBJECT

private slots:
    void deliversInOrderOnTheOwnersThread();
    void supersededPartWayDeliversNothingMore();
    void stoppedDeliversNothingMore();
    void goingAwayWaitsForTheJob_data();
    void goingAwayWaitsForTheJob();
};

void TestJobRunner::deliversInOrderOnTheOwnersThread()
{
    JobRunner runner;
    QStringList got;
    QList<QThread *> threads;
    QThread *worker = nullptr;
    runner.start(
        [&](JobRunner::Job &job) {
            worker = QThread::currentThread();
            for (int i = 0; i < 3; ++i) {
                job.deliver([&got, &threads, i] {
                    got << QString::number(i);
                    threads << QThread::currentThread();
                });
            }
            return QStringLiteral("end");
        },
        [&](const QString &end) {
            got << end;
            threads << QThread::currentThread();
        });
    QVERIFY(runner.isRunning());
    QTRY_VERIFY(!runner.isRunning());
    QCOMPARE(got, (QStringList{"0", "1", "2", "end"}));
    QVERIFY(worker && worker != QThread::currentThread());
    for (QThread *thread : std::as_const(threads))
        QCOMPARE(thread, QThread::currentThread());

    // A job that returns nothing ends as well, and the runner takes another.
    bool ended = false;
    runner.start([](JobRunner::Job &) {}, [&ended] { ended = true; });
    QTRY_VERIFY(ended);
    QVERIFY(!runner.isRunning());
}

void TestJobRunner::supersededPartWayDeliversNothingMore()
{
    JobRunner runner;
    QSemaphore goOn;
    std::atomic_bool toldToStop = false;
    QStringList got;
    runner.start(
        [&](JobRunner::Job &job) {
            job.deliver([&got] { got << QStringLiteral("first 1"); });
            goOn.acquire();
            toldToStop = job.isStopped();
            // Handed over after it was superseded: none of it may arrive.
            job.deliver([&got] { got << QStringLiteral("first 2"); });
            return 1;
        },
        [&got](int) { got << QStringLiteral("first end"); });
    QTRY_COMPARE(got, QStringList{"first 1"});

    runner.start(
        [](JobRunner::Job &job) {
            job.deliver([] {});
            return 2;
        },
        [&got](int) { got << QStringLiteral("second end"); });
    goOn.release();
    QTRY_VERIFY(!runner.isRunning());
    // Whatever the first job posted has been posted by now.
    runner.waitForThreads();
    QCoreApplication::sendPostedEvents(&runner);
    QCOMPARE(got, (QStringList{"first 1", "second end"}));
    QVERIFY(toldToStop);
}

void TestJobRunner::stoppedDeliversNothingMore()
{
    JobRunner runner;
    QSemaphore goOn;
    bool delivered = false;
    bool ended = false;
    runner.start(
        [&](JobRunner::Job &job) {
            goOn.acquire();
            job.deliver([&delivered] { delivered = true; });
        },
        [&ended] { ended = true; });
    runner.stop();
    QVERIFY(!runner.isRunning());
    goOn.release();
    runner.waitForThreads();
    QCoreApplication::sendPostedEvents(&runner);
    QVERIFY(!delivered);
    QVERIFY(!ended);
}

// The runner goes while its job runs: a job that looks at isStopped() ends
// early, one that does not (an export being written) runs to its end, and
// the runner waits for it either way; nothing reaches the owner after.
void TestJobRunner::goingAwayWaitsForTheJob_data()
{
    QTest::addColumn<bool>("endsWhenTold");
    QTest::newRow("ends when told") << true;
    QTest::newRow("runs to its end") << false;
}

void TestJobRunner::goingAwayWaitsForTheJob()
{
    QFETCH(bool, endsWhenTold);
    // Ten seconds of steps for the job that ends when told: it ends long before.
    const int count = endsWhenTold ? 20000 : 200;
    QSemaphore started;
    std::atomic_bool finished = false;
    std::atomic_int steps = 0;
    bool delivered = false;
    {
        JobRunner runner;
        runner.start(
            [&](JobRunner::Job &job) {
                started.release();
                for (int i = 0; i < count && !(endsWhenTold && job.isStopped()); ++i) {
                    QThread::usleep(500);
                    ++steps;
                }
                job.deliver([&delivered] { delivered = true; });
                finished = true;
            },
            [&delivered] { delivered = true; });
        started.acquire();
    }
    QVERIFY(finished);
    if (endsWhenTold)
        QVERIFY(steps.load() < count);
    else
        QCOMPARE(steps.load(), count);
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

QTEST_GUILESS_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
