#pragma once

namespace service {

// systemd's notify protocol, written by hand: each notification is one
// datagram to the AF_UNIX socket that NOTIFY_SOCKET names (a path, or an
// abstract name after '@'). Without NOTIFY_SOCKET nothing is sent. Any
// thread may call these; a failed send changes nothing for the gateway.

// Monitoring has started (Type=notify units wait for it).
void notifyReady();
// A cycle or tick has ended: the gateway is not hanging (WatchdogSec=).
void notifyWatchdog();
// The gateway is ending after its cycle under way.
void notifyStopping();

} // namespace service
