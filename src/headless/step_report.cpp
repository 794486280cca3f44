#include "headless/step_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "headless/plan_runner.h"

namespace {

template <typename T>
void putIfSet(QJsonObject& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object.insert(QLatin1String(key), static_cast<double>(*value));
    }
}

template <typename Figures>
void putFigures(QJsonObject& object, const Figures& figures) {
    putIfSet(object, "received", figures.received);
    putIfSet(object, "expected", figures.expected);
    putIfSet(object, "per_percent", figures.per_percent);
    putIfSet(object, "received_percent", figures.received_percent);
    putIfSet(object, "rssi_dbm", figures.rssi_dbm);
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
