#pragma once

#include <QString>

// The folder that keeps the counter file and the link files. A copy run from
// a folder it may write (a build folder, an unpacked copy) keeps them beside
// its executable. An installed copy, or one whose folder takes no files (a
// read-only medium, a folder of another user), keeps them in the user's data
// folder instead, made on first use.
struct ProgramFolder
{
    enum Kind {
        BesideProgram, // the executable's own folder
        UserData,      // the user's data folder for the program
        Given,         // named on the command line
    };

    QString path; // absolute, with "/" separators
    Kind kind = BesideProgram;
};

// executableFolder: the folder of the running executable. userDataFolder: the
// program's folder among the user's data (QStandardPaths::AppDataLocation);
// it need not exist yet.
ProgramFolder chooseProgramFolder(const QString &executableFolder, const QString &userDataFolder);

// An installed copy: its executable stands in <prefix>/bin, and the install
// put the program's menu entry into <prefix>/share/applications.
bool isInstalledCopy(const QString &executableFolder);

// Makes the user's data folder when it does not exist yet; other folders are
// left as they are. False when the folder is still missing afterwards.
bool makeProgramFolder(const ProgramFolder &folder);

// "Counter and link files are kept in <folder>", the folder written the way
// this system writes paths.
QString filesKeptIn(const QString &folder);

// Why the files are kept there, in a line.
QString whyKeptThere(ProgramFolder::Kind kind);
