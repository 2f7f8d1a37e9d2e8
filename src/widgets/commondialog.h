#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The common Open and Save file dialog. Its settings are plain members, set
// by the window that owns it; showOpenDialog() and showSaveDialog() show it modally.
//
// The dialog shown is Qt's own (never the native one), named after this
// object, so tests can find it as the active modal widget and answer it.
class CommonDialog : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Open, Save };

    explicit CommonDialog(QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    // Used when that folder exists, else the system's temporary folder.
    QString initialFolder() const { return m_initialFolder; }
    void setInitialFolder(const QString &folder) { m_initialFolder = folder; }
    // "*.qvn", ".qvn" or "qvn": added to a saved name that has none.
    QString defaultSuffix() const { return m_defaultSuffix; }
    void setDefaultSuffix(const QString &suffix) { m_defaultSuffix = suffix; }
    // The name shown first; the full path chosen afterwards.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }
    // "description|pattern|description|pattern...".
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter) { m_filter = filter; }
    // The entry of filter() selected first, counted from 1; after a confirmed
    // name, the entry the user had chosen.
    int filterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }
    // Whether Cancel makes the show functions return false.
    bool cancelIsError() const { return m_cancelIsError; }
    void setCancelIsError(bool isError) { m_cancelIsError = isError; }

    // Show the dialog and wait for the user. On a confirmed name, fileName()
    // holds its full path and the call returns true. On Cancel it returns
    // false when cancelIsError() is set (the caller's failure), else true with
    // fileName() unchanged.
    bool showOpenDialog();
    bool showSaveDialog();

    // Tests answer the dialog without showing it: the function gets the
    // dialog and the mode and returns the name the user confirms, or nothing
    // for Cancel. The answer is then treated as a confirmed name would be
    // (default suffix, fileName(), result). An empty function shows the
    // real dialog again.
    using Answerer = std::function<std::optional<QString>(const CommonDialog &, Mode)>;
    static void setAnswerer(Answerer answerer);

    // The filter text as the dialog's type list: one "description (patterns)"
    // entry per description and pattern pair, the patterns written the way
    // this system matches them ("*.*" becomes "*", ";" separates patterns).
    // Only the description is shown to the user.
    static QStringList nameFilters(const QString &filter);

    // Entry of nameFilters() selected first, from 0: filterIndex() - 1, or the
    // first entry when filterIndex() is out of range.
    int selectedFilter() const;

    // Folder the dialog shows first when no earlier name leads elsewhere.
    QString startFolder() const;

    // The path with the default extension added when its file name has no
    // extension of its own (no "." in it).
    static QString withDefaultSuffix(const QString &path, const QString &defaultSuffix);

private:
    bool show(Mode mode);
    std::optional<QString> runDialog(Mode mode);

    QString m_title;
    QString m_initialFolder;
    QString m_defaultSuffix;
    QString m_fileName;
    QString m_filter;
    int m_filterIndex = 0;
    bool m_cancelIsError = false;
    QByteArray m_dialogState; // the shown dialog's view, history and side bar
};
