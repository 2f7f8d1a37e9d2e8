#pragma once

#include "links/checkresult.h"
#include "links/keytable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The results of checks, kept from one check to the next: "checks.tsv" in
// the program folder, beside the journal, one line per address checked,
// appended under the folder's lock as the journal is. Each line is five
// fields, separated by tabs and ended by LF:
//
//   address  time  class  status  final
//
// address: as checked, its fragment with it; time: when it was checked, as
// the journal writes it (2026-12-20T18:30:50+01:00); class: the class's
// token (className(): ok, redirected, warning, fragment-missing, broken);
// status: the result's text() ("200", "301 → 200" after a redirect, or the
// failure's words, "Timed out"); final: the address a redirect ended at,
// empty when none was followed. address, status and final are bytes in which
// a backslash, tab, LF and CR are written as \\, \t, \n and \r. A line that a
// crash cut short is closed by the next append with CR LF and passed over
// by the reader, as is any line not in this form or longer than LongestLine.
namespace links {

// "checks.tsv" in the program folder.
QString checksFilePath(const QString &programFolder);

// The longest line the store writes or reads; a longer one is passed over.
constexpr qsizetype LongestCheckLine = qsizetype(1) << 20;

// A result as the store keeps it, and when it was checked.
struct KeptCheck
{
    CheckResult result;
    qint64 time = 0; // seconds since 1970-01-01T00:00:00Z
};

// The line of a result, without its LF; empty for a result that is not
// kept (Not checked) or a line past LongestCheckLine.
QByteArray checkLine(QByteArrayView address, const QDateTime &time, const CheckResult &result);

struct CheckLine
{
    QByteArray address;
    KeptCheck kept;
};
// A line in the form checkLine() writes, read back; nothing for any other.
std::optional<CheckLine> parseCheckLine(QByteArrayView line);

// Appends the lines (checkLine()s, each ended by LF) in one write; call it
// under the folder's lock (FolderLock). Empty on success, else the problem
// for the user, naming the file.
QString appendChecks(const QString &programFolder, QByteArrayView lines);

// Whether a kept result may stand for a new check of its address: a success
// (OK or Redirected; its fragment found, or none asked). A failure, a warning
// and a missing fragment are asked again.
bool isReusable(const CheckResult &result);

// The latest kept result of each address, in a few bytes each: a 64-bit hash
// of the address with its fragment (keyOfBytes()), its status, first status,
// failure (a number for its words, up to a thousand different ones, then
// "Failed") and time. The final address of a redirect is kept for up to
// MostFinalAddresses addresses; a redirected result past them keeps no final
// address and is not reused.
class KeptChecks
{
public:
    static constexpr qsizetype MostFinalAddresses = 100'000;

    qsizetype size() const { return m_entries.size(); }
    // The result of an address takes the place of one checked before it, or
    // at the same time.
    void add(QByteArrayView address, const KeptCheck &kept);
    std::optional<KeptCheck> find(QByteArrayView address) const;
    // Whether the address's kept result may stand for a check (isReusable())
    // that has kept all of it.
    bool reusable(QByteArrayView address) const;

private:
    struct Entry
    {
        qint64 time = 0;
        quint16 status = 0;
        quint16 firstStatus = 0;
        quint16 failure = 0; // an index + 1 into m_failures; 0 when an answer came
        quint8 fragment = 0; // FragmentState
        bool finalLost = false;
    };

    quint16 number(const QString &failure);
    std::optional<KeptCheck> resultOf(quint64 key, const Entry &entry) const;

    KeyTable<Entry> m_entries;
    QStringList m_failures;
    QHash<QString, quint16> m_failureNumbers;
    QHash<quint64, QByteArray> m_finalAddresses;
};

// Hands each line of the store in the form checkLine() writes to take, in
// the order the file holds them, as it streams; the other lines are passed
// over. A missing store is an empty one. Returns the problem, naming the
// file, when it is there and cannot be read to its end. Blocking reads: off
// the window's thread.
QString readCheckLines(const QString &programFolder,
                       const std::function<void(const CheckLine &line)> &take);

struct KeptRead
{
    KeptChecks checks;
    QString problem; // empty unless the store is there and cannot be read to its end
};

// Reads the store as it streams, a piece and a line at a time, into the
// latest result of each address checked at notBefore (seconds since the
// epoch) or later, and, when `wanted` is given, that it wants. A missing
// store is an empty one. Blocking reads: off the window's thread.
KeptRead readKeptChecks(const QString &programFolder, qint64 notBefore = 0,
                        const std::function<bool(QByteArrayView address)> &wanted = {});

} // namespace links
