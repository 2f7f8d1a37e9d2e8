/*
 * Turns check results into store lines, gathers them in m_gathered and appends them in batches
 * under the folder's lock. In the threaded mode flush() hands the batch to m_writer, and
 * onWritten() comes back through the owner's event loop to report and send what was gathered
 * meanwhile. m_writing keeps those appends to one at a time until the destructor.
 */
#include "links/checkrecorder.h"

#include "links/checkstore.h"
#include "retrieval/folderlock.h"

#include <QDir>

#include <utility>

QString appendChecksUnderLock(const QString &programFolder, const QByteArray &lines)
{
    // Declared at function scope, so that the lock object lives until the append below has
    // returned.
    FolderLock lock(programFolder);
    if (!lock.acquire()) {
        return QStringLiteral("The check results file %1 cannot be written: the folder's lock "
                              "cannot be had: %2")
            .arg(QDir::toNativeSeparators(links::checksFilePath(programFolder)), lock.error());
    }
    return links::appendChecks(programFolder, lines);
}

CheckRecorder::CheckRecorder(const QString &programFolder, Appends appends, QObject *parent)
    : QObject(parent)
    , m_programFolder(programFolder)
    , m_appends(appends)
{
}

CheckRecorder::~CheckRecorder()
{
    if (m_appends == Appends::OnTheCallersThread) {
        appendHere();
        return;
    }
    // The last lines go out beside an append under way, which another job
    // would otherwise wait for; the runner waits for both threads to end.
    if (!m_gathered.isEmpty()) {
        // Starting this job supersedes an append under way, which loses its report but not its
        // lines, as the work does not look at isStopped(). A failure of this last append is not
        // reported.
        m_writer.start([folder = m_programFolder, lines = std::exchange(m_gathered, {})](
                           JobRunner::Job &) { return appendChecksUnderLock(folder, lines); },
                       [](const QString &) {});
    }
}

void CheckRecorder::add(QByteArrayView address, const links::CheckResult &result,
                        const QDateTime &time)
{
    // An empty line means there is nothing to store: not checked, no address, or a line too long
    // for the store.
    const QByteArray line = links::checkLine(address, time, result);
    if (line.isEmpty())
        return;
    m_gathered += line;
    m_gathered += '\n';
    if (m_gathered.size() < BatchBytes)
        return;
    if (m_appends == Appends::OnTheCallersThread)
        appendHere();
    else
        flush();
}

void CheckRecorder::appendHere()
{
    if (!m_gathered.isEmpty()) {
        // The batch is taken out before the append, so a failed one is not tried again.
        const QString problem =
            appendChecksUnderLock(m_programFolder, std::exchange(m_gathered, {}));
        if (!problem.isEmpty())
            emit failed(problem);
    }
}

void CheckRecorder::flush()
{
    if (m_appends == Appends::OnTheCallersThread) {
        appendHere();
        emit idle();
        return;
    }
    // A second start() would supersede the running append, and its onWritten() would not arrive.
    if (m_writing)
        return; // onWritten() sends the rest
    if (m_gathered.isEmpty()) {
        emit idle();
        return;
    }
    m_writing = true;
    m_writer.start([folder = m_programFolder, lines = std::exchange(m_gathered, {})](
                       JobRunner::Job &) { return appendChecksUnderLock(folder, lines); },
                   [this](const QString &problem) { onWritten(problem); });
}

void CheckRecorder::onWritten(const QString &problem)
{
    // Cleared before flush() below, which returns at once while it is set. That flush sends the
    // rest even when it is smaller than BatchBytes.
    m_writing = false;
    if (!problem.isEmpty())
        emit failed(problem);
    if (m_gathered.isEmpty())
        emit idle();
    else
        flush();
}
