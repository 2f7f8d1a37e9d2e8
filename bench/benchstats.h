#pragma once

// The timing figures the benchmarks share.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchstats {

inline double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The middle value; of an even count the mean of the two middle ones; 0 of none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the process set up by the caller to its end: its seconds, or -1 when it
// failed or ran for more than half an hour.
inline double timeProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    const auto start = std::chrono::steady_clock::now();
    process.start(program, arguments);
    if (!process.waitForFinished(30 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const double took = seconds(std::chrono::steady_clock::now() - start);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? took : -1;
}

} // namespace benchstats
