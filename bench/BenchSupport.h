#pragma once

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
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

// The CPU time a process has used so far (user and system), in seconds.
inline double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // After "pid (name) ": the state is field 3, utime 14, stime 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Times a count that grows towards `total` (the requests a stub service
// has seen): waitFor(mark) gives the seconds since the watch began once
// count() has reached mark, and ends the benchmark when alive() turns false
// first or the count stands still for a minute.
class GrowthWatch {
public:
    GrowthWatch(std::function<int()> count, std::function<bool()> alive, int total)
        : count_(std::move(count))
        , alive_(std::move(alive))
        , total_(total) {
        clock_.start();
    }

    double waitFor(int mark) {
        while (count_() < mark) {
            const int now = count_();
            if (!alive_())
                fail(QStringLiteral("the process ended after %1 of %2 messages")
                         .arg(now)
                         .arg(total_));
            if (now != lastCount_) {
                lastCount_ = now;
                lastProgress_ = clock_.elapsed();
            } else if (clock_.elapsed() - lastProgress_ > 60000) {
                fail(
                    QStringLiteral("no message for a minute, after %1 of %2").arg(now).arg(total_));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return double(clock_.nsecsElapsed()) / 1e9;
    }

private:
    std::function<int()> count_;
    std::function<bool()> alive_;
    int total_;
    QElapsedTimer clock_;
    qint64 lastProgress_ = 0;
    int lastCount_ = 0;
};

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
