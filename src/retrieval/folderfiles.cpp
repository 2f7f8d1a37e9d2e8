#include "retrieval/folderfiles.h"

#include <QDir>
#include <QRegularExpression>

namespace folderfiles {
namespace {

const QString kDraftPrefix = QStringLiteral(".quorvane-");
const QString kDraftSuffix = QStringLiteral(".part");

} // namespace

QString inFolder(const QString &programFolder, const QString &name)
{
    QString path = QDir::fromNativeSeparators(programFolder);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + name;
}

QString counterFilePath(const QString &programFolder)
{
    return inFolder(programFolder, QStringLiteral("data.dat"));
}

QString lockFilePath(const QString &programFolder)
{
    return inFolder(programFolder, QStringLiteral("data.dat.lock"));
}

QString linkFilePath(const QString &programFolder, int number)
{
    return inFolder(programFolder, QString::number(number) + QStringLiteral("qvn.htm"));
}

QString draftName(quint64 bits)
{
    return kDraftPrefix + QStringLiteral("%1").arg(qulonglong(bits), 16, 16, QChar(u'0'))
           + kDraftSuffix;
}

QString draftPattern()
{
    return kDraftPrefix + u'*' + kDraftSuffix;
}

bool isDraftName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.quorvane-[0-9a-f]{16}\\.part$"));
    return pattern.match(name).hasMatch();
}

} // namespace folderfiles
