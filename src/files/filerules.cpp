/*
 * Reads and saves whole files under the editor's naming rules, turning the lower layers' results
 * into its own terms. Reading and writing both refuse a name with a wildcard before the disk is
 * touched, while the listing test matches it against a folder's entries. A failed read travels as
 * a FileRead, which notOpenedText() puts into words. Nothing is kept between calls.
 */
#include "files/filerules.h"

#include "files/filereader.h"
#include "files/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <new>

namespace editor {

bool hasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

namespace {

FileRead failed(ReadFailure failure, const QString &systemWords = QString())
{
    FileRead read;
    read.failure = failure;
    read.systemWords = systemWords;
    return read;
}

// The editor's reason for a file the reader did not read.
FileRead failed(const files::ReadError &error)
{
    // Six reader codes fold into four failures: a dangling link counts as no file, and a folder as
    // not regular. Only a system error keeps its own words.
    switch (error.code) {
    case files::ReadError::NoSuchFile:
    case files::ReadError::DanglingLink:
        return failed(ReadFailure::NoSuchFile);
    case files::ReadError::Folder:
    case files::ReadError::NotPlainFile:
        return failed(ReadFailure::NotRegularFile);
    case files::ReadError::TooLarge:
        return failed(ReadFailure::LongerThanLongest);
    case files::ReadError::SystemError:
        break;
    }
    return failed(ReadFailure::SystemError, error.reason);
}

} // namespace

FileRead readWholeFile(const QString &name)
{
    if (hasWildcard(name))
        return failed(ReadFailure::NameHasWildcard);
    files::ReadResult<QByteArray> bytes = files::readFile(name, kLongestFile);
    if (!bytes)
        return failed(bytes.error());
    FileRead read;
    read.bytes = std::move(*bytes);
    return read;
}

QString notOpenedText(const FileRead &read)
{
    QString why;
    switch (read.failure) {
    case ReadFailure::None:
        return QString();
    case ReadFailure::NameHasWildcard:
        why = QStringLiteral("* and ? are wildcards");
        break;
    case ReadFailure::NoSuchFile:
        why = QStringLiteral("no such file");
        break;
    case ReadFailure::NotRegularFile:
        why = QStringLiteral("not a regular file");
        break;
    case ReadFailure::LongerThanLongest:
        // The division is in floating point, so 1572864 / 1048576 shows as 1.5 rather than 1.
        why = QStringLiteral("larger than %1 MB").arg(double(kLongestFile) / (1 << 20));
        break;
    case ReadFailure::SystemError:
        why = read.systemWords;
        break;
    }
    return QStringLiteral("Not opened: ") + why;
}

bool fileListed(const QString &name)
{
    const QFileInfo info(name);
    const QString pattern = info.fileName();
    // An empty name, or one ending in a slash such as "notes/", has no file part to look for.
    if (pattern.isEmpty())
        return false;
    if (!hasWildcard(pattern))
        return info.exists() && !info.isDir();

    // Only "*" and "?" are wildcards here; everything else, "[" included, is itself.
    QString expression;
    // Escaping each other character keeps it literal: "a[1]*" becomes "a\[1\].*".
    for (const QChar c : pattern) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // Anchored, so that "*.txt" does not find "a.txt.bak".
    const QRegularExpression match(QRegularExpression::anchoredPattern(expression),
                                   QRegularExpression::CaseInsensitiveOption);
    // Wildcards in the folder part are not expanded; it is taken as written.
    const QDir folder(info.path());
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (match.match(entry).hasMatch())
            return true;
    }
    return false;
}

bool writeWholeFile(const QString &name, const QByteArray &bytes)
{
    if (name.isEmpty() || hasWildcard(name))
        return false;
    try {
        // saveFile() returns the reason for a failure, so an empty string means saved.
        return saveFile(name, bytes).isEmpty();
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace editor
