#include "platform/textbox.h"

#include "platform/ansitext.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

TextBox::TextBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChanged, this, &TextBox::onContentsChanged);
}

void TextBox::setText(const QByteArray &bytes)
{
    m_bytes = bytes;
    m_editedByUser = false;
    m_viewStale = true;
    if (!m_syncQueued) {
        m_syncQueued = true;
        QMetaObject::invokeMethod(this, &TextBox::syncView, Qt::QueuedConnection);
    }
}

QByteArray TextBox::text() const
{
    if (!m_editedByUser)
        return m_bytes;
    QString shown = document()->toRawText();
    shown.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    shown.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return ansi::fromDisplay(shown);
}

void TextBox::syncView()
{
    m_syncQueued = false;
    if (!m_viewStale)
        return;
    m_viewStale = false;
    m_syncing = true;
    setPlainText(ansi::toDisplay(m_bytes));
    m_syncing = false;
}

bool TextBox::event(QEvent *e)
{
    // Anything that may show or change the text sees the latest text first.
    if (m_viewStale && e->type() != QEvent::MetaCall)
        syncView();
    return QPlainTextEdit::event(e);
}

bool TextBox::viewportEvent(QEvent *e)
{
    if (m_viewStale)
        syncView();
    return QPlainTextEdit::viewportEvent(e);
}

void TextBox::onContentsChanged()
{
    if (m_syncing)
        return;
    if (!m_editedByUser) {
        m_editedByUser = true;
        m_bytes.clear();
    }
}

int TextBox::roomLeft() const
{
    if (m_maxLength <= 0)
        return INT_MAX;
    const int length = document()->characterCount() - 1;
    const int selected = int(textCursor().selectedText().size());
    return qMax(0, m_maxLength - (length - selected));
}

void TextBox::keyPressEvent(QKeyEvent *e)
{
    const bool lineBreak = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const bool typesText = lineBreak || (!e->text().isEmpty() && e->text().at(0).isPrint());
    if (typesText && !isReadOnly()) {
        const int needed = lineBreak ? 2 : int(e->text().size());
        if (roomLeft() < needed) {
            e->accept();
            return;
        }
        if (lineBreak) {
            // A plain paragraph break, whatever modifier is held, so it reads back as CR LF.
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TextBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    QString pasted = source->text();
    const int room = roomLeft();
    if (pasted.size() > room)
        pasted.truncate(room);
    if (!pasted.isEmpty())
        textCursor().insertText(pasted);
}
