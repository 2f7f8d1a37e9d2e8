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

void EditorFiles::OpenFile(QString &Filename)
{
    const QString caption = kCaptionPrefix + Filename;
    if (m_window->windowTitle() == caption)
        return;

    const editor::FileRead read = editor::readWholeFile(Filename);
    if (!read.isRead()) {
        msgbox::show(QStringLiteral("Error encountered while trying to open file, please retry."),
                     msgbox::Exclamation, QStringLiteral("Text Editor"), m_window);
        return;
    }
    m_document->setText(read.bytes);
    m_window->setWindowTitle(caption);
}

void EditorFiles::CloseFile(QString &Filename)
{
    if (editor::fileListed(Filename)) {
        const int answer = msgbox::show(QStringLiteral("Overwrite existing file?"),
                                        msgbox::YesNo | msgbox::Question | msgbox::DefaultButton2,
                                        QString(), m_window);
        if (answer == msgbox::No)
            return;
    }

    if (!editor::writeWholeFile(Filename, m_document->text() + QByteArrayLiteral("\r\n"))) {
        msgbox::show(QStringLiteral("Error occurred while trying to close file, please retry."),
                     msgbox::Exclamation, QString(), m_window);
        return;
    }
    Filename = QStringLiteral("Untitled");
}
