#pragma once

#include <QString>

#include <vector>

class DraftFile;
struct JournalEntry;

// The end of a retrieval in the program folder: a finished draft takes the
// next number and becomes that number's link file (folderfiles.h names them).
namespace linkstore {

// What giving a finished draft its number came to.
struct Placement
{
    int number = 0;         // the number taken; 0 when none could be
    QString linkFilePath;   // where the link file now stands; empty when it was not placed
    QString problem;        // for the user, when the counter or the link file failed
    bool busy = false;      // the folder's lock was held by another copy all along: try again
    QString journalProblem; // the link file stands, but its journal line could not be appended
};

// The end of retrievals whose drafts are written and finished, under the
// folder's lock: the counter advanced past the next free numbers with one
// write (counterfile::advanceMany), each draft given the name of its
// number's link file in the order of the drafts, never replacing a file, the
// folder synced once after them and their journal lines (entries[i] for
// drafts[i], or null for none) appended in one write with the numbers taken
// and the time they were taken. The counter names a number before its link
// file appears, so a number once taken is never given out again, whatever
// fails or crashes afterwards: a crash at any step leaves at most numbers
// taken without link files, never one number for two drafts. A draft that
// failed while it was written still takes its number, and its problem names
// the link file; a failed journal append leaves the placements as they are.
// Waits up to waitMs for the lock another copy holds (0: only tries once).
std::vector<Placement> placeLinkFiles(const QString &programFolder,
                                      const std::vector<DraftFile *> &drafts,
                                      const std::vector<const JournalEntry *> &entries,
                                      int waitMs = 0);

// placeLinkFiles() for a single draft.
Placement placeLinkFile(const QString &programFolder, DraftFile &draft, int waitMs = 0,
                        const JournalEntry *entry = nullptr);

// Tests stop a process at each step of placeLinkFiles with this; it is called
// with the step's name as each one is done: "locked", "counted" (once for
// every round of numbers), "renamed" after each draft has its name, "placed"
// once the folder is synced and "journaled".
using StepObserver = void (*)(const char *step);
void setStepObserver(StepObserver observer);

} // namespace linkstore
