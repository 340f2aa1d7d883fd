#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Figures in the Prometheus text format, version 0.0.4: each family opens with its HELP and
// TYPE lines and its samples follow, one a line. Names and help texts are the program's own;
// label values are escaped all the same.
class MetricsText
{
public:
    static constexpr const char *ContentType = "text/plain; version=0.0.4; charset=utf-8";

    enum class Type
    {
        Counter,
        Gauge,
        Histogram
    };

    // A family's HELP and TYPE lines; its samples follow.
    void family(QByteArrayView name, Type type, QByteArrayView help);
    // One sample: `name value`, or `name{label="labelValue"} value`.
    void sample(QByteArrayView name, double value, QByteArrayView label = {},
                QByteArrayView labelValue = {});
    // A family of one sample.
    void single(QByteArrayView name, Type type, QByteArrayView help, double value);

    // The number as the format writes it: the shortest text that reads back the same value,
    // "+Inf", "-Inf" or "NaN".
    static QByteArray number(double value);

    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};
