#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class HyperlinkList;

// Where the program keeps its files: the counter file and the numbered link
// files, all in the program folder. Paths are returned with "/" separators;
// pass them through QDir::toNativeSeparators() before showing them.
namespace linkstore {

// "data.dat" in the program folder.
QString counterFilePath(const QString &programFolder);
// The link file for retrieval number n: "<n>qvn.htm" in the program folder.
QString linkFilePath(const QString &programFolder, int number);

// Writes the link file with the records of these hyperlinks, replacing any
// file of that name only once all of it is written. Returns an empty string
// on success, else the system's reason (without the path).
QString writeLinkFile(const QString &path, const HyperlinkList &links);

} // namespace linkstore
