#include "net/contentdecoder.h"
#include "support/codings.h"

#include <QTest>
#include <QtEndian>

#include <brotli/encode.h>
#include <zstd.h>

#include <cstring>
#include <vector>

using net::ContentDecoder;
using Coding = ContentDecoder::Coding;
using Codings = QList<Coding>;
using namespace testcodings;

namespace {

constexpr qint64 GiB = qint64(1) << 30;

// A page-like text that compresses the way pages do, not to nothing.
QByteArray page(qsizetype size, quint32 seed = 7)
{
    static const char *const words[] = {"home", "news", "about", "contact", "archive", "search"};
    QByteArray out;
    out.reserve(size + 64);
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += "<p><a href=\"/" + QByteArray(words[(seed >> 8) % 6]) + '/'
               + QByteArray::number(seed >> 12) + "\">" + words[(seed >> 20) % 6] + "</a></p>\n";
    }
    out.truncate(size);
    return out;
}

// A zstd frame that decoders pass over: its magic, the length, the bytes.
QByteArray skippableFrame(const QByteArray &payload)
{
    char length[4];
    qToLittleEndian<quint32>(quint32(payload.size()), length);
    return QByteArray("\x50\x2a\x4d\x18", 4) + QByteArray(length, 4) + payload;
}

// What one decoder made of a body fed in pieces of the given size.
struct Run
{
    QByteArray output;
    qsizetype calls = 0;        // pieces handed to out
    qsizetype largest = 0;      // the largest piece
    bool emptyPiece = false;    // out was handed nothing
    bool feedDisagreed = false; // feed's answer differed from isDamaged()
    qsizetype failedFeeds = 0;  // feeds that answered false
    bool calledAfterDamage = false;
    bool complete = false;
    bool damaged = false;
};

Run decode(const Codings &applied, QByteArrayView body, qsizetype pieceSize, qsizetype most)
{
    Run run;
    bool damagedYet = false;
    ContentDecoder decoder(applied);
    const auto out = [&](QByteArrayView piece) {
        ++run.calls;
        run.largest = std::max(run.largest, piece.size());
        run.emptyPiece = run.emptyPiece || piece.isEmpty();
        run.calledAfterDamage = run.calledAfterDamage || damagedYet;
        run.output += piece;
        return true;
    };
    decoder.feed(QByteArrayView(), most, out); // nothing yet: no harm
    for (qsizetype at = 0; at < body.size(); at += pieceSize) {
        // A copy of its own that dies after the call: the decoder keeps no pointer into it.
        const QByteArray piece(body.data() + at, std::min(pieceSize, body.size() - at));
        const bool fine = decoder.feed(piece, most, out);
        run.failedFeeds += fine ? 0 : 1;
        run.feedDisagreed = run.feedDisagreed || fine == decoder.isDamaged();
        damagedYet = decoder.isDamaged();
    }
    run.complete = decoder.isComplete();
    run.damaged = decoder.isDamaged();
    return run;
}

struct Mode
{
    const char *name;
    qsizetype pieceSize; // 0: all at once
    qsizetype most;
};

const Mode modes[] = {
    {"1-byte pieces", 1, 1000},
    {"7-byte pieces", 7, 1000},
    {"all at once", 0, 1000},
    {"all at once, large pieces out", 0, qsizetype(1) << 24},
};

// A stream of `size` zero bytes, packed piecewise so that the bytes never sit in memory whole.
QByteArray brotliZeros(qint64 size)
{
    BrotliEncoderState *state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 3);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> buffer(1 << 16);
    QByteArray out;
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(qint64(zeros.size()), size - done);
        done += n;
        const BrotliEncoderOperation operation = done == size ? BROTLI_OPERATION_FINISH
                                                              : BROTLI_OPERATION_PROCESS;
        size_t availableIn = size_t(n);
        const uint8_t *nextIn = zeros.data();
        while (availableIn > 0 || BrotliEncoderHasMoreOutput(state)
               || (operation == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(state))) {
            size_t availableOut = buffer.size();
            uint8_t *nextOut = buffer.data();
            if (!BrotliEncoderCompressStream(state, operation, &availableIn, &nextIn, &availableOut,
                                             &nextOut, nullptr))
                qFatal("BrotliEncoderCompressStream failed");
            out.append(reinterpret_cast<const char *>(buffer.data()),
                       qsizetype(buffer.size() - availableOut));
        }
    }
    BrotliEncoderDestroyInstance(state);
    return out;
}

