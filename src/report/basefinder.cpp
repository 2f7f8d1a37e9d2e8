#include "report/basefinder.h"

#include "report/attributevalue.h"
#include "text/ascii.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
#define QUORVANE_BASE_AVX2 1
#endif
#endif

namespace {

enum Phase {
    Searching, // for the next '<'
    Opened,    // a '<' passed: is it "<base" and a blank, '/' or '>', or "<!--"?
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    QuotedValue,
    UnquotedValue,
    AfterQuotedValue,
    Comment,
};

// A <base> tag longer than this is given up (the scan goes on behind it), so
// that a page that never closes one cannot make the finder keep it all.
constexpr qsizetype kTagLimit = 16 * 1024;

constexpr char kBase[] = "base";

// Whether the bytes after a '<' begin "base" (any letter case) or "!--", as
// far as there are any: the ones still missing come in the next piece.
bool mayOpen(const char *rest, qsizetype length)
{
    bool base = true;
    bool comment = true;
    for (qsizetype k = 0; k < qMin<qsizetype>(length, 4); ++k) {
        base = base && text::lowerAscii(rest[k]) == kBase[k];
        comment = comment && (k == 3 || rest[k] == "!--"[k]);
    }
    return base || comment;
}

#ifdef QUORVANE_BASE_AVX2
// One bit for each of the 32 positions from s where a '<' stands before a
// 'b', 'B' or '!'.
__attribute__((target("avx2"))) inline unsigned openings256(const char *s)
{
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 1));
    const __m256i opens = _mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_or_si256(next, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('b')),
        _mm256_cmpeq_epi8(next, _mm256_set1_epi8('!')));
    return unsigned(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('<')), opens)));
}

// What a search in whole steps found: the opening (n when none), and where
// its steps ended, for the rest to be searched from.
struct Sifted
{
    qsizetype opening;
    qsizetype end;
};

// findOpening() in whole steps of 64 positions from `from` on.
__attribute__((target("avx2"))) Sifted findOpeningAvx2(const char *s, qsizetype from, qsizetype n)
{
    qsizetype j = from;
    for (; j + 64 + 4 <= n; j += 64) {
        for (quint64 mask = openings256(s + j) | (quint64(openings256(s + j + 32)) << 32);
             mask != 0; mask &= mask - 1) {
            const qsizetype at = j + std::countr_zero(mask);
            if (mayOpen(s + at + 1, 4))
                return {at, j};
        }
    }
    return {n, j};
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

// The first '<' in [from, n) that opens a <base> or a comment: followed by
// "base" (any letter case) or "!--", or by a beginning of them that the piece
// ends in. Positions are sifted for a '<' before a 'b', 'B' or '!' many at a
// time, and those few are tested in place, so that other tags, <b> and <br>
// among them, never stop the search.
qsizetype findOpening(const char *s, qsizetype from, qsizetype n)
{
    qsizetype j = from;
#ifdef QUORVANE_BASE_AVX2
    if (haveAvx2()) {
        const Sifted sifted = findOpeningAvx2(s, j, n);
        if (sifted.opening != n)
            return sifted.opening;
        j = sifted.end;
    }
#endif
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i open = _mm_set1_epi8('<');
    const __m128i b = _mm_set1_epi8('b');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    auto openings = [&](qsizetype at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at + 1));
        // Only 'B' and 'b' become 'b' with the case bit set.
        const __m128i opens = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(next, caseBit), b),
                                           _mm_cmpeq_epi8(next, bang));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, open), opens)));
    };
    // The four bytes after each position of a step are there to be tested.
    for (; j + 16 + 4 <= n; j += 16) {
        for (unsigned mask = openings(j); mask != 0; mask &= mask - 1) {
            const qsizetype at = j + std::countr_zero(mask);
            if (mayOpen(s + at + 1, 4))
                return at;
        }
    }
#endif
    for (; j < n; ++j) {
        if (s[j] == '<' && mayOpen(s + j + 1, n - j - 1))
            return j;
    }
    return n;
}

} // namespace

void BaseFinder::feed(QByteArrayView piece)
{
    if (m_done)
        return;
    const char *s = piece.data();
    const qsizetype n = piece.size();
    qsizetype i = 0;
    while (i < n && !m_done) {
        switch (m_phase) {
        case Searching: {
            const qsizetype at = findOpening(s, i, n);
            if (at == n)
                return;
            i = at + 1;
            m_phase = Opened;
            m_openedBytes = 0;
            break;
        }
        case Opened: {
            const char c = s[i];
            const int k = m_openedBytes;
            bool matches;
            if (k == 0)
                matches = c == '!' || text::lowerAscii(c) == 'b';
            else if (m_openedComment)
                matches = c == '-';
            else if (k < 4)
                matches = text::lowerAscii(c) == kBase[k];
            else
                matches = isHtmlBlank(c) || c == '/' || c == '>';
            if (!matches) {
                m_phase = Searching; // c may itself be a '<'
                break;
            }
            ++i;
            if (k == 0)
                m_openedComment = c == '!';
            m_openedBytes = k + 1;
            if (m_openedComment && m_openedBytes == 3) {
                m_phase = Comment;
                m_commentBytes = 0;
            } else if (!m_openedComment && m_openedBytes == 5) {
                m_tagBytes = 0;
                m_tagHasHref = false;
                m_capturing = false;
                m_value.clear();
                m_phase = c == '>' ? Searching : BeforeAttributeName;
            }
            break;
        }
        case Comment:
            i = feedComment(s, i, n);
            break;
        default:
            i = feedTag(s, i, n);
            break;
        }
    }
}

