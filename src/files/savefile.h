#pragma once

#include <QByteArrayView>
#include <QString>

// Writes bytes as the whole new content of the file at path, the way careful
// editors save: the file stays what it was, with its owner, group, mode,
// extended attributes, inode flags (chattr's no-dump, no-atime, ...) and
// every name it has.
//
// Where a new file in the same folder can take the old one's place with all
// of that, the bytes go to such a file, synced, that then replaces the old
// one, so that a save failing part-way leaves the old file whole. Otherwise
// (another owner, more than one link, a folder that takes no new file, flags
// a new file cannot be given) they are written into the file itself, through
// a symbolic link to its target, once it is known to be a regular file this
// process may write. The room for them is taken first (reserved, and written
// beyond the old end), so that a full disk fails the save with the old text
// whole; only a failure once the start is being overwritten leaves the file
// partly written. A file that does not exist yet is made the first way.
//
// Nothing here waits on a pipe or a device: anything but a regular file is
// refused. Returns an empty string on success, else the system's reason.
QString saveFile(const QString &path, QByteArrayView bytes);
