#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

// Writes bytes as the whole new content of the file at path. They go to a new
// file that replaces the old one only once all of them are written, so a
// failure (a full disk, a missing folder) leaves any old file as it was.
// Returns an empty string on success, else the system's reason.
QString replaceWholeFile(const QString &path, QByteArrayView bytes);

// The same for content handed out piece by piece, so that it need never be
// whole in memory: nextPiece gives the next piece, or an empty one after the
// last. Each piece is written before the next is asked for.
QString replaceWholeFile(const QString &path, const std::function<QByteArrayView()> &nextPiece);