QByteArray zstdZeros(qint64 size)
{
    ZSTD_CCtx *context = ZSTD_createCCtx();
    const std::vector<char> zeros(1 << 20, 0);
    std::vector<char> buffer(1 << 16);
    QByteArray out;
    for (qint64 done = 0; done < size;) {
        const qint64 n = std::min<qint64>(qint64(zeros.size()), size - done);
        done += n;
        const ZSTD_EndDirective directive = done == size ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{zeros.data(), size_t(n), 0};
        size_t left = 0;
        do {
            ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
            left = ZSTD_compressStream2(context, &output, &input, directive);
            if (ZSTD_isError(left))
                qFatal("ZSTD_compressStream2: %s", ZSTD_getErrorName(left));
            out.append(buffer.data(), qsizetype(output.pos));
        } while (directive == ZSTD_e_end ? left != 0 : input.pos < input.size);
    }
    ZSTD_freeCCtx(context);
    return out;
}

// A few KB of each kind that unpack to 1 GiB of zero bytes.
struct Bomb
{
    const char *name;
    Codings applied;
    QByteArray body;
};

const QList<Bomb> &bombs()
{
    static const QList<Bomb> made = [] {
        // 1024 whole gzip members of 1 MiB each, all alike, packed once more.
        const QByteArray member = gzip(QByteArray(1 << 20, '\0'));
        QByteArray members;
        members.reserve(member.size() * 1024);
        for (int i = 0; i < 1024; ++i)
            members += member;
        return QList<Bomb>{
            {"gzip, gzip", {Coding::Gzip, Coding::Gzip}, gzip(members)},
            {"br", {Coding::Brotli}, brotliZeros(GiB)},
            {"zstd, zstd", {Coding::Zstd, Coding::Zstd}, zstd(zstdZeros(GiB))},
        };
    }();
    return made;
}

} // namespace

class TestContentDecoder : public QObject
{
    Q_OBJECT

private slots:
    void codingsOf_data();
    void codingsOf();
    void identityHandsOnViews();
    void decodes_data();
    void decodes();
    void damaged_data();
    void damaged();
    void zstdWindowIsBounded_data();
    void zstdWindowIsBounded();
    void bomb_data();
    void bomb();
    void stopsAtOnce_data();
    void stopsAtOnce();
};

