#include "widgets/textbox.h"

#include "text/displaytext.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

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

// A character the user typed that is of the range the view keeps for bytes
// that are no UTF-8 and for stand-ins carries this mark in its character
// format, so that it reads back as its own UTF-8. The mark goes with the
// character through every edit, undo and redo.
constexpr int kTyped = QTextFormat::UserProperty + 2;

// The box's own bytes on the clipboard and in a drag, so that a copy within
// the box keeps the bytes that are no UTF-8.
constexpr auto kBytesFormat = "application/x-quorvane-bytes";

// A code point of a text and how many code units it takes there.
struct CodePoint
{
    char32_t value = 0;
    qsizetype units = 1;
};

CodePoint codePointAt(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size()
        && QChar::isLowSurrogate(text[i + 1].unicode()))
        return {QChar::surrogateToUcs4(u, text[i + 1].unicode()), 2};
    return {u, 1};
}

// Whether typed text holds a character that may not go into the view as it
// is: one it would break its lines at, or one of the reserved range.
bool needsCare(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (text::isReserved(c) || text::viewCharacter(c) != c)
            return true;
        i += units;
    }
    return false;
}

// Inserts one line the user typed: the characters the view would break at
// become stand-ins, and those of the reserved range go in marked.
void insertTypedLine(QTextCursor &cursor, QStringView line)
{
    QString run;
    bool runMarked = false;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        QTextCharFormat format;
        if (runMarked)
            format.setProperty(kTyped, true);
        cursor.insertText(run, format);
        run.clear();
    };
    for (qsizetype i = 0; i < line.size();) {
        const auto [c, units] = codePointAt(line, i);
        const bool marked = text::isReserved(c);
        if (marked != runMarked) {
            flush();
            runMarked = marked;
        }
        const char32_t shown = marked ? c : text::viewCharacter(c);
        if (shown == c)
            run.append(line.sliced(i, units));
        else
            run.append(QChar::fromUcs4(shown));
        i += units;
    }
    flush();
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
    return bytesOf(0, document()->characterCount() - 1);
}

QByteArray TextBox::bytesOf(int from, int to) const
{
    const QTextDocument *doc = document();
    QByteArray bytes;
    bytes.reserve(to - from + doc->blockCount());
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from)
            bytes.append(endBytes(block.charFormat()));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            const QString text = fragment.text();
            const QStringView part =
                QStringView(text).sliced(start - fragment.position(), end - start);
            if (fragment.charFormat().boolProperty(kTyped))
                text::appendTypedBytes(bytes, part);
            else
                text::appendViewBytes(bytes, part);
        }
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
    text::appendViewText(shown, m_bytes);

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
    const bool special = !lineBreak && needsCare(e->text());
    const bool typesText = lineBreak || special
                           || (!e->text().isEmpty() && e->text().at(0).isPrint());
    if (typesText && !isReadOnly()) {
        const int needed = lineBreak ? 2 : int(e->text().size());
        if (roomLeft() < needed) {
            e->accept();
            return;
        }
        if (special) {
            insertTyped(e->text());
            ensureCursorVisible();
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

QMimeData *TextBox::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *mime = new QMimeData;
    mime->setText(QTextDocumentFragment(cursor).toPlainText());
    mime->setData(QString::fromLatin1(kBytesFormat),
                  bytesOf(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

void TextBox::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    if (source->hasFormat(QString::fromLatin1(kBytesFormat))) {
        QString shown;
        text::appendViewText(shown, source->data(QString::fromLatin1(kBytesFormat)));
        insertLines(shown, false);
    } else if (source->hasText()) {
        insertTyped(source->text());
    }
}

void TextBox::inputMethodEvent(QInputMethodEvent *e)
{
    // A commit the view can take as it is goes the usual way; one with line
    // breaks or characters of the reserved range, or (replacing nothing)
    // longer than the room left, is inserted as pasted text would be, and the
    // composition goes on after it.
    const QString commit = e->commitString();
    const bool hasBreak = commit.contains(u'\n') || commit.contains(u'\r');
    const bool special = hasBreak || needsCare(commit);
    if (isReadOnly() || commit.isEmpty()
        || (!special && (e->replacementLength() != 0 || commit.size() <= roomLeft()))) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    if (e->replacementLength() != 0 || e->replacementStart() != 0) {
        // The text the commit replaces, around the cursor, goes as a selection would.
        QTextCursor cursor = textCursor();
        const int at =
            qBound(0, cursor.position() + e->replacementStart(), document()->characterCount() - 1);
        cursor.setPosition(at);
        cursor.setPosition(qMin(at + e->replacementLength(), document()->characterCount() - 1),
                           QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    insertTyped(commit);
    QInputMethodEvent rest(e->preeditString(), e->attributes());
    QPlainTextEdit::inputMethodEvent(&rest);
    e->accept();
}

void TextBox::insertTyped(const QString &text)
{
    insertLines(text, true);
}

void TextBox::insertLines(QString text, bool typed)
{
    const int room = roomLeft();
    if (text.size() > room) {
        // Never half a character.
        const bool splitsPair = room > 0 && text.at(room - 1).isHighSurrogate();
        text.truncate(splitsPair ? room - 1 : room);
    }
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
        if (typed)
            insertTypedLine(cursor, line);
        else if (!line.isEmpty())
            cursor.insertText(line.toString(), QTextCharFormat());
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}
