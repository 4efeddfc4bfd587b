#include "programs/sms-api-demo/HttpPostText.h"

#include "core/net/HttpClient.h"

namespace apidemo {

QByteArray HttpPostText(const QString& url) {
    return core::httpPostEmpty(url, QByteArrayLiteral("application/x-www-form-urlencoded"));
}

} // namespace apidemo
