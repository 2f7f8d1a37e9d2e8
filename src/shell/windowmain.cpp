// The entry of the window module (shell/windowmodule.h), which the program
// loads when it opens its window.

#include "shell/startup.h"
#include "cli/windowmodule.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT int quorvaneWindowMain(int argc, char *argv[], const ProgramFolder *folder)
{
    // A folder that cannot be made shows up as the find's message naming data.dat.
    makeProgramFolder(*folder);

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
    // The hidden splash and About box must not keep the program alive, and the
    // main window's close box ends it explicitly.
    QApplication::setQuitOnLastWindowClosed(false);

    Startup startup(folder->path);
    startup.start();
    return app.exec();
}
