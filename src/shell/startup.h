#pragma once

#include <QObject>
#include <QString>

#include <memory>

class MainWindow;
class SplashWindow;

// Program start: the splash is shown; once its picture is on screen a busy
// delay holds everything, then the splash is hidden and the main window is
// created and shown.
class Startup : public QObject
{
    Q_OBJECT

public:
    explicit Startup(const QString &programFolder = QString());
    ~Startup() override;

    void start();

    SplashWindow *splash() const { return m_splash.get(); }
    MainWindow *mainWindow() const { return m_main.get(); }

signals:
    void mainWindowShown();

private:
    void run();

    QString m_programFolder;
    std::unique_ptr<SplashWindow> m_splash;
    std::unique_ptr<MainWindow> m_main;
    bool m_ran = false;
};

// 4 x 800000 empty passes: a pure counting delay during which no event is handled.
void startupDelay();
