#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The retrieval journal: one line per stored retrieval in "journal.tsv" in
// the program folder, appended under the folder's lock once the link file
// stands, so that afterwards one can tell which retrieval came from which page.
//
// Each line is eight fields, separated by tabs and ended by LF:
//
//   number  time  typed  final  status  bytes  hyperlinks  base
//
// number, status, bytes and hyperlinks in plain decimal; time as
// 2026-12-20T18:30:50+01:00 (local time with its offset, whole seconds);
// typed, final and base are bytes in which a backslash, tab, LF and CR are
// written as \\, \t, \n and \r. The base is empty when the document has no
// <base href>, and otherwise "=" followed by the href (so "=" alone is an
// empty href). A line that a crash or a full disk cut short is closed by the
// next append with CR LF, so that its raw CR marks it as torn; the reader
// skips it, and any other line that is not in this form.
struct JournalEntry
{
    int number = 0;
    QDateTime time;                     // when the number was taken
    QByteArray typed;                   // the address as typed, without a password
    QString finalAddress;               // the document's final address, without a password
    int status = 0;                     // the final answer's HTTP status
    qint64 bytes = -1;                  // the document's bytes, its codings undone
    qint64 hyperlinks = -1;             // how many hyperlinks the link file holds
    std::optional<QByteArray> baseHref; // the document's first <base href>, as found
    // False for a link file the journal does not name (one from before the
    // journal, or whose line a crash kept from being written): only its number is known.
    bool known = true;
};

namespace journal {

// Appends the entry's line (an entry without a time gets the present one);
// call it under the folder's lock. Empty on success, else the problem for
// the user, naming the journal file.
QString append(const QString &programFolder, const JournalEntry &entry);
// The entries' lines, in the order given, in one write.
QString appendAll(const QString &programFolder, const QList<JournalEntry> &entries);

struct History
{
    QList<JournalEntry> entries; // oldest first: by number
    QString problem;             // the journal could not be read
};

// The journal's entries and, as unknown ones, the link files it does not
// name. Blocking reads: off the window's thread.
History read(const QString &programFolder);

// The lines `quorvane --history` prints, handed to take one at a time, without
// their line ends, as the journal is read, so that memory holds one line of
// it and a number per link file: the journal's whole lines in the order it
// holds them, and each link file that no line before has named by its number
// alone (historyLine()), just before the first line with a higher number, or
// at the end. A journal in the order of its numbers, as the program writes
// it, so comes out in the order read() gives; a link file named only by a
// line that comes after a higher number's shows both ways. take returns false
// to stop. Returns the problem, naming the journal, when it cannot be read
// (nothing was handed over then, or the lines before a read that failed);
// empty otherwise.
QString readHistory(const QString &programFolder,
                    const std::function<bool(QByteArrayView line)> &take);

// The journal's entries handed to take one at a time, in the order
// readHistory() prints their lines (a link file no line names as an unknown
// entry), holding one line of the journal in memory. Where `wanted` is
// given, it is asked first with each line's number, typed and final address
// (their bytes, unescaped), and only the lines it wants are read whole and
// handed over; unknown entries always are. take returns false to stop.
// Returns the problem as readHistory() does.
QString readEntries(const QString &programFolder,
                    const std::function<bool(const JournalEntry &entry)> &take,
                    const std::function<bool(int number, QByteArrayView typed,
                                             QByteArrayView finalAddress)> &wanted = {});

// The line `quorvane --history` prints for an entry, tab-separated, without
// its line end.
QByteArray historyLine(const JournalEntry &entry);

} // namespace journal
