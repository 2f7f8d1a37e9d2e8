#pragma once

#include "links/linksource.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class AboutBox;
class CommonDialog;
class EditorFiles;
class FileMenu;
class HttpClient;
class HttpDocInput;
class ImageList;
class LinksWindow;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class Retrieval;
struct RetrievalOutcome;
class StatusBar;
class TextBox;
class Toolbar;
class WrapLabel;

// frmHTTP, the working window: the address box, the toolbar, the report box
// that doubles as the editor, the status bar and the clock. Its handlers wire
// the controls' events to the rules in retrieval/, report/ and editor/.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // programFolder is where the counter file and the link files go; the
    // program passes the folder of its executable.
    explicit MainWindow(const QString &programFolder = defaultProgramFolder(),
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    static QString defaultProgramFolder();
    QString programFolder() const { return m_programFolder; }

    // The editor's public members (EditorFiles): the name the File menu's
    // dialog gave last, empty at first, and the two file operations.
    QString fileName() const;
    void setFileName(const QString &fileName);
    void openFile(const QString &fileName);
    QString saveFile(const QString &fileName);

    // The toolbar's buttons, by their index there.
    enum ToolButton { FindButton = 1, CancelButton = 2, SendButton = 3 };

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createToolbar();
    void createStatusBar();
    void createMenus();
    void createComponents();
    void placeWindow();

    void showStartingState();
    void onClockTextChanged();
    void showTime();
    void onHelpTriggered();
    void onLinksTriggered();
    void onStateChanged(short state);
    void onProtocolStateChanged(short protocolState);
    void onDocInput(HttpDocInput &doc);
    // The toolbar's buttons; Enter in the address box finds too.
    void onFindTriggered();
    void onCancelTriggered();
    void onSendTriggered();
    void findEnded(const RetrievalOutcome &outcome);
    void announceReport();
    void recordAddress(const RetrievalOutcome &outcome);

    QString m_programFolder;

    QLabel *m_addressLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QComboBox *m_addressBox = nullptr;
    StatusBar *m_statusBar = nullptr;
    Toolbar *m_toolbar = nullptr;
    TextBox *m_reportBox = nullptr;
    QLineEdit *m_versionBox = nullptr;
    WrapLabel *m_hintLabel = nullptr;
    QLineEdit *m_clock = nullptr;

    QTimer *m_clockTimer = nullptr;
    CommonDialog *m_fileDialog = nullptr;
    HttpClient *m_http = nullptr;
    ImageList *m_images = nullptr;

    QMenu *m_fileMenu = nullptr;
    QAction *m_helpAction = nullptr;
    QAction *m_linksAction = nullptr;

    AboutBox *m_aboutBox = nullptr;              // loaded on the first Help click
    LinksWindow *m_linksWindow = nullptr;        // made when first opened
    std::optional<links::LinkSource> m_lastFind; // the last find that stored its link file

    // The find under way: it receives the document and stores its hyperlinks.
    Retrieval *m_retrieval = nullptr;

    std::unique_ptr<EditorFiles> m_editorFiles;
    std::unique_ptr<FileMenu> m_fileCommands;
};
