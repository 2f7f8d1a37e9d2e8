/*
 * Builds the paths of the program's files in its folder and recognises link files and drafts by
 * name, working on strings alone without looking at the disk. linkFileNumber() undoes the naming
 * of linkFilePath(), and both draft tests accept what draftName() makes, so these spellings must
 * change together.
 */
#include "retrieval/folderfiles.h"

#include <QDir>
#include <QRegularExpression>

#include <cstring>

namespace folderfiles {
namespace {

const QString kDraftPrefix = QStringLiteral(".quorvane-");
const QString kDraftSuffix = QStringLiteral(".part");

} // namespace

QString inFolder(const QString &programFolder, const QString &name)
{
    QString path = QDir::fromNativeSeparators(programFolder);
    // "/srv/q" and "/srv/q/" thus lead to the same path.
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

std::optional<int> linkFileNumber(const QString &name)
{
    static const QString kSuffix = QStringLiteral("qvn.htm");
    if (!name.endsWith(kSuffix))
        return std::nullopt;
    const QString digits = name.chopped(kSuffix.size());
    bool ok = false;
    // "-5qvn.htm" gives -5, while plain "qvn.htm" leaves no digits and fails in toInt().
    const int number = digits.toInt(&ok);
    // "07qvn.htm" or "+7qvn.htm" is some other file, not retrieval 7's.
    if (!ok || QString::number(number) != digits)
        return std::nullopt;
    return number;
}

QString journalFilePath(const QString &programFolder)
{
    return inFolder(programFolder, QStringLiteral("journal.tsv"));
}

QString draftName(quint64 bits)
{
    // Padded to 16 lower-case hex digits, so 255 ends in "00ff"; both tests below rely on that
    // width.
    return kDraftPrefix + QStringLiteral("%1").arg(qulonglong(bits), 16, 16, QChar(u'0'))
           + kDraftSuffix;
}

bool mayBeDraftName(const char *name)
{
    static constexpr char prefix[] = ".quorvane-";
    static constexpr char suffix[] = ".part";
    static constexpr size_t prefixLength = sizeof prefix - 1;
    static constexpr size_t suffixLength = sizeof suffix - 1;
    static constexpr size_t length = prefixLength + 16 + suffixLength;
    // The length, 10 + 16 + 5 = 31, is tested first, so that neither memcmp() reads past the name.
    // The 16 characters between are left to isDraftName().
    return std::strlen(name) == length && std::memcmp(name, prefix, prefixLength) == 0
           && std::memcmp(name + length - suffixLength, suffix, suffixLength) == 0;
}

bool isDraftName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.quorvane-[0-9a-f]{16}\\.part$"));
    return pattern.match(name).hasMatch();
}

} // namespace folderfiles
