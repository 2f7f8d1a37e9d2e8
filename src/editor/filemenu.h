#pragma once

#include <QString>

class CommonDialog;
class EditorFiles;
class TextBox;

// The File menu's commands: 1 Open For Edit, 2 Save, 3 Clear, 4 Exit.
class FileMenu
{
public:
    FileMenu(TextBox *document, CommonDialog *dialog, QString &filename, EditorFiles &files);

    void mnuFileItem_Click(int index);

private:
    TextBox *m_document;
    CommonDialog *m_dialog;
    QString &m_filename;
    EditorFiles &m_files;
};
