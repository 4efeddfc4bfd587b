/*
 * Turns one metrics snapshot into the text of a scrape page. A small builder appends to a single
 * byte array: expositionText() first announces a family with its HELP and TYPE lines and then adds
 * that family's samples, in the order in which they appear on the page. The numbers come from the
 * one copied snapshot, so they belong to the same moment, and no lock is needed while the text is
 * built.
 */
#include "metrics/Exposition.h"

namespace metrics {

namespace {

class Page {
public:
    // Call it once for each family, before its samples. The help text is written as it stands, so
    // it must hold no line break and no backslash, which the format would want escaped.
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
    // Fixed notation with six decimals keeps a Unix time whole: 1700000000.25 becomes
    // "1700000000.250000", where six significant digits would leave only "1.7e+09".
    void sample(const QByteArray& series, double value) {
        sample(series, QByteArray::number(value, 'f', 6));
    }
    QByteArray text() const { return text_; }

private:
    QByteArray text_;
};

// Six significant digits without trailing zeros give the short bounds: 0.025 becomes "0.025" and 1
// becomes "1". The text is part of the series' identity, so a change of notation would start new
// series.
QByteArray bound(double seconds) {
    return QByteArray::number(seconds, 'g', 6);
}

} // namespace

// Works byte by byte on the UTF-8 text. That cannot split a character, as the bytes of a
// multi-byte character are all above the ASCII range and so never equal one of the three escaped
// ones.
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
    // An info series: the value is constantly 1 and the labels carry the facts. The cast picks the
    // qint64 overload, as a plain int would fit several overloads equally well.
    page.sample("sms_relay_info{program=\"" + escapedLabelValue(s.program) + "\",version=\"" +
                    escapedLabelValue(s.version) + "\",dbtype=\"" +
                    escapedLabelValue(s.databaseType) + "\"}",
                qint64(1));

    page.family("sms_relay_messages_sent_total", "counter",
                "Messages the SMS service answered (with any status but 503 and 429).");
    page.sample("sms_relay_messages_sent_total", s.messagesSent());
    page.family("sms_relay_requests_total", "counter",
                "Requests to the SMS service by how they went: ok (status 200), http_error "
                "(another status), not_now (503 or 429: the message stays due), failed (no answer "
                "after the request may have reached the service), unreachable (it never reached "
                "the service: the message stays due).");
    page.sample("sms_relay_requests_total{outcome=\"ok\"}", s.requestsOk);
    page.sample("sms_relay_requests_total{outcome=\"http_error\"}", s.requestsHttpError);
    page.sample("sms_relay_requests_total{outcome=\"not_now\"}", s.requestsNotNow);
    page.sample("sms_relay_requests_total{outcome=\"failed\"}", s.requestsFailed);
    page.sample("sms_relay_requests_total{outcome=\"unreachable\"}", s.requestsUnreachable);

    page.family("sms_relay_cycles_total", "counter", "Cycles ended, failed ones included.");
    page.sample("sms_relay_cycles_total", s.cycles);
    page.family("sms_relay_cycle_failures_total", "counter",
                "Cycles that ended in a failure (the database, the queue row or the write-back).");
    page.sample("sms_relay_cycle_failures_total", s.cycleFailures);

    page.family("sms_relay_cycle_duration_seconds", "histogram", "How long cycles took.");
    // The snapshot counts each cycle in one bucket, but the format wants each bucket to include
    // the ones below it. Counts of 2, 3 and 0 in the first three buckets are written as 2, 5 and
    // 5.
    quint64 cumulative = 0;
    for (std::size_t i = 0; i < cycleDurationBounds.size(); ++i) {
        cumulative += s.durationCounts[i];
        page.sample("sms_relay_cycle_duration_seconds_bucket{le=\"" +
                        bound(cycleDurationBounds[i]) + "\"}",
                    cumulative);
    }
    // The extra last element holds the cycles above the highest bound. With it the sum covers
    // every cycle, so the +Inf bucket and the _count series get the same number, as the format
    // requires.
    cumulative += s.durationCounts.back();
    page.sample("sms_relay_cycle_duration_seconds_bucket{le=\"+Inf\"}", cumulative);
    page.sample("sms_relay_cycle_duration_seconds_sum", s.durationSumSeconds);
    page.sample("sms_relay_cycle_duration_seconds_count", cumulative);

    page.family("sms_relay_database_up", "gauge",
                "1 when the last cycle's select on the queue table returned, else 0.");
    page.sample("sms_relay_database_up", qint64(s.databaseUp ? 1 : 0));
    page.family("sms_relay_service_up", "gauge",
                "0 while the SMS service cannot be reached (the queue is held), else 1.");
    page.sample("sms_relay_service_up", qint64(s.serviceUp() ? 1 : 0));
    page.family("sms_relay_messages_held", "gauge",
                "Messages due while the SMS service holds the queue (it cannot be reached or "
                "says not now); 0 when it does not.");
    // heldRows is read only while the queue is held, so a number left from an earlier hold would
    // not show.
    page.sample("sms_relay_messages_held", s.queue.held() ? s.queue.heldRows : qint64(0));
    page.family("sms_relay_last_send_timestamp_seconds", "gauge",
                "Unix time of the last request the SMS service answered; 0 before the first.");
    page.sample("sms_relay_last_send_timestamp_seconds", s.lastSendTime);
    page.family("sms_relay_last_cycle_timestamp_seconds", "gauge",
                "Unix time at which the last cycle ended; 0 before the first.");
    page.sample("sms_relay_last_cycle_timestamp_seconds", s.lastCycleTime);
    page.family("sms_relay_queue_due_rows", "gauge",
                "Due rows the last cycle's select gave (it fetches the first only: 0 or 1).");
    page.sample("sms_relay_queue_due_rows", s.dueRows);
    // Without a blocked row the whole family is left out, since no number could stand for "no id".
    if (s.queue.blockedRowKey) {
        page.family("sms_relay_blocked_row_id", "gauge",
                    "The id of the row that the cycles fail on while it stays first in the queue.");
        page.sample("sms_relay_blocked_row_id", *s.queue.blockedRowKey);
    }
    return page.text();
}

} // namespace metrics
