#pragma once

#include <QString>

// Checks a gateway's example unit file: Type=notify with a watchdog above the
// longest bounded cycle, ExecStart the program in programFolder, the file
// system read-only but settingsFolder, and systemd-analyze security
// --offline=true rating it at most 3.0 ("OK"), the rating printed. With
// `verify`, also systemd-analyze verify (which needs the program there).
void expectGatewayUnit(const QString& unitFile, const QString& gateway,
                       const QString& programFolder, const QString& settingsFolder, bool verify);
