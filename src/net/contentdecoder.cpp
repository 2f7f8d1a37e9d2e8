#include "net/contentdecoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>

namespace net {

namespace {

// Each layer's output buffer, allocated once; the last layer hands pieces of at
// most this size (or `most`, when smaller) on.
constexpr qsizetype BufferSize = 128 * 1024;

// The largest zstd window accepted (8 MiB), the one HTTP allows for a zstd
// content coding; zstd itself would take frames asking for 128 MiB.
constexpr int ZstdWindowLogMax = 23;

std::optional<ContentDecoder::Coding> codingNamed(QByteArrayView name)
{
    using Coding = ContentDecoder::Coding;
    const auto is = [name](const char *known) {
        return name.compare(QByteArrayView(known), Qt::CaseInsensitive) == 0;
    };
    if (is("gzip") || is("x-gzip"))
        return Coding::Gzip;
    if (is("deflate"))
        return Coding::Deflate;
    if (is("br"))
        return Coding::Brotli;
    if (is("zstd"))
        return Coding::Zstd;
    return std::nullopt;
}

// Adds the codings of one header value to list; false for one we cannot undo.
bool addCodings(const QByteArray &value, bool transfer, QList<ContentDecoder::Coding> &list)
{
    for (const QByteArray &element : value.split(',')) {
        const QByteArray name = element.trimmed();
        if (name.isEmpty() || name.compare("identity", Qt::CaseInsensitive) == 0)
            continue;
        // curl takes the chunks apart; what they carry is the body.
        if (transfer && name.compare("chunked", Qt::CaseInsensitive) == 0)
            continue;
        const std::optional<ContentDecoder::Coding> coding = codingNamed(name);
        if (!coding)
            return false;
        list.append(*coding);
    }
    return true;
}

} // namespace

// --- the layers ----------------------------------------------------------------

// One coding being undone. undo() takes what it can of in and writes at most
// room bytes to out; called again with what is left, it must take or give
// something, or find the stream damaged.
class ContentDecoder::Layer
{
public:
    struct Step
    {
        qsizetype used = 0; // bytes of in taken
        qsizetype made = 0; // bytes written to out
        bool damaged = false;
    };

    virtual ~Layer() = default;
    virtual Step undo(QByteArrayView in, char *out, qsizetype room) = 0;
    // At the end of a whole stream (for gzip a member, for zstd a frame).
    virtual bool isEnded() const = 0;

