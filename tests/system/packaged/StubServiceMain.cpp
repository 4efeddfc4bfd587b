// The stub SMS service as a process of its own, for a test whose gateways
// run where the test's own process cannot listen (a network namespace of
// their own): it answers every request on each port given on 127.0.0.1 with
// 200 and the body given, and appends each request's target, a line each,
// to the log file, until it is killed.
//
//   relay-stub-service LOG BODY PORT...
#include "testkit/StubSmsService.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: relay-stub-service LOG BODY PORT...\n");
        return 2;
    }
    const QString logPath = QString::fromLocal8Bit(argv[1]);
    const std::string body = argv[2];
    std::mutex logMutex;
    std::vector<std::unique_ptr<testkit::StubSmsService>> services;
    for (int i = 3; i < argc; ++i) {
        auto service = std::make_unique<testkit::StubSmsService>(std::atoi(argv[i]));
        service->setResponder(
            [&, body](const httplib::Request& request, httplib::Response& response) {
                {
                    const std::lock_guard lock(logMutex);
                    QFile log(logPath);
                    if (log.open(QIODevice::Append))
                        log.write(QByteArray::fromStdString(request.target) + '\n');
                }
                response.set_content(body, "text/plain");
            });
        services.push_back(std::move(service));
    }
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
