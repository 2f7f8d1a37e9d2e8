#include "widgets/filekindiconprovider.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

QIcon FileKindIconProvider::icon(const QFileInfo &info) const
{
    if (info.isRoot())
        return icon(Drive);
    QStyle *style = QApplication::style();
    if (info.isDir())
        return info.isSymLink() ? style->standardIcon(QStyle::SP_DirLinkIcon) : icon(Folder);
    if (info.isSymLink())
        return style->standardIcon(QStyle::SP_FileLinkIcon);
    return icon(File);
}

QString FileKindIconProvider::type(const QFileInfo &info) const
{
    // Qt's type of anything but a regular file (folder, link, pipe, device)
    // comes from the kind alone; for a file it would read the content.
    if (!info.isFile())
        return QFileIconProvider::type(info);
    const QMimeType mime = m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}
