#pragma once

#include "protocol/CyclePipeline.h"
#include "protocol/GatewayCycles.h"
#include "protocol/RatePacer.h"
#include "settings/GatewaySettings.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

namespace multirelay {

// What multi-relay's send cycle works with, fixed from the worker's start
// on. It holds no widget: the cycle runs on the worker's thread.
struct SendCycleContext {
    settings::GatewaySettings settings; // dbtype and SMSGateway are read
    QString connectionString;           // every cycle opens a connection of its own with it
    // The row is claimed (SharedQueue.h), not marked: with shared_queue=1,
    // and where several workers take rows.
    bool sharedQueue = false;
    QString settingsFolder = {}; // where relative file names of the connection string lie
};

// How long a request that may have reached the service still waits for its
// answer once the program is stopping; then its row stays taken without one.
inline constexpr std::chrono::seconds requestGraceOnStop{3};

// multi-relay's pipeline: the row is taken before its request, the answer is
// HttpGetText's multi-relay form, `stop` (set when the program ends) leaves
// a row not yet sent due, and each request waits for its turn under the
// pacer's cap, where there is one.
protocol::PipelineSettings multiRelayPipeline(const std::atomic<bool>* stop,
                                              protocol::RatePacer* pacer = nullptr);

// One send cycle through the gateway's cycles (their pipeline, watch and
// rules): what the worker runs. The cycle opens a connection of its own with
// a select and an update query on it, takes at most one due row of sendlist
// by the statement of dbtype, marks it (in shared mode claims it, and a row
// another gateway took is passed over), reads it, sends it and stores the
// service's answer in it. A mark whose request never reached the service, or
// that the service would not take now, is undone.
// The request goes on the session's kept connection, where one is given.
cycle::Outcome runSendCycle(const SendCycleContext& context, protocol::GatewayCycles& cycles,
                            core::HttpSession* session = nullptr);

} // namespace multirelay
