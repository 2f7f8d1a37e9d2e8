#pragma once

#include "retrieval/folderfiles.h"
#include "retrieval/journal.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A program folder of stored retrievals as finds leave them: each one's link
// file (CR LF, the hyperlink, CR LF a record) and its line in the journal.
class StoredRetrievals
{
public:
    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString linkFile(int number) const { return folderfiles::linkFilePath(path(), number); }

    static QByteArray linkFileBytes(const QByteArrayList &hyperlinks)
    {
        QByteArray bytes;
        for (const QByteArray &hyperlink : hyperlinks)
            bytes += "\r\n" + hyperlink + "\r\n";
        return bytes;
    }

    // Writes the link file alone, as one from before the journal.
    bool writeLinkFile(int number, const QByteArrayList &hyperlinks) const
    {
        QFile file(linkFile(number));
        const QByteArray bytes = linkFileBytes(hyperlinks);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The link file and its journal line, a day after the retrieval stored
    // before; typed empty: the final address's bytes.
    bool store(int number, const QByteArrayList &hyperlinks, const QString &finalAddress,
               const std::optional<QByteArray> &baseHref = std::nullopt,
               const QByteArray &typed = {})
    {
        if (!writeLinkFile(number, hyperlinks))
            return false;
        JournalEntry entry;
        entry.number = number;
        entry.time = nextTime();
        m_last = entry.time;
        entry.typed = typed.isEmpty() ? finalAddress.toUtf8() : typed;
        entry.finalAddress = finalAddress;
        entry.status = 200;
        entry.bytes = 1000;
        entry.hyperlinks = hyperlinks.size();
        entry.baseHref = baseHref;
        return journal::append(path(), entry).isEmpty();
    }

    // When the retrieval stored last was made.
    QDateTime lastTime() const { return m_last; }

private:
    QDateTime nextTime() const
    {
        return m_last.isValid()
                   ? m_last.addDays(1)
                   : QDateTime(QDate(2027, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    }

    QTemporaryDir m_folder;
    QDateTime m_last;
};
