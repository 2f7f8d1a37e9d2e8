// The hyperlink scan alone, in memory: the program's scanner against a plain
// byte-by-byte loop of the same rule, on generated HTML-like documents with one
// marker about every 300 bytes; beside it the <base href> search alone and the
// two together in batches of 1 MB, as a find's scan thread runs them. Prints a
// table and one JSON line; each figure is the median of several runs. Exits
// with 1 when the two scans disagree.

#include "benchdocument.h"
#include "report/basefinder.h"
#include "report/hyperlinkscan.h"
#include "support/referencescan.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 11;
constexpr qint64 kBytesPerRun = qint64(128) << 20; // small documents are scanned repeatedly
constexpr qsizetype kPieceSize = 16 * 1024;        // as a document arrives from the network
constexpr qsizetype kBatchSize = 1 << 20;          // as a find's scan thread is handed it
constexpr qsizetype kSliceSize = 32 * 1024;        // and takes it in turns with the base search

// The hyperlinks of one scan, kept the way a list of them is cheapest to grow:
// the bytes one after another and where each hyperlink ends. Both scans fill
// one of these, with the same room made first, so that only the search differs.
class LinkBytes final : public HyperlinkSink
{
public:
    explicit LinkBytes(qsizetype documentLength)
    {
        m_bytes.reserve(size_t(documentLength / 4));
        m_ends.reserve(size_t(documentLength / 64));
    }

    void linkBegun() override { m_ends.push_back(qsizetype(m_bytes.size())); }
    void linkContinues(QByteArrayView more) override
    {
        m_bytes.insert(m_bytes.end(), more.begin(), more.end());
        m_ends.back() = qsizetype(m_bytes.size());
    }
    void append(QByteArrayView link)
    {
        linkBegun();
        if (!link.isEmpty())
            linkContinues(link);
    }

    qsizetype count() const { return qsizetype(m_ends.size()); }
    QList<QByteArray> links() const
    {
        QList<QByteArray> out;
        qsizetype start = 0;
        for (const qsizetype end : m_ends) {
            out.append(QByteArray(m_bytes.data() + start, end - start));
            start = end;
        }
        return out;
    }

private:
    std::vector<char> m_bytes;
    std::vector<qsizetype> m_ends;
};

// The rule as written, one position at a time.
LinkBytes plainScan(QByteArrayView doc)
{
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    const char *s = doc.data();
    const qsizetype n = doc.size();
    LinkBytes links(n);
    qsizetype p = 0;
    while (p < n) {
        if (p + 4 <= n && low(s[p]) == 'h' && low(s[p + 1]) == 'r' && low(s[p + 2]) == 'e'
            && low(s[p + 3]) == 'f') {
            p = std::min(p + 5, n);
            if (p < n && s[p] == '"')
                ++p;
            const qsizetype start = p;
            while (p < n && s[p] != '"' && s[p] != '>')
                ++p;
            links.append(QByteArrayView(s + start, p - start));
        }
        ++p;
    }
    return links;
}

LinkBytes fastScan(QByteArrayView doc)
{
    LinkBytes links(doc.size());
    HyperlinkScanner scanner;
    scanner.setSink(&links);
    scanner.feed(doc);
    scanner.finish();
    return links;
}

LinkBytes fastScanInPieces(QByteArrayView doc)
{
    LinkBytes links(doc.size());
    HyperlinkScanner scanner;
    scanner.setSink(&links);
    for (qsizetype at = 0; at < doc.size(); at += kPieceSize)
        scanner.feed(doc.sliced(at, std::min(kPieceSize, doc.size() - at)));
    scanner.finish();
    return links;
}

// The <base href> search alone, in batches: whether the document has one.
qsizetype baseSearch(QByteArrayView doc)
{
    BaseFinder finder;
    for (qsizetype at = 0; at < doc.size(); at += kBatchSize)
        finder.feed(doc.sliced(at, std::min(kBatchSize, doc.size() - at)));
    finder.finish();
    return finder.href() ? 1 : 0;
}

// What a find's scan thread does with each batch, but for the link records.
qsizetype scanAndBaseSearch(QByteArrayView doc)
{
    LinkBytes links(doc.size());
    HyperlinkScanner scanner;
    scanner.setSink(&links);
    BaseFinder finder;
    for (qsizetype at = 0; at < doc.size(); at += kSliceSize) {
        const QByteArrayView slice = doc.sliced(at, std::min(kSliceSize, doc.size() - at));
        scanner.feed(slice);
        finder.feed(slice);
    }
    scanner.finish();
    finder.finish();
    return links.count() + (finder.href() ? 1 : 0);
}

