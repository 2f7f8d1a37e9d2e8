#include "report/hyperlinkscan.h"

#include <bit>

// QUORVANE_SCAN_SCALAR builds the plain form, which other processors get, on x86-64 too.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUORVANE_SCAN_SCALAR)
#include <emmintrin.h>
#define QUORVANE_SCAN_SSE2 1
#if defined(__GNUC__) && !defined(QUORVANE_SCAN_NO_AVX2)
#include <immintrin.h>
#define QUORVANE_SCAN_AVX2 1
#endif
#endif

// ---------------------------------------------------------------- the search

namespace {

constexpr char kMarker[] = "href";
constexpr int kMarkerLength = 4;
constexpr char kQuote = '"';
constexpr char kClose = '>';
constexpr qsizetype kNotFound = -1;

// Setting bit 0x20 turns 'H' into 'h' and no other byte into it (the same for
// r, e and f), so this is an exact case-insensitive test for the four letters.
inline bool isMarkerLetter(char c, int k)
{
    return (static_cast<unsigned char>(c) | 0x20) == static_cast<unsigned char>(kMarker[k]);
}

inline bool isMarkerAt(const char *s)
{
    return isMarkerLetter(s[0], 0) && isMarkerLetter(s[1], 1) && isMarkerLetter(s[2], 2)
           && isMarkerLetter(s[3], 3);
}

inline bool isDelimiter(char c)
{
    return c == kQuote || c == kClose;
}

#ifdef QUORVANE_SCAN_AVX2
#define QUORVANE_AVX2 __attribute__((target("avx2")))

QUORVANE_AVX2 inline __m256i letterAt256(const char *s, const __m256i &letter)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)), letter);
}

// One bit for each of the 32 positions from s where a marker stands.
QUORVANE_AVX2 inline quint64 markers256(const char *s)
{
    const __m256i hr = _mm256_and_si256(letterAt256(s, _mm256_set1_epi8('h')),
                                        letterAt256(s + 1, _mm256_set1_epi8('r')));
    const __m256i ef = _mm256_and_si256(letterAt256(s + 2, _mm256_set1_epi8('e')),
                                        letterAt256(s + 3, _mm256_set1_epi8('f')));
    return quint64(unsigned(_mm256_movemask_epi8(_mm256_and_si256(hr, ef))));
}

// The first marker in whole steps of sixty-four positions from j on, or
// kNotFound with j moved to where the steps ended.
QUORVANE_AVX2 qsizetype findMarkerAvx2(const char *s, qsizetype &j, qsizetype n)
{
    for (; j + 64 + (kMarkerLength - 1) <= n; j += 64) {
        if (const quint64 mask = markers256(s + j) | (markers256(s + j + 32) << 32); mask != 0)
            return j + std::countr_zero(mask);
    }
    return kNotFound;
}

bool haveAvx2()
{
    // Asked once; the processor's features may not be read yet while static
    // objects are being constructed.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

// First position in [from, n) where all four letters of a marker stand before n.
qsizetype findMarker(const char *s, qsizetype from, qsizetype n)
{
    qsizetype j = from;
#ifdef QUORVANE_SCAN_AVX2
    if (haveAvx2()) {
        if (const qsizetype at = findMarkerAvx2(s, j, n); at != kNotFound)
            return at;
    }
#endif
#ifdef QUORVANE_SCAN_SSE2
    // Thirty-two candidate positions at a time: the bytes at offsets 0 to 3 from
    // each position are compared with h, r, e and f (case folded), and a
    // position is kept only when all four match, so that text full of those
    // letters costs no more than any other.
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i h = _mm_set1_epi8('h');
    const __m128i r = _mm_set1_epi8('r');
    const __m128i e = _mm_set1_epi8('e');
    const __m128i f = _mm_set1_epi8('f');
    auto letterAt = [&](qsizetype at, const __m128i &letter) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        return _mm_cmpeq_epi8(_mm_or_si128(bytes, caseBit), letter);
    };
    auto markers = [&](qsizetype at) {
        const __m128i hr = _mm_and_si128(letterAt(at, h), letterAt(at + 1, r));
        const __m128i ef = _mm_and_si128(letterAt(at + 2, e), letterAt(at + 3, f));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(hr, ef)));
    };
    for (; j + 32 + (kMarkerLength - 1) <= n; j += 32) {
        if (const unsigned mask = markers(j) | (markers(j + 16) << 16); mask != 0)
            return j + std::countr_zero(mask);
    }
