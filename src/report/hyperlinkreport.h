#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// Documents this long or longer are not reported in the report box.
constexpr qint64 kTooBigDocumentLength = 30000;

inline bool isTooBigForReport(qint64 documentLength)
{
    return documentLength >= kTooBigDocumentLength;
}

// "The following hyperlinks were found at", CR LF, the address as typed with
// its scheme and host lower-cased (lowerSchemeAndHost), CR LF, CR LF, then the
// report lines (CR LF and a hyperlink, per hyperlink).
QByteArray composeReport(QByteArrayView addressText, QByteArrayView reportLines);

// The two-line message shown instead of the report for a big document.
QByteArray tooBigMessage(QByteArrayView linkFilePath);

// A report cut to fit.
struct BoundedReport
{
    QByteArray text;
    bool whole = true; // every line made it
};

// The report with as many of its report lines as fit, whole, in maxCharacters
// characters on screen (as text::toDisplay counts them). recordEnds holds
// where each whole line ends in reportLines, in order; bytes past the last of
// them are an unfinished line and never shown.
BoundedReport composeReportWithin(QByteArrayView addressText, QByteArrayView reportLines,
                                  const std::vector<qsizetype> &recordEnds,
                                  qsizetype maxCharacters);
