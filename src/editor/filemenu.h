#pragma once

#include <QString>

class CommonDialog;
class EditorFiles;
class StatusBar;
class TextBox;

// The File menu's commands.
class FileMenu
{
public:
    // The menu's items, by their index there.
    enum Item { OpenForEdit = 1, Save = 2, Clear = 3, Exit = 4 };

    // Open For Edit says in the status bar's third panel why it did not open a file.
    FileMenu(TextBox *document, CommonDialog *dialog, EditorFiles &files, StatusBar *status);

    // Runs the command of the item with that index; any other index does nothing.
    void trigger(int item);

    // The name the dialog gave last (the window's public fileName), empty at first.
    const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }

private:
    void showNotOpened(const QString &text);

    TextBox *m_document;
    CommonDialog *m_dialog;
    QString m_fileName;
    EditorFiles &m_files;
    StatusBar *m_status;
    QString m_notOpenedShown; // the panel's text when Open For Edit last put it there
};
