#include "editor/filemenu.h"

#include "editor/editorfiles.h"
#include "widgets/commondialog.h"
#include "widgets/programend.h"
#include "widgets/textbox.h"

namespace {

const QString kFilter =
    QStringLiteral("All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat");
constexpr int kFilterIndex = 2;

} // namespace

FileMenu::FileMenu(TextBox *document, CommonDialog *dialog, QString &filename, EditorFiles &files)
    : m_document(document)
    , m_dialog(dialog)
    , m_filename(filename)
    , m_files(files)
{
}

void FileMenu::mnuFileItem_Click(int index)
{
    switch (index) {
    case 1: { // Open For Edit
        m_dialog->Filter = kFilter;
        m_dialog->FilterIndex = kFilterIndex;
        if (!m_dialog->ShowOpen())
            return;
        m_filename = m_dialog->FileName;
        // A file that cannot be read ends the command silently, the box untouched.
        if (const std::optional<QByteArray> bytes = editor::readWholeFile(m_filename))
            m_document->setText(*bytes);
        return;
    }
    case 2: { // Save
        m_dialog->Filter = kFilter;
        m_dialog->FilterIndex = kFilterIndex;
        if (!m_dialog->ShowSave())
            return;
        m_filename = m_dialog->FileName;
        // CloseFile turns its argument into "Untitled"; the window keeps the chosen name.
        QString copy = m_filename;
        m_files.CloseFile(copy);
        return;
    }
    case 3: // Clear
        m_document->setText(QByteArray());
        return;
    case 4: // Exit
        endProgram();
        return;
    default:
        return;
    }
}
