#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class AboutBox;
class CommonDialog;
class EditorFiles;
class FileMenu;
class HttpClient;
class HttpDocInput;
class ImageList;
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

    // The editor's public members.
    QString Filename;
    void OpenFile(QString &Filename);
    void CloseFile(QString &Filename);

    // The toolbar's button click; Enter in the address box calls it with 1.
    void Tools_ButtonClick(int index);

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

    void Form_Load();
    void Text1_Change();
    void Timer1_Timer();
    void showTime();
    void hlp_Click();
    void HTTP_StateChanged(short State);
    void HTTP_ProtocolStateChanged(short ProtocolState);
    void HTTP_DocInput(HttpDocInput &doc);
    void findEnded(const RetrievalOutcome &outcome);
    void recordAddress(const RetrievalOutcome &outcome);

    QString m_programFolder;

    QLabel *Label1[2] = {};
    QComboBox *cmbURL = nullptr;
    StatusBar *Status = nullptr;
    Toolbar *Tools = nullptr;
    TextBox *txtDocument = nullptr;
    QLineEdit *txtFileName = nullptr;
    WrapLabel *Label2 = nullptr;
    QLineEdit *Text1 = nullptr;

    QTimer *Timer1 = nullptr;
    CommonDialog *CMDialog1 = nullptr;
    HttpClient *HTTP = nullptr;
    ImageList *Images = nullptr;

    QMenu *Files = nullptr;
    QAction *mnuFileItem[5] = {}; // indexes 1 to 4
    QAction *hlp = nullptr;

    AboutBox *Form1 = nullptr; // loaded on the first Help click

    // The find under way: it receives the document and stores its hyperlinks.
    Retrieval *m_retrieval = nullptr;

    std::unique_ptr<EditorFiles> m_editorFiles;
    std::unique_ptr<FileMenu> m_fileMenu;
};
