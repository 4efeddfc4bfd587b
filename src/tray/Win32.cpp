/*
 * Yields the tooltip up to its first zero byte, or all 64 bytes when there is none.
 */
#include "tray/Win32.h"

#include "core/text/AnsiCodePage.h"

#include <algorithm>

namespace win32 {

QString TNotifyIconData::tip() const {
    const auto* const end = std::find(szTip.begin(), szTip.end(), '\0');
    return core::fromAnsi(QByteArray(szTip.data(), static_cast<qsizetype>(end - szTip.begin())));
}

} // namespace win32
