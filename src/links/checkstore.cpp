/*
 * Writes check results to checks.tsv, reads them back, and holds the latest per address in compact
 * form. checkLine() makes a line that appendChecks() adds to the file; readCheckLines() streams
 * the file through parseCheckLine(), which accepts a line only when the rebuilt result falls in
 * the class written on it. readKeptChecks() filters those lines into KeptChecks, whose entries
 * refer to failure texts by number and to final addresses by the address's key, both tables being
 * bounded. find() and reusable() rebuild a full result from an entry.
 */
#include "links/checkstore.h"

#include "files/appendfile.h"
#include "files/filereader.h"
#include "net/transferresult.h"
#include "text/ascii.h"
#include "text/tsv.h"

#include <QDir>

#include <array>

namespace links {
namespace {

constexpr char kSeparator = '\t';
// In order: address, time, class, status text and final address.
constexpr int kFields = 5;
// Failure texts beyond these, each a transfer's own words, read as "Failed".
constexpr qsizetype kMostFailureTexts = 1000;
constexpr QByteArrayView kArrow = " \xe2\x86\x92 "; // " → ", as text() writes it

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A status as text() writes it: three digits, the first not 0.
std::optional<int> statusCode(QByteArrayView field)
{
    if (field.size() != 3 || field[0] < '1' || field[0] > '9' || !text::isAsciiDigit(field[1])
        || !text::isAsciiDigit(field[2]))
        return std::nullopt;
    return (field[0] - '0') * 100 + (field[1] - '0') * 10 + (field[2] - '0');
}

// The result a status field of text() gives back: a code, a code after a
// redirect's, or the failure's words.
std::optional<CheckResult> resultOfStatus(QByteArrayView field)
{
    if (const std::optional<int> code = statusCode(field))
        return CheckResult::answered(*code, QByteArray());
    const qsizetype arrow = field.indexOf(kArrow);
    if (arrow >= 0) {
        const std::optional<int> first = statusCode(field.first(arrow));
        const std::optional<int> final = statusCode(field.sliced(arrow + kArrow.size()));
        // Both sides must be codes: "301 → 200" gives firstStatus 301 and status 200. Failure
        // words that merely contain an arrow go on to be read as words.
        if (first && final) {
            CheckResult result = CheckResult::answered(*final, QByteArray());
            result.firstStatus = *first;
            return result;
        }
    }
    const QByteArray words = text::unescapedField(field);
    // Empty words are refused here, since a result with status 0 and no failure text would count
    // as not checked.
    if (words.isEmpty() || !words.isValidUtf8())
        return std::nullopt;
    return CheckResult::failedWith(QString::fromUtf8(words));
}

} // namespace

QString checksFilePath(const QString &programFolder)
{
    QString path = QDir::fromNativeSeparators(programFolder);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + QStringLiteral("checks.tsv");
}

QByteArray checkLine(QByteArrayView address, const QDateTime &time, const CheckResult &result)
{
    const CheckClass checkClass = result.checkClass();
    if (checkClass == CheckClass::NotChecked || address.isEmpty())
        return QByteArray();
    QByteArray line = text::escapedField(address);
    line += kSeparator;
    line += text::timeField(time);
    line += kSeparator;
    line += className(checkClass);
    line += kSeparator;
    line += text::escapedField(result.text().toUtf8());
    // Written even when no final address follows, so that a line without a redirect ends in a tab
    // and still splits into five fields.
    line += kSeparator;
    if (result.isRedirected())
        line += text::escapedField(result.finalAddress);
    // readCheckLines() gives its line reader the same limit, so a line that reaches it is not
    // written at all rather than cut short.
    if (line.size() >= LongestCheckLine)
        return QByteArray();
    return line;
}

std::optional<CheckLine> parseCheckLine(QByteArrayView line)
{
    std::array<QByteArrayView, kFields> f;
    qsizetype from = 0;
    for (int k = 0; k < kFields; ++k) {
        // The first four fields each end at a tab and the last takes all that remains. A sixth
        // field would therefore show up as a tab within f[4], which the test below refuses.
        const qsizetype end = k + 1 < kFields ? line.indexOf(kSeparator, from) : line.size();
        if (end < 0)
            return std::nullopt;
        f[size_t(k)] = line.sliced(from, end - from);
        from = end + 1;
    }
    if (f[4].contains(kSeparator) || f[0].isEmpty() || !text::isEscapedField(f[0])
        || !text::isEscapedField(f[3]) || !text::isEscapedField(f[4]))
        return std::nullopt;
    const std::optional<qint64> time = text::timeFieldSeconds(f[1]);
    const std::optional<CheckClass> checkClass = classNamed(f[2]);
    if (!time || !checkClass || *checkClass == CheckClass::NotChecked)
        return std::nullopt;
    std::optional<CheckResult> result = resultOfStatus(f[3]);
    if (!result)
        return std::nullopt;
    // The line has no field for the fragment, so its state comes from the class and must be set
    // before the classes are compared below. Found and NotJudged are not written, and read back as
    // NotAsked.
    if (*checkClass == CheckClass::FragmentMissing)
        result->fragment = FragmentState::Missing;
    // A final address belongs to a redirect alone: one beside a plain "200" makes the line
    // invalid.
    if (result->isRedirected())
        result->finalAddress = text::unescapedField(f[4]);
    else if (!f[4].isEmpty())
        return std::nullopt;
    // A class the status does not give is no line this program wrote.
    if (result->checkClass() != *checkClass)
        return std::nullopt;
    return CheckLine{text::unescapedField(f[0]), KeptCheck{std::move(*result), *time}};
}

QString appendChecks(const QString &programFolder, QByteArrayView lines)
{
    // Nothing to append counts as success, and the file is not touched.
    if (lines.isEmpty())
        return QString();
    const QString path = checksFilePath(programFolder);
    const QString reason = files::appendLines(path, lines);
    if (reason.isEmpty())
        return QString();
    return QStringLiteral("The check results file %1 cannot be written: %2")
        .arg(shown(path), reason);
}

bool isReusable(const CheckResult &result)
{
    const CheckClass checkClass = result.checkClass();
    return checkClass == CheckClass::Ok || checkClass == CheckClass::Redirected;
}

quint16 KeptChecks::number(const QString &failure)
{
    const auto known = m_failureNumbers.constFind(failure);
    if (known != m_failureNumbers.cend())
        return *known;
    // Past the bound every other text reads as the plain failure, which may
    // itself be the one text past it.
    const QString failed = net::resultText(net::TransferResult::Failed);
    // The call to itself goes one level deep at most, because the plain failure text passes this
    // test. The list thus holds at most 1001 texts, which fits the 16-bit number.
    if (m_failures.size() >= kMostFailureTexts && failure != failed)
        return number(failed);
    m_failures.append(failure);
    // Numbers start at 1, being the size after the append; resultOf() takes the 1 off again.
    m_failureNumbers.insert(failure, quint16(m_failures.size()));
    return quint16(m_failures.size());
}

void KeptChecks::add(QByteArrayView address, const KeptCheck &kept)
{
    const quint64 key = keyOfBytes(address);
    // An older result does not replace a newer one, whatever the order they come in. At equal
    // times the one added later wins.
    if (const Entry *known = m_entries.find(key); known && known->time > kept.time)
        return;
    const CheckResult &result = kept.result;
    Entry entry;
    entry.time = kept.time;
    // Clamped to what 16 bits hold, as a plain cast would wrap: 65536 would become 0 and read as
    // no answer.
    entry.status = quint16(qBound(0, result.status, 0xFFFF));
    entry.firstStatus = quint16(qBound(0, result.firstStatus, 0xFFFF));
    if (entry.status == 0)
        entry.failure = number(result.failure);
    entry.fragment = quint8(result.fragment);
    if (result.isRedirected() && !result.finalAddress.isEmpty()) {
        // With the table full, an address already in it can still have its final address replaced.
        // A new one is marked finalLost instead, and reusable() then turns it down.
        if (m_finalAddresses.size() < MostFinalAddresses || m_finalAddresses.contains(key))
            m_finalAddresses.insert(key, result.finalAddress);
        else
            entry.finalLost = true;
    } else {
        // Drops the final address of an earlier redirected result, which the new result does not
        // have.
        m_finalAddresses.remove(key);
    }
    m_entries.assign(key, entry);
}

std::optional<KeptCheck> KeptChecks::resultOf(quint64 key, const Entry &entry) const
{
    KeptCheck kept;
    kept.time = entry.time;
    if (entry.status > 0) {
        kept.result = CheckResult::answered(entry.status, QByteArray());
        kept.result.firstStatus = entry.firstStatus;
        // The value is empty when the final address was not kept; the redirect still shows in
        // firstStatus.
        if (entry.firstStatus > 0)
            kept.result.finalAddress = m_finalAddresses.value(key);
    } else {
        // Number 1 is index 0. A number outside the list gives the plain failure text.
        kept.result =
            CheckResult::failedWith(m_failures.value(qsizetype(entry.failure) - 1,
                                                     net::resultText(net::TransferResult::Failed)));
    }
    kept.result.fragment = FragmentState(entry.fragment);
    return kept;
}

std::optional<KeptCheck> KeptChecks::find(QByteArrayView address) const
{
    const quint64 key = keyOfBytes(address);
    const Entry *entry = m_entries.find(key);
    if (!entry)
        return std::nullopt;
    return resultOf(key, *entry);
}

bool KeptChecks::reusable(QByteArrayView address) const
{
    const quint64 key = keyOfBytes(address);
    const Entry *entry = m_entries.find(key);
    // An entry with a lost final address is refused even when its class is Redirected, although
    // find() still returns it, without that address.
    return entry && !entry->finalLost && isReusable(resultOf(key, *entry)->result);
}

QString readCheckLines(const QString &programFolder,
                       const std::function<void(const CheckLine &line)> &take)
{
    const QString path = checksFilePath(programFolder);
    files::ReadResult<files::FileReader> file = files::FileReader::open(path);
    if (!file) {
        // A store that does not exist yet is no problem: the read ends with no lines and an empty
        // string.
        if (file.error().code != files::ReadError::NoSuchFile)
            return QStringLiteral("The check results file %1 cannot be read: %2")
                .arg(shown(path), file.error().reason);
        return QString();
    }
    files::LineReader lines(std::move(*file), files::LineReader::LineEnd::Lf, LongestCheckLine);
    for (;;) {
        const files::ReadResult<files::LineReader::Line> line = lines.next();
        if (!line)
            return QStringLiteral("The check results file %1 cannot be read: %2")
                .arg(shown(path), line.error().reason);
        if (line->kind == files::LineReader::Line::End)
            return QString();
        // Lines not read whole are passed over, as are those parseCheckLine() refuses below, so
        // that one bad line does not cost the ones after it.
        if (line->kind != files::LineReader::Line::Whole)
            continue;
        if (const std::optional<CheckLine> parsed = parseCheckLine(line->text))
            take(*parsed);
    }
}

KeptRead readKeptChecks(const QString &programFolder, qint64 notBefore,
                        const std::function<bool(QByteArrayView address)> &wanted)
{
    KeptRead read;
    read.problem = readCheckLines(programFolder, [&](const CheckLine &line) {
        // The bound is inclusive: a result made exactly at notBefore is taken. Without a wanted
        // function every address passes. Filtering before add() keeps unwanted addresses from
        // taking up entries, failure numbers or places among the final addresses.
        if (line.kept.time >= notBefore && (!wanted || wanted(line.address)))
            read.checks.add(line.address, line.kept);
    });
    // After a problem part-way, the checks read up to there are returned along with it.
    return read;
}

} // namespace links
