/*
 * Decodes a response body piece by piece, passing plain bodies through and unpacking compressed
 * ones with zlib. feed() queues raw bytes and decode() takes them from the queue in bounded
 * pieces, so the two are called in turn. Whether an Inflater exists decides which of the two paths
 * they take. Damage is final: once it is found, further input is ignored and decoding keeps
 * failing. After the last piece, isComplete() tells a whole compressed stream from one that was
 * cut short.
 */
#include "platform/bodydecoder.h"

#include <zlib.h>

#include <cstring>
#include <utility>

struct BodyDecoder::Inflater
{
    z_stream z{};
    // Set only after inflateInit2() succeeds, so the destructor ends only a stream that was set
    // up.
    bool started = false;
    bool ended = false; // the stream (or the last gzip member) reached its end
    QByteArray input;
    qsizetype used = 0; // bytes of input already taken by zlib

    ~Inflater()
    {
        if (started)
            inflateEnd(&z);
    }
};

BodyDecoder::Encoding BodyDecoder::encodingOf(const QByteArray &contentEncoding)
{
    // The whole header value is compared, so a list such as "gzip, deflate" matches no name and
    // counts as Identity.
    const QByteArray name = contentEncoding.trimmed().toLower();
    if (name == "gzip" || name == "x-gzip")
        return Encoding::Gzip;
    if (name == "deflate")
        return Encoding::Deflate;
    return Encoding::Identity;
}

BodyDecoder::BodyDecoder(Encoding encoding)
    : m_encoding(encoding)
{
    if (encoding == Encoding::Gzip || encoding == Encoding::Deflate)
        m_inflater = std::make_unique<Inflater>();
}

BodyDecoder::~BodyDecoder() = default;

void BodyDecoder::feed(const QByteArray &raw)
{
    if (m_damaged || raw.isEmpty())
        return;
    if (!m_inflater) {
        if (m_pending.isEmpty())
            m_pending = raw; // shared, not copied
        else
            m_pending.append(raw);
        return;
    }
    Inflater &in = *m_inflater;
    // The buffer is emptied only when zlib has taken all of it; otherwise the new bytes must go
    // behind the unread ones.
    if (in.used == in.input.size()) {
        in.input.resize(0); // keeps the memory for the next piece
        in.used = 0;
    }
    in.input.append(raw);
}

bool BodyDecoder::decode(QByteArray &out, qsizetype most)
{
    if (m_damaged)
        return false;
    if (!m_inflater) {
        if (m_pending.size() <= most) {
            if (out.isEmpty())
                out = std::exchange(m_pending, QByteArray());
            else
                out.append(std::exchange(m_pending, QByteArray()));
        } else {
            out.append(QByteArrayView(m_pending).first(most));
            m_pending.remove(0, most);
        }
        return true;
    }

    Inflater &in = *m_inflater;
    const qsizetype before = out.size();
    qsizetype produced = 0;
    while (produced < most && in.used < in.input.size()) {
        const auto *next = reinterpret_cast<const unsigned char *>(in.input.constData() + in.used);
        const qsizetype available = in.input.size() - in.used;
        if (in.ended) {
            // Another gzip member may follow; anything else after the end of
            // the stream is not part of the document.
            if (m_encoding != Encoding::Gzip || available < 2) {
                // A lone 0x1f may be the first half of a gzip header, so it stays queued until the
                // next feed() brings its second byte.
                if (m_encoding != Encoding::Gzip || next[0] != 0x1f)
                    in.used = in.input.size();
                break;
            }
            if (next[0] != 0x1f || next[1] != 0x8b) {
                in.used = in.input.size();
                break;
            }
            // Readies zlib for the next member with the same settings. Clearing ended makes
            // isComplete() false again until that member is whole too.
            inflateReset(&in.z);
            in.ended = false;
        }
        if (!in.started) {
            // "deflate" is meant to be zlib-wrapped, but servers send bare
            // deflate data too; the zlib header tells the two apart.
            int windowBits = 15 + 16;
            if (m_encoding == Encoding::Deflate) {
                if (available < 2)
                    break;
                // For example, 0x78 0x9c passes: the low four bits of 0x78 are 8, and 0x789c is
                // 30876, which is 31 * 996.
                const bool zlibHeader = (next[0] & 0x0f) == 8
                                        && (next[0] * 256 + next[1]) % 31 == 0;
                // A negative value tells zlib to expect bare deflate data, without header or
                // checksum.
                windowBits = zlibHeader ? 15 : -15;
            }
            if (inflateInit2(&in.z, windowBits) != Z_OK) {
                m_damaged = true;
                break;
            }
            in.started = true;
        }

        const qsizetype room = most - produced;
        // inflate() writes straight into out, so out is first grown to the full room and cut back
        // below to what was written. With before 10, most 100 and produced 40, it grows to 110 and
        // writing starts at offset 50.
        out.resize(before + produced + room);
        in.z.next_in = const_cast<unsigned char *>(next);
        // zlib counts in uInt, so larger sizes are capped here and the loop goes round for the
        // rest.
        in.z.avail_in = uInt(qMin<qsizetype>(available, 1 << 30));
        in.z.next_out = reinterpret_cast<unsigned char *>(out.data() + before + produced);
        in.z.avail_out = uInt(qMin<qsizetype>(room, 1 << 30));
        const uInt inBefore = in.z.avail_in;
        const uInt outBefore = in.z.avail_out;
        const int result = inflate(&in.z, Z_NO_FLUSH);
        in.used += qsizetype(inBefore - in.z.avail_in);
        produced += qsizetype(outBefore - in.z.avail_out);
        out.resize(before + produced);
        if (result == Z_STREAM_END) {
            in.ended = true;
        } else if (result == Z_BUF_ERROR) {
            // Not damage: zlib could make no progress, and its state stays good for a later call.
            break; // needs more input
        } else if (result != Z_OK) {
            m_damaged = true;
            break;
        }
    }
    if (m_damaged) {
        // Drops all that this call appended, including bytes decoded before the damage; pieces
        // from earlier calls are already with the caller.
        out.resize(before);
        return false;
    }
    return true;
}

bool BodyDecoder::isComplete() const
{
    if (m_damaged)
        return false;
    // A compressed body of no bytes at all is not complete, since its stream never ended.
    return !m_inflater || m_inflater->ended;
}