    char *buffer()
    {
        if (!m_buffer)
            m_buffer.reset(new char[BufferSize]); // uninitialised: every byte is written first
        return m_buffer.get();
    }

private:
    std::unique_ptr<char[]> m_buffer;
};

namespace {

using Layer = ContentDecoder::Layer;

// zlib's inflate, for gzip and both forms of deflate.
class Inflater
{
public:
    Inflater() = default;
    ~Inflater()
    {
        if (m_started)
            inflateEnd(&m_z);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    bool isStarted() const { return m_started; }
    bool isEnded() const { return m_ended; }

    bool start(int windowBits)
    {
        m_started = inflateInit2(&m_z, windowBits) == Z_OK;
        return m_started;
    }
    // For the next gzip member.
    void restart()
    {
        inflateReset(&m_z);
        m_ended = false;
    }

    Layer::Step inflateSome(QByteArrayView in, char *out, qsizetype room)
    {
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        m_z.avail_in = uInt(std::min<qsizetype>(in.size(), UINT_MAX));
        m_z.next_out = reinterpret_cast<Bytef *>(out);
        m_z.avail_out = uInt(std::min<qsizetype>(room, UINT_MAX));
        const uInt inBefore = m_z.avail_in;
        const uInt outBefore = m_z.avail_out;
        const int result = inflate(&m_z, Z_NO_FLUSH);
        Layer::Step step;
        step.used = qsizetype(inBefore - m_z.avail_in);
        step.made = qsizetype(outBefore - m_z.avail_out);
        if (result == Z_STREAM_END)
            m_ended = true;
        else if (result != Z_OK && result != Z_BUF_ERROR) // Z_BUF_ERROR: wants more input
            step.damaged = true; // a bad stream, a checksum, a preset dictionary we lack
        return step;
    }

private:
    z_stream m_z{};
    bool m_started = false;
    bool m_ended = false;
};

class GzipLayer final : public Layer
{
public:
    Step undo(QByteArrayView in, char *out, qsizetype room) override
    {
        if (!m_inflater.isStarted() && !m_inflater.start(15 + 16)) // gzip only, no zlib form
            return {0, 0, true};
        if (m_inflater.isEnded()) {
            if (in.isEmpty())
                return {};
            m_inflater.restart(); // only another whole member may follow a member
            m_atMemberStart = true;
        }
        if (m_atMemberStart && !in.isEmpty()) {
            // zlib rejects a wrong second byte; a wrong first one, even the
            // last byte of a body, is known now.
            if (in.front() != '\x1f')
                return {0, 0, true};
            m_atMemberStart = false;
        }
        return m_inflater.inflateSome(in, out, room);
    }
    bool isEnded() const override { return m_inflater.isEnded(); }

private:
    Inflater m_inflater;
    bool m_atMemberStart = true;
};

class DeflateLayer final : public Layer
{
public:
    Step undo(QByteArrayView in, char *out, qsizetype room) override
    {
        if (m_inflater.isEnded())
            return {0, 0, !in.isEmpty()}; // one stream only: nothing may follow it
        if (m_inflater.isStarted())
            return m_inflater.inflateSome(in, out, room);
        if (in.isEmpty())
            return {};
        if (!m_heldFirst && in.size() < 2) {
            // The wrapper is told by the first two bytes; keep the first.
            m_first = in.front();
            m_heldFirst = true;
            return {1, 0, false};
        }
        const char first = m_heldFirst ? m_first : in.at(0);
        const char second = m_heldFirst ? in.at(0) : in.at(1);
        if (!m_inflater.start(isZlibHeader(first, second) ? 15 : -15))
            return {0, 0, true};
        Step step;
        if (m_heldFirst) {
            step = m_inflater.inflateSome(QByteArrayView(&m_first, 1), out, room);
            m_heldFirst = false;
            if (step.damaged || step.made == room)
                return {0, step.made, step.damaged};
        }
        const Step rest = m_inflater.inflateSome(in, out + step.made, room - step.made);
        return {rest.used, step.made + rest.made, rest.damaged};
    }
    bool isEnded() const override { return m_inflater.isEnded(); }

private:
    // A zlib header names deflate with a window zlib can hold and has its
    // check bits right; bare deflate data rarely looks like one.
    static bool isZlibHeader(char first, char second)
    {
        const unsigned cmf = quint8(first);
        const unsigned flg = quint8(second);
        return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
    }

    Inflater m_inflater;
    char m_first = 0;
    bool m_heldFirst = false;
};

class BrotliLayer final : public Layer
{
public:
    BrotliLayer()
        : m_state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr))
    {
    }
    ~BrotliLayer() override { BrotliDecoderDestroyInstance(m_state); }

    Step undo(QByteArrayView in, char *out, qsizetype room) override
    {
        if (!m_state)
            return {0, 0, true};
        if (m_ended)
            return {0, 0, !in.isEmpty()}; // one stream only: nothing may follow it
        size_t availableIn = size_t(in.size());
        auto *nextIn = reinterpret_cast<const uint8_t *>(in.data());
        size_t availableOut = size_t(room);
        auto *nextOut = reinterpret_cast<uint8_t *>(out);
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(m_state, &availableIn,
                                                                         &nextIn, &availableOut,
                                                                         &nextOut, nullptr);
        Step step;
        step.used = in.size() - qsizetype(availableIn);
        step.made = room - qsizetype(availableOut);
        if (result == BROTLI_DECODER_RESULT_ERROR)
            step.damaged = true;
        else if (result == BROTLI_DECODER_RESULT_SUCCESS)
            m_ended = true;
        return step;
    }
    bool isEnded() const override { return m_ended; }

private:
    BrotliDecoderState *m_state;
    bool m_ended = false;
};

class ZstdLayer final : public Layer
{
public:
    ZstdLayer()
        : m_stream(ZSTD_createDStream())
    {
        if (m_stream
            && ZSTD_isError(
                ZSTD_DCtx_setParameter(m_stream, ZSTD_d_windowLogMax, ZstdWindowLogMax))) {
            ZSTD_freeDStream(m_stream);
            m_stream = nullptr;
        }
    }
    ~ZstdLayer() override { ZSTD_freeDStream(m_stream); }

