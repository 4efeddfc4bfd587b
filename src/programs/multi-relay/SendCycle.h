#pragma once

#include "metrics/CycleReport.h"
#include "protocol/CycleCauses.h"
#include "protocol/HttpGetText.h"
#include "settings/GatewaySettings.h"

#include <QString>
#include <atomic>

namespace multirelay {

// What multi-relay's send cycle works with, fixed from the worker's start
// on. It holds no widget: the cycle runs on the worker's thread.
struct SendCycleContext {
    GatewaySettings settings;                  // dbtype and SMSGateway are read
    QString connectionString;                  // every cycle opens a connection of its own with it
    LogSink log;                               // the cycle's lines, called on the cycle's thread
    const std::atomic<bool>* cancel = nullptr; // set: an HTTP request under way ends
    CycleCauses* causes = nullptr;             // told why cycles fail; none: nobody is
    metrics::CycleReport* report = &metrics::noCycleReport(); // the cycle's points, for metrics
    bool sharedQueue = false;    // shared_queue=1: the row is claimed (SharedQueue.h), not marked
    QString settingsFolder = {}; // where relative file names of the connection string lie
};

// One send cycle: takes at most one due row of sendlist, marks it, sends
// it, logs the task and status lines and stores the answer; tells the
// context's causes how the cycle and its request ended. In shared mode it
// claims the row instead, and a row another gateway took is not sent. Runs on any one
// thread at a time. Raises only when its objects cannot be made, or when the
// clean-up of its failure path fails.
void runSendCycle(const SendCycleContext& context);

} // namespace multirelay
