#pragma once

#include <QString>

class CommonDialog;
class EditorFiles;
class TextBox;

// The File menu's commands.
class FileMenu
{
public:
    // The menu's items, by their index there.
    enum Item { OpenForEdit = 1, Save = 2, Clear = 3, Exit = 4 };

    FileMenu(TextBox *document, CommonDialog *dialog, QString &filename, EditorFiles &files);

    // Runs the command of the item with that index; any other index does nothing.
    void trigger(int item);

private:
    TextBox *m_document;
    CommonDialog *m_dialog;
    QString &m_filename;
    EditorFiles &m_files;
};
