#include "shell/mainwindow.h"

#include "editor/editorfiles.h"
#include "editor/filemenu.h"
#include "shell/linkswindow.h"
#include "text/displaytext.h"
#include "widgets/commondialog.h"
#include "net/httpclient.h"
#include "widgets/imagelist.h"
#include "widgets/messagebox.h"
#include "widgets/mousepointer.h"
#include "widgets/programend.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"
#include "widgets/toolbar.h"
#include "widgets/wraplabel.h"
#include "retrieval/programfolder.h"
#include "retrieval/retrieval.h"
#include "shell/aboutbox.h"
#include "shell/clock.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kClientWidth = 542;
constexpr int kClientHeight = 397;
constexpr int kClientLeft = 69;
constexpr int kClientTop = 59;

const QColor kLightGrey(0xC0, 0xC0, 0xC0);

QString progressText(const char *verb, qint64 transferred, qint64 total)
{
    return QStringLiteral("%1 [%2] of [%3]").arg(QLatin1String(verb)).arg(transferred).arg(total);
}

// The system's font at the size of the classic dialog font (8 points, 11
// pixels at 96 dots per inch), so that the texts fit the controls' fixed sizes.
QFont dialogFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

// The small pictures' magenta background stands for transparent.
QPixmap maskedPicture(const QString &path)
{
    QPixmap picture(path);
    picture.setMask(picture.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
    return picture;
}

// A toolbar picture: the 16-colour image at its own size, and the same
// picture drawn at twice and three times the size, which a screen at a
// higher pixel ratio gets instead of the small one blown up.
QIcon toolbarPicture(const char *name)
{
    const QString base = QStringLiteral(":/") + QLatin1String(name);
    QIcon icon(maskedPicture(base + QStringLiteral(".bmp")));
    icon.addFile(base + QStringLiteral("@2x.png"));
    icon.addFile(base + QStringLiteral("@3x.png"));
    return icon;
}

// The window icon at 16 and 32 pixels, and drawn anew for the higher ratios.
QIcon programIcon()
{
    QIcon icon;
    icon.addPixmap(maskedPicture(QStringLiteral(":/icon16.bmp")));
    icon.addPixmap(maskedPicture(QStringLiteral(":/icon32.bmp")));
    for (int side : {48, 64, 96})
        icon.addFile(QStringLiteral(":/icons/quorvane-%1.png").arg(side));
    return icon;
}

// A box whose background is fixed gets a fixed ink too, so that its text
// reads whatever the desktop's palette.
void fixColours(QWidget *box, const QColor &base, const QColor &ink)
{
    QPalette palette = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, ink);
    }
    box->setPalette(palette);
}

} // namespace

