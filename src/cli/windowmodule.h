#pragma once

#include "retrieval/programfolder.h"

#include <QString>
#include <QStringList>

// The window and everything it needs (Qt Widgets and Gui, the display's
// libraries) live in a module of their own, loaded only when a window is to
// open: --find, --history, --help and --version start with the core alone.

// The module's one entry: opens the splash and then the main window on the
// folder, and runs them to the program's end. No other application object
// may exist when it is called.
extern "C" int quorvaneWindowMain(int argc, char *argv[], const ProgramFolder *folder);

// The module's file name.
QString windowModuleName();

// Where the module may stand for a program whose executable lies in
// executableFolder, in the order tried: beside it (a build folder, an
// unpacked copy), then where the install puts it (<prefix>/lib/quorvane).
QStringList windowModulePaths(const QString &executableFolder);

// The module's entry, loaded; or the reason it cannot be, in a sentence
// that names the file.
struct WindowModule
{
    decltype(&quorvaneWindowMain) entry = nullptr;
    QString problem;
};

WindowModule loadWindowModule(const QString &executableFolder);
