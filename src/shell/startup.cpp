/*
 * Sequences the launch: start() shows the splash, whose shown signal leads to run(), which blocks
 * in the counting delay, hides the splash and only then builds the main window.
 */
#include "shell/startup.h"

#include "shell/mainwindow.h"
#include "shell/splashwindow.h"

Startup::Startup(const QString &programFolder)
    : m_programFolder(programFolder.isEmpty() ? MainWindow::defaultProgramFolder() : programFolder)
{
}

Startup::~Startup() = default;

void startupDelay()
{
    for (int round = 0; round < 4; ++round) {
        // volatile keeps the optimiser from removing the otherwise empty loop.
        volatile int counter = 1;
        while (counter <= 800000)
            counter = counter + 1;
    }
}

void Startup::start()
{
    m_splash = std::make_unique<SplashWindow>();
    connect(m_splash.get(), &SplashWindow::shown, this, &Startup::run);
    m_splash->show();
}

void Startup::run()
{
    // A repeated shown signal must not run the delay again or replace the existing main window.
    if (m_ran)
        return;
    m_ran = true;
    startupDelay();
    m_splash->hide();
    m_main = std::make_unique<MainWindow>(m_programFolder);
    m_main->show();
    emit mainWindowShown();
}
