#include "editor/editorfiles.h"

#include "platform/messagebox.h"
#include "platform/textbox.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

#include <new>

namespace editor {

bool hasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

std::optional<QByteArray> readWholeFile(const QString &name)
{
    if (name.isEmpty() || hasWildcard(name))
        return std::nullopt;
    try {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const qint64 length = file.size();
        QByteArray bytes = file.read(length);
        if (bytes.size() != length || file.error() != QFileDevice::NoError)
            return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

bool fileListed(const QString &name)
{
    const QFileInfo info(name);
    const QString pattern = info.fileName();
    if (pattern.isEmpty())
        return false;
    if (!hasWildcard(pattern))
        return info.exists() && !info.isDir();

    // Only "*" and "?" are wildcards here; everything else, "[" included, is itself.
    QString expression;
    for (const QChar c : pattern) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression match(QRegularExpression::anchoredPattern(expression),
                                   QRegularExpression::CaseInsensitiveOption);
    const QDir folder(info.path());
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (match.match(entry).hasMatch())
            return true;
    }
    return false;
}

bool writeWholeFile(const QString &name, const QByteArray &bytes)
{
    if (name.isEmpty() || hasWildcard(name))
        return false;
    try {
        // The old file is replaced only once every byte of the new one is on disk.
        return replaceWholeFile(name, bytes).isEmpty();
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace editor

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

    const std::optional<QByteArray> bytes = editor::readWholeFile(Filename);
    if (!bytes) {
        msgbox::MsgBox(QStringLiteral("Error encountered while trying to open file, please retry."),
                       msgbox::Exclamation, QStringLiteral("Text Editor"), m_window);
        return;
    }
    m_document->setText(*bytes);
    m_window->setWindowTitle(caption);
}

void EditorFiles::CloseFile(QString &Filename)
{
    if (editor::fileListed(Filename)) {
        const int answer = msgbox::MsgBox(QStringLiteral("Overwrite existing file?"),
                                          msgbox::YesNo | msgbox::Question
                                              | msgbox::DefaultButton2,
                                          QString(), m_window);
        if (answer == msgbox::No)
            return;
    }

    if (!editor::writeWholeFile(Filename, m_document->text() + QByteArrayLiteral("\r\n"))) {
        msgbox::MsgBox(QStringLiteral("Error occurred while trying to close file, please retry."),
                       msgbox::Exclamation, QString(), m_window);
        return;
    }
    Filename = QStringLiteral("Untitled");
}