void TestContentDecoder::codingsOf_data()
{
    using Values = QList<QByteArray>;
    QTest::addColumn<Values>("contentEncoding");
    QTest::addColumn<Values>("transferEncoding");
    QTest::addColumn<bool>("undoable");
    QTest::addColumn<Codings>("expected");

    const Coding gz = Coding::Gzip;
    const Coding br = Coding::Brotli;
    QTest::newRow("no header") << Values{} << Values{} << true << Codings{};
    QTest::newRow("gzip") << Values{"gzip"} << Values{} << true << Codings{gz};
    QTest::newRow("every kind") << Values{"gzip, deflate, br, zstd"} << Values{} << true
                                << Codings{gz, Coding::Deflate, br, Coding::Zstd};
    QTest::newRow("gzip, gzip") << Values{"gzip, gzip"} << Values{} << true << Codings{gz, gz};
    QTest::newRow("gzip,") << Values{"gzip,"} << Values{} << true << Codings{gz};
    QTest::newRow(" , gzip") << Values{" , gzip"} << Values{} << true << Codings{gz};
    QTest::newRow("only commas and blanks") << Values{" ,, "} << Values{} << true << Codings{};
    QTest::newRow("two headers, in header order")
        << Values{"gzip", "br"} << Values{} << true << Codings{gz, br};
    QTest::newRow("an empty header beside one")
        << Values{"", "gzip"} << Values{} << true << Codings{gz};
    QTest::newRow("Transfer-Encoding: gzip, chunked")
        << Values{} << Values{"gzip, chunked"} << true << Codings{gz};
    QTest::newRow("transfer coding after the content codings")
        << Values{"br"} << Values{"gzip, chunked"} << true << Codings{br, gz};
    QTest::newRow("Transfer-Encoding: chunked")
        << Values{} << Values{"chunked"} << true << Codings{};
    QTest::newRow("Transfer-Encoding: CHUNKED")
        << Values{} << Values{"CHUNKED"} << true << Codings{};
    QTest::newRow("identity") << Values{"identity"} << Values{} << true << Codings{};
    QTest::newRow("identity among others")
        << Values{"identity, gzip, IDENTITY"} << Values{} << true << Codings{gz};
    QTest::newRow("capitals") << Values{"GZip, DEFLATE, Br, ZSTD"} << Values{} << true
                              << Codings{gz, Coding::Deflate, br, Coding::Zstd};
    QTest::newRow("x-gzip") << Values{"x-gzip"} << Values{} << true << Codings{gz};
    QTest::newRow("X-GZIP") << Values{"X-GZIP"} << Values{} << true << Codings{gz};
    QTest::newRow("blanks and tabs")
        << Values{" \tgzip \t,\tbr "} << Values{} << true << Codings{gz, br};
    QTest::newRow("five layers") << Values{"gzip, gzip, gzip, gzip, gzip"} << Values{} << true
                                 << Codings{gz, gz, gz, gz, gz};

    QTest::newRow("unknown name") << Values{"snappy"} << Values{} << false << Codings{};
    QTest::newRow("compress") << Values{"compress"} << Values{} << false << Codings{};
    QTest::newRow("x-compress") << Values{"x-compress"} << Values{} << false << Codings{};
    QTest::newRow("unknown after a known one")
        << Values{"gzip, pack200-gzip"} << Values{} << false << Codings{};
    QTest::newRow("unknown in a second header")
        << Values{"gzip", "lzma"} << Values{} << false << Codings{};
    QTest::newRow("unknown transfer coding")
        << Values{} << Values{"compress, chunked"} << false << Codings{};
    QTest::newRow("chunked is no content coding")
        << Values{"chunked"} << Values{} << false << Codings{};
    QTest::newRow("names run together") << Values{"gzip br"} << Values{} << false << Codings{};
    QTest::newRow("a parameter") << Values{"gzip;q=1"} << Values{} << false << Codings{};
    QTest::newRow("six layers") << Values{"gzip, gzip, gzip", "gzip, gzip"} << Values{"gzip"}
                                << false << Codings{};
}

void TestContentDecoder::codingsOf()
{
    QFETCH(QList<QByteArray>, contentEncoding);
    QFETCH(QList<QByteArray>, transferEncoding);
    QFETCH(bool, undoable);
    QFETCH(Codings, expected);

    const std::optional<Codings> codings =
        ContentDecoder::codingsOf(contentEncoding, transferEncoding);
    QCOMPARE(codings.has_value(), undoable);
    if (undoable)
        QCOMPARE(*codings, expected);
}

void TestContentDecoder::identityHandsOnViews()
{
    ContentDecoder decoder({});
    QVERIFY(decoder.isIdentity());
    QVERIFY(!ContentDecoder({Coding::Gzip}).isIdentity());

    const QByteArray raw = page(10000);
    QList<QByteArrayView> pieces;
    const auto out = [&](QByteArrayView piece) {
        pieces.append(piece);
        return true;
    };
    QVERIFY(decoder.feed(raw, 3000, out));
    // Views into the raw bytes themselves, nothing copied.
    QCOMPARE(pieces.size(), 4);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QCOMPARE(pieces.at(i).data(), raw.constData() + i * 3000);
        QCOMPARE(pieces.at(i).size(), i < 3 ? 3000 : 1000);
    }
    QVERIFY(decoder.isComplete());
    QVERIFY(!decoder.isDamaged());
}

