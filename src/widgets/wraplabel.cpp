/*
 * Draws label text wrapped at words while keeping runs of two or more blanks as gaps between
 * phrases. On each paint, lines() breaks the text afresh for the current font and width, and
 * paintEvent() draws the result from the top down. shrinkToFit() works apart from this and
 * measures a label's text as one unwrapped line.
 */
#include "widgets/wraplabel.h"

#include <QPainter>
#include <QRegularExpression>

WrapLabel::WrapLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QStringList WrapLabel::lines() const
{
    const QFontMetrics metrics(font());
    const int width = contentsRect().width();
    static const QRegularExpression phraseGap(QStringLiteral(" {2,}"));
    static const QRegularExpression wordGap(QStringLiteral(" +"));

    QStringList lines;
    QString current;
    // An empty line takes any piece, so a word wider than the label stays uncut on a line of its
    // own.
    auto place = [&](const QString &piece, const QString &gap) {
        const QString joined = current.isEmpty() ? piece : current + gap + piece;
        if (current.isEmpty() || metrics.horizontalAdvance(joined) <= width) {
            current = joined;
        } else {
            lines << current;
            current = piece;
        }
    };
    // Each phrase with the run of blanks that stands before it.
    const QString all = text();
    qsizetype from = 0;
    QString gap;
    for (auto it = phraseGap.globalMatch(all);;) {
        // One more pass follows the last gap, to place the text after it.
        const bool more = it.hasNext();
        const QRegularExpressionMatch match = more ? it.next() : QRegularExpressionMatch();
        const qsizetype to = more ? match.capturedStart() : all.size();
        const QString phrase = all.mid(from, to - from);
        if (!phrase.trimmed().isEmpty()) {
            // A phrase that does not fit whole after its gap starts a new line and the gap is
            // dropped. Only a phrase wider than a full line is split at its words.
            if (!current.isEmpty()
                && metrics.horizontalAdvance(current + gap + phrase.trimmed()) > width) {
                lines << current;
                current.clear();
            } else if (!current.isEmpty()) {
                // For a gap of three blanks, two are added here and the third comes with the
                // phrase's first word.
                current += gap.left(gap.size() - 1); // place() adds the last blank
            }
            for (const QString &word : phrase.split(wordGap, Qt::SkipEmptyParts))
                place(word, QStringLiteral(" "));
        }
        if (!more)
            break;
        gap = match.captured();
        from = match.capturedEnd();
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

void WrapLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    int y = area.top();
    for (const QString &line : lines()) {
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignTop, line);
        y += lineHeight;
    }
}

void shrinkToFit(QLabel *label, int smallestPixelSize)
{
    QFont font = label->font();
    int size = QFontInfo(font).pixelSize();
    // The smallest size is a floor and is not measured: from 12 with a floor of 9, sizes 12, 11
    // and 10 are tried, then 9 is used even if the text is still too wide.
    while (size > smallestPixelSize
           && QFontMetrics(font).horizontalAdvance(label->text()) > label->width()) {
        font.setPixelSize(--size);
    }
    label->setFont(font);
}
