#pragma once

#include <QByteArray>
#include <QPlainTextEdit>

// A multi-line text box whose text is a byte string.
//
// Each line of the view remembers the bytes that ended it (CR LF, lone LF or
// lone CR), so that the text reads back byte for byte as it was set but for
// what the user edited. A line break the user types, pastes or commits from an
// input method is CR LF.
// Bytes that are no UTF-8, and the characters the view would take for breaks
// of its own, are shown as private-use stand-ins that read back as their
// bytes (text/displaytext.h); a character of that private-use range that the user
// types, pastes, drops or commits from an input method reads back as its own
// UTF-8. A copy within the box carries the bytes it was copied from, so that
// pasting it back keeps them (its line breaks becoming pasted ones).
//
// setText() only stores the bytes: the view catches up once, when the event
// loop next runs, so a handler may set the text many times at almost no cost.
// The maximum length limits what the user types, pastes or commits from an
// input method, never what the program sets.
class TextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TextBox(QWidget *parent = nullptr);

    void setText(const QByteArray &bytes);
    QByteArray text() const;

    void setMaxLength(int characters) { m_maxLength = characters; }
    int maxLength() const { return m_maxLength; }

    // True once the user has changed the text since the program last set it.
    bool isEditedByUser() const { return m_editedByUser; }

    // Brings the view up to date with the last text set (done by itself when
    // the event loop runs or the box is used).
    void syncView();

protected:
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void inputMethodEvent(QInputMethodEvent *e) override;

private:
    int roomLeft() const;
    QByteArray bytesOf(int from, int to) const;
    void insertTyped(const QString &text);
    void insertLines(QString text, bool typed);
    void onContentsChanged();

    QByteArray m_bytes;
    bool m_viewStale = false;
    bool m_syncQueued = false;
    bool m_syncing = false;
    bool m_editedByUser = false;
    int m_maxLength = 0; // 0: no limit
};