void TestContentDecoder::decodes_data()
{
    QTest::addColumn<Codings>("applied");
    QTest::addColumn<QByteArray>("body"); // the whole packed body
    QTest::addColumn<QByteArray>("text"); // what it unpacks to
    QTest::addColumn<qsizetype>("sent");  // how much of the body arrives

    const QByteArray text = page(200000);
    const QByteArray first = page(90000, 1);
    const QByteArray second = page(70000, 2);
    const struct
    {
        const char *name;
        Codings applied;
        QByteArray body;
        QByteArray text;
    } forms[] = {
        {"gzip", {Coding::Gzip}, gzip(text), text},
        {"deflate", {Coding::Deflate}, zlibDeflate(text), text},
        {"bare deflate", {Coding::Deflate}, rawDeflate(text), text},
        {"br", {Coding::Brotli}, brotli(text), text},
        {"zstd", {Coding::Zstd}, zstd(text), text},
        {"zstd without checksum", {Coding::Zstd}, zstd(text, false), text},
        {"gzip, gzip", {Coding::Gzip, Coding::Gzip}, gzip(gzip(text)), text},
        {"gzip, br", {Coding::Gzip, Coding::Brotli}, brotli(gzip(text)), text},
        {"br, gzip", {Coding::Brotli, Coding::Gzip}, gzip(brotli(text)), text},
        {"deflate, zstd", {Coding::Deflate, Coding::Zstd}, zstd(zlibDeflate(text)), text},
        {"two gzip members", {Coding::Gzip}, gzip(first) + gzip(second), first + second},
        {"gzip members around an empty one",
         {Coding::Gzip},
         gzip(first) + gzip("") + gzip(second),
         first + second},
        {"two zstd frames", {Coding::Zstd}, zstd(first) + zstd(second, false), first + second},
        {"zstd frames around a skippable one",
         {Coding::Zstd},
         zstd(first) + skippableFrame("metadata") + zstd(second),
         first + second},
        {"gzip of an empty page", {Coding::Gzip}, gzip(""), ""},
        {"br of an empty page", {Coding::Brotli}, brotli(""), ""},
    };
    for (const auto &form : forms) {
        const qsizetype n = form.body.size();
        const auto row = [&](const char *cut, qsizetype sent) {
            QTest::addRow("%s, %s", form.name, cut)
                << form.applied << form.body << form.text << sent;
        };
        row("whole", n);
        row("empty body", 0);
        // A body too short to be cut at some point gets no row for it.
        for (const auto &[cut, sent] :
             {std::pair{"cut after 1 byte", qsizetype(1)}, std::pair{"cut in the middle", n / 2},
              std::pair{"last byte missing", n - 1}}) {
            if (sent > 0 && sent < n)
                row(cut, sent);
        }
    }
    // The second member's first byte could be the start of one, or junk: it is cut, not whole.
    const QByteArray firstMember = gzip(first);
    QTest::newRow("two gzip members, cut 1 byte into the second")
        << Codings{Coding::Gzip} << firstMember + gzip(second) << first + second
        << firstMember.size() + 1;
}

void TestContentDecoder::decodes()
{
    QFETCH(Codings, applied);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, sent);

    const bool whole = sent == body.size();
    const QByteArrayView arrived = QByteArrayView(body).first(sent);
    QByteArray firstOutput;
    for (const Mode &mode : modes) {
        const Run run =
            decode(applied, arrived, mode.pieceSize ? mode.pieceSize : sent + 1, mode.most);
        const QByteArray where = mode.name;
        QVERIFY2(!run.damaged, where);
        QCOMPARE(run.failedFeeds, 0);
        QVERIFY2(run.complete == whole, where);
        QVERIFY2(run.largest <= mode.most, where);
        QVERIFY2(!run.emptyPiece, where);
        if (whole)
            QVERIFY2(run.output == text, where);
        else
            QVERIFY2(text.startsWith(run.output), where);
        // However the body came, the same bytes came out.
        if (&mode == &modes[0])
            firstOutput = run.output;
        else
            QVERIFY2(run.output == firstOutput, where);
    }
}

