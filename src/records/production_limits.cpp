#include "records/production_limits.h"

#include <algorithm>
#include <cmath>
#include <optional>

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
// Decimals a limit or a figure is shown with at most; past them both are shown in full.
constexpr int LIMIT_MAX_DECIMALS = 9;
constexpr int FIGURE_MAX_DECIMALS = 12;

// The order in which a channel's breaches rank when a sweep names its worst: a lost packet
// share says more of a unit than its RSSI.
enum BreachKind { PACKETS = 0, RSSI = 1 };

struct LimitBreach {
    BreachKind kind = PACKETS;
    double excess = 0;  // how far past the limit, in the figure's unit
    QString reason;
};

// `figure` past `limit` (above it, or below it), shown with the digits that make the stated
// comparison true of the texts as printed: "PER 30.83 % > 30.8 %", never "30.8 % > 30.8 %".
QString comparison(const QString& name, double figure, bool above, double limit, const QString& unit) {
    const QString limit_text = limitText(limit);
    const double shown_limit = limit_text.toDouble();
    QString figure_text;
    for (int decimals = 1; decimals <= FIGURE_MAX_DECIMALS; ++decimals) {
        figure_text = QString::number(figure, 'f', decimals);
        const double shown = figure_text.toDouble();
        if (above ? shown > shown_limit : shown < shown_limit)
            break;
    }
    return QStringLiteral("%1 %2%5 %3 %4%5")
        .arg(name, figure_text, above ? QStringLiteral(">") : QStringLiteral("<"), limit_text, unit);
}

// The first limit the figures break; only called for a run whose commands all succeeded.
template <typename Figures>
std::optional<LimitBreach> limitBreach(const QString& mode, const Figures& f,
                                       const ProductionLimits& limits) {
    const QString percent = QStringLiteral(" %");
    if (mode == QLatin1String(TestModeId::BT_RX) && f.per_percent &&
        *f.per_percent > limits.bt_rx_per_max_percent + LIMIT_TOLERANCE) {
        return LimitBreach{
            PACKETS, *f.per_percent - limits.bt_rx_per_max_percent,
            comparison(QStringLiteral("PER"), *f.per_percent, true, limits.bt_rx_per_max_percent, percent)};
    }
    if (mode == QLatin1String(TestModeId::RF24G_RX) && f.received_percent &&
        *f.received_percent < limits.rf24g_rx_min_percent - LIMIT_TOLERANCE) {
        return LimitBreach{PACKETS, limits.rf24g_rx_min_percent - *f.received_percent,
                           comparison(QStringLiteral("Received"), *f.received_percent, false,
                                      limits.rf24g_rx_min_percent, percent)};
    }
    // The reading as the adapter gave it (through the calibrated path), never rounded to a whole
    // dB first.
    const std::optional<double> rssi = judgedRssi(f);
    if (rssi && *rssi < limits.rssi_min_dbm) {
        return LimitBreach{
            RSSI, limits.rssi_min_dbm - *rssi,
            QStringLiteral("RSSI %1 dBm < %2 dBm").arg(rssiText(*rssi)).arg(limits.rssi_min_dbm)};
    }
    if (rssi && *rssi > limits.rssi_max_dbm) {
        return LimitBreach{
            RSSI, *rssi - limits.rssi_max_dbm,
            QStringLiteral("RSSI %1 dBm > %2 dBm").arg(rssiText(*rssi)).arg(limits.rssi_max_dbm)};
    }
    return std::nullopt;
}

// A sweep's worst channel: ERROR before FAIL (the first error, which ended the sweep), then the
// failure furthest past its limit, the first of equals.
bool worseChannel(const ChannelResult& candidate, const std::optional<LimitBreach>& candidate_breach,
                  const ChannelResult* worst, const std::optional<LimitBreach>& worst_breach) {
    if (candidate.verdict == Verdict::Pass)
        return false;
    if (!worst)
        return true;
    if (candidate.verdict != worst->verdict)
        return candidate.verdict == Verdict::Error;
    if (candidate.verdict == Verdict::Error || !candidate_breach)
        return false;
    if (!worst_breach)
        return true;
    if (candidate_breach->kind != worst_breach->kind)
        return candidate_breach->kind < worst_breach->kind;
    return candidate_breach->excess > worst_breach->excess;
}

}  // namespace

QString limitText(double limit) {
    QString text;
    for (int decimals = 1; decimals <= LIMIT_MAX_DECIMALS; ++decimals) {
        text = QString::number(limit, 'f', decimals);
        if (std::abs(text.toDouble() - limit) < LIMIT_TOLERANCE)
            break;
    }
    return text;
}

QString rssiText(double dbm) {
    // As the log pane shows a reading: the adapter's quarter dB needs two decimals.
    return QString::asprintf("%.2f", dbm);
}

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

void evaluateSweep(TestResult& result, const ProductionLimits& limits) {
    result.received.reset();
    result.rssi_dbm.reset();
    result.rssi_corrected_dbm.reset();
    qint64 expected = 0;
    bool all_expected = true;
    const ChannelResult* worst = nullptr;
    std::optional<LimitBreach> worst_breach;
    for (const ChannelResult& ch : result.channels) {
        if (ch.received) {
            result.received = result.received.value_or(0) + *ch.received;
            all_expected = all_expected && ch.expected.has_value();
            expected += ch.expected.value_or(0);
        }
        if (ch.rssi_dbm) {
            result.rssi_dbm = std::min(result.rssi_dbm.value_or(*ch.rssi_dbm), *ch.rssi_dbm);
        }
        if (ch.rssi_corrected_dbm) {
            result.rssi_corrected_dbm =
                std::min(result.rssi_corrected_dbm.value_or(*ch.rssi_corrected_dbm), *ch.rssi_corrected_dbm);
        }
        const std::optional<LimitBreach> breach =
            ch.verdict == Verdict::Fail ? limitBreach(result.mode, ch, limits) : std::nullopt;
        if (worseChannel(ch, breach, worst, worst_breach)) {
            worst = &ch;
            worst_breach = breach;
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
    const std::optional<LimitBreach> breach = limitBreach(result.mode, result, limits);
    result.reason = breach ? breach->reason : QString();
    result.verdict = breach ? Verdict::Fail : Verdict::Pass;
}
