/*
 * Composes the texts shown for a scanned document. A report is a heading, the address and the
 * hyperlink lines; the bounded form composes it anew for each trial number of records and measures
 * the displayed text. A fixed message serves big documents.
 */
#include "report/hyperlinkreport.h"

#include "text/displaytext.h"
#include "net/address.h"

namespace {

constexpr char kLineBreak[] = "\r\n";

} // namespace

QByteArray composeReport(QByteArrayView addressText, QByteArrayView reportLines)
{
    const QByteArray heading("The following hyperlinks were found at");
    const QByteArray address = lowerSchemeAndHost(addressText);

    QByteArray report;
    // The 6 is the three CR LF pairs.
    report.reserve(heading.size() + address.size() + 6 + reportLines.size());
    report.append(heading);
    report.append(kLineBreak);
    report.append(address);
    report.append(kLineBreak);
    report.append(kLineBreak);
    report.append(reportLines);
    return report;
}

QByteArray tooBigMessage(QByteArrayView linkFilePath)
{
    QByteArray message(" File too big to open saved as ");
    message.append(linkFilePath);
    message.append(kLineBreak);
    message.append(" You can view it with Wordpad, or your browser");
    return message;
}

BoundedReport composeReportWithin(QByteArrayView addressText, QByteArrayView reportLines,
                                  const std::vector<qsizetype> &recordEnds, qsizetype maxCharacters)
{
    auto reportUpTo = [&](size_t records) {
        // Each end must lie within reportLines, as first() requires.
        const qsizetype end = records == 0 ? 0 : recordEnds[records - 1];
        return composeReport(addressText, reportLines.first(end));
    };
    auto fits = [&](size_t records) {
        return text::toDisplay(reportUpTo(records)).size() <= maxCharacters;
    };

    // The most records that fit, found by halving: the text grows with each one.
    size_t low = 0;
    size_t high = recordEnds.size();
    if (fits(high)) {
        low = high;
    } else {
        // Here high is known not to fit, while low fits or is 0, which is never tested. With five
        // records of which three fit, 2 and 3 pass, 4 fails, and low ends at 3.
        while (low + 1 < high) {
            const size_t middle = low + (high - low) / 2;
            if (fits(middle))
                low = middle;
            else
                high = middle;
        }
    }
    return {reportUpTo(low), low == recordEnds.size()};
}
