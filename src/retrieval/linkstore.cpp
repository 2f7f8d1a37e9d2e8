/*
 * Turns finished drafts into numbered link files, always in the same order: take the folder's
 * lock, advance the counter, give the draft its name, append the journal line. A single draft goes
 * through placeOne(). A group shares one counter write, one folder sync and one journal write, and
 * drafts the group pass could not number go through placeOne() while the same lock is held.
 * Failures come back as text in each Placement, and the observer hears of each step once it is
 * done.
 */
#include "retrieval/linkstore.h"

#include "retrieval/counterfile.h"
#include "retrieval/draftfile.h"
#include "retrieval/folderfiles.h"
#include "retrieval/folderlock.h"
#include "retrieval/journal.h"

#include <QDir>

#include <algorithm>

#include <cerrno>

namespace linkstore {
namespace {

// One for the whole process; while it is null, stepDone() does nothing.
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
    Placement placed;
    // busy separates a lock held elsewhere, which is worth another try, from a lock that failed
    // with an error, which is reported as a counter that cannot be written. The number stays 0 in
    // both cases.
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

// One draft's number, link file and journal line, under the lock held.
Placement placeOne(const QString &programFolder, DraftFile &draft, const JournalEntry *entry)
{
    Placement placed;
    // A copy of the program that does not take the lock (an older one) may
    // still create the file between the two steps; the next number then.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each pass takes a fresh number: if 7 is counted but its file already exists, the next
        // pass counts 8 and 7 stays unused.
        const counterfile::Advance advance = counterfile::advance(programFolder);
        if (!advance.ok) {
            placed.problem = advance.error;
            return placed;
        }
        stepDone("counted");
        // Read right after the counter moved, so the journal line bears the time of the number and
        // not that of the placing.
        const QDateTime counted = QDateTime::currentDateTime();
        placed.number = advance.number;
        const QString path = folderfiles::linkFilePath(programFolder, advance.number);
        // The number is already set, so the caller gets a number and a problem but no
        // linkFilePath.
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
                // A failed append fills only journalProblem; problem stays empty, so the caller
                // still treats the link file as stored.
                placed.journalProblem = journal::append(programFolder, line);
                stepDone("journaled");
            }
            return placed;
        case DraftFile::Placed::Exists:
            // Goes on with the loop, not just out of the switch, and so to the next number.
            continue;
        case DraftFile::Placed::Failed:
            placed.problem = linkFileProblem(path, draft.error());
            return placed;
        }
    }
    // Reached only when every pass met an existing file; the message names the last number tried.
    placed.problem = linkFileProblem(folderfiles::linkFilePath(programFolder, placed.number),
                                     qt_error_string(EEXIST));
    return placed;
}

} // namespace

Placement placeLinkFile(const QString &programFolder, DraftFile &draft, int waitMs,
                        const JournalEntry *entry)
{
    FolderLock lock(programFolder);
    if (!lock.acquire(waitMs))
        return notLocked(programFolder, lock);
    stepDone("locked");
    return placeOne(programFolder, draft, entry);
}

std::vector<Placement> placeLinkFiles(const QString &programFolder,
                                      const std::vector<DraftFile *> &drafts,
                                      const std::vector<const JournalEntry *> &entries, int waitMs)
{
    const size_t count = drafts.size();
    // placements[i] belongs to drafts[i] throughout, whichever of the two passes below fills it.
    std::vector<Placement> placements(count);
    if (count == 0)
        return placements;
    FolderLock lock(programFolder);
    if (!lock.acquire(waitMs)) {
        std::fill(placements.begin(), placements.end(), notLocked(programFolder, lock));
        return placements;
    }
    stepDone("locked");

    // The counter names the last of the numbers before any of their link
    // files appears, as for a single draft.
    const counterfile::AdvanceMany advance = counterfile::advanceMany(programFolder, int(count));
    // Without numbers the whole group fails with the same problem; no draft is tried singly.
    if (!advance.ok) {
        for (Placement &placed : placements)
            placed.problem = advance.error;
        return placements;
    }
    stepDone("counted");
    const QDateTime counted = QDateTime::currentDateTime();

    // Drafts without a number of the group (the counter's range ended, or an
    // older copy took the name meanwhile) are placed one by one afterwards.
    std::vector<size_t> later;
    QList<JournalEntry> lines;
    std::vector<size_t> journaled;
    for (size_t i = 0; i < count; ++i) {
        // With five drafts and three numbers, drafts 3 and 4 wait for the second pass.
        if (i >= size_t(advance.numbers.size())) {
            later.push_back(i);
            continue;
        }
        DraftFile &draft = *drafts[i];
        Placement &placed = placements[i];
        placed.number = advance.numbers.at(qsizetype(i));
        const QString path = folderfiles::linkFilePath(programFolder, placed.number);
        if (!draft.error().isEmpty() || !draft.isOpen()) {
            placed.problem = linkFileProblem(path, draft.error());
            continue;
        }
        // The false goes with the single folder sync after the loop, which stands in for one sync
        // per draft.
        switch (draft.placeAs(path, false)) {
        case DraftFile::Placed::Done:
            stepDone("renamed");
            placed.linkFilePath = path;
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
            // The number is given up, not tried again. If drafts 0 to 2 hold 5, 6 and 7 and the
            // file for 6 exists, draft 1 gets 8 or higher from placeOne(), so it ends up numbered
            // after draft 2.
            placed = Placement();
            later.push_back(i);
            break;
        case DraftFile::Placed::Failed:
            placed.problem = linkFileProblem(path, draft.error());
            break;
        }
    }
    // A path in any placement proves that numbers has a first entry, so at(0) is in range. It
    // serves only to name the folder, even if that number's own draft failed.
    if (std::any_of(placements.begin(), placements.end(),
                    [](const Placement &placed) { return !placed.linkFilePath.isEmpty(); })) {
        // One sync of the folder makes every new name durable.
        DraftFile::syncFolderOf(folderfiles::linkFilePath(programFolder, advance.numbers.at(0)));
        stepDone("placed");
    }
    if (!lines.isEmpty()) {
        const QString problem = journal::appendAll(programFolder, lines);
        // The single write has one outcome, shared by exactly the placements whose lines were in
        // it.
        for (const size_t i : journaled)
            placements[i].journalProblem = problem;
        stepDone("journaled");
    }
    // Runs after the group's journal lines are appended, so these later numbers are also journaled
    // later. Each draft here gets its own counter write and journal line.
    for (const size_t i : later)
        placements[i] =
            placeOne(programFolder, *drafts[i], i < entries.size() ? entries[i] : nullptr);
    return placements;
}

} // namespace linkstore
