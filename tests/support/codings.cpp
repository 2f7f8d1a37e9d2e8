/*
 * Packs test bodies in one call per coding, each into a buffer sized beforehand for the worst case
 * and then cut to the length the library reports. The three deflate variants share one routine and
 * differ only in the window argument. encoded() chains the codings and headerValue() names them in
 * the same order, so a body and its header match when both get the same list. A library failure
 * ends the test program through qFatal.
 */
#include "support/codings.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

namespace testcodings {

namespace {

// windowBits picks the frame as well as the window: 15 gives the zlib wrapper, 15 + 16 the gzip
// one, and -15 the bare stream.
QByteArray deflated(QByteArrayView data, int windowBits)
{
    // Zeroed because deflateInit2 reads the allocator fields; null there means zlib's own
    // allocator.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // A single Z_FINISH call must end the stream. Z_OK would mean that the output buffer ran full.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate did not finish");
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

QByteArray gzip(QByteArrayView data)
{
    return deflated(data, 15 + 16);
}

QByteArray zlibDeflate(QByteArrayView data)
{
    return deflated(data, 15);
}

QByteArray rawDeflate(QByteArrayView data)
{
    return deflated(data, -15);
}

QByteArray brotli(QByteArrayView data)
{
    // Holds the buffer's capacity on the way in and the packed length on the way out.
    size_t size = BrotliEncoderMaxCompressedSize(size_t(data.size()));
    QByteArray out(qsizetype(size), '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               size_t(data.size()), reinterpret_cast<const uint8_t *>(data.data()),
                               &size, reinterpret_cast<uint8_t *>(out.data())))
        qFatal("BrotliEncoderCompress failed");
    out.truncate(qsizetype(size));
    return out;
}

QByteArray zstd(QByteArrayView data, bool checksum, int windowLog)
{
    ZSTD_CCtx *context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    if (windowLog > 0)
        ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(data.size()))), '\0');
    const size_t size =
        ZSTD_compress2(context, out.data(), size_t(out.size()), data.data(), size_t(data.size()));
    // Freed before the error check, so both paths release it; size is a plain number and still
    // carries the error code.
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size))
        qFatal("ZSTD_compress2: %s", ZSTD_getErrorName(size));
    out.truncate(qsizetype(size));
    return out;
}

// With {Gzip, Brotli} the result is brotli(gzip(data)), so a reader undoes the last coding first.
// An empty list returns data unchanged.
QByteArray encoded(QByteArray data, const QList<Coding> &applied)
{
    for (const Coding coding : applied) {
        switch (coding) {
        case Coding::Gzip:
            data = gzip(data);
            break;
        case Coding::Deflate:
            data = zlibDeflate(data);
            break;
        case Coding::Brotli:
            data = brotli(data);
            break;
        case Coding::Zstd:
            data = zstd(data);
            break;
        }
    }
    return data;
}

QByteArray headerValue(const QList<Coding> &applied)
{
    QList<QByteArray> names;
    for (const Coding coding : applied) {
        switch (coding) {
        case Coding::Gzip:
            names.append("gzip");
            break;
        case Coding::Deflate:
            names.append("deflate");
            break;
        case Coding::Brotli:
            names.append("br");
            break;
        case Coding::Zstd:
            names.append("zstd");
            break;
        }
    }
    return names.join(", ");
}

} // namespace testcodings
