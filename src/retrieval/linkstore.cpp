#include "retrieval/linkstore.h"

#include "platform/wholefile.h"
#include "report/hyperlinkscan.h"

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

QString writeLinkFile(const QString &path, const HyperlinkList &links)
{
    // A megabyte at a time: the records of a big page would otherwise take as
    // much memory again as its hyperlinks, for the moment of one write.
    constexpr qsizetype kPieceSize = 1 << 20;
    QByteArray piece;
    qsizetype next = 0;
    return replaceWholeFile(path, [&]() -> QByteArrayView {
        piece.resize(0); // keeps the memory for the next piece
        next = links.appendLinkFileRecords(piece, next, kPieceSize);
        return piece;
    });
}

} // namespace linkstore