void TestContentDecoder::damaged_data()
{
    QTest::addColumn<Codings>("applied");
    QTest::addColumn<QByteArray>("body");

    const QByteArray text = page(60000);
    const QByteArray gz = gzip(text);
    const QByteArray other = gzip(page(5000, 3));
    const auto changed = [](QByteArray bytes, qsizetype at, const QByteArray &with) {
        return bytes.replace(at < 0 ? bytes.size() + at : at, with.size(), with);
    };
    // One byte inverted; at < 0 counts from the end.
    const auto flipped = [](QByteArray bytes, qsizetype at) {
        char &byte = bytes[at < 0 ? bytes.size() + at : at];
        byte = char(~byte);
        return bytes;
    };
    const QByteArray run(30, '\xff');
    const Codings gzipOnly{Coding::Gzip};
    const Codings deflateOnly{Coding::Deflate};
    const Codings brOnly{Coding::Brotli};
    const Codings zstdOnly{Coding::Zstd};

    QTest::newRow("gzip: junk between members") << gzipOnly << gz + QByteArray("\r\n") + other;
    QTest::newRow("gzip: one junk byte between members") << gzipOnly << gz + "x" + other;
    QTest::newRow("gzip: junk after the member") << gzipOnly << gz + "xx";
    QTest::newRow("gzip: one junk byte after the member") << gzipOnly << gz + "\n";
    QTest::newRow("gzip: one byte that is no gzip") << gzipOnly << QByteArray("<");
    QTest::newRow("gzip: zero bytes after the member") << gzipOnly << gz + QByteArray(8, '\0');
    QTest::newRow("gzip: a member that is not gzip after one")
        << gzipOnly << gz + QByteArray("\x1f\x8c") + other.mid(2);
    QTest::newRow("gzip: zlib form") << gzipOnly << zlibDeflate(text);
    QTest::newRow("gzip: not compressed at all") << gzipOnly << text;
    QTest::newRow("gzip: unknown method") << gzipOnly << flipped(gz, 2);
    QTest::newRow("gzip: corrupt stream") << gzipOnly << changed(gz, 100, run);
    QTest::newRow("gzip: wrong checksum") << gzipOnly << flipped(gz, -8);
    QTest::newRow("gzip: wrong length") << gzipOnly << flipped(gz, -4);

    const QByteArray zl = zlibDeflate(text);
    QTest::newRow("deflate: corrupt stream") << deflateOnly << changed(zl, 100, run);
    QTest::newRow("deflate: wrong checksum") << deflateOnly << flipped(zl, -1);
    QTest::newRow("deflate: junk after the stream") << deflateOnly << zl + "x";
    QTest::newRow("deflate: a second stream") << deflateOnly << zl + zlibDeflate("more");
    // The header asks for a preset dictionary, which no server can give us.
    QTest::newRow("deflate: preset dictionary")
        << deflateOnly << QByteArray("\x78\xbb", 2) + QByteArray("\x00\x00\x00\x01", 4) + zl.mid(2);
    // BFINAL set, block type 3, which does not exist.
    QTest::newRow("bare deflate: reserved block type")
        << deflateOnly << QByteArray("\x07\x00\x00\x00", 4);
    QTest::newRow("bare deflate: junk after the stream")
        << deflateOnly << rawDeflate(text) + "junk";

    const QByteArray b = brotli(text);
    QTest::newRow("br: corrupt stream") << brOnly << changed(b, b.size() / 2, run);
    QTest::newRow("br: junk after the stream") << brOnly << b + "x";
    QTest::newRow("br: a second stream") << brOnly << b + brotli("more");
    QTest::newRow("br: not compressed at all") << brOnly << text;

    const QByteArray z = zstd(text);
    QTest::newRow("zstd: junk after the frame") << zstdOnly << z + "junk";
    QTest::newRow("zstd: one junk byte after the frame") << zstdOnly << z + "\n";
    QTest::newRow("zstd: one byte that is no zstd") << zstdOnly << QByteArray("<");
    QTest::newRow("zstd: junk between frames") << zstdOnly << z + "\r\n" + zstd("more");
    QTest::newRow("zstd: wrong checksum") << zstdOnly << flipped(z, -1);
    QTest::newRow("zstd: corrupt stream") << zstdOnly << changed(z, z.size() / 2, run);
    QTest::newRow("zstd: not compressed at all") << zstdOnly << text;

    // Damage in a coding applied before the last one.
    QTest::newRow("gzip, br: junk after the gzip member")
        << Codings{Coding::Gzip, Coding::Brotli} << brotli(gz + "xx");
    QTest::newRow("gzip, br: corrupt gzip inside whole br")
        << Codings{Coding::Gzip, Coding::Brotli} << brotli(changed(gz, 100, run));
    QTest::newRow("gzip, gzip: inner gzip is no gzip")
        << Codings{Coding::Gzip, Coding::Gzip} << gzip(text);
}

