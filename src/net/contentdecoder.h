#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace net {

// Undoes the content codings of a response body as it arrives, strictly: a
// stream cut short is never complete, and bytes that belong to no stream
// (junk between or after gzip members, anything after the end of a brotli or
// deflate stream) make the body damaged rather than being dropped or passed on.
//
// gzip bodies may hold several whole members and zstd bodies several frames,
// read one after the other as `gzip -d` and `zstd -d` do; "deflate" is taken
// both zlib-wrapped and bare, as servers send both.
class ContentDecoder
{
public:
    enum class Coding { Gzip, Deflate, Brotli, Zstd }; // identity never appears in a list

    // More layers than this are refused as a coding we cannot undo: each one
    // holds a window of its own, so a long chain is a way to fill memory.
    static constexpr qsizetype MaxCodings = 5;

    // The codings a response applied, in the order the server applied them, from every
    // Content-Encoding header value (in header order) and then the Transfer-Encoding
    // header values' codings other than "chunked" (a Transfer-Encoding coding is applied
    // after the content codings). Names compare case-insensitively; "x-gzip" is gzip;
    // "identity" and empty list elements ("gzip," , " , gzip") are dropped.
    // Empty optional: a coding we cannot undo (an unknown name, "compress", more than
    // MaxCodings).
    static std::optional<QList<Coding>> codingsOf(const QList<QByteArray> &contentEncoding,
                                                  const QList<QByteArray> &transferEncoding);

    explicit ContentDecoder(QList<Coding> applied); // undone last-applied first
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Nothing to undo: the caller hands raw bytes on itself.
    bool isIdentity() const { return m_layers.empty(); }

    // Takes the next raw bytes of the body (valid only during the call) and hands the
    // decoded bytes to out, in pieces of at most `most` bytes, so that a small body that
    // unpacks to gigabytes never fills memory. Every byte of raw is taken before feed
    // returns; nothing of it is kept. out returns false to stop (the caller was
    // cancelled): feed then returns at once, and the decoder takes nothing more. False
    // once the body is found damaged (junk between or after gzip members, a corrupt
    // stream, bytes after the end of a stream); a stop is no damage.
    bool feed(QByteArrayView raw, qsizetype most, const std::function<bool(QByteArrayView)> &out);

    // At the end of the body: whether every stream reached its end (a cut stream, an
    // empty body with a coding listed, or one stopped by out is not complete).
    bool isComplete() const;
    bool isDamaged() const { return m_damaged; }

    class Layer; // one coding being undone

private:
    bool pass(std::size_t index, QByteArrayView in);

    std::vector<std::unique_ptr<Layer>> m_layers; // in the order they are undone
    bool m_damaged = false;
    bool m_stopped = false;
    // Only during feed().
    qsizetype m_most = 0;
    const std::function<bool(QByteArrayView)> *m_out = nullptr;
};

} // namespace net
