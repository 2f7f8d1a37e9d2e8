#include "shell/mainwindow.h"

#include "editor/editorfiles.h"
#include "editor/filemenu.h"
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

} // namespace

MainWindow::MainWindow(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_programFolder(programFolder)
{
    setObjectName(QStringLiteral("frmHTTP"));
    setWindowTitle(QStringLiteral("QVN- Quorvane..."));
    QIcon icon;
    icon.addPixmap(maskedPicture(QStringLiteral(":/icon16.bmp")));
    icon.addPixmap(maskedPicture(QStringLiteral(":/icon32.bmp")));
    setWindowIcon(icon);
    setFont(dialogFont());

    createComponents();
    createControls();
    createToolbar();
    createStatusBar();
    createMenus();
    placeWindow();

    m_editorFiles = std::make_unique<EditorFiles>(this, txtDocument);
    m_fileMenu = std::make_unique<FileMenu>(txtDocument, CMDialog1, Filename, *m_editorFiles);

    Form_Load();
}

MainWindow::~MainWindow()
{
    // The client's late signals must not reach a window being torn down.
    HTTP->disconnect(this);
}

QString MainWindow::defaultProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

void MainWindow::createComponents()
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &MainWindow::Timer1_Timer);

    CMDialog1 = new CommonDialog(this);
    CMDialog1->setObjectName(QStringLiteral("CMDialog1"));
    CMDialog1->DialogTitle = QStringLiteral("QVN- Quorvane ");
    CMDialog1->InitDir = QStringLiteral("c:\\temp");
    CMDialog1->DefaultExt = QStringLiteral("*.qvn");
    CMDialog1->FileName = QString();
    CMDialog1->Filter = QStringLiteral("*.*");
    CMDialog1->FilterIndex = 0;
    CMDialog1->Flags = 0;
    CMDialog1->CancelError = true;

    HTTP = new HttpClient(this);
    HTTP->setObjectName(QStringLiteral("HTTP"));
    connect(HTTP, &HttpClient::StateChanged, this, &MainWindow::HTTP_StateChanged);
    connect(HTTP, &HttpClient::ProtocolStateChanged, this, &MainWindow::HTTP_ProtocolStateChanged);
    connect(HTTP, &HttpClient::DocInput, this, &MainWindow::HTTP_DocInput);

    m_retrieval = new Retrieval(*HTTP, m_programFolder, this);
    connect(m_retrieval, &Retrieval::documentBegun, this,
            [this] { txtDocument->setText(QByteArray()); });
    connect(m_retrieval, &Retrieval::progressChanged, this,
            [this](const QString &text) { Status->setPanelText(3, text); });
    connect(m_retrieval, &Retrieval::finished, this, &MainWindow::findEnded);

    Images = new ImageList(this);
    Images->setObjectName(QStringLiteral("Images"));
    for (const char *name : {":/find.bmp", ":/cancel.bmp", ":/send.bmp"})
        Images->add(maskedPicture(QString::fromLatin1(name)));
}

