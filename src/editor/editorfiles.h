#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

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

namespace editor {

// "*" and "?" are wildcards, never part of a file name the editor reads or writes.
bool hasWildcard(const QString &name);

// The whole file as bytes, or nothing when it cannot be opened or read in full.
std::optional<QByteArray> readWholeFile(const QString &name);

// Whether a directory listing of the name finds a file: "*" and "?" match as
// wildcards, case ignored; a relative name is taken from the current folder.
// Folders do not count.
bool fileListed(const QString &name);

// Writes the bytes as the file's new content, all or nothing: on failure an
// existing file keeps its old content.
bool writeWholeFile(const QString &name, const QByteArray &bytes);

} // namespace editor
