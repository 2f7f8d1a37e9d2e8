#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The common Open and Save file dialog. Its settings are plain members, set
// by the window that owns it; ShowOpen() and ShowSave() show it modally.
class CommonDialog : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Open, Save };

    explicit CommonDialog(QWidget *parent = nullptr);

    QString DialogTitle;
    QString InitDir;
    QString DefaultExt;
    QString FileName;    // name shown first; the full path chosen afterwards
    QString Filter;      // "description|pattern|description|pattern..."
    int FilterIndex = 0; // entry of Filter selected first, counted from 1
    int Flags = 0;
    bool CancelError = false;

    // Show the dialog and wait for the user. On a confirmed name, FileName
    // holds its full path and the call returns true. On Cancel it returns
    // false when CancelError is set (the caller's failure), else true with
    // FileName unchanged.
    bool ShowOpen();
    bool ShowSave();

    // Tests answer the dialog without showing it: the function gets the
    // dialog and the mode and returns the chosen path, or nothing for Cancel.
    using Answerer = std::function<std::optional<QString>(const CommonDialog &, Mode)>;
    static void setAnswerer(Answerer answerer);

private:
    bool show(Mode mode);
};
