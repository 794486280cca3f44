#include "headless/step_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

#include "headless/plan_runner.h"

namespace {

template <typename T>
void putIfSet(QJsonObject& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object.insert(QLatin1String(key), static_cast<double>(*value));
    }
}

// Percentages are judged and shown to far fewer places than a double carries; the adapter reads
// RSSI in quarter dB.
constexpr int PERCENT_DECIMALS = 6;
constexpr int RSSI_DECIMALS = 2;

// `value` rounded to `decimals` places: the JSON writer then gives the shortest text that reads
// back as it (3.2, not 3.200000000000003).
double roundedTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Adding 0 turns a -0 left by rounding a tiny negative figure into 0.
    return std::round(value * scale) / scale + 0.0;
}

template <typename T>
void putRounded(QJsonObject& object, const char* key, const std::optional<T>& value, int decimals) {
    if (value) {
        object.insert(QLatin1String(key), roundedTo(static_cast<double>(*value), decimals));
    }
}

template <typename Figures>
void putFigures(QJsonObject& object, const Figures& figures) {
    putIfSet(object, "received", figures.received);
    putIfSet(object, "expected", figures.expected);
    putRounded(object, "per_percent", figures.per_percent, PERCENT_DECIMALS);
    putRounded(object, "received_percent", figures.received_percent, PERCENT_DECIMALS);
    putRounded(object, "rssi_dbm", figures.rssi_dbm, RSSI_DECIMALS);
    putRounded(object, "rssi_corrected_dbm", figures.rssi_corrected_dbm, RSSI_DECIMALS);
    object.insert(QStringLiteral("verdict"), verdictName(figures.verdict));
    object.insert(QStringLiteral("reason"), figures.reason);
}

}  // namespace

QByteArray stepReportLine(const StepOutcome& outcome) {
    const TestResult& result = outcome.result;
    QJsonObject parameters;
    for (const auto& [name, value] : result.parameters) {
        parameters.insert(name, value);
    }
    QJsonObject line{
        {QStringLiteral("station"), result.station},
        {QStringLiteral("unit"), outcome.unit},
        {QStringLiteral("device"), outcome.device},
        {QStringLiteral("slot"), result.slot},
        {QStringLiteral("firmware"), result.firmware_version},
        {QStringLiteral("mac"), result.mac},
        {QStringLiteral("paired_mac"), result.paired_mac},
        {QStringLiteral("step"), outcome.step + 1},
        {QStringLiteral("name"), outcome.name},
        {QStringLiteral("mode"), result.mode},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("duration_ms"), static_cast<double>(result.duration_ms)},
        {QStringLiteral("start_utc"), result.start_utc.toString(Qt::ISODateWithMs)},
        {QStringLiteral("id"), result.id},
    };
    putFigures(line, result);
    // Only a calibrated station's lines say which calibration judged them, or that a golden unit ran.
    if (result.run_kind != RunKind::Production) {
        line.insert(QStringLiteral("run_kind"), runKindName(result.run_kind));
    }
    if (!result.calibration_id.isEmpty()) {
        line.insert(QStringLiteral("calibration_id"), result.calibration_id);
    }
    if (!result.channels.isEmpty()) {
        QJsonArray channels;
        for (const ChannelResult& channel : result.channels) {
            QJsonObject entry{{QStringLiteral("channel"), channel.channel},
                              {QStringLiteral("freq_mhz"), channel.freq_mhz}};
            putFigures(entry, channel);
            channels.append(entry);
        }
        line.insert(QStringLiteral("channels"), channels);
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}
