/*
 * Moves text between a file and the report box, with the window's caption as the record of which
 * file was loaded; failures end in a message box and leave box and caption alone.
 */
#include "editor/editorfiles.h"

#include "files/filerules.h"
#include "widgets/messagebox.h"
#include "widgets/textbox.h"

#include <QWidget>

namespace {

const QString kCaptionPrefix = QStringLiteral("Text Editor: ");

} // namespace

EditorFiles::EditorFiles(QWidget *window, TextBox *document)
    : m_window(window)
    , m_document(document)
{
}

void EditorFiles::openFile(const QString &fileName)
{
    const QString caption = kCaptionPrefix + fileName;
    if (m_window->windowTitle() == caption)
        return;

    const editor::FileRead read = editor::readWholeFile(fileName);
    if (!read.isRead()) {
        msgbox::show(QStringLiteral("Error encountered while trying to open file, please retry."),
                     msgbox::Exclamation, QStringLiteral("Text Editor"), m_window);
        return;
    }
    m_document->setText(read.bytes);
    // Set only after a successful read, so a file that failed to open can be tried again under the
    // same name.
    m_window->setWindowTitle(caption);
}

QString EditorFiles::saveFile(const QString &fileName)
{
    // The name works as a listing pattern: "*.txt" asks as soon as one such file exists, while a
    // folder's name brings no question.
    if (editor::fileListed(fileName)) {
        const int answer = msgbox::show(QStringLiteral("Overwrite existing file?"),
                                        msgbox::YesNo | msgbox::Question | msgbox::DefaultButton2,
                                        QString(), m_window);
        if (answer == msgbox::No)
            return fileName;
    }

    // The line end is added whatever the text ends with: "ab" goes out as four bytes.
    if (!editor::writeWholeFile(fileName, m_document->text() + QByteArrayLiteral("\r\n"))) {
        msgbox::show(QStringLiteral("Error occurred while trying to close file, please retry."),
                     msgbox::Exclamation, QString(), m_window);
        return fileName;
    }
    return QStringLiteral("Untitled");
}
