#include "platform/textbox.h"

#include "platform/ansitext.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// How a line ended is kept in the character format of the paragraph separator
// that follows it: that character goes and comes back with the break itself in
// every edit, undo and redo, where a block's format or user state may pass to
// the next line. A separator without the property (typed, pasted) is CR LF.
constexpr int kLineEnd = QTextFormat::UserProperty + 1;
enum LineEnd { CrLf = 0, Lf = 1, Cr = 2 };

QTextCharFormat breakFormat(int end)
{
    QTextCharFormat format;
    if (end != CrLf)
        format.setProperty(kLineEnd, end);
    return format;
}

QByteArrayView endBytes(const QTextCharFormat &format)
{
    switch (format.intProperty(kLineEnd)) {
    case Lf:
        return "\n";
    case Cr:
        return "\r";
    default:
        return "\r\n";
    }
}

// Text from the clipboard as the view shows it: its own line breaks are left
// to the caller, the characters the view would break at become stand-ins.
QString viewTextOf(QStringView typed)
{
    QString text;
    text.reserve(typed.size());
    for (const QChar c : typed) {
        const char32_t shown = ansi::viewCharacter(c.unicode());
        if (shown == c.unicode()) {
            text.append(c);
        } else {
            text.append(QChar(QChar::highSurrogate(shown)));
            text.append(QChar(QChar::lowSurrogate(shown)));
        }
    }
    return text;
}

} // namespace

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
    const QTextDocument *doc = document();
    QByteArray bytes;
    bytes.reserve(doc->characterCount() + doc->blockCount());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin())
            bytes.append(endBytes(block.charFormat()));
        ansi::appendViewBytes(bytes, block.text());
    }
    return bytes;
}

void TextBox::syncView()
{
    m_syncQueued = false;
    if (!m_viewStale)
        return;
    m_viewStale = false;
    m_syncing = true;

    QString shown;
    shown.reserve(m_bytes.size());
    ansi::appendViewText(shown, m_bytes);

    // Every line end becomes one paragraph separator, in place; each run of
    // lines with the same ends goes into the document in one insertion.
    QTextDocument *doc = document();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QChar *out = shown.data();
    const qsizetype n = shown.size();
    qsizetype written = 0;
    qsizetype runStart = 0;
    int runEnd = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = out[i].unicode();
        if (c != u'\r' && c != u'\n') {
            out[written++] = out[i];
            continue;
        }
        int end = Lf;
        if (c == u'\r') {
            end = i + 1 < n && out[i + 1] == u'\n' ? CrLf : Cr;
            i += end == CrLf;
        }
        if (runEnd != -1 && end != runEnd) {
            cursor.insertText(QString(out + runStart, written - runStart), breakFormat(runEnd));
            runStart = written;
        }
        runEnd = end;
        out[written++] = QChar::ParagraphSeparator;
    }
    shown.truncate(written);
    const QTextCharFormat lastFormat = breakFormat(runEnd == -1 ? CrLf : runEnd);
    if (runStart == 0)
        cursor.insertText(shown, lastFormat);
    else
        cursor.insertText(QStringView(shown).sliced(runStart).toString(), lastFormat);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true); // and nothing to undo: the text is the program's
    doc->setModified(false);

    setTextCursor(QTextCursor(doc));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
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
            // A plain paragraph break, whatever modifier is held, that ends its
            // line with CR LF: the view's own would copy the ends of the line.
            QTextCursor cursor = textCursor();
            cursor.insertBlock(cursor.blockFormat(), breakFormat(CrLf));
            setTextCursor(cursor);
            ensureCursorVisible();
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TextBox::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText())
        insertTyped(source->text());
}

void TextBox::inputMethodEvent(QInputMethodEvent *e)
{
    // A commit that replaces text, or one the view can take as it is, goes the
    // usual way; one with line breaks, or longer than the room left, is
    // inserted as pasted text would be, and the composition goes on after it.
    const QString commit = e->commitString();
    const bool hasBreak = commit.contains(u'\n') || commit.contains(u'\r');
    if (isReadOnly() || commit.isEmpty() || e->replacementLength() != 0
        || (!hasBreak && commit.size() <= roomLeft())) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    insertTyped(commit);
    QInputMethodEvent rest(e->preeditString(), e->attributes());
    QPlainTextEdit::inputMethodEvent(&rest);
    e->accept();
}

void TextBox::insertTyped(QString text)
{
    const int room = roomLeft();
    if (text.size() > room)
        text.truncate(room);
    if (text.isEmpty())
        return;

    // Line by line, each break in the text a typed one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    bool first = true;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!first)
            cursor.insertBlock(cursor.blockFormat(), breakFormat(CrLf));
        first = false;
        cursor.insertText(viewTextOf(line), QTextCharFormat());
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}
