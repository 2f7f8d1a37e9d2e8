#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

// The built program's --find, run with no display and waited for without
// blocking the test's event loop, in which its servers answer.
struct FindRun
{
    int exitCode = -1; // -2: it did not end normally; -1: it did not end in time
    QByteArray out;
    QByteArray err;
};

inline QProcess *startFindProcess(const QString &program, const QStringList &arguments,
                                  QObject *parent)
{
    auto *process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    return process;
}

inline FindRun finishFindProcess(QProcess *process, int timeoutMs = 30000)
{
    FindRun run;
    if (!QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, timeoutMs)) {
        process->kill();
        process->waitForFinished();
        return run;
    }
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
    run.out = process->readAllStandardOutput();
    run.err = process->readAllStandardError();
    return run;
}
