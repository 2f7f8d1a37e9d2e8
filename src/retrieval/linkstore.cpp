#include "retrieval/linkstore.h"

#include <QDir>
#include <QSaveFile>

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

QString replaceFile(const QString &path, QByteArrayView bytes)
{
    // Unbuffered, so that a write cut short (a full disk) shows in write()
    // itself: QSaveFile of Qt 6.4 commits a file whose buffered tail failed to
    // reach the disk, which would replace a good file with a truncated one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    while (!bytes.isEmpty()) {
        const qint64 written = file.write(bytes.data(), bytes.size());
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        bytes = bytes.sliced(written);
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString writeLinkFile(const QString &path, const QByteArray &records)
{
    return replaceFile(path, records);
}

} // namespace linkstore
