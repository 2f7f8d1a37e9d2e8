/*
 * Turns a menu index into an action on the report box: load a file, save the text, empty the box
 * or end the program. Both file commands store the dialog's chosen name through a reference to the
 * caller's string, which must therefore outlive this object.
 */
#include "editor/filemenu.h"

#include "editor/editorfiles.h"
#include "editor/filerules.h"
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

void FileMenu::trigger(int item)
{
    switch (item) {
    case OpenForEdit: {
        m_dialog->setFilter(kFilter);
        m_dialog->setFilterIndex(kFilterIndex);
        if (!m_dialog->showOpenDialog())
            return;
        // The file is read directly, not through EditorFiles::OpenFile, so the caption is neither
        // checked nor changed and choosing the same file again reloads it.
        m_filename = m_dialog->fileName();
        // A file that cannot be read ends the command silently, the box untouched.
        if (const std::optional<QByteArray> bytes = editor::readWholeFile(m_filename))
            m_document->setText(*bytes);
        return;
    }
    case Save: {
        m_dialog->setFilter(kFilter);
        m_dialog->setFilterIndex(kFilterIndex);
        if (!m_dialog->showSaveDialog())
            return;
        m_filename = m_dialog->fileName();
        // CloseFile turns its argument into "Untitled"; the window keeps the chosen name.
        QString copy = m_filename;
        // Asks before overwriting and shows its own errors; no result comes back here.
        m_files.CloseFile(copy);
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
