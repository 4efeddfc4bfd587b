#pragma once

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

// What the benchmarks share around their measurements; the floors they
// measure against are written apart in each benchmark.
namespace bench {

// Ends the benchmark with the message (each main prints it and exits with 1).
[[noreturn]] inline void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// The middle one of the values (of an even count, the upper middle one).
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How long the action took, in microseconds.
template <typename Action> double microsecondsOf(Action action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0;
}

// The main of a benchmark: the offscreen window platform unless another is
// chosen, and a failure of run printed after the benchmark's name, with exit
// status 1.
template <typename Run> int runMain(const char* name, int argc, char** argv, Run run) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", name, failure.what());
        return 1;
    }
}

} // namespace bench
