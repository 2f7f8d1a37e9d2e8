#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Documents this long or longer are not reported in the report box.
constexpr qint64 kTooBigDocumentLength = 30000;

inline bool isTooBigForReport(qint64 documentLength)
{
    return documentLength >= kTooBigDocumentLength;
}

// "The following hyperlinks were found at", CR LF, the address lower-cased,
// CR LF, CR LF, then the report lines (CR LF and a hyperlink, per hyperlink).
QByteArray composeReport(QByteArrayView addressText, QByteArrayView reportLines);

// The two-line message shown instead of the report for a big document.
QByteArray tooBigMessage(QByteArrayView linkFilePath);
