#pragma once

#include <QByteArray>
#include <QString>

// The editor's rules for the files it opens and saves, without widgets.
namespace editor {

// "*" and "?" are wildcards, never part of a file name the editor reads or writes.
bool hasWildcard(const QString &name);

// The longest file the report box opens: the largest that the box shows within
// about a second whatever its lines, one long line being the slowest
// (bench/open_bench.cpp measures it: on the bench machine 1.5 MB of one line
// took 0.92 to 0.96 s, 2 MB 1.03 to 1.29 s).
constexpr qsizetype kLongestFile = qsizetype(3) << 19; // 1.5 MB

// Why readWholeFile() gave no bytes.
enum class ReadFailure {
    None,
    NameHasWildcard,
    NoSuchFile,
    NotRegularFile, // a folder, a pipe, a device, a socket
    LongerThanLongest,
    SystemError, // the system's own words say what
};

// What readWholeFile() found: the bytes, or why there are none.
struct FileRead
{
    QByteArray bytes;
    ReadFailure failure = ReadFailure::None;
    QString systemWords; // for a SystemError: "Permission denied", ...

    bool isRead() const { return failure == ReadFailure::None; }
};

// The whole of a regular file as bytes, read to its end whatever size it
// reports (files::readFile()); a failure when it cannot be read in full or is
// longer than kLongestFile. A pipe, a device or a socket is refused without
// being opened, and nothing it does waits.
FileRead readWholeFile(const QString &name);

// What the status bar says of a file that was not read: "Not opened: larger
// than 1.5 MB", "Not opened: Permission denied"; empty for a file read.
QString notOpenedText(const FileRead &read);

// Whether a directory listing of the name finds a file: "*" and "?" match as
// wildcards, case ignored; a relative name is taken from the current folder.
// Folders do not count.
bool fileListed(const QString &name);

// Writes the bytes as the file's new content, keeping the file what it was
// (savefile.h): wherever the file can be replaced whole, a failure leaves its
// old content.
bool writeWholeFile(const QString &name, const QByteArray &bytes);

} // namespace editor
