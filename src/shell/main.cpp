#include "shell/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvan"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    // The hidden splash and About box must not keep the program alive, and the
    // main window's close box ends it explicitly.
    QApplication::setQuitOnLastWindowClosed(false);

    Startup startup;
    startup.start();
    return app.exec();
}
