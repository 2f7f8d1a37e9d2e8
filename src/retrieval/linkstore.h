#pragma once

#include <QString>

class DraftFile;

// The end of a retrieval in the program folder: a finished draft takes the
// next number and becomes that number's link file (folderfiles.h names them).
namespace linkstore {

// What giving a finished draft its number came to.
struct Placement
{
    int number = 0;       // the number taken; 0 when none could be
    QString linkFilePath; // where the link file now stands; empty when it was not placed
    QString problem;      // for the user, when the counter or the link file failed
    bool busy = false;    // the folder's lock was held by another copy all along: try again
};

// The end of a retrieval, under the folder's lock: takes the next number
// (counterfile::advance) and then gives the draft, written and finished, the
// name of that number's link file, never replacing a file. The counter names
// the number before its link file appears, so a number once taken is never
// given out again, whatever fails or crashes afterwards. A draft that failed
// while it was written still takes its number, and the problem names the link file.
// Waits up to waitMs for the lock another copy holds (0: only tries once).
Placement placeLinkFile(const QString &programFolder, DraftFile &draft, int waitMs = 0);

// Tests stop a process at each step of placeLinkFile with this; it is called
// with the step's name ("locked", "counted", "placed") as each one is done.
using StepObserver = void (*)(const char *step);
void setStepObserver(StepObserver observer);

} // namespace linkstore
