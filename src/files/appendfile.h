#pragma once

#include <QByteArrayView>
#include <QString>

// Appending lines to one of the program's own line files (the journal, the
// kept check results), which other copies of the program append to as well.
namespace files {

// Appends the lines (each ended by LF) to the file at path, made when
// missing, in one write. A last line that a crash or a full disk cut short
// is closed first with CR LF, so that its raw CR marks it as torn for the
// reader. A write that fails part of the way is cut off again, leaving the
// file as it was. Call it under the folder's lock, so that no other copy
// appends meanwhile. Empty on success, else the reason, to follow
// "... cannot be written: ".
QString appendLines(const QString &path, QByteArrayView lines);

} // namespace files