// Seconds per scan, the median of kRuns runs for each scan. The scans take
// turns within each run so that a noisy moment on the machine hits all alike.
std::vector<double> medianSeconds(const std::vector<std::function<qsizetype()>> &scans, int repeats)
{
    std::vector<std::vector<double>> seconds(scans.size());
    volatile qsizetype sink = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (size_t k = 0; k < scans.size(); ++k) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < repeats; ++i)
                sink = sink + scans[k]();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            seconds[k].push_back(took.count() / repeats);
        }
    }
    std::vector<double> medians;
    for (std::vector<double> &s : seconds) {
        std::sort(s.begin(), s.end());
        medians.push_back(s[s.size() / 2]);
    }
    return medians;
}

struct Result
{
    qsizetype size = 0;
    qsizetype links = 0;
    double plainGBps = 0;
    double scanGBps = 0;
    double piecesGBps = 0;
    double baseGBps = 0;
    double bothGBps = 0;
    bool same = false;
};

QByteArray sizeName(qsizetype size)
{
    return size >= (1 << 20) ? QByteArray::number(size >> 20) + " MB"
                             : QByteArray::number(size >> 10) + " KB";
}

} // namespace

int main()
{
    const qsizetype sizes[] = {qsizetype(64) << 10, qsizetype(4) << 20, qsizetype(64) << 20};
    std::vector<Result> results;
    for (qsizetype size : sizes) {
        const QByteArray doc = benchdocument::make(size);
        const int repeats = int(std::max<qint64>(1, kBytesPerRun / size));

        Result r;
        r.size = size;
        // Checked against the tests' reference, which shares no code with either.
        const QList<QByteArray> expected = referencescan::links(doc);
        r.links = expected.size();
        r.same = plainScan(doc).links() == expected && fastScan(doc).links() == expected
                 && fastScanInPieces(doc).links() == expected;

        const std::vector<double> seconds = medianSeconds(
            {[&] { return plainScan(doc).count(); }, [&] { return fastScan(doc).count(); },
             [&] { return fastScanInPieces(doc).count(); }, [&] { return baseSearch(doc); },
             [&] { return scanAndBaseSearch(doc); }},
            repeats);
        const double gigabytes = double(size) / 1e9;
        r.plainGBps = gigabytes / seconds[0];
        r.scanGBps = gigabytes / seconds[1];
        r.piecesGBps = gigabytes / seconds[2];
        r.baseGBps = gigabytes / seconds[3];
        r.bothGBps = gigabytes / seconds[4];
        results.push_back(r);
    }

    std::printf("Hyperlink scan in memory, median of %d runs, GB/s (1 GB = 1e9 bytes)\n\n", kRuns);
    std::printf("%-8s %8s %12s %12s %16s %8s %6s %12s %16s\n", "size", "links", "plain loop",
                "scan", "scan, 16 KB feed", "ratio", "same", "<base> only", "scan + <base>");
    for (const Result &r : results) {
        std::printf("%-8s %8lld %12.2f %12.2f %16.2f %7.2fx %6s %12.2f %16.2f\n",
                    sizeName(r.size).constData(), static_cast<long long>(r.links), r.plainGBps,
                    r.scanGBps, r.piecesGBps, r.scanGBps / r.plainGBps, r.same ? "yes" : "NO",
                    r.baseGBps, r.bothGBps);
    }
    std::printf("(<base> only: the <base href> search; scan + <base>: both on batches of 1 MB, "
                "as a find's scan thread runs them)\n");

    const Result &largest = results.back();
    const bool allSame =
        std::all_of(results.begin(), results.end(), [](const Result &r) { return r.same; });
    const bool met = largest.scanGBps >= 4.0 && largest.scanGBps / largest.plainGBps >= 2.5;
    std::printf("\ntargets on 64 MB: scan >= 4 GB/s and >= 2.5x the plain loop: %s\n\n",
                met ? "met" : "NOT met");

    std::printf("{\"benchmark\":\"scan\",\"runs\":%d,\"results\":[", kRuns);
    for (size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::printf("%s{\"size_bytes\":%lld,\"links\":%lld,\"plain_gbps\":%.3f,\"scan_gbps\":%.3f,"
                    "\"scan_16k_feed_gbps\":%.3f,\"ratio_scan_to_plain\":%.3f,"
                    "\"base_search_gbps\":%.3f,\"scan_and_base_gbps\":%.3f,\"same\":%s}",
                    i ? "," : "", static_cast<long long>(r.size), static_cast<long long>(r.links),
                    r.plainGBps, r.scanGBps, r.piecesGBps, r.scanGBps / r.plainGBps, r.baseGBps,
                    r.bothGBps, r.same ? "true" : "false");
    }
    std::printf("],\"target_scan_gbps\":4.0,\"target_ratio\":2.5,\"targets_met\":%s}\n",
                met ? "true" : "false");
    return allSame ? 0 : 1;
}