MainWindow::MainWindow(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_programFolder(programFolder)
{
    setObjectName(QStringLiteral("frmHTTP"));
    setWindowTitle(QStringLiteral("QVN- Quorvane..."));
    setWindowIcon(programIcon());
    setFont(dialogFont());

    createComponents();
    createControls();
    createToolbar();
    createStatusBar();
    createMenus();
    placeWindow();

    m_editorFiles = std::make_unique<EditorFiles>(this, m_reportBox);
    m_fileCommands =
        std::make_unique<FileMenu>(m_reportBox, m_fileDialog, *m_editorFiles, m_statusBar);

    showStartingState();
}

MainWindow::~MainWindow()
{
    // The client's late signals must not reach a window being torn down.
    m_http->disconnect(this);
}

QString MainWindow::defaultProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

void MainWindow::createComponents()
{
    m_clockTimer = new QTimer(this);
    m_clockTimer->setObjectName(QStringLiteral("Timer1"));
    connect(m_clockTimer, &QTimer::timeout, this, &MainWindow::showTime);

    m_fileDialog = new CommonDialog(this);
    m_fileDialog->setObjectName(QStringLiteral("CMDialog1"));
    m_fileDialog->setTitle(QStringLiteral("QVN- Quorvane "));
    m_fileDialog->setInitialFolder(QStringLiteral("c:\\temp"));
    m_fileDialog->setDefaultSuffix(QStringLiteral("*.qvn"));
    m_fileDialog->setFileName(QString());
    m_fileDialog->setFilter(QStringLiteral("*.*"));
    m_fileDialog->setFilterIndex(0);
    m_fileDialog->setCancelIsError(true);

    m_http = new HttpClient(this);
    m_http->setObjectName(QStringLiteral("HTTP"));
    connect(m_http, &HttpClient::StateChanged, this, &MainWindow::onStateChanged);
    connect(m_http, &HttpClient::ProtocolStateChanged, this, &MainWindow::onProtocolStateChanged);
    connect(m_http, &HttpClient::DocInput, this, &MainWindow::onDocInput);

    m_retrieval = new Retrieval(*m_http, m_programFolder, this);
    connect(m_retrieval, &Retrieval::documentBegun, this,
            [this] { m_reportBox->setText(QByteArray()); });
    connect(m_retrieval, &Retrieval::progressChanged, this,
            [this](const QString &text) { m_statusBar->setPanelText(3, text); });
    connect(m_retrieval, &Retrieval::finished, this, &MainWindow::findEnded);

    m_images = new ImageList(this);
    m_images->setObjectName(QStringLiteral("Images"));
    for (const char *name : {"find", "cancel", "send"})
        m_images->add(toolbarPicture(name));
}

void MainWindow::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    m_addressLabel = new QLabel(QStringLiteral("Address:"), client);
    m_addressLabel->setGeometry(6, 6, 41, 13);

    m_addressBox = new QComboBox(client);
    m_addressBox->setObjectName(QStringLiteral("cmbURL"));
    m_addressBox->setGeometry(48, 2, 441, 21);
    m_addressBox->setEditable(true);
    // The list grows only with addresses fetched, never by itself on Enter,
    // and the typed text is never completed from it.
    m_addressBox->setInsertPolicy(QComboBox::NoInsert);
    m_addressBox->setCompleter(nullptr);
    m_addressBox->setEditText(QStringLiteral(QUORVANE_START_ADDRESS));
    m_addressBox->lineEdit()->installEventFilter(this);
    m_addressBox->installEventFilter(this);
    // A screen reader names the box by its label, not by the address in it;
    // the text field inside the box is what takes the focus.
    m_addressLabel->setBuddy(m_addressBox);
    m_addressBox->setAccessibleName(QStringLiteral("Address"));
    m_addressBox->lineEdit()->setAccessibleName(QStringLiteral("Address"));
    m_addressBox->setAccessibleDescription(QStringLiteral("The web address to find hyperlinks in"));
    m_addressBox->view()->setAccessibleName(QStringLiteral("Addresses fetched"));

    m_reportBox = new TextBox(client);
    m_reportBox->setObjectName(QStringLiteral("txtDocument"));
    m_reportBox->setGeometry(0, 33, 542, 304);
    m_reportBox->setMaxLength(Retrieval::ReportBoxCharacters);
    m_reportBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_reportBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_reportBox->setTabChangesFocus(true);
    m_reportBox->setAccessibleName(QStringLiteral("Report"));
    m_reportBox->setAccessibleDescription(
        QStringLiteral("The hyperlinks found, or the file opened for editing"));

    m_versionLabel = new QLabel(QStringLiteral("Version"), client);
    m_versionLabel->setGeometry(16, 352, 43, 17);

    m_versionBox = new QLineEdit(QStringLiteral("2.01"), client);
    m_versionBox->setObjectName(QStringLiteral("txtFileName"));
    m_versionBox->setGeometry(64, 352, 65, 19);
    fixColours(m_versionBox, kLightGrey, Qt::black);
    m_versionLabel->setBuddy(m_versionBox);
    m_versionBox->setAccessibleName(QStringLiteral("Version"));

    m_hintLabel = new WrapLabel(QStringLiteral("Quorvane") + QString(48, u' ')
                                    + QStringLiteral("Hint: You can edit the Listed Files."),
                                client);
    m_hintLabel->setObjectName(QStringLiteral("Label2"));
    m_hintLabel->setGeometry(144, 344, 393, 33);

    m_clock = new QLineEdit(client);
    m_clock->setObjectName(QStringLiteral("Text1"));
    m_clock->setGeometry(296, 360, 105, 19);
    m_clock->setAccessibleName(QStringLiteral("Date and time"));
    connect(m_clock, &QLineEdit::textChanged, this, &MainWindow::onClockTextChanged);

    // Both labels are "Label1", told apart by their index.
    int index = 0;
    for (QLabel *label : {m_addressLabel, m_versionLabel}) {
        label->setObjectName(QStringLiteral("Label1"));
        label->setProperty("Index", index++);
        label->setTextFormat(Qt::PlainText);
        shrinkToFit(label);
    }

    setTabOrder(m_addressBox, m_reportBox);
    setTabOrder(m_reportBox, m_versionBox);
    setTabOrder(m_versionBox, m_clock);
    m_addressBox->setFocus();
}

