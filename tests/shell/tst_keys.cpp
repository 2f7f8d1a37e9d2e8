// The keyboard paths a person takes through the main window: the File menu
// and Help by their keys, the tab order, Enter to find, and keys that must do
// nothing harmful, such as Escape in the address box. Keys go in through the
// window system's entry, as a keyboard's do, so shortcuts, menus and focus
// all take part.

#include "widgets/commondialog.h"
#include "net/httpclient.h"
#include "widgets/programend.h"
#include "widgets/textbox.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes requests on 127.0.0.1 and notes their first lines. It never answers,
// so that no document arrives to change the window behind the keys' back.
class RequestLog : public QObject
{
public:
    QTcpServer server;
    QStringList requestLines;

    RequestLog()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine())
                        return;
                    requestLines << QString::fromLatin1(socket->readLine()).trimmed();
                    socket->disconnect(this);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

// The widget that shows as having the keyboard: the menu bar while it is
// being walked, else the focus widget, named by the control it belongs to.
QString keyboardOwner(const MainWindow &window)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("<none>");
    for (QWidget *w = focus; w && w != &window; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && w->objectName() != QLatin1String("client"))
            return w->objectName();
    }
    return QString::fromLatin1(focus->metaObject()->className());
}

} // namespace

class TestKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void keyboardPaths_data();
    void keyboardPaths();

private:
    RequestLog m_requests;
};

void TestKeys::initTestCase()
{
    QVERIFY(m_requests.server.listen(QHostAddress::LocalHost));
}

void TestKeys::cleanup()
{
    CommonDialog::setAnswerer({});
    setEndProgramHandler({});
    m_requests.requestLines.clear();
}

void TestKeys::keyboardPaths_data()
{
    QTest::addColumn<QString>("keys");     // in QKeySequence's portable text
    QTest::addColumn<QStringList>("done"); // what the keys brought about
    QTest::addColumn<QString>("focus");    // who has the keyboard afterwards; empty: not asked

    const QStringList nothing;
    const QString address = QStringLiteral("cmbURL");

    QTest::newRow("Alt+F, O: Open For Edit") << "Alt+F, O" << QStringList{"open dialog"} << address;
    QTest::newRow("Alt+F, S: Save") << "Alt+F, S" << QStringList{"save dialog"} << address;
    QTest::newRow("Alt+F, C: Clear") << "Alt+F, C" << QStringList{"report cleared"} << address;
    QTest::newRow("Alt+F, E: Exit") << "Alt+F, E" << QStringList{"program ended"} << address;
    QTest::newRow("Alt+F, Return: the first item, highlighted as the menu opens")
        << "Alt+F, Return" << QStringList{"open dialog"} << address;
    QTest::newRow("Alt+F, Down, Down, Return: the third item")
        << "Alt+F, Down, Down, Return" << QStringList{"report cleared"} << address;
    QTest::newRow("Alt+F, Up, Return: round to the last item")
        << "Alt+F, Up, Return" << QStringList{"program ended"} << address;
    QTest::newRow("Alt+F, Escape, Escape: back where it was")
        << "Alt+F, Esc, Esc" << nothing << address;
    QTest::newRow("Alt+F, Right, Return: Help")
        << "Alt+F, Right, Return" << QStringList{"About box shown"}
        << QString(); // the box takes the keyboard once the window system has shown it

    QTest::newRow("Return finds") << "Return" << QStringList{"find /Keys.html"} << address;
    QTest::newRow("Enter on the keypad finds")
        << "Num+Enter" << QStringList{"find /Keys.html"} << address;
    QTest::newRow("Escape does nothing") << "Esc" << nothing << address;
    QTest::newRow("Escape twice, then Return still finds")
        << "Esc, Esc, Return" << QStringList{"find /Keys.html"} << address;
    QTest::newRow("F4 opens the list, Escape closes it") << "F4, Esc" << nothing << address;

    QTest::newRow("Tab: the report box") << "Tab" << nothing << "txtDocument";
    QTest::newRow("Tab twice: the version box") << "Tab, Tab" << nothing << "txtFileName";
    QTest::newRow("Tab three times: the clock") << "Tab, Tab, Tab" << nothing << "Text1";
    QTest::newRow("Tab four times: round to the address box")
        << "Tab, Tab, Tab, Tab" << nothing << address;
    QTest::newRow("Shift+Tab: back round to the clock") << "Shift+Tab" << nothing << "Text1";
    QTest::newRow("Tab, Return in the report box: a line break, no find")
        << "Tab, Return" << QStringList{"report edited"} << "txtDocument";
    QTest::newRow("Tab, Escape in the report box: nothing")
        << "Tab, Esc" << nothing << "txtDocument";
}

void TestKeys::keyboardPaths()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, done);
    QFETCH(QString, focus);

    QStringList happened;
    CommonDialog::setAnswerer([&happened](const CommonDialog &, CommonDialog::Mode mode) {
        happened << (mode == CommonDialog::Mode::Open ? QStringLiteral("open dialog")
                                                      : QStringLiteral("save dialog"));
        return std::optional<QString>(); // Cancel
    });
    setEndProgramHandler([&happened] { happened << QStringLiteral("program ended"); });

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    MainWindow window(folder.path());
    auto *addressBox = window.findChild<QComboBox *>(QStringLiteral("cmbURL"));
    auto *report = window.findChild<TextBox *>(QStringLiteral("txtDocument"));
    auto *client = window.findChild<HttpClient *>(QStringLiteral("HTTP"));
    QVERIFY(addressBox && report && client);
    const QString typed =
        QStringLiteral("http://127.0.0.1:%1/Keys.html").arg(m_requests.server.serverPort());
    addressBox->setEditText(typed);
    report->setText(QByteArrayLiteral("a report"));
    QSignalSpy clientMoved(client, &HttpClient::StateChanged);

    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(keyboardOwner(window), QStringLiteral("cmbURL"));

    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    QVERIFY2(sequence.count() > 0, qPrintable(keys));
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination key = sequence[i];
        // Where a keyboard's key goes: an open menu, else the active window.
        // (Qt's offscreen platform leaves the focus on a menu's window after
        // the menu has closed; a real window system hands it back.)
        QWidget *active = QApplication::activePopupWidget();
        if (!active)
            active = QApplication::activeWindow() ? QApplication::activeWindow() : &window;
        QWindow *target = active->windowHandle();
        QVERIFY(target);
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        QCoreApplication::processEvents();
    }
    // Whatever the keys set going has started by now.
    QCoreApplication::processEvents();

    if (done.contains(QStringLiteral("find /Keys.html"))) {
        QTRY_VERIFY(!m_requests.requestLines.isEmpty());
        QCOMPARE(m_requests.requestLines.first(), QStringLiteral("GET /Keys.html HTTP/1.1"));
        happened << QStringLiteral("find /Keys.html");
        QCOMPARE(m_requests.requestLines.size(), 1);
    } else {
        QVERIFY2(clientMoved.isEmpty(), "the client started a request");
    }
    if (const QWidget *about = window.findChild<QWidget *>(QStringLiteral("Form1"));
        about && about->isVisible())
        happened << QStringLiteral("About box shown");
    if (report->text().isEmpty())
        happened << QStringLiteral("report cleared");
    else if (report->text() != "a report")
        happened << QStringLiteral("report edited");

    QCOMPARE(happened, done);
    // No key path loses what was typed into the address box.
    QCOMPARE(addressBox->currentText(), typed);
    if (!focus.isEmpty())
        QCOMPARE(keyboardOwner(window), focus);
    QVERIFY(!QApplication::activePopupWidget());
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
