#pragma once

#include <QString>

class QWidget;
class TextBox;

// The editor's file operations on the report box, offered by the main window
// as its public members openFile and saveFile (the controls' description
// names them OpenFile and CloseFile).
class EditorFiles
{
public:
    EditorFiles(QWidget *window, TextBox *document);

    // Loads the file into the report box and names it in the window's caption;
    // does nothing when the caption already names it.
    void openFile(const QString &fileName);

    // Saves the report box to the file, asking first when it exists. Returns
    // the name its caller keeps: "Untitled" once the text is saved, fileName
    // when it is not (the question answered No, a failure).
    QString saveFile(const QString &fileName);

private:
    QWidget *m_window;
    TextBox *m_document;
};
