/*
 * Opens the shell's windows and reads them back through QAccessible, as an assistive tool would.
 * Once a bridge is active, initTestCase installs hear, which appends the events it receives to
 * g_heard; init empties that list before a test runs, and the two event tests empty it again just
 * before the action they watch. The table-driven name test builds a fresh main window per row,
 * opens a second window from it where the row asks, and looks a control up with control or
 * toolButton. walk goes through a whole interface tree instead, so a control missing from the
 * table is still checked. The nginx fixture serves the page that the find test fetches.
 */
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/toolbar.h"
#include "shell/linkswindow.h"
#include "shell/aboutbox.h"
#include "shell/mainwindow.h"
#include "widgets/commondialog.h"
#include "support/filedialogdriver.h"
#include "support/nginxfixture.h"
#include "support/windowdriver.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// What a screen reader learns of the windows through Qt's accessibility
// interfaces: every control's name, and the events it follows while a find
// runs.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void controlIsNamed_data();
    void controlIsNamed();
    void addressBoxIsLabelledByItsLabel();
    void everyFocusableOrClickableControlHasAName_data();
    void everyFocusableOrClickableControlHasAName();
    void panelNameCarriesItsText();
    void findEndIsAnnouncedWithoutTakingTheFocus();

private:
    NginxFixture m_nginx;
};

namespace {

// The events raised, as the installed handler saw them.
struct Heard
{
    QAccessible::Event type;
    // Compared by address and not dereferenced, since the object may be gone by the time the list
    // is read.
    QObject *object;
    QString text; // the object's name then; the new text of a text update
};
// Global because Qt's update handler is a plain function pointer with no room for a context
// argument.
QList<Heard> g_heard;

// The text is copied while the event is being delivered. Asked for later, a panel that went from
// Connecting to Disconnected would give only its last name, and the step in between would be lost.
void hear(QAccessibleEvent *event)
{
    Heard heard{event->type(), event->object(), QString()};
    // The event type is what makes this cast valid: TextUpdated is carried by
    // QAccessibleTextUpdateEvent. For other types the name is read, and an object without an
    // interface leaves the text empty.
    if (event->type() == QAccessible::TextUpdated)
        heard.text = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
    else if (QAccessibleInterface *iface = event->accessibleInterface())
        heard.text = iface->text(QAccessible::Name);
    g_heard << heard;
}

// Returns a visible marker when there is no interface, so that a failed comparison tells that case
// apart from an interface whose name is empty.
QString nameOf(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// A control found by the object names on its way down from the window.
QWidget *control(QWidget *window, const QString &path)
{
    QObject *at = window;
    // Each step of the path searches below the object the last one found.
    // "cmbURL/QAbstractItemView" finds the child named cmbURL, then the item view inside it;
    // "Label1#1" looks for a Label1 whose Index property reads "1".
    for (const QString &name : path.split(u'/')) {
        const QStringList parts = name.split(u'#');
        QObject *next = nullptr;
        // Qt's own parts of a control, by their class.
        if (name == QLatin1String("QLineEdit"))
            next = at->findChild<QLineEdit *>();
        else if (name == QLatin1String("QAbstractItemView"))
            next = at->findChild<QAbstractItemView *>();
        if (next) {
            at = next;
            continue;
        }
        // findChildren goes down all levels, so a step may skip the containers in between. Without
        // a # part the first match is taken; with one, a child lacking the Index property gives an
        // empty string and does not match.
        for (QObject *child : at->findChildren<QObject *>(parts.at(0))) {
            if (parts.size() == 1 || child->property("Index").toString() == parts.at(1)) {
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        at = next;
    }
    // An object that is not a widget ends as null here, just as an unknown name does, and the
    // caller's check reports both with the path.
    return qobject_cast<QWidget *>(at);
}

// The toolbar hands out its buttons as actions, while the accessible name is read from the widget
// that shows the action, hence the second lookup.
QWidget *toolButton(MainWindow &window, int index)
{
    auto *toolbar = window.findChild<Toolbar *>(QStringLiteral("Tools"));
    return toolbar->widgetForAction(toolbar->button(index));
}

// The lookup follows the trigger directly, so the window must exist by the time trigger() returns.
// It is found as a descendant of the main window, which therefore owns it: the pointer must not
// outlive that window.
LinksWindow *openLinksWindow(MainWindow &window)
{
    window.findChild<QAction *>(QStringLiteral("mnuLinks"))->trigger();
    return window.findChild<LinksWindow *>(QStringLiteral("frmLinks"));
}

// Works like openLinksWindow and under the same conditions: the action must return with the box
// already created, and the box goes when the main window does.
AboutBox *openAboutBox(MainWindow &window)
{
    window.findChild<QAction *>(QStringLiteral("hlp"))->trigger();
    return window.findChild<AboutBox *>(QStringLiteral("Form1"));
}

// Every interface below iface, itself included, with the path that reached it.
void walk(QAccessibleInterface *iface, const QString &path,
          QList<QPair<QString, QAccessibleInterface *>> &found)
{
    // Ends the descent at a null interface or at one whose object no longer exists; the caller may
    // pass the result of a query unchecked.
    if (!iface || !iface->isValid())
        return;
    found.append({path, iface});
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child)
            continue;
        QObject *object = child->object();
        // A child without an object name is shown by its role in hexadecimal and its position, so
        // a push button (role 0x2b) at index 3 becomes "2b[3]". The path serves failure messages
        // only.
        const QString step =
            object && !object->objectName().isEmpty()
                ? object->objectName()
                : QStringLiteral("%1[%2]").arg(QString::number(child->role(), 16)).arg(i);
        walk(child, path + u'/' + step, found);
    }
}

} // namespace

void TestAccessibility::initTestCase()
{
    // Qt raises events only while a bridge is active, which the offscreen
    // platform never has: the test runs on a display with the accessibility
    // bus (onatspibus.sh). A handler of our own takes the events instead.
    // The bridge comes up once it has reached the bus.
    QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                              "no accessibility bridge: run through tests/support/onatspibus.sh",
                              10000);
    // Reached only with an active bridge: a failed wait above leaves initTestCase early, and Qt
    // Test then runs none of the test functions.
    QAccessible::installUpdateHandler(hear);
    QVERIFY2(m_nginx.start(), qPrintable(m_nginx.error()));
    QVERIFY(m_nginx.writeFile("links.html", "<a href=\"http://www.example.org/\">x</a>"));
}

