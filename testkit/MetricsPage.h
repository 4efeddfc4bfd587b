#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace testkit {

// A Prometheus scrape page as a test reads it: each sample's series (name and
// labels as written) and value.
class MetricsPage {
public:
    explicit MetricsPage(QByteArray text);

    const QByteArray& text() const { return text_; }
    // The value of a series, such as `sms_relay_answers_total{outcome="ok"}`;
    // none when the page has no such sample.
    std::optional<double> value(const QString& series) const;
    // The sample of the one series whose name is `name`, labels whatever they are.
    QString seriesNamed(const QString& name) const;

    // What breaks the text exposition format, checked here line by line: a
    // line that is neither a comment, a HELP/TYPE line nor a sample; a sample
    // before its family's TYPE line or of no declared family; a family
    // declared twice; a counter not ending in _total; a histogram whose
    // buckets fall or whose +Inf bucket differs from its count; a missing
    // final line break. Empty when there is nothing.
    QString formatProblems() const;

    // `promtool check metrics` on the page: its complaints, empty when it
    // has none; a complaint too when promtool is not installed.
    QString promtoolProblems() const;

private:
    QByteArray text_;
    QMap<QString, double> values_;
};

// One HTTP GET of 127.0.0.1:port/path: the status (0 when there is no
// answer) and the body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};
HttpAnswer httpGetLoopback(int port, const QString& path);

} // namespace testkit
