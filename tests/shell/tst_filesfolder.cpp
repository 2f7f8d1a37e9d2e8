// The window tells where the counter and link files go: the status bar's tool
// tip names the folder wherever a panel has no tip of its own.

#include "widgets/statusbar.h"
#include "retrieval/programfolder.h"
#include "shell/mainwindow.h"

#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

class TestFilesFolder : public QObject
{
    Q_OBJECT

private slots:
    void statusBarToolTip_data();
    void statusBarToolTip();
};

void TestFilesFolder::statusBarToolTip_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<bool>("namesFolder"); // else the panel's own text
    QTest::newRow("panel 3, empty while no transfer runs") << 3 << true;
    QTest::newRow("panel 1, the connection state") << 1 << false;
}

void TestFilesFolder::statusBarToolTip()
{
    QFETCH(int, panel);
    QFETCH(bool, namesFolder);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(QStringLiteral("data folder"));
    MainWindow window(folder);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *status = window.findChild<StatusBar *>(QStringLiteral("Status"));
    QVERIFY(status);
    QLabel *label = status->panel(panel);
    QVERIFY(label);

    // What hovering over the middle of the panel shows.
    const QPoint middle = label->rect().center();
    QHelpEvent hover(QEvent::ToolTip, middle, label->mapToGlobal(middle));
    QApplication::sendEvent(label, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString expected = namesFolder ? QStringLiteral("Counter and link files are kept in ")
                                               + QDir::toNativeSeparators(folder)
                                         : status->panelText(panel);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(QToolTip::text(), expected);
    QToolTip::hideText();
}

QTEST_MAIN(TestFilesFolder)
#include "tst_filesfolder.moc"
