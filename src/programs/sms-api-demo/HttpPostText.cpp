#include "HttpPostText.h"

#include "HttpClient.h"

QByteArray HttpPostText(const QString& url) {
    return httpPostEmpty(url, QByteArrayLiteral("application/x-www-form-urlencoded"));
}
