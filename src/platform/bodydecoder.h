#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// Undoes the Content-Encoding of a response body as it arrives. The component
// decodes bodies itself rather than leaving it to Qt, because Qt 6.4 calls a
// compressed body that the server cut short complete; here the end of the
// compressed stream is checked.
class BodyDecoder
{
public:
    enum class Encoding { Identity, Gzip, Deflate };

    // The encoding a Content-Encoding header names: "gzip", "x-gzip" or
    // "deflate". Anything else (none, "identity", a name this component does
    // not ask for) is taken as identity and the body passed on as it came, as
    // Qt itself does with encodings it does not know.
    static Encoding encodingOf(const QByteArray &contentEncoding);

    explicit BodyDecoder(Encoding encoding);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder &) = delete;
    BodyDecoder &operator=(const BodyDecoder &) = delete;

    // Takes the next raw bytes of the body. Call decode() until it gives
    // nothing before feeding more. A body sent as it is passes through
    // without a copy.
    void feed(const QByteArray &raw);
    // Up to `most` decoded bytes from what was fed, appended to out; false once
    // the body is found damaged (out is then left as it was). Bounding each
    // piece keeps a small body that unpacks to a huge one from filling memory.
    bool decode(QByteArray &out, qsizetype most);

    // Whether the raw bytes so far hold the whole encoded body: the
    // compressed stream reached its end (always true for identity).
    bool isComplete() const;
    bool isDamaged() const { return m_damaged; }

private:
    struct Inflater;

    Encoding m_encoding;
    bool m_damaged = false;
    QByteArray m_pending; // raw bytes fed but not yet decoded (identity only)
    std::unique_ptr<Inflater> m_inflater;
};
