#pragma once

#include <QByteArray>
#include <QPlainTextEdit>

// A multi-line text box whose text is a byte string.
//
// Qt's document turns CR LF and lone CR into its own paragraph breaks, so the
// box keeps the bytes it was given and hands them back unchanged until the user
// edits the text; from then on its text is what the view shows, with every line
// break written as CR LF.
//
// setText() only stores the bytes: the view catches up once, when the event
// loop next runs, so a handler may set the text many times at almost no cost.
// The maximum length limits what the user types or pastes, never what the
// program sets.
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
    void insertFromMimeData(const QMimeData *source) override;

private:
    int roomLeft() const;
    void onContentsChanged();

    QByteArray m_bytes;
    bool m_viewStale = false;
    bool m_syncQueued = false;
    bool m_syncing = false;
    bool m_editedByUser = false;
    int m_maxLength = 0; // 0: no limit
};
