#include "protocol/HttpGetText.h"

#include "core/net/HttpClient.h"
#include "core/text/TextRules.h"
#include "protocol/CycleCauses.h"
#include "protocol/RequestUrl.h"

QString HttpGetText(const QString& url, GetTextForm form, const LogSink& log,
                    const std::atomic<bool>* cancel, QString* failure,
                    metrics::CycleReport& report) {
    report.requestMade();
    bool answered = false;
    try {
        const core::HttpResponse response = core::httpGet(url, cancel);
        answered = true;
        report.answerReceived(response.status == 200 ? metrics::AnswerOutcome::Ok
                                                     : metrics::AnswerOutcome::HttpError);
        if (failure)
            failure->clear();
        if (response.status == 200) {
            const QString body = core::decodeBody(response.body, response.contentType);
            return form == GetTextForm::Demo ? body : core::trimText(body);
        }
        return form == GetTextForm::MultiRelay ? QString::number(response.status) : QString();
    } catch (...) {
        if (failure)
            *failure = CycleCauses::causeOf(std::current_exception());
        if (!answered)
            report.answerReceived(metrics::AnswerOutcome::Failed);
        if (form == GetTextForm::MultiRelay && log) {
            log(QStringLiteral("与网关通信失败：地址如下："));
            log(QStringLiteral("    ") + request::maskPassword(url));
        }
        return {};
    }
}
