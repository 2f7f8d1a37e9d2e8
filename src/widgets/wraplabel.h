#pragma once

#include <QLabel>

// A label that wraps its text at word boundaries and keeps together the
// phrases that a run of several blanks separates: a phrase that does not fit
// behind the previous one starts a new line instead of being split, as a
// caption padded with blanks to push its second phrase onto the next line
// expects whatever the font's blank width.
class WrapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrapLabel(const QString &text, QWidget *parent = nullptr);

    // The lines as painted at the label's current width and font.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Shrinks the label's font, a pixel at a time, until its text fits its width.
void shrinkToFit(QLabel *label, int smallestPixelSize = 8);