void TestContentDecoder::damaged()
{
    QFETCH(Codings, applied);
    QFETCH(QByteArray, body);

    for (const Mode &mode : modes) {
        const Run run =
            decode(applied, body, mode.pieceSize ? mode.pieceSize : body.size() + 1, mode.most);
        const QByteArray where = mode.name;
        QVERIFY2(run.damaged, where);
        QVERIFY2(!run.complete, where);
        QVERIFY2(run.failedFeeds > 0, where);
        // Every feed answers as isDamaged() does, and none hands out more once it is damaged.
        QVERIFY2(!run.feedDisagreed, where);
        QVERIFY2(!run.calledAfterDamage, where);
        QVERIFY2(run.largest <= mode.most, where);
    }
}

void TestContentDecoder::zstdWindowIsBounded_data()
{
    QTest::addColumn<int>("windowLog");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("8 MiB window") << 23 << true;
    QTest::newRow("16 MiB window") << 24 << false;
}

void TestContentDecoder::zstdWindowIsBounded()
{
    QFETCH(int, windowLog);
    QFETCH(bool, accepted);

    // Longer than 8 MiB, so that the frame needs the window it names.
    const QByteArray text = page(9 << 20);
    const Run run =
        decode({Coding::Zstd}, zstd(text, true, windowLog), qsizetype(1) << 30, 1 << 20);
    QCOMPARE(run.damaged, !accepted);
    QCOMPARE(run.complete, accepted);
    if (accepted)
        QVERIFY(run.output == text);
}

void TestContentDecoder::bomb_data()
{
    QTest::addColumn<Codings>("applied");
    QTest::addColumn<QByteArray>("body");

    for (const Bomb &bomb : bombs())
        QTest::newRow(bomb.name) << bomb.applied << bomb.body;
}

void TestContentDecoder::bomb()
{
    QFETCH(Codings, applied);
    QFETCH(QByteArray, body);

    QVERIFY2(body.size() < 8 * 1024, QByteArray::number(body.size()));
    const qsizetype most = 64 * 1024;
    const QByteArray zeros(most, '\0');
    qint64 total = 0;
    qsizetype largest = 0;
    bool allZero = true;
    const auto out = [&](QByteArrayView piece) {
        total += piece.size();
        largest = std::max(largest, piece.size());
        allZero = allZero && piece.size() <= most
                  && std::memcmp(piece.data(), zeros.constData(), size_t(piece.size())) == 0;
        return true;
    };
    ContentDecoder decoder(applied);
    QVERIFY(decoder.feed(body, most, out));
    QVERIFY(largest <= most);
    QCOMPARE(total, GiB);
    QVERIFY(allZero);
    QVERIFY(decoder.isComplete());
}

void TestContentDecoder::stopsAtOnce_data()
{
    QTest::addColumn<Codings>("applied");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("stopAt"); // the piece whose out answers false

    for (const Bomb &bomb : bombs()) {
        QTest::addRow("%s, first piece", bomb.name) << bomb.applied << bomb.body << 1;
        QTest::addRow("%s, third piece", bomb.name) << bomb.applied << bomb.body << 3;
    }
    QTest::newRow("identity") << Codings{} << page(100000) << 2;
    QTest::newRow("bare deflate") << Codings{Coding::Deflate} << rawDeflate(page(100000)) << 2;
}

void TestContentDecoder::stopsAtOnce()
{
    QFETCH(Codings, applied);
    QFETCH(QByteArray, body);
    QFETCH(int, stopAt);

    int calls = 0;
    const auto out = [&](QByteArrayView) { return ++calls < stopAt; };
    ContentDecoder decoder(applied);
    // Stopping is no damage: the caller knows why it stopped.
    QVERIFY(decoder.feed(QByteArrayView(body).first(body.size() - 1), 1000, out));
    QCOMPARE(calls, stopAt);
    QVERIFY(!decoder.isDamaged());
    // Nothing more is taken, and a stopped body does not count as whole.
    QVERIFY(decoder.feed(QByteArrayView(body).last(1), 1000, out));
    QCOMPARE(calls, stopAt);
    QVERIFY(!decoder.isComplete());
}

QTEST_APPLESS_MAIN(TestContentDecoder)
#include "tst_contentdecoder.moc"