    Step undo(QByteArrayView in, char *out, qsizetype room) override
    {
        if (!m_stream)
            return {0, 0, true};
        // Called empty between frames, zstd would wait for the next one.
        if (m_ended && in.isEmpty())
            return {};
        ZSTD_inBuffer input{in.data(), size_t(in.size()), 0};
        ZSTD_outBuffer output{out, size_t(room), 0};
        const size_t result = ZSTD_decompressStream(m_stream, &output, &input);
        if (ZSTD_isError(result))
            return {0, 0, true};
        // 0: a frame ended and all of it was handed out; the next bytes, if
        // any, must start another frame (zstd checks even a partial magic).
        m_ended = result == 0;
        return {qsizetype(input.pos), qsizetype(output.pos), false};
    }
    bool isEnded() const override { return m_ended; }

private:
    ZSTD_DStream *m_stream;
    bool m_ended = false;
};

std::unique_ptr<Layer> layerFor(ContentDecoder::Coding coding)
{
    switch (coding) {
    case ContentDecoder::Coding::Gzip:
        return std::make_unique<GzipLayer>();
    case ContentDecoder::Coding::Deflate:
        return std::make_unique<DeflateLayer>();
    case ContentDecoder::Coding::Brotli:
        return std::make_unique<BrotliLayer>();
    case ContentDecoder::Coding::Zstd:
        return std::make_unique<ZstdLayer>();
    }
    return nullptr;
}

} // namespace

// --- ContentDecoder --------------------------------------------------------------

std::optional<QList<ContentDecoder::Coding>>
ContentDecoder::codingsOf(const QList<QByteArray> &contentEncoding,
                          const QList<QByteArray> &transferEncoding)
{
    QList<Coding> list;
    for (const QByteArray &value : contentEncoding) {
        if (!addCodings(value, false, list))
            return std::nullopt;
    }
    for (const QByteArray &value : transferEncoding) {
        if (!addCodings(value, true, list))
            return std::nullopt;
    }
    if (list.size() > MaxCodings)
        return std::nullopt;
    return list;
}

ContentDecoder::ContentDecoder(QList<Coding> applied)
{
    m_layers.reserve(std::size_t(applied.size()));
    for (auto coding = applied.crbegin(); coding != applied.crend(); ++coding)
        m_layers.push_back(layerFor(*coding));
}

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::feed(QByteArrayView raw, qsizetype most,
                          const std::function<bool(QByteArrayView)> &out)
{
    if (m_damaged)
        return false;
    if (m_stopped)
        return true;
    most = std::max<qsizetype>(most, 1);
    if (isIdentity()) {
        for (qsizetype at = 0; at < raw.size(); at += most) {
            if (!out(raw.sliced(at, std::min(most, raw.size() - at)))) {
                m_stopped = true;
                break;
            }
        }
        return true;
    }
    m_most = most;
    m_out = &out;
    pass(0, raw);
    m_out = nullptr;
    return !m_damaged;
}

// Runs in through layer index and what comes out through the layers after it,
// until the layer has taken all of in and handed out all it holds. False when
// the body is damaged or out asked to stop.
bool ContentDecoder::pass(std::size_t index, QByteArrayView in)
{
    Layer &layer = *m_layers[index];
    const bool last = index + 1 == m_layers.size();
    const qsizetype room = last ? std::min(m_most, BufferSize) : BufferSize;
    char *const buffer = layer.buffer();
    for (;;) {
        const Layer::Step step = layer.undo(in, buffer, room);
        in = in.sliced(step.used);
        if (step.damaged) {
            m_damaged = true;
            return false;
        }
        if (step.made > 0) {
            const QByteArrayView piece(buffer, step.made);
            if (last && !(*m_out)(piece)) {
                m_stopped = true;
                return false;
            }
            if (!last && !pass(index + 1, piece))
                return false;
        }
        if (step.made == room)
            continue; // the layer may hold more
        if (in.isEmpty())
            return true;
        if (step.used == 0 && step.made == 0) {
            m_damaged = true; // no headway on bytes it was given: never wait on them
            return false;
        }
    }
}

bool ContentDecoder::isComplete() const
{
    if (m_damaged || m_stopped)
        return false;
    return std::all_of(m_layers.cbegin(), m_layers.cend(),
                       [](const std::unique_ptr<Layer> &layer) { return layer->isEnded(); });
}

} // namespace net
