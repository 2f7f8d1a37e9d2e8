#include "report/hyperlinkreport.h"

#include "platform/ansitext.h"

namespace {

constexpr char kLineBreak[] = "\r\n";

} // namespace

QByteArray composeReport(QByteArrayView addressText, QByteArrayView reportLines)
{
    const QByteArray heading("The following hyperlinks were found at");
    const QByteArray address = ansi::lower(addressText);

    QByteArray report;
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
