#pragma once

#include "files/filereader.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace links {

// Reads a link file's hyperlinks in page order, without holding the file:
// each record is CR LF, the hyperlink, CR LF. A hyperlink that itself holds
// CR LF cannot be told from two records and reads as written up to it.
// Blocking reads: use it off the window's thread.
class LinkFileReader
{
public:
    explicit LinkFileReader(const QString &path);

    // False with error() set when the file cannot be opened.
    bool open();
    // The next hyperlink; nothing at the end of the file or on a read error
    // (error() tells which).
    std::optional<QByteArray> next();
    // The same, a view of the reader's buffer, valid until the next read.
    std::optional<QByteArrayView> nextView();
    // Empty unless opening or reading failed.
    QString error() const { return m_error; }

private:
    QString m_path;
    std::optional<files::LineReader> m_lines;
    QString m_error;
};

} // namespace links