void MainWindow::createToolbar()
{
    m_toolbar = new Toolbar(centralWidget());
    m_toolbar->setObjectName(QStringLiteral("Tools"));
    m_toolbar->setImageList(m_images);
    m_toolbar->setGeometry(496, 0, 75, 26);
    m_toolbar->addButton(FindButton, QStringLiteral("Connect and Find HyperLinks "));
    m_toolbar->addButton(CancelButton, QStringLiteral("Cancel Find"));
    m_toolbar->addButton(SendButton, QStringLiteral("Send Document"), false);
    for (int i = 1; i <= m_toolbar->buttonCount(); ++i) {
        if (QWidget *button = m_toolbar->widgetForAction(m_toolbar->button(i)))
            button->setFixedSize(24, 22);
    }
    connect(m_toolbar, &Toolbar::ButtonClick, this, [this](int index) {
        if (index == FindButton)
            onFindTriggered();
        else if (index == CancelButton)
            onCancelTriggered();
        else if (index == SendButton)
            onSendTriggered();
    });
}

void MainWindow::createStatusBar()
{
    m_statusBar = new StatusBar(centralWidget());
    m_statusBar->setObjectName(QStringLiteral("Status"));
    m_statusBar->setGeometry(0, 379, 542, 18);
    m_statusBar->setAccessibleName(QStringLiteral("Status"));
    m_statusBar->addPanel(96, false, QStringLiteral("Connection"));
    m_statusBar->addPanel(96, false, QStringLiteral("Protocol"));
    m_statusBar->addPanel(0, true, QStringLiteral("Progress"));
    // Where the files went: shown over any panel without a tool tip of its own.
    m_statusBar->setToolTip(filesKeptIn(m_programFolder));
}

void MainWindow::createMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->setObjectName(QStringLiteral("Files"));
    m_fileMenu->setProperty("Index", 1);
    const char *captions[] = {"&Open For Edit", "&Save", "&Clear", "&Exit"};
    for (int index = 1; index <= 4; ++index) {
        QAction *item = m_fileMenu->addAction(QString::fromLatin1(captions[index - 1]));
        item->setObjectName(QStringLiteral("mnuFileItem"));
        item->setProperty("Index", index);
        connect(item, &QAction::triggered, this, [this, index] { m_fileCommands->trigger(index); });
    }

    m_helpAction = menuBar()->addAction(QStringLiteral("Help"));
    m_helpAction->setObjectName(QStringLiteral("hlp"));
    connect(m_helpAction, &QAction::triggered, this, &MainWindow::onHelpTriggered);

    // After the fixed menus, so that they keep their places and keys.
    m_linksAction = menuBar()->addAction(QStringLiteral("&Links"));
    m_linksAction->setObjectName(QStringLiteral("mnuLinks"));
    m_linksAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_linksAction->setShortcutContext(Qt::WindowShortcut);
    m_linksAction->setToolTip(QStringLiteral("The hyperlinks found, with their addresses"));
    connect(m_linksAction, &QAction::triggered, this, &MainWindow::onLinksTriggered);
}

void MainWindow::placeWindow()
{
    // The client area below the menu bar has the fixed size and place; the
    // frame cannot be resized, minimised or maximised.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint
                   | Qt::CustomizeWindowHint);
    const int menuHeight = menuBar()->sizeHint().height();
    setGeometry(kClientLeft, kClientTop - menuHeight, kClientWidth, kClientHeight + menuHeight);
    setFixedSize(kClientWidth, kClientHeight + menuHeight);
}

void MainWindow::showStartingState()
{
    showTime();
    m_statusBar->setPanelText(1, m_http->StateString());
    m_statusBar->setPanelText(2, m_http->ProtocolStateString());
}

void MainWindow::onClockTextChanged()
{
    // Any change, a typed one too, (re)starts the once-a-second clock.
    if (!m_clockTimer->isActive() || m_clockTimer->interval() != 1000)
        m_clockTimer->start(1000);
}

void MainWindow::showTime()
{
    m_clock->setText(clockText(QDateTime::currentDateTime()));
    // The box is narrower than most locales' time text: show its start, the
    // date, as a text box does, unless the user is typing there.
    if (!m_clock->hasFocus())
        m_clock->setCursorPosition(0);
}

