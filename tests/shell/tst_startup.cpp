/*
 * Checks the order in which the start-up windows come and go, and the text of the clock. An event
 * filter on the whole application writes the events of the two windows, told apart by object name,
 * into one ordered list. The first test compares that list once Startup has signalled
 * mainWindowShown; the second repaints both windows afterwards and expects no second signal. The
 * clock rows call the formatting function directly and need no window.
 */
#include "shell/clock.h"
#include "shell/mainwindow.h"
#include "shell/splashwindow.h"
#include "shell/startup.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Records, in order, what happens to the two start-up windows.
class WindowLog : public QObject
{
public:
    QStringList entries;
    bool bothVisibleSeen = false;
    bool splashPaintedWhenHidden = false;
    SplashWindow *splash = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QString name = watched->objectName();
        if (name == QLatin1String("Firstfrm")) {
            if (event->type() == QEvent::Show)
                entries << QStringLiteral("splash shown");
            if (event->type() == QEvent::Hide) {
                entries << QStringLiteral("splash hidden");
                // Sampled at the moment of hiding, so a paint that came later could not count.
                splashPaintedWhenHidden = splash && splash->hasBeenPainted();
            }
        } else if (name == QLatin1String("frmHTTP")) {
            // The first event of any kind that reaches the named main window counts as its
            // creation. If that event is the Show itself, both entries are still added, in this
            // order.
            if (!entries.contains(QStringLiteral("main created")))
                entries << QStringLiteral("main created");
            if (event->type() == QEvent::Show) {
                entries << QStringLiteral("main shown");
                if (splash && splash->isVisible())
                    bothVisibleSeen = true;
            }
        }
        return false;
    }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void splashComesAndGoesBeforeTheMainWindow();
    void splashNeverReturns();
    void clockText_data();
    void clockText();
};

void TestStartup::splashComesAndGoesBeforeTheMainWindow()
{
    QTemporaryDir folder;
    WindowLog log;
    qApp->installEventFilter(&log);

    Startup startup(folder.path());
    QSignalSpy shown(&startup, &Startup::mainWindowShown);
    startup.start();
    // Set after start(), so the splash's own Show is logged while the pointer is null. The filter
    // reads it only when the splash hides and when the main window shows.
    log.splash = startup.splash();
    QVERIFY(startup.splash()->isVisible());
    QCOMPARE(startup.splash()->objectName(), QStringLiteral("Firstfrm"));
    QCOMPARE(startup.splash()->geometry(), QRect(163, 99, 293, 336));
    QVERIFY(startup.splash()->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!startup.mainWindow());

    QVERIFY(shown.wait(5000));
    qApp->removeEventFilter(&log);

    QCOMPARE(log.entries,
             QStringList({"splash shown", "splash hidden", "main created", "main shown"}));
    QVERIFY(log.splashPaintedWhenHidden);
    QVERIFY(!log.bothVisibleSeen);
    QVERIFY(!startup.splash()->isVisible());
    QVERIFY(startup.mainWindow()->isVisible());
    // The load handler ran: the clock shows the time.
    QVERIFY(!startup.mainWindow()->findChild<QLineEdit *>("Text1")->text().isEmpty());
}

void TestStartup::splashNeverReturns()
{
    QTemporaryDir folder;
    Startup startup(folder.path());
    QSignalSpy shown(&startup, &Startup::mainWindowShown);
    startup.start();
    QVERIFY(shown.wait(5000));
    // More paint requests for the splash must not run the routine again.
    startup.splash()->repaint();
    startup.mainWindow()->repaint();
    // Lets the event loop run whatever the repaints queued, so that a second signal would be
    // counted below.
    QTest::qWait(50);
    QCOMPARE(shown.count(), 1);
    QVERIFY(!startup.splash()->isVisible());
}

void TestStartup::clockText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");
    // A day above 12 cannot pass for a month, so a swapped order shows.
    const QDate day(2026, 12, 20);
    QTest::newRow("us afternoon") << "en_US" << QDateTime(day, QTime(15, 4, 5))
                                  << "12/20/26 3:04:05 PM";
    QTest::newRow("german morning")
        << "de_DE" << QDateTime(day, QTime(9, 0, 1)) << "20.12.26 09:00:01";
    // At exactly 00:00:00 the time is dropped; one second later, in the next row, it is back.
    QTest::newRow("midnight is the date alone")
        << "en_US" << QDateTime(day, QTime(0, 0, 0)) << "12/20/26";
    QTest::newRow("a second past midnight")
        << "en_GB" << QDateTime(day, QTime(0, 0, 1)) << "20/12/2026 00:00:01";
}

void TestStartup::clockText()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    // The leading :: reaches the free function, which the slot of the same name hides here.
    QCOMPARE(::clockText(moment, QLocale(locale)), expected);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
