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

// The end of a retrieval, under the folder's lock: takes the next number
// (counterfile::advance) and then gives the draft, written and finished, the
// name of that number's link file, never replacing a file. The counter names
// the number before its link file appears, so a number once taken is never
// given out again, whatever fails or crashes afterwards. A draft that failed
// while it was written still takes its number, and the problem names the link file.
// Waits up to waitMs for the lock another copy holds (0: only tries once).
// With a journal entry, the link file once placed gets its journal line,
// still under the lock, with the number taken and the time it was taken; a
// failed append leaves the placement as it is.
Placement placeLinkFile(const QString &programFolder, DraftFile &draft, int waitMs = 0,
                        const JournalEntry *entry = nullptr);

// placeLinkFile() for drafts ready at the same moment, under one lock: the
// counter advanced past all their numbers with one write, each draft given
// its name, the folder synced once after them and their journal lines
// appended in one write (entries[i] for drafts[i], or null). Numbers go in
// the order of the drafts. A crash at any step leaves at most numbers taken
// without link files, never one number for two drafts.
std::vector<Placement> placeLinkFiles(const QString &programFolder,
                                      const std::vector<DraftFile *> &drafts,
                                      const std::vector<const JournalEntry *> &entries,
                                      int waitMs = 0);

// Tests stop a process at each step of placeLinkFile with this; it is called
// with the step's name ("locked", "counted", "placed", "journaled") as each
// one is done; placeLinkFiles() also calls it with "renamed" after each
// draft of the group has its name, before the folder is synced ("placed").
using StepObserver = void (*)(const char *step);
void setStepObserver(StepObserver observer);

} // namespace linkstore