void TestAccessibility::cleanupTestCase()
{
    // Gives delivery back to Qt, so that events raised during shutdown no longer reach hear and
    // its list.
    QAccessible::installUpdateHandler(nullptr);
}

void TestAccessibility::init()
{
    // Entries from an earlier row hold addresses of destroyed widgets. A new widget can get the
    // same address, and an old event would then pass for one of its own.
    g_heard.clear();
}

void TestAccessibility::controlIsNamed_data()
{
    QTest::addColumn<QString>("window");
    // Either a path for control() or "button N", which controlIsNamed sends to toolButton. The
    // name column must match exactly.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("address text field") << "main"
                                        << "cmbURL/QLineEdit"
                                        << "Address";
    QTest::newRow("address list") << "main"
                                  << "cmbURL/QAbstractItemView"
                                  << "Addresses fetched";
    QTest::newRow("report box") << "main"
                                << "txtDocument"
                                << "Report";
    QTest::newRow("version box") << "main"
                                 << "txtFileName"
                                 << "Version";
    QTest::newRow("clock") << "main"
                           << "Text1"
                           << "Date and time";
    // A panel's name is its title, a colon and its current text, so this row and the next also fix
    // the texts shown at startup. The progress row expects the bare title, the form a panel
    // without text has.
    QTest::newRow("connection panel") << "main"
                                      << "Status/Status_Panel1"
                                      << "Connection: Disconnected";
    QTest::newRow("protocol panel") << "main"
                                    << "Status/Status_Panel2"
                                    << "Protocol: Ready";
    QTest::newRow("progress panel") << "main"
                                    << "Status/Status_Panel3"
                                    << "Progress";
    QTest::newRow("find button") << "main"
                                 << "button 1"
                                 << "Connect and Find HyperLinks";
    QTest::newRow("cancel button") << "main"
                                   << "button 2"
                                   << "Cancel Find";
    QTest::newRow("send button") << "main"
                                 << "button 3"
                                 << "Send Document";
    // Two labels share the object name Label1 and differ only in their Index property, which the #
    // part selects.
    QTest::newRow("address label") << "main"
                                   << "Label1#0"
                                   << "Address:";
    QTest::newRow("version label") << "main"
                                   << "Label1#1"
                                   << "Version";
    QTest::newRow("about close button") << "about"
                                        << "Command1"
                                        << "Close";
    // Text1 is also the clock's name in the main window. The search starts at the about box here,
    // so the two do not mix.
    QTest::newRow("about help text") << "about"
                                     << "Text1"
                                     << "Online help";
    QTest::newRow("about product") << "about"
                                   << "Label1"
                                   << "Quorvane V2.96";
    // A combo box and its drop-down list are separate interfaces, so each chooser has a row for
    // itself and one for its list.
    QTest::newRow("links retrieval chooser") << "links"
                                             << "cmbRetrieval"
                                             << "Retrieval";
    QTest::newRow("links retrieval list") << "links"
                                          << "cmbRetrieval/QAbstractItemView"
                                          << "Retrievals";
    QTest::newRow("links compare chooser") << "links"
                                           << "cmbCompare"
                                           << "Compare with";
    QTest::newRow("links compare list") << "links"
                                        << "cmbCompare/QAbstractItemView"
                                        << "Earlier retrievals of this page";
    QTest::newRow("links views") << "links"
                                 << "tabViews"
                                 << "Views";
    QTest::newRow("links changes table") << "links"
                                         << "tblChanges"
                                         << "Changes";
    QTest::newRow("links timeline table") << "links"
                                          << "tblTimeline"
                                          << "Timeline";
    QTest::newRow("links filter") << "links"
                                  << "txtFilter"
                                  << "Filter";
    QTest::newRow("links unique") << "links"
                                  << "chkUnique"
                                  << "Unique";
    QTest::newRow("links same host") << "links"
                                     << "chkSameHost"
                                     << "Same host only";
    QTest::newRow("links table") << "links"
                                 << "tblLinks"
                                 << "Hyperlinks";
    QTest::newRow("links check") << "links"
                                 << "cmdCheck"
                                 << "Check";
    QTest::newRow("links cancel") << "links"
                                  << "cmdCancel"
                                  << "Cancel check";
    QTest::newRow("links export") << "links"
                                  << "cmdExport"
                                  << "Export";
    QTest::newRow("links count") << "links"
                                 << "lblCount"
                                 << "Rows shown";
}