#endif
    for (; j + kMarkerLength <= n; ++j) {
        if (isMarkerAt(s + j))
            return j;
    }
    return kNotFound;
}

// First double quote or ">" in [from, n), or n.
qsizetype findDelimiter(const char *s, qsizetype from, qsizetype n)
{
    qsizetype j = from;
#ifdef QUORVANE_SCAN_SSE2
    const __m128i quote = _mm_set1_epi8(kQuote);
    const __m128i close = _mm_set1_epi8(kClose);
    for (; j + 16 <= n; j += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j));
        const __m128i hit =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, close));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return j + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    for (; j < n; ++j) {
        if (isDelimiter(s[j]))
            return j;
    }
    return n;
}

// How many letters of a marker the bytes [from, n) end with (0 to 3). "href"
// has no part that is both its beginning and its end, so at most one such
// beginning can be open at a time.
int markerLettersAtEnd(const char *s, qsizetype from, qsizetype n)
{
    for (qsizetype k = qMin<qsizetype>(kMarkerLength - 1, n - from); k > 0; --k) {
        bool all = true;
        for (qsizetype i = 0; i < k && all; ++i)
            all = isMarkerLetter(s[n - k + i], int(i));
        if (all)
            return int(k);
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------- HyperlinkScanner

void HyperlinkScanner::feed(QByteArrayView piece)
{
    Q_ASSERT(!m_finished);
    if (m_finished)
        return;
    const char *s = piece.data();
    const qsizetype n = piece.size();
    m_length += n;

    qsizetype i = 0;
    while (i < n) {
        switch (m_phase) {
        case Phase::Searching:
            i = search(s, i, n);
            break;
        case Phase::SkippingOne:
            ++i;
            m_phase = Phase::MaybeQuote;
            break;
        case Phase::MaybeQuote:
            if (s[i] == kQuote)
                ++i;
            m_phase = Phase::Collecting;
            break;
        case Phase::Collecting: {
            const qsizetype end = findDelimiter(s, i, n);
            if (m_sink && end > i)
                m_sink->linkContinues(QByteArrayView(s + i, end - i));
            if (end < n)
                m_phase = Phase::Searching; // the delimiter is passed, not searched
            i = end + 1;
            break;
        }
        }
    }
}

// Searches s[i, n) for the next marker; returns where the scan goes on.
qsizetype HyperlinkScanner::search(const char *s, qsizetype i, qsizetype n)
{
    // A marker begun at the end of the last piece: its remaining letters come first.
    while (m_markerLettersSeen > 0 && i < n) {
        if (!isMarkerLetter(s[i], m_markerLettersSeen)) {
            // None of the letters passed can begin a marker, but s[i] may.
            m_markerLettersSeen = 0;
            break;
        }
        ++i;
        if (++m_markerLettersSeen == kMarkerLength) {
            m_markerLettersSeen = 0;
            beginLink();
            return i;
        }
    }
    if (m_markerLettersSeen > 0)
        return n;

    const qsizetype at = findMarker(s, i, n);
    if (at != kNotFound) {
        beginLink();
        return at + kMarkerLength;
    }
    m_markerLettersSeen = markerLettersAtEnd(s, i, n);
    return n;
}

// A marker is passed: its hyperlink exists from now on, even if the document
// ends before any of its characters.
void HyperlinkScanner::beginLink()
{
    if (m_sink)
        m_sink->linkBegun();
    m_phase = Phase::SkippingOne;
}

void HyperlinkScanner::finish()
{
    m_finished = true;
    m_phase = Phase::Searching;
    m_markerLettersSeen = 0;
}

void HyperlinkScanner::reset()
{
    HyperlinkSink *sink = m_sink;
    *this = HyperlinkScanner();
    m_sink = sink;
}
