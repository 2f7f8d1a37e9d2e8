#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>

// Icons and type names for the file dialog from what a listing already knows
// of a file: its kind (folder, file, link) and its name. Qt's own provider
// and the desktop's theme guess a file's type from its first bytes, on the
// window's thread; a file of /proc (kmsg) or a pipe then holds the whole
// program until it has something to say. Nothing here opens a file.
class FileKindIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    // By the name's extension: "Plain text document" for notes.txt.
    QString type(const QFileInfo &info) const override;

private:
    QMimeDatabase m_types;
};
