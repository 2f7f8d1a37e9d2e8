#pragma once

// Drives one main window on a program folder of its own, the way a user
// would: types an address, presses Find and waits for the connection to
// close. Every message box is recorded and answered (Yes to a question, OK to
// the rest), and the pointer is noted after each state change of the client.

#include "net/httpclient.h"
#include "widgets/messagebox.h"
#include "widgets/mousepointer.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/toolbar.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

struct WindowDriver
{
    QTemporaryDir folder;
    MainWindow window{folder.path()};
    QStringList messages;
    QList<int> pointers; // the pointer after each StateChanged, in order
    int closes = 0;      // StateChanged(Disconnected) seen so far

    WindowDriver()
    {
        msgbox::setResponder([this](const msgbox::Request &request) {
            messages << request.prompt;
            return int(request.style & msgbox::YesNo ? msgbox::Yes : msgbox::Ok);
        });
        // Connected after the window's own handler, so each entry is the pointer it set.
        QObject::connect(http(), &HttpClient::StateChanged, &window, [this](short state) {
            pointers << mousepointer::current();
            if (state == HttpClient::Disconnected)
                ++closes;
        });
    }
    ~WindowDriver() { msgbox::setResponder({}); }
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    HttpClient *http() { return window.findChild<HttpClient *>("HTTP"); }
    QComboBox *address() { return window.findChild<QComboBox *>("cmbURL"); }
    TextBox *reportBox() { return window.findChild<TextBox *>("txtDocument"); }
    StatusBar *status() { return window.findChild<StatusBar *>("Status"); }
    QAction *button(int index) { return window.findChild<Toolbar *>("Tools")->button(index); }
    QString file(const QString &name) const { return folder.filePath(name); }

    void startFind(const QString &typed)
    {
        address()->setEditText(typed);
        button(1)->trigger();
    }

    // Types the address, presses Find and waits until the connection has closed.
    bool find(const QString &typed)
    {
        return startAndWait([&] { startFind(typed); });
    }

    // Runs start and waits for the one close of the request it starts.
    bool startAndWait(const std::function<void()> &start, int timeoutMs = 15000)
    {
        const int before = closes;
        start();
        return waitForCloses(before + 1, timeoutMs);
    }

    // Every request the client starts ends with exactly one state 6.
    bool waitForCloses(int count, int timeoutMs = 20000)
    {
        const bool ok = QTest::qWaitFor([&] { return closes >= count; }, timeoutMs);
        QCoreApplication::processEvents(); // let queued message boxes show
        return ok;
    }
};
