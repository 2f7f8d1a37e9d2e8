/*
 * Decides where the counter and link files live, from whether the executable's folder is writable
 * and whether a menu entry marks the copy as installed. Choosing only looks at the disk;
 * makeProgramFolder() is the step that creates a folder, so it belongs before the first write.
 */
#include "retrieval/programfolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString cleaned(const QString &folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

} // namespace

bool isInstalledCopy(const QString &executableFolder)
{
    // For an executable in /usr/bin this looks in /usr/bin/../share/applications, which is
    // /usr/share/applications.
    const QString entry = cleaned(executableFolder)
                          + QStringLiteral("/../share/applications/" QUORVANE_APP_ID ".desktop");
    return QFileInfo(entry).isFile();
}

ProgramFolder chooseProgramFolder(const QString &executableFolder, const QString &userDataFolder)
{
    const QString own = cleaned(executableFolder);
    // Asked of the system for the running user: a read-only mount or a folder
    // without write permission cannot take the files.
    const QFileInfo ownInfo(own);
    const bool takesFiles = ownInfo.isDir() && ownInfo.isWritable();
    // An empty userDataFolder leaves the executable's folder as the only choice, even when it
    // takes no files.
    if ((takesFiles && !isInstalledCopy(own)) || userDataFolder.isEmpty())
        return {own, ProgramFolder::BesideProgram};
    return {cleaned(userDataFolder), ProgramFolder::UserData};
}

bool makeProgramFolder(const ProgramFolder &folder)
{
    if (folder.kind == ProgramFolder::UserData)
        QDir().mkpath(folder.path);
    // Judged by what is on disk and not by mkpath()'s result, so one check also serves the kinds
    // that are never created.
    return QFileInfo(folder.path).isDir();
}

QString filesKeptIn(const QString &folder)
{
    return QStringLiteral("Counter and link files are kept in %1")
        .arg(QDir::toNativeSeparators(folder));
}

QString whyKeptThere(ProgramFolder::Kind kind)
{
    switch (kind) {
    case ProgramFolder::BesideProgram:
        return QStringLiteral("(beside the program, whose folder takes them).");
    case ProgramFolder::UserData:
        return QStringLiteral("(your data folder: the program is installed, or its folder "
                              "takes no files).");
    case ProgramFolder::Given:
        return QStringLiteral("(the folder given with --folder).");
    }
    return QString();
}
