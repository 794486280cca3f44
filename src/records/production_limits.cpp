#include "records/production_limits.h"

#include <algorithm>

double packetErrorRatePercent(qint64 received, qint64 expected) {
    return std::max(0.0, 1.0 - static_cast<double>(received) / static_cast<double>(expected)) * 100.0;
}

QString percentText(double percent) {
    return QString::number(percent, 'f', 1);
}

namespace {

// Figures at a limit pass: the division that makes them must not fail a unit by a rounding
// error (692 of 1000 is a PER of 30.800000000000004 %).
constexpr double LIMIT_TOLERANCE = 1e-9;

// Pass or fail on the figures; only called for a run whose commands all succeeded.
QString limitFailure(const TestResult& result, const ProductionLimits& limits) {
    if (result.mode == QLatin1String(TestModeId::BT_RX) && result.per_percent &&
        *result.per_percent > limits.bt_rx_per_max_percent + LIMIT_TOLERANCE) {
        return QStringLiteral("PER %1 % > %2 %")
            .arg(percentText(*result.per_percent), percentText(limits.bt_rx_per_max_percent));
    }
    if (result.mode == QLatin1String(TestModeId::RF24G_RX) && result.received_percent &&
        *result.received_percent < limits.rf24g_rx_min_percent - LIMIT_TOLERANCE) {
        return QStringLiteral("Received %1 % < %2 %")
            .arg(percentText(*result.received_percent), percentText(limits.rf24g_rx_min_percent));
    }
    if (result.rssi_dbm && *result.rssi_dbm < limits.rssi_min_dbm) {
        return QStringLiteral("RSSI %1 dBm < %2 dBm").arg(*result.rssi_dbm).arg(limits.rssi_min_dbm);
    }
    if (result.rssi_dbm && *result.rssi_dbm > limits.rssi_max_dbm) {
        return QStringLiteral("RSSI %1 dBm > %2 dBm").arg(*result.rssi_dbm).arg(limits.rssi_max_dbm);
    }
    return QString();
}

}  // namespace

namespace {

void deriveFigures(TestResult& result) {
    result.per_percent.reset();
    result.received_percent.reset();
    if (result.received && result.expected && *result.expected > 0) {
        if (result.mode == QLatin1String(TestModeId::BT_RX)) {
            result.per_percent = packetErrorRatePercent(*result.received, *result.expected);
        } else if (result.mode == QLatin1String(TestModeId::RF24G_RX)) {
            result.received_percent =
                static_cast<double>(*result.received) / static_cast<double>(*result.expected) * 100.0;
        }
    }
}

}  // namespace

void evaluateSweep(TestResult& result) {
    result.received.reset();
    result.rssi_dbm.reset();
    qint64 expected = 0;
    bool all_expected = true;
    const ChannelResult* worst = nullptr;
    for (const ChannelResult& ch : result.channels) {
        if (ch.received) {
            result.received = result.received.value_or(0) + *ch.received;
            all_expected = all_expected && ch.expected.has_value();
            expected += ch.expected.value_or(0);
        }
        if (ch.rssi_dbm) {
            result.rssi_dbm = std::min(result.rssi_dbm.value_or(*ch.rssi_dbm), *ch.rssi_dbm);
        }
        const bool worse = ch.verdict == Verdict::Error ? (!worst || worst->verdict != Verdict::Error)
                                                        : (ch.verdict == Verdict::Fail && !worst);
        if (worse) {
            worst = &ch;
        }
    }
    result.expected.reset();
    if (result.received && all_expected && expected > 0) {
        result.expected = expected;
    }
    deriveFigures(result);
    if (result.verdict == Verdict::Error && !result.reason.isEmpty()) {
        return;
    }
    if (!worst) {
        result.verdict = Verdict::Pass;
        result.reason.clear();
        return;
    }
    result.verdict = worst->verdict;
    result.reason = QStringLiteral("%1 MHz: %2").arg(worst->freq_mhz).arg(worst->reason);
}

void evaluateResult(TestResult& result, const ProductionLimits& limits) {
    deriveFigures(result);
    if (result.verdict == Verdict::Error && !result.reason.isEmpty()) {
        return;
    }
    const bool receive =
        result.mode == QLatin1String(TestModeId::BT_RX) || result.mode == QLatin1String(TestModeId::RF24G_RX);
    if (receive && result.expected && *result.expected > 0 && !result.received) {
        result.verdict = Verdict::Error;
        result.reason = QString::fromLatin1(RecordReason::NO_COUNT);
        return;
    }
    result.reason = limitFailure(result, limits);
    result.verdict = result.reason.isEmpty() ? Verdict::Pass : Verdict::Fail;
}
