#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The common Open and Save file dialog. Its settings are plain members, set
// by the window that owns it; ShowOpen() and ShowSave() show it modally.
//
// The dialog shown is Qt's own (never the native one), named after this
// object, so tests can find it as the active modal widget and answer it.
class CommonDialog : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Open, Save };

    explicit CommonDialog(QWidget *parent = nullptr);

    QString DialogTitle;
    QString InitDir;     // used when that folder exists, else the system's temporary folder
    QString DefaultExt;  // "*.qvn", ".qvn" or "qvn": added to a saved name that has none
    QString FileName;    // name shown first; the full path chosen afterwards
    QString Filter;      // "description|pattern|description|pattern..."
    int FilterIndex = 0; // entry of Filter selected first, counted from 1
    int Flags = 0;       // kept for the owner; the dialog asks nothing and checks nothing
    bool CancelError = false;

    // Show the dialog and wait for the user. On a confirmed name, FileName
    // holds its full path and the call returns true. On Cancel it returns
    // false when CancelError is set (the caller's failure), else true with
    // FileName unchanged.
    bool ShowOpen();
    bool ShowSave();

    // Tests answer the dialog without showing it: the function gets the
    // dialog and the mode and returns the name the user confirms, or nothing
    // for Cancel. The answer is then treated as a confirmed name would be
    // (default extension, FileName, result). An empty function shows the
    // real dialog again.
    using Answerer = std::function<std::optional<QString>(const CommonDialog &, Mode)>;
    static void setAnswerer(Answerer answerer);

    // The filter text as the dialog's type list: one "description (patterns)"
    // entry per description and pattern pair, the patterns written the way
    // this system matches them ("*.*" becomes "*", ";" separates patterns).
    // Only the description is shown to the user.
    static QStringList nameFilters(const QString &filter);

    // Entry of nameFilters() selected first, from 0: FilterIndex - 1, or the
    // first entry when FilterIndex is out of range.
    int selectedFilter() const;

    // Folder the dialog shows first when no earlier name leads elsewhere.
    QString startFolder() const;

    // The path with the default extension added when its file name has no
    // extension of its own (no "." in it).
    static QString withDefaultExt(const QString &path, const QString &defaultExt);

private:
    bool show(Mode mode);
    std::optional<QString> runDialog(Mode mode);
};
