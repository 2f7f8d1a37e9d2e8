#pragma once

#include "jobs/jobrunner.h"
#include "links/checkresult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QObject>
#include <QString>

// Keeps the results of checks in the program folder's store (checks.tsv,
// links/checkstore.h), for the window and the command line alike: the lines
// gathered go out a batch at a time, in one append each, under the folder's
// lock. For the window, on a thread of the recorder's own, so that neither
// the lock's wait nor the write holds the window's thread; for the command
// line, which adds a whole find's results in one go as it prints them, on
// the caller's thread, so that memory holds one batch however many links a
// page has. A failed append fails no check: failed() says why, and the
// lines of that batch are not kept.
class CheckRecorder : public QObject
{
    Q_OBJECT

public:
    // Lines gathered before they go out without waiting for flush().
    static constexpr qsizetype BatchBytes = 256 * 1024;

    enum class Appends {
        OffTheCallersThread, // for a window's thread
        OnTheCallersThread,  // the caller waits for each append
    };

    explicit CheckRecorder(const QString &programFolder,
                           Appends appends = Appends::OffTheCallersThread,
                           QObject *parent = nullptr);
    // Writes what it has gathered, and waits for the append under way.
    ~CheckRecorder() override;

    // Keeps the result of the address (Not checked is not kept), checked at `time`.
    void add(QByteArrayView address, const links::CheckResult &result,
             const QDateTime &time = QDateTime::currentDateTime());
    // Sends what is gathered to the store; idle() comes once it is there.
    void flush();
    // Nothing gathered and no append under way.
    bool isIdle() const { return !m_writing && m_gathered.isEmpty(); }

signals:
    // An append failed: the problem for the user, naming the file.
    void failed(const QString &problem);
    // Every line gathered before flush() has been appended, or has failed.
    void idle();

private:
    void onWritten(const QString &problem);

    void appendHere();

    QString m_programFolder;
    Appends m_appends;
    QByteArray m_gathered;
    bool m_writing = false;
    JobRunner m_writer;
};

// Appends the lines to the program folder's store under its lock, waiting
// for the lock as a find does. Blocking: off the window's thread. Empty on
// success, else the problem for the user.
QString appendChecksUnderLock(const QString &programFolder, const QByteArray &lines);
