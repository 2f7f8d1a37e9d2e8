#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class HyperlinkScanner;

// What the end of a received document leaves behind.
struct StoredRetrieval
{
    int number = 0;           // the retrieval's number; 0 when none could be taken
    QString linkFilePath;     // empty when no link file was written
    QByteArray reportBoxText; // the report, or the message for a big document
    QString problem;          // for the user when the counter or a file failed
};

// Takes the next number from the counter file in programFolder, writes the
// numbered link file with the scanned document's hyperlinks and composes what
// the report box shows. The report names addressText, the address box's text.
//
// When the number or the link file cannot be had, the report box still gets
// the whole report (even for a big document), so that nothing found is lost.
StoredRetrieval storeRetrieval(const QString &programFolder, const HyperlinkScanner &document,
                               QByteArrayView addressText);
