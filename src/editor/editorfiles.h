#pragma once

#include <QString>

class QWidget;
class TextBox;

// The editor's file operations on the report box, offered by the main window
// as its public members OpenFile and CloseFile.
class EditorFiles
{
public:
    EditorFiles(QWidget *window, TextBox *document);

    // Loads the file into the report box and names it in the window's caption;
    // does nothing when the caption already names it.
    void OpenFile(QString &Filename);

    // Saves the report box to the file, asking first when it exists; sets
    // Filename to "Untitled" after a successful save.
    void CloseFile(QString &Filename);

private:
    QWidget *m_window;
    TextBox *m_document;
};
