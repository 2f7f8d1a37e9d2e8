#pragma once

#include "files/descriptor.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

// A new file in the program folder that becomes one of the program's files
// only once it is whole. Its name marks it as the program's own
// (".quorvane-*.part"), and it carries an advisory lock for as long as the
// process that writes it lives, so that a later start can tell a draft left
// by a crash from one another copy is still writing (removeStaleDrafts).
class DraftFile
{
public:
    // Creates the draft, never touching an existing file.
    explicit DraftFile(const QString &folder);
    // Removes the draft unless it was placed.
    ~DraftFile();
    DraftFile(const DraftFile &) = delete;
    DraftFile &operator=(const DraftFile &) = delete;

    bool isOpen() const { return m_fd.isOpen(); }
    // The first failure, in the system's words; empty while all went well.
    const QString &error() const { return m_error; }
    QString path() const { return m_path; }

    // Appends bytes. A failure removes the draft at once, freeing its room;
    // nothing more is written then, and false returned.
    bool write(QByteArrayView bytes);
    // Makes what was written durable. False on failure.
    bool finish();
    // Starts writing out what was written, without waiting for it, so that
    // the finish() of several drafts one after another waits once.
    void startWritingOut();

    enum class Placed { Done, Exists, Failed };
    // Gives the draft the name `path`, never replacing a file or following a
    // link that stands there (Exists then). With durableName false, the caller
    // makes the new name durable itself (syncFolderOf), once for several drafts.
    Placed placeAs(const QString &path, bool durableName = true);

    // Makes the names that now stand in the folder of path durable.
    static void syncFolderOf(const QString &path);

private:
    void fail();
    void discard();

    files::Descriptor m_fd;
    QString m_path;
    QString m_error;
    qint64 m_written = 0;
    qint64 m_flushedUpTo = 0;
};
