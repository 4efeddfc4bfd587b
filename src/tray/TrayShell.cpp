#include "tray/TrayShell.h"

#include "core/text/AnsiCodePage.h"

#include <algorithm>

QString TNotifyIconData::tip() const {
    const auto end = std::find(szTip.begin(), szTip.end(), '\0');
    return fromAnsi(QByteArray(szTip.data(), static_cast<qsizetype>(end - szTip.begin())));
}
