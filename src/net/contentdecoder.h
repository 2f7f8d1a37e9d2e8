#pragma once
// Stand-in until the real decoder lands (gzip and deflate through BodyDecoder).
#include "platform/bodydecoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace net {
class ContentDecoder
{
public:
    enum class Coding { Gzip, Deflate, Brotli, Zstd };
    static std::optional<QList<Coding>> codingsOf(const QList<QByteArray> &contentEncoding,
                                                  const QList<QByteArray> &transferEncoding);
    explicit ContentDecoder(QList<Coding> applied);
    bool isIdentity() const { return m_applied.isEmpty(); }
    bool feed(QByteArrayView raw, qsizetype most, const std::function<bool(QByteArrayView)> &out);
    bool isComplete() const;
    bool isDamaged() const;

private:
    QList<Coding> m_applied;
    std::unique_ptr<BodyDecoder> m_decoder;
};
} // namespace net
