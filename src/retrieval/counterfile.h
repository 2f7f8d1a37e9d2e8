#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The retrieval counter, kept between runs as one printed line in the counter
// file: a blank or "-", the digits, a blank, CR LF.
namespace counterfile {

inline constexpr int kMinimum = -32768;
inline constexpr int kMaximum = 32767;

// The counter's value in the file's text: an optional sign, digits and an
// optional fraction are read up to the first other character, skipping blanks,
// tabs and line feeds wherever they stand (" 4 1" reads as 41), and the number
// is rounded half to even on its decimal digits. Text that does not begin with
// a number counts as 0. Empty when the rounded value lies outside the 16-bit range.
std::optional<int> parseValue(QByteArrayView text);

// The printed-line form of value, CR LF included.
QByteArray formatValue(int value);

struct Advance
{
    bool ok = false;
    int number = 0; // the new counter value, valid when ok
    QString error;  // what went wrong, for the user, when not ok
};

// What the user is told when the counter file at path cannot be written, for
// the system's reason.
QString writeProblem(const QString &path, const QString &reason);

// Gives out the next retrieval number of the program folder: reads its
// counter file (missing counts as 0; a symbolic link to a missing file gives
// no number), adds 1, moves on past every number whose link file exists
// already (a damaged, deleted or older counter must not cost an earlier
// retrieval its file), and writes the new value as saveFile() writes a file:
// through a symbolic link, keeping the counter's mode, owner and names,
// refused where a plain write would be, and in one step wherever a new file
// can take the old one's place, so that a failed write leaves it as it was.
// The caller holds the folder's lock (FolderLock).
Advance advance(const QString &programFolder);

struct AdvanceMany
{
    bool ok = false;
    QList<int> numbers; // the numbers given out, ascending; the counter names the last
    QString error;      // what went wrong, for the user, when not ok
};

// advance() for up to count retrievals at once, with one write of the
// counter: the next count numbers whose link files do not exist. Fewer when
// the counter's range ends before count; not ok when it gives none.
AdvanceMany advanceMany(const QString &programFolder, int count);

} // namespace counterfile
