#include "retrieval/linkstore.h"

#include "platform/wholefile.h"

#include <QDir>

namespace linkstore {
namespace {

QString inFolder(const QString &programFolder, const QString &name)
{
    QString path = QDir::fromNativeSeparators(programFolder);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + name;
}

} // namespace

QString counterFilePath(const QString &programFolder)
{
    return inFolder(programFolder, QStringLiteral("data.dat"));
}

QString linkFilePath(const QString &programFolder, int number)
{
    return inFolder(programFolder, QString::number(number) + QStringLiteral("qvn.htm"));
}

QString writeLinkFile(const QString &path, const QByteArray &records)
{
    return replaceWholeFile(path, records);
}

} // namespace linkstore
