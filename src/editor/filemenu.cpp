#include "editor/filemenu.h"

#include "editor/editorfiles.h"
#include "files/filerules.h"
#include "widgets/commondialog.h"
#include "widgets/programend.h"
#include "widgets/statusbar.h"
#include "widgets/textbox.h"

namespace {

const QString kFilter =
    QStringLiteral("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat");
constexpr int kFilterIndex = 2;

} // namespace

FileMenu::FileMenu(TextBox *document, CommonDialog *dialog, EditorFiles &files, StatusBar *status)
    : m_document(document)
    , m_dialog(dialog)
    , m_files(files)
    , m_status(status)
{
}

void FileMenu::showNotOpened(const QString &text)
{
    if (!m_status)
        return;
    // A file opened clears what an earlier one left, and nothing else: the panel
    // may show a find's progress meanwhile.
    if (text.isEmpty() && m_status->panelText(3) != m_notOpenedShown)
        return;
    m_status->setPanelText(3, text);
    m_notOpenedShown = text;
}

void FileMenu::trigger(int item)
{
    switch (item) {
    case OpenForEdit: {
        m_dialog->setFilter(kFilter);
        m_dialog->setFilterIndex(kFilterIndex);
        if (!m_dialog->showOpenDialog())
            return;
        m_fileName = m_dialog->fileName();
        // A file that cannot be read ends the command without a message box, the
        // box untouched; the status bar says why.
        const editor::FileRead read = editor::readWholeFile(m_fileName);
        if (read.isRead())
            m_document->setText(read.bytes);
        showNotOpened(editor::notOpenedText(read));
        return;
    }
    case Save: {
        m_dialog->setFilter(kFilter);
        m_dialog->setFilterIndex(kFilterIndex);
        if (!m_dialog->showSaveDialog())
            return;
        m_fileName = m_dialog->fileName();
        // The "Untitled" saveFile() gives back after a save is its caller's
        // own; the window keeps the chosen name.
        m_files.saveFile(m_fileName);
        return;
    }
    case Clear:
        m_document->setText(QByteArray());
        return;
    case Exit:
        endProgram();
        return;
    default:
        return;
    }
}
