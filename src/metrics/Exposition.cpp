#include "metrics/Exposition.h"

namespace metrics {

namespace {

class Page {
public:
    void family(const char* name, const char* type, const char* help) {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += help;
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    void sample(const QByteArray& series, const QByteArray& value) {
        text_ += series;
        text_ += ' ';
        text_ += value;
        text_ += '\n';
    }
    void sample(const QByteArray& series, quint64 value) {
        sample(series, QByteArray::number(value));
    }
    void sample(const QByteArray& series, qint64 value) {
        sample(series, QByteArray::number(value));
    }
    void sample(const QByteArray& series, double value) {
        sample(series, QByteArray::number(value, 'f', 6));
    }
    QByteArray text() const { return text_; }

private:
    QByteArray text_;
};

QByteArray bound(double seconds) {
    return QByteArray::number(seconds, 'g', 6);
}

} // namespace

QByteArray escapedLabelValue(const QString& value) {
    QByteArray escaped;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray expositionText(const MetricsSnapshot& s) {
    Page page;
    page.family("sms_relay_info", "gauge",
                "The gateway program, its version and the type of database it serves.");
    page.sample("sms_relay_info{program=\"" + escapedLabelValue(s.program) + "\",version=\"" +
                    escapedLabelValue(s.version) + "\",dbtype=\"" +
                    escapedLabelValue(s.databaseType) + "\"}",
                qint64(1));

    page.family("sms_relay_messages_sent_total", "counter", "Requests made to the SMS service.");
    page.sample("sms_relay_messages_sent_total", s.requests);
    page.family("sms_relay_answers_total", "counter",
                "Answers of the SMS service: ok (status 200), http_error (another status), "
                "failed (no answer).");
    page.sample("sms_relay_answers_total{outcome=\"ok\"}", s.answersOk);
    page.sample("sms_relay_answers_total{outcome=\"http_error\"}", s.answersHttpError);
    page.sample("sms_relay_answers_total{outcome=\"failed\"}", s.answersFailed);

    page.family("sms_relay_cycles_total", "counter", "Cycles ended, failed ones included.");
    page.sample("sms_relay_cycles_total", s.cycles);
    page.family("sms_relay_cycle_failures_total", "counter",
                "Cycles that ended in a failure (the database, the queue row or the write-back).");
    page.sample("sms_relay_cycle_failures_total", s.cycleFailures);

    page.family("sms_relay_cycle_duration_seconds", "histogram", "How long cycles took.");
    quint64 cumulative = 0;
    for (std::size_t i = 0; i < cycleDurationBounds.size(); ++i) {
        cumulative += s.durationCounts[i];
        page.sample("sms_relay_cycle_duration_seconds_bucket{le=\"" +
                        bound(cycleDurationBounds[i]) + "\"}",
                    cumulative);
    }
    cumulative += s.durationCounts.back();
    page.sample("sms_relay_cycle_duration_seconds_bucket{le=\"+Inf\"}", cumulative);
    page.sample("sms_relay_cycle_duration_seconds_sum", s.durationSumSeconds);
    page.sample("sms_relay_cycle_duration_seconds_count", cumulative);

    page.family("sms_relay_database_up", "gauge",
                "1 when the last cycle's select on the queue table returned, else 0.");
    page.sample("sms_relay_database_up", qint64(s.databaseUp ? 1 : 0));
    page.family("sms_relay_last_send_timestamp_seconds", "gauge",
                "Unix time of the last request to the SMS service; 0 before the first.");
    page.sample("sms_relay_last_send_timestamp_seconds", s.lastSendTime);
    page.family("sms_relay_last_cycle_timestamp_seconds", "gauge",
                "Unix time at which the last cycle ended; 0 before the first.");
    page.sample("sms_relay_last_cycle_timestamp_seconds", s.lastCycleTime);
    page.family("sms_relay_queue_due_rows", "gauge",
                "Due rows the last cycle's select gave (it fetches the first only: 0 or 1).");
    page.sample("sms_relay_queue_due_rows", s.dueRows);
    if (s.blockedRowId) {
        page.family("sms_relay_blocked_row_id", "gauge",
                    "The id of the row that the cycles fail on while it stays first in the queue.");
        page.sample("sms_relay_blocked_row_id", *s.blockedRowId);
    }
    return page.text();
}

} // namespace metrics
