#include "platform/wholefile.h"

#include <QSaveFile>

QString replaceWholeFile(const QString &path, QByteArrayView bytes)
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