void MainWindow::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    Label1[0] = new QLabel(QStringLiteral("Address:"), client);
    Label1[0]->setGeometry(6, 6, 41, 13);

    cmbURL = new QComboBox(client);
    cmbURL->setObjectName(QStringLiteral("cmbURL"));
    cmbURL->setGeometry(48, 2, 441, 21);
    cmbURL->setEditable(true);
    // The list grows only with addresses fetched, never by itself on Enter,
    // and the typed text is never completed from it.
    cmbURL->setInsertPolicy(QComboBox::NoInsert);
    cmbURL->setCompleter(nullptr);
    cmbURL->setEditText(QStringLiteral(QUORVANE_START_ADDRESS));
    cmbURL->lineEdit()->installEventFilter(this);
    cmbURL->installEventFilter(this);

    txtDocument = new TextBox(client);
    txtDocument->setObjectName(QStringLiteral("txtDocument"));
    txtDocument->setGeometry(0, 33, 542, 304);
    txtDocument->setMaxLength(65000);
    txtDocument->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDocument->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDocument->setTabChangesFocus(true);

    Label1[1] = new QLabel(QStringLiteral("Version"), client);
    Label1[1]->setGeometry(16, 352, 43, 17);

    txtFileName = new QLineEdit(QStringLiteral("2.01"), client);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    txtFileName->setGeometry(64, 352, 65, 19);
    QPalette grey = txtFileName->palette();
    grey.setColor(QPalette::Base, kLightGrey);
    txtFileName->setPalette(grey);

    Label2 = new WrapLabel(QStringLiteral("Quorvane") + QString(48, u' ')
                               + QStringLiteral("Hint: You can edit the Listed Files."),
                           client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(144, 344, 393, 33);

    Text1 = new QLineEdit(client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(296, 360, 105, 19);
    connect(Text1, &QLineEdit::textChanged, this, &MainWindow::Text1_Change);

    for (int i = 0; i < 2; ++i) {
        Label1[i]->setObjectName(QStringLiteral("Label1"));
        Label1[i]->setProperty("Index", i);
        Label1[i]->setTextFormat(Qt::PlainText);
    }
    shrinkToFit(Label1[0]);
    shrinkToFit(Label1[1]);

    setTabOrder(cmbURL, txtDocument);
    setTabOrder(txtDocument, txtFileName);
    setTabOrder(txtFileName, Text1);
    cmbURL->setFocus();
}

void MainWindow::createToolbar()
{
    Tools = new Toolbar(centralWidget());
    Tools->setObjectName(QStringLiteral("Tools"));
    Tools->setImageList(Images);
    Tools->setGeometry(496, 0, 75, 26);
    Tools->addButton(1, QStringLiteral("Connect and Find HyperLinks "));
    Tools->addButton(2, QStringLiteral("Cancel Find"));
    Tools->addButton(3, QStringLiteral("Send Document"), false);
    for (int i = 1; i <= Tools->buttonCount(); ++i) {
        if (QWidget *button = Tools->widgetForAction(Tools->button(i)))
            button->setFixedSize(24, 22);
    }
    connect(Tools, &Toolbar::ButtonClick, this, &MainWindow::Tools_ButtonClick);
}

void MainWindow::createStatusBar()
{
    Status = new StatusBar(centralWidget());
    Status->setObjectName(QStringLiteral("Status"));
    Status->setGeometry(0, 379, 542, 18);
    Status->addPanel(96, false);
    Status->addPanel(96, false);
    Status->addPanel(0, true);
    // Where the files went: shown over any panel without a tool tip of its own.
    Status->setToolTip(filesKeptIn(m_programFolder));
}

void MainWindow::createMenus()
{
    Files = menuBar()->addMenu(QStringLiteral("&File"));
    Files->setObjectName(QStringLiteral("Files"));
    Files->setProperty("Index", 1);
    const char *captions[] = {"&Open For Edit", "&Save", "&Clear", "&Exit"};
    for (int index = 1; index <= 4; ++index) {
        QAction *item = Files->addAction(QString::fromLatin1(captions[index - 1]));
        item->setObjectName(QStringLiteral("mnuFileItem"));
        item->setProperty("Index", index);
        connect(item, &QAction::triggered, this,
                [this, index] { m_fileMenu->mnuFileItem_Click(short(index)); });
        mnuFileItem[index] = item;
    }

    hlp = menuBar()->addAction(QStringLiteral("Help"));
    hlp->setObjectName(QStringLiteral("hlp"));
    connect(hlp, &QAction::triggered, this, &MainWindow::hlp_Click);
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

void MainWindow::Form_Load()
{
    showTime();
    Status->setPanelText(1, HTTP->StateString());
    Status->setPanelText(2, HTTP->ProtocolStateString());
}

void MainWindow::Text1_Change()
{
    // Any change, a typed one too, (re)starts the once-a-second clock.
    if (!Timer1->isActive() || Timer1->interval() != 1000)
        Timer1->start(1000);
}

void MainWindow::Timer1_Timer()
{
    showTime();
}

void MainWindow::showTime()
{
    Text1->setText(clockText(QDateTime::currentDateTime()));
    // The box is narrower than most locales' time text: show its start, the
    // date, as a text box does, unless the user is typing there.
    if (!Text1->hasFocus())
        Text1->setCursorPosition(0);
}

void MainWindow::hlp_Click()
{
    if (!Form1)
        Form1 = new AboutBox(this);
    Form1->show();
    Form1->raise();
    Form1->activateWindow();
}

void MainWindow::Tools_ButtonClick(int index)
{
    if (index == 1) {
        m_retrieval->find(text::fromDisplay(cmbURL->currentText()));
    } else if (index == 2) {
        HTTP->Cancel();
    } else if (index == 3) {
        HTTP->SendDoc(cmbURL->currentText(), txtFileName->text());
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == cmbURL || watched == cmbURL->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter finds with any modifier held, exactly as the find button.
            Tools_ButtonClick(1);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::HTTP_StateChanged(short State)
{
    Status->setPanelText(1, HTTP->StateString());
    mousepointer::set(State == HttpClient::Disconnected ? mousepointer::Default
                                                        : mousepointer::Hourglass);
}

void MainWindow::HTTP_ProtocolStateChanged(short)
{
    Status->setPanelText(2, HTTP->ProtocolStateString());
}

void MainWindow::HTTP_DocInput(HttpDocInput &doc)
{
    switch (doc.State()) {
    case HttpDocument::Data:
        Status->setPanelText(3, progressText("Sending Doc...", doc.BytesTransferred(),
                                             doc.BytesTotal()));
        break;
    case HttpDocument::End:
        Status->setPanelText(3, QString());
        break;
    default:
        break;
    }
}

void MainWindow::findEnded(const RetrievalOutcome &outcome)
{
    if (!outcome.documentEnded())
        return;
    txtDocument->setText(outcome.reportBoxText);
    Status->setPanelText(3, QString());
    recordAddress(outcome);

    if (!outcome.problem.isEmpty()) {
        // Shown once the client's event has returned, so its modal loop does
        // not run inside the client's signal.
        QTimer::singleShot(0, this, [this, problem = outcome.problem] {
            msgbox::MsgBox(problem, msgbox::Exclamation, QString(), this);
        });
    }
}

void MainWindow::recordAddress(const RetrievalOutcome &outcome)
{
    // What the user typed into the box while the find ran stays; the address
    // fetched still joins the list.
    if (text::fromDisplay(cmbURL->currentText()) == outcome.typed)
        cmbURL->setEditText(outcome.address);
    for (int i = 0; i < cmbURL->count(); ++i) {
        if (cmbURL->itemText(i) == outcome.address)
            return;
    }
    // The first entry of an empty list would become the box's text.
    const QString text = cmbURL->currentText();
    cmbURL->addItem(outcome.address);
    cmbURL->setEditText(text);
}

void MainWindow::OpenFile(QString &name)
{
    m_editorFiles->OpenFile(name);
}

void MainWindow::CloseFile(QString &name)
{
    m_editorFiles->CloseFile(name);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The close box ends the program as Exit does, hidden windows included.
    event->accept();
    endProgram();
}
