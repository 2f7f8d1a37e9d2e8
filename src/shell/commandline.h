#pragma once

#include "retrieval/programfolder.h"

#include <QString>
#include <QStringList>

// What the program is asked on its command line. Read from the arguments
// alone, before any window system is asked for, so that --help and --version
// work where no display is.
struct CommandLine
{
    enum Mode {
        Window,  // the splash, then the main window
        Help,    // print `output` on standard output and end with ExitOk
        Version, // the same
        Mistake, // print `output` on standard error and end with ExitUsage
    };

    Mode mode = Window;
    ProgramFolder folder; // where the counter and link files go
    QString output;
};

// How the program ends when it does not open its window.
enum ExitCode {
    ExitOk = 0,
    ExitUsage = 2, // the command line could not be understood
};

// arguments: as QCoreApplication::arguments() gives them, the program first.
// ownFolder: where the files go when no --folder is given (chooseProgramFolder()).
CommandLine parseCommandLine(const QStringList &arguments, const ProgramFolder &ownFolder);