void TestAccessibility::controlIsNamed()
{
    QFETCH(QString, window);
    QFETCH(QString, path);
    QFETCH(QString, name);

    // Declared before the window so that it is destroyed after it: the folder stays in place for
    // as long as the window lives.
    QTemporaryDir folder;
    MainWindow main(folder.path());
    main.show();
    QWidget *at = &main;
    if (window == QLatin1String("about"))
        at = openAboutBox(main);
    else if (window == QLatin1String("links"))
        at = openLinksWindow(main);
    // Seven characters are dropped, the length of "button ", so "button 2" gives index 2. Buttons
    // are looked up in the main window whatever the window column says.
    QWidget *widget = path.startsWith(QLatin1String("button "))
                          ? toolButton(main, path.mid(7).toInt())
                          : control(at, path);
    QVERIFY2(widget, qPrintable(path));
    QCOMPARE(nameOf(widget), name);
}

void TestAccessibility::addressBoxIsLabelledByItsLabel()
{
    // An editable combo box's name is its text on this platform; a screen
    // reader names it by the label that the relation points to.
    QTemporaryDir folder;
    MainWindow main(folder.path());
    QComboBox *box = main.findChild<QComboBox *>(QStringLiteral("cmbURL"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
    QStringList labels;
    // The relations are filtered to labels, and the whole list is compared, so a second label
    // would fail the test as surely as a missing one.
    for (const auto &[other, relation] : iface->relations(QAccessible::Label))
        labels << other->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{QStringLiteral("Address:")});
    QVERIFY(!iface->text(QAccessible::Description).isEmpty());
}

void TestAccessibility::everyFocusableOrClickableControlHasAName_data()
{
    QTest::addColumn<QString>("window");
    // Guards against an empty pass: a walk that reached nothing would find no unnamed control
    // either.
    QTest::addColumn<int>("least"); // controls the walk must reach
    QTest::newRow("main window") << "main" << 8;
    QTest::newRow("about box") << "about" << 1;
    QTest::newRow("links window") << "links" << 9;
    QTest::newRow("file dialog") << "file dialog" << 5;
}

void TestAccessibility::everyFocusableOrClickableControlHasAName()
{
    QFETCH(QString, window);
    QFETCH(int, least);

    int checked = 0;
    QStringList unnamed;
    // Kept as a lambda because the file dialog has to be walked inside a callback, while the other
    // windows are walked from the test body. Both paths add to the same checked and unnamed.
    auto check = [&](QWidget *top) {
        QList<QPair<QString, QAccessibleInterface *>> found;
        walk(QAccessible::queryAccessibleInterface(top), top->objectName(), found);
        for (const auto &[path, iface] : found) {
            // Takes in controls that can be pressed but never receive the keyboard focus, which
            // the focusable state alone would miss.
            const bool clickable = iface->actionInterface()
                                   && iface->actionInterface()->actionNames().contains(
                                       QAccessibleActionInterface::pressAction());
            if (!iface->state().focusable && !clickable)
                continue;
            // A list's or a table's items are its data, read by their content.
            if (iface->role() == QAccessible::Cell || iface->role() == QAccessible::ListItem
                || iface->role() == QAccessible::TreeItem || iface->role() == QAccessible::Row)
                continue;
            // Counted after the exclusions, so that list or table contents cannot make up for
            // missing controls when the total is held against least.
            ++checked;
            if (iface->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << path + QStringLiteral(" (role %1)").arg(iface->role(), 0, 16);
        }
    };

    QTemporaryDir folder;
    MainWindow main(folder.path());
    main.show();
    if (window == QLatin1String("file dialog")) {
        filedialogdriver::Seen seen;
        // The callback is registered before the call that opens the dialog, and the walk happens
        // inside it, while the dialog is there. If the dialog is not exposed in time, check is
        // skipped, checked stays 0 and the minimum of 5 fails the row.
        filedialogdriver::whenDialogShown(seen, [&](QFileDialog *dialog) {
            if (QTest::qWaitForWindowExposed(dialog))
                check(dialog);
        });
        main.findChild<CommonDialog *>(QStringLiteral("CMDialog1"))->showSaveDialog();
        QVERIFY(seen.shown);
    } else {
        QWidget *top = &main;
        if (window == QLatin1String("about"))
            top = openAboutBox(main);
        else if (window == QLatin1String("links"))
            top = openLinksWindow(main);
        QVERIFY(QTest::qWaitForWindowExposed(top));
        check(top);
    }
    // Names are collected rather than failed one at a time, so a single run lists all the unnamed
    // controls, one per line.
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    QVERIFY2(checked >= least, qPrintable(QString::number(checked)));
}

void TestAccessibility::panelNameCarriesItsText()
{
    StatusBar bar;
    bar.setObjectName(QStringLiteral("Status"));
    QLabel *panel = bar.addPanel(96, false, QStringLiteral("Connection"));
    bar.addPanel(0, true);
    QCOMPARE(nameOf(panel), QStringLiteral("Connection"));

    g_heard.clear();
    // Panels are numbered from 1, in the order they were added, so this reaches the one labelled
    // Connection.
    bar.setPanelText(1, QStringLiteral("Connecting"));
    QCOMPARE(nameOf(panel), QStringLiteral("Connection: Connecting"));
    // The text was recorded as the event arrived, so the panel must change its name before it
    // raises NameChanged. Raised too early, the event would have been heard with the bare
    // "Connection".
    bool announced = false;
    for (const Heard &heard : g_heard)
        announced = announced
                    || (heard.type == QAccessible::NameChanged && heard.object == panel
                        && heard.text == QLatin1String("Connection: Connecting"));
    QVERIFY(announced);

    // With the text gone the separator must go too, leaving the title and not "Connection: ".
    bar.setPanelText(1, QString());
    QCOMPARE(nameOf(panel), QStringLiteral("Connection"));
}

void TestAccessibility::findEndIsAnnouncedWithoutTakingTheFocus()
{
    WindowDriver driver;
    driver.window.show();
    driver.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&driver.window));
    // Focus is set while events are processed, so it is polled for. The widget is remembered and
    // must still hold the focus once the find is over.
    QTRY_VERIFY(QApplication::focusWidget());
    QWidget *typing = QApplication::focusWidget();

    // Drops what showing and activating the window raised, so the names gathered below come from
    // the find alone.
    g_heard.clear();
    QVERIFY(driver.find(m_nginx.url(QStringLiteral("/links.html"))));
    QVERIFY(driver.reportBox()->text().contains("http://www.example.org/"));

    QObject *connection = driver.status()->panel(1);
    QStringList connectionNames;
    QString reportText;
    for (const Heard &heard : g_heard) {
        if (heard.type == QAccessible::NameChanged && heard.object == connection)
            connectionNames << heard.text;
        // Later updates overwrite earlier ones, so the final one must hold both the heading and
        // the link: the report has to reach the listener whole, not as a closing fragment.
        if (heard.type == QAccessible::TextUpdated && heard.object == driver.reportBox())
            reportText = heard.text;
    }
    QVERIFY2(connectionNames.contains(QStringLiteral("Connection: Connecting")),
             qPrintable(connectionNames.join(u',')));
    // last() needs a list that is not empty, which the check above has ensured. The order matters
    // as well: Connecting must occur, and Disconnected must be the final word.
    QCOMPARE(connectionNames.last(), QStringLiteral("Connection: Disconnected"));
    QVERIFY2(reportText.startsWith(QLatin1String("The following hyperlinks were found at")),
             qPrintable(reportText));
    QVERIFY(reportText.contains(QLatin1String("http://www.example.org/")));
    QCOMPARE(QApplication::focusWidget(), typing);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
