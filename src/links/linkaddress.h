#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <optional>

// What a browser makes of a hyperlink the scan found: the link files keep
// each hyperlink as the page wrote it, these give the address it leads to.
namespace links {

// The base a document's hyperlinks resolve against: its first <base href>
// (as BaseFinder takes it) resolved against the document's final address,
// or the final address itself when there is none or it cannot be resolved.
QUrl documentBase(const QString &finalAddress, const std::optional<QByteArray> &baseHref);

// The address a browser would follow for the hyperlink found, in a document
// whose base is `base`: http and https addresses percent-encoded as a
// browser sends them (a byte that is no ASCII as its own %XX); mailto:,
// javascript:, data: and other schemes as written; a value that cannot be
// resolved comes back as attributeValue() gives it. Nothing (not resolved)
// when the hyperlink holds no value.
std::optional<QByteArray> resolvedAddress(QByteArrayView found, const QUrl &base);

} // namespace links
