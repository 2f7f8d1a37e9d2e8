/*
 * Finishes a received document in three dependent steps: take a number, write the scanned links
 * under it, compose the report box's text. A step that fails returns at once with a problem and
 * the full report, so later steps can rely on the earlier ones.
 */
#include "retrieval/reception.h"

#include "platform/ansitext.h"
#include "report/hyperlinkreport.h"
#include "report/hyperlinkscan.h"
#include "retrieval/counterfile.h"
#include "retrieval/linkstore.h"

#include <QDir>

StoredRetrieval storeRetrieval(const QString &programFolder, const HyperlinkScanner &document,
                               QByteArrayView addressText)
{
    StoredRetrieval stored;
    // Composed only when called, since a big document that was stored shows a short message
    // instead.
    auto fullReport = [&] { return composeReport(addressText, document.links().reportLines()); };

    // The counter is rewritten before the link file exists, so a number once
    // taken is never handed out again.
    const counterfile::Advance advance =
        counterfile::advance(linkstore::counterFilePath(programFolder));
    if (!advance.ok) {
        stored.problem = advance.error
                         + QStringLiteral("\n\nThe hyperlinks were not saved to a link file; "
                                          "the report box lists them all.");
        stored.reportBoxText = fullReport();
        return stored;
    }
    // Set before the file is written, so a failed write returns a number without a linkFilePath.
    stored.number = advance.number;

    const QString path = linkstore::linkFilePath(programFolder, advance.number);
    const QString failure = linkstore::writeLinkFile(path, document.links());
    if (!failure.isEmpty()) {
        stored.problem = QStringLiteral("The link file %1 cannot be written: %2\n\n"
                                        "The report box lists all the hyperlinks found.")
                             .arg(QDir::toNativeSeparators(path), failure);
        stored.reportBoxText = fullReport();
        return stored;
    }
    stored.linkFilePath = path;

    // The short message may replace the report only here, where the link file it points to exists.
    if (isTooBigForReport(document.documentLength()))
        stored.reportBoxText = tooBigMessage(ansi::fromDisplay(QDir::toNativeSeparators(path)));
    else
        stored.reportBoxText = fullReport();
    return stored;
}
