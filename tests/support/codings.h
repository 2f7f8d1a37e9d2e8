#pragma once

#include "net/contentdecoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Bodies packed with each content coding's own library (zlib, the brotli
// encoder, zstd), for the tests that serve or unpack them.
namespace testcodings {

using Coding = net::ContentDecoder::Coding;

// One gzip member.
QByteArray gzip(QByteArrayView data);
// "deflate" as the standard means it: the zlib wrapper around the stream.
QByteArray zlibDeflate(QByteArrayView data);
// The bare deflate stream some servers send as "deflate".
QByteArray rawDeflate(QByteArrayView data);
QByteArray brotli(QByteArrayView data);
// One frame. windowLog 0 leaves the window to zstd.
QByteArray zstd(QByteArrayView data, bool checksum = true, int windowLog = 0);

// data with the codings applied in turn, the first one first; deflate zlib-wrapped.
QByteArray encoded(QByteArray data, const QList<Coding> &applied);
// The Content-Encoding value naming the codings: "gzip, br".
QByteArray headerValue(const QList<Coding> &applied);

} // namespace testcodings