// Inside a comment from i on: up to its "-->" (or "--!>"; "<!-->" and "<!--->"
// end at once). Returns where the search goes on.
qsizetype BaseFinder::feedComment(const char *s, qsizetype i, qsizetype n)
{
    const qsizetype start = i;
    while (i < n) {
        const void *close = std::memchr(s + i, '>', size_t(n - i));
        const qsizetype at = close ? static_cast<const char *>(close) - s : n;
        if (!close)
            break;
        // The body's bytes before the '>', nearest first: this piece's, then the tail's.
        const qsizetype bodyBefore = m_commentBytes + (at - start);
        auto byteBack = [&](qsizetype back) -> char {
            if (at - back >= start)
                return s[at - back];
            return m_commentTail[3 - (back - (at - start))];
        };
        bool ends = false;
        if (bodyBefore == 0)
            ends = true;
        else if (bodyBefore == 1)
            ends = byteBack(1) == '-';
        else if (byteBack(1) == '-' && byteBack(2) == '-')
            ends = true;
        else if (bodyBefore >= 3 && byteBack(1) == '!' && byteBack(2) == '-' && byteBack(3) == '-')
            ends = true;
        i = at + 1;
        if (ends) {
            m_phase = Searching;
            return i;
        }
    }
    // Keep the last three bytes of the body for a "-->" split across pieces.
    for (qsizetype k = qMax(start, n - 3); k < n; ++k) {
        m_commentTail[0] = m_commentTail[1];
        m_commentTail[1] = m_commentTail[2];
        m_commentTail[2] = s[k];
    }
    m_commentBytes = qMin<qsizetype>(m_commentBytes + (n - start), 3);
    return n;
}

void BaseFinder::nameEnded()
{
    m_capturing = m_nameMatches && m_nameLength == 4 && !m_tagHasHref;
    if (m_capturing) {
        m_tagHasHref = true; // an href without a value counts, as an empty one
        m_value.clear();
    }
}

void BaseFinder::tagEnded()
{
    m_capturing = false;
    if (m_tagHasHref) {
        m_href = decodedAttributeValue(m_value);
        m_done = true;
        m_value = QByteArray();
        return;
    }
    m_phase = Searching;
}

// Inside a <base> tag from i on: its attributes as an HTML parser reads them.
// Returns where the search goes on.
qsizetype BaseFinder::feedTag(const char *s, qsizetype i, qsizetype n)
{
    auto startName = [this](char c) {
        m_phase = AttributeName;
        m_nameLength = 1;
        m_nameMatches = text::lowerAscii(c) == 'h';
    };
    while (i < n && !m_done && m_phase != Searching) {
        if (++m_tagBytes > kTagLimit) {
            m_phase = Searching;
            m_capturing = false;
            m_value = QByteArray();
            return i;
        }
        const char c = s[i++];
        switch (m_phase) {
        case BeforeAttributeName:
            if (c == '>')
                tagEnded();
            else if (!isHtmlBlank(c) && c != '/')
                startName(c);
            break;
        case AttributeName:
            if (isHtmlBlank(c)) {
                nameEnded();
                m_phase = AfterAttributeName;
            } else if (c == '/') {
                nameEnded();
                m_capturing = false;
                m_phase = BeforeAttributeName;
            } else if (c == '>') {
                nameEnded();
                tagEnded();
            } else if (c == '=') {
                nameEnded();
                m_phase = BeforeAttributeValue;
            } else {
                m_nameMatches = m_nameMatches && m_nameLength < 4
                                && text::lowerAscii(c) == "href"[m_nameLength];
                ++m_nameLength;
            }
            break;
        case AfterAttributeName:
            if (c == '=') {
                m_phase = BeforeAttributeValue;
            } else if (c == '>') {
                tagEnded();
            } else if (c == '/') {
                m_capturing = false;
                m_phase = BeforeAttributeName;
            } else if (!isHtmlBlank(c)) {
                m_capturing = false;
                startName(c);
            }
            break;
        case BeforeAttributeValue:
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_phase = QuotedValue;
            } else if (c == '>') {
                tagEnded();
            } else if (!isHtmlBlank(c)) {
                m_phase = UnquotedValue;
                if (m_capturing)
                    m_value.append(c);
            }
            break;
        case QuotedValue:
            if (c == m_quote) {
                m_capturing = false;
                m_quote = 0;
                m_phase = AfterQuotedValue;
            } else if (m_capturing) {
                m_value.append(c);
            }
            break;
        case UnquotedValue:
            if (isHtmlBlank(c)) {
                m_capturing = false;
                m_phase = BeforeAttributeName;
            } else if (c == '>') {
                tagEnded();
            } else if (m_capturing) {
                m_value.append(c);
            }
            break;
        case AfterQuotedValue:
            if (c == '>') {
                tagEnded();
            } else if (isHtmlBlank(c) || c == '/') {
                m_phase = BeforeAttributeName;
            } else {
                startName(c);
            }
            break;
        default:
            break;
        }
    }
    return i;
}

void BaseFinder::finish()
{
    // A tag the document ends in is no tag.
    m_done = true;
    m_value = QByteArray();
}

void BaseFinder::reset()
{
    *this = BaseFinder();
}
