#include "net/contentdecoder.h"

namespace net {
std::optional<QList<ContentDecoder::Coding>>
ContentDecoder::codingsOf(const QList<QByteArray> &contentEncoding,
                          const QList<QByteArray> &transferEncoding)
{
    QList<Coding> out;
    QList<QByteArray> all = contentEncoding;
    all += transferEncoding;
    for (const QByteArray &value : all) {
        for (QByteArray name : value.split(',')) {
            name = name.trimmed().toLower();
            if (name.isEmpty() || name == "identity" || name == "chunked")
                continue;
            if (name == "gzip" || name == "x-gzip")
                out << Coding::Gzip;
            else if (name == "deflate")
                out << Coding::Deflate;
            else
                return std::nullopt;
        }
    }
    return out;
}

ContentDecoder::ContentDecoder(QList<Coding> applied)
    : m_applied(std::move(applied))
{
    if (!m_applied.isEmpty())
        m_decoder = std::make_unique<BodyDecoder>(m_applied.first() == Coding::Gzip
                                                      ? BodyDecoder::Encoding::Gzip
                                                      : BodyDecoder::Encoding::Deflate);
}

bool ContentDecoder::feed(QByteArrayView raw, qsizetype most,
                          const std::function<bool(QByteArrayView)> &out)
{
    m_decoder->feed(raw.toByteArray());
    for (;;) {
        QByteArray piece;
        if (!m_decoder->decode(piece, most))
            return false;
        if (piece.isEmpty())
            return true;
        if (!out(piece))
            return true;
    }
}

bool ContentDecoder::isComplete() const
{
    return !m_decoder || m_decoder->isComplete();
}

bool ContentDecoder::isDamaged() const
{
    return m_decoder && m_decoder->isDamaged();
}
} // namespace net
