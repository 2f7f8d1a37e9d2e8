#include "retrieval/linkstore.h"

#include "retrieval/counterfile.h"
#include "retrieval/draftfile.h"
#include "retrieval/folderfiles.h"
#include "retrieval/folderlock.h"
#include "retrieval/journal.h"

#include <QDir>

#include <cerrno>

namespace linkstore {
namespace {

StepObserver g_observer = nullptr;

void stepDone(const char *step)
{
    if (g_observer)
        g_observer(step);
}

QString linkFileProblem(const QString &path, const QString &reason)
{
    return QStringLiteral("The link file %1 cannot be written: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

void setStepObserver(StepObserver observer)
{
    g_observer = observer;
}

Placement placeLinkFile(const QString &programFolder, DraftFile &draft, int waitMs,
                        const JournalEntry *entry)
{
    Placement placed;
    FolderLock lock(programFolder);
    if (!lock.acquire(waitMs)) {
        placed.busy = lock.isBusy();
        const QString counter = folderfiles::counterFilePath(programFolder);
        placed.problem =
            lock.isBusy()
                ? QStringLiteral("The counter file %1 is in use by another copy of Quorvane, so no "
                                 "retrieval number could be taken. Please retry.")
                      .arg(QDir::toNativeSeparators(counter))
                : counterfile::writeProblem(counter, lock.error());
        return placed;
    }
    stepDone("locked");

    // A copy of the program that does not take the lock (an older one) may
    // still create the file between the two steps; the next number then.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const counterfile::Advance advance = counterfile::advance(programFolder);
        if (!advance.ok) {
            placed.problem = advance.error;
            return placed;
        }
        stepDone("counted");
        const QDateTime counted = QDateTime::currentDateTime();
        placed.number = advance.number;
        const QString path = folderfiles::linkFilePath(programFolder, advance.number);
        if (!draft.error().isEmpty() || !draft.isOpen()) {
            placed.problem = linkFileProblem(path, draft.error());
            return placed;
        }
        switch (draft.placeAs(path)) {
        case DraftFile::Placed::Done:
            stepDone("placed");
            placed.linkFilePath = path;
            if (entry) {
                JournalEntry line = *entry;
                line.number = placed.number;
                line.time = counted;
                line.known = true;
                placed.journalProblem = journal::append(programFolder, line);
                stepDone("journaled");
            }
            return placed;
        case DraftFile::Placed::Exists:
            continue;
        case DraftFile::Placed::Failed:
            placed.problem = linkFileProblem(path, draft.error());
            return placed;
        }
    }
    placed.problem = linkFileProblem(folderfiles::linkFilePath(programFolder, placed.number),
                                     qt_error_string(EEXIST));
    return placed;
}

} // namespace linkstore