void MainWindow::onHelpTriggered()
{
    if (!m_aboutBox)
        m_aboutBox = new AboutBox(this);
    m_aboutBox->show();
    m_aboutBox->raise();
    m_aboutBox->activateWindow();
}

void MainWindow::onLinksTriggered()
{
    if (!m_linksWindow) {
        m_linksWindow = new LinksWindow(m_programFolder, this);
        if (m_lastFind)
            m_linksWindow->showRetrieval(*m_lastFind);
    }
    m_linksWindow->show();
    m_linksWindow->raise();
    m_linksWindow->activateWindow();
}

void MainWindow::onFindTriggered()
{
    m_retrieval->find(text::fromDisplay(m_addressBox->currentText()));
}

void MainWindow::onCancelTriggered()
{
    m_http->Cancel();
}

// The Version box holds the name of the file the send command reads.
void MainWindow::onSendTriggered()
{
    m_http->SendDoc(m_addressBox->currentText(), m_versionBox->text());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_addressBox || watched == m_addressBox->lineEdit())
        && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter finds with any modifier held, exactly as the find button.
            onFindTriggered();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::onStateChanged(short state)
{
    m_statusBar->setPanelText(1, m_http->StateString());
    mousepointer::set(state == HttpClient::Disconnected ? mousepointer::Default
                                                        : mousepointer::Hourglass);
}

void MainWindow::onProtocolStateChanged(short)
{
    m_statusBar->setPanelText(2, m_http->ProtocolStateString());
}

void MainWindow::onDocInput(HttpDocInput &doc)
{
    switch (doc.State()) {
    case HttpDocument::Data:
        m_statusBar->setPanelText(3, progressText("Sending Doc...", doc.BytesTransferred(),
                                                  doc.BytesTotal()));
        break;
    case HttpDocument::End:
        m_statusBar->setPanelText(3, QString());
        break;
    default:
        break;
    }
}

void MainWindow::findEnded(const RetrievalOutcome &outcome)
{
    if (!outcome.documentEnded())
        return;
    m_reportBox->setText(outcome.reportBoxText);
    announceReport();
    m_statusBar->setPanelText(3, QString());
    recordAddress(outcome);

    if (outcome.result == RetrievalOutcome::Stored) {
        m_lastFind = links::LinkSource{outcome.number, outcome.linkFilePath, outcome.address,
                                       outcome.baseHref};
        if (m_linksWindow)
            m_linksWindow->showRetrieval(*m_lastFind);
    }

    // The find stands either way; a journal that missed it is said as other
    // storage problems are.
    const QString problem = !outcome.problem.isEmpty() ? outcome.problem : outcome.journalProblem;
    if (!problem.isEmpty()) {
        // Shown once the client's event has returned, so its modal loop does
        // not run inside the client's signal.
        QTimer::singleShot(0, this, [this, problem] {
            msgbox::show(problem, msgbox::Exclamation, QString(), this);
        });
    }
}

void MainWindow::announceReport()
{
    // A screen reader follows the report box without the focus moving there:
    // it hears of the whole new text at once, as the find ends.
    if (!QAccessible::isActive())
        return;
    m_reportBox->syncView();
    QAccessibleTextUpdateEvent event(m_reportBox, 0, QString(), m_reportBox->toPlainText());
    QAccessible::updateAccessibility(&event);
}

void MainWindow::recordAddress(const RetrievalOutcome &outcome)
{
    // What the user typed into the box while the find ran stays; the address
    // fetched still joins the list.
    if (text::fromDisplay(m_addressBox->currentText()) == outcome.typed)
        m_addressBox->setEditText(outcome.address);
    for (int i = 0; i < m_addressBox->count(); ++i) {
        if (m_addressBox->itemText(i) == outcome.address)
            return;
    }
    // The first entry of an empty list would become the box's text.
    const QString text = m_addressBox->currentText();
    m_addressBox->addItem(outcome.address);
    m_addressBox->setEditText(text);
}

QString MainWindow::fileName() const
{
    return m_fileCommands->fileName();
}

void MainWindow::setFileName(const QString &fileName)
{
    m_fileCommands->setFileName(fileName);
}

void MainWindow::openFile(const QString &fileName)
{
    m_editorFiles->openFile(fileName);
}

QString MainWindow::saveFile(const QString &fileName)
{
    return m_editorFiles->saveFile(fileName);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The close box ends the program as Exit does, hidden windows included.
    event->accept();
    endProgram();
}
