#pragma once

#include <QByteArrayView>
#include <QString>

// Writes bytes as the whole new content of the file at path. They go to a new
// file that replaces the old one only once all of them are written, so a
// failure (a full disk, a missing folder) leaves any old file as it was.
// Returns an empty string on success, else the system's reason.
QString replaceWholeFile(const QString &path, QByteArrayView bytes);
