/*
 * Turns finished drafts into numbered link files while holding the folder's lock. The work runs in
 * rounds: the counter hands out a batch of numbers, each draft still waiting is renamed to its
 * number's file, and drafts left over go into the next round. After the rounds the folder is
 * synced once and the journal lines are appended together. Results travel by index, so a draft,
 * its entry and its placement share one position. An observer, one for the whole process, hears of
 * the steps as they pass.
 */
#include "retrieval/linkstore.h"

#include "retrieval/counterfile.h"
#include "retrieval/draftfile.h"
#include "retrieval/folderfiles.h"
#include "retrieval/folderlock.h"
#include "retrieval/journal.h"

#include <QDir>

#include <algorithm>
#include <numeric>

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

namespace {

// What placing fails with when the lock could not be taken.
Placement notLocked(const QString &programFolder, const FolderLock &lock)
{
    // The number stays 0 and the path empty, since the counter has not been touched without the
    // lock.
    Placement placed;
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

} // namespace

Placement placeLinkFile(const QString &programFolder, DraftFile &draft, int waitMs,
                        const JournalEntry *entry)
{
    // One draft in gives one placement out, so front() is there even when the lock fails. A null
    // entry passes through as "no journal line".
    return placeLinkFiles(programFolder, {&draft}, {entry}, waitMs).front();
}

std::vector<Placement> placeLinkFiles(const QString &programFolder,
                                      const std::vector<DraftFile *> &drafts,
                                      const std::vector<const JournalEntry *> &entries, int waitMs)
{
    const size_t count = drafts.size();
    std::vector<Placement> placements(count);
    // Returning before the lock means an empty call neither waits nor uses up a number.
    if (count == 0)
        return placements;
    FolderLock lock(programFolder);
    if (!lock.acquire(waitMs)) {
        std::fill(placements.begin(), placements.end(), notLocked(programFolder, lock));
        return placements;
    }
    stepDone("locked");

    // Each round numbers the drafts still without a name: the counter names
    // the last of its numbers before any of their link files appears. A name
    // that stands meanwhile (a copy of the program that takes no lock made
    // it) sends its draft to the next round, and so does the end of the
    // counter's range, which the next round then names.
    std::vector<size_t> unnamed(count);
    std::iota(unnamed.begin(), unnamed.end(), size_t(0));
    QList<JournalEntry> lines;
    std::vector<size_t> journaled;
    // The last number each draft was given, kept apart because a name collision resets the
    // placement.
    std::vector<int> tried(count, 0);
    QString renamedPath;
    for (int round = 0; round < 100 && !unnamed.empty(); ++round) {
        const counterfile::AdvanceMany advance =
            counterfile::advanceMany(programFolder, int(unnamed.size()));
        // Drafts named in earlier rounds keep their results. Clearing the list keeps the loop
        // after the rounds from overwriting this error with "file exists".
        if (!advance.ok) {
            for (const size_t i : unnamed)
                placements[i].problem = advance.error;
            unnamed.clear();
            break;
        }
        stepDone("counted");
        const QDateTime counted = QDateTime::currentDateTime();
        std::vector<size_t> next;
        for (size_t k = 0; k < unnamed.size(); ++k) {
            const size_t i = unnamed[k];
            // With drafts 0, 1 and 2 and only the numbers 7 and 8, draft 2 waits. If file 7 also
            // exists, draft 0 waits too, draft 1 becomes 8, and the next round asks for two
            // numbers.
            if (k >= size_t(advance.numbers.size())) {
                next.push_back(i);
                continue;
            }
            DraftFile &draft = *drafts[i];
            Placement &placed = placements[i];
            placed.number = advance.numbers.at(qsizetype(k));
            tried[i] = placed.number;
            const QString path = folderfiles::linkFilePath(programFolder, placed.number);
            // A broken draft is not retried, as another number would not mend it.
            if (!draft.error().isEmpty() || !draft.isOpen()) {
                placed.problem = linkFileProblem(path, draft.error());
                continue;
            }
            switch (draft.placeAs(path, false)) {
            case DraftFile::Placed::Done:
                stepDone("renamed");
                placed.linkFilePath = path;
                renamedPath = path;
                // The list of entries may be shorter than the drafts; those beyond its end get no
                // line.
                if (i < entries.size() && entries[i]) {
                    JournalEntry line = *entries[i];
                    line.number = placed.number;
                    line.time = counted;
                    line.known = true;
                    lines.append(line);
                    journaled.push_back(i);
                }
                break;
            case DraftFile::Placed::Exists:
                // The number belongs to someone else's file, so it must not show in the result if
                // the counter fails in the next round.
                placed = Placement();
                next.push_back(i);
                break;
            case DraftFile::Placed::Failed:
                placed.problem = linkFileProblem(path, draft.error());
                break;
            }
        }
        unnamed = std::move(next);
    }
    // Names taken over and over by a copy that takes no lock.
    for (const size_t i : unnamed) {
        // Reached only by drafts still unnamed after 100 rounds; the bound keeps the loop from
        // holding the lock for ever.
        placements[i].number = tried[i];
        placements[i].problem = linkFileProblem(folderfiles::linkFilePath(programFolder, tried[i]),
                                                qt_error_string(EEXIST));
    }

    if (!renamedPath.isEmpty()) {
        // One sync of the folder makes every new name durable.
        DraftFile::syncFolderOf(renamedPath);
        stepDone("placed");
    }
    // Journalling comes after the renames, so a crash in between leaves a link file without a
    // line, not a line without its file.
    if (!lines.isEmpty()) {
        const QString problem = journal::appendAll(programFolder, lines);
        // One append serves all these lines, so its outcome goes to each draft that had one.
        for (const size_t i : journaled)
            placements[i].journalProblem = problem;
        stepDone("journaled");
    }
    return placements;
}

} // namespace linkstore
