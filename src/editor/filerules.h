#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The editor's rules for the files it opens and saves, without widgets.
namespace editor {

// "*" and "?" are wildcards, never part of a file name the editor reads or writes.
bool hasWildcard(const QString &name);

// The longest file the report box opens: the largest that the box shows within
// about a second whatever its lines, one long line being the slowest
// (bench/open_bench.cpp measures it: on the bench machine 1.5 MB of one line
// took 0.92 to 0.96 s, 2 MB 1.03 to 1.29 s).
constexpr qsizetype kLongestFile = qsizetype(3) << 19; // 1.5 MB

// The whole of a regular file as bytes, read to its end whatever size it
// reports; nothing when it cannot be read in full or is longer than
// kLongestFile. A pipe, a device or a socket is refused without being opened,
// and nothing it does waits.
std::optional<QByteArray> readWholeFile(const QString &name);

// Whether a directory listing of the name finds a file: "*" and "?" match as
// wildcards, case ignored; a relative name is taken from the current folder.
// Folders do not count.
bool fileListed(const QString &name);

// Writes the bytes as the file's new content, keeping the file what it was
// (savefile.h): wherever the file can be replaced whole, a failure leaves its
// old content.
bool writeWholeFile(const QString &name, const QByteArray &bytes);

} // namespace editor
