/*
 * Identifies golden units by MAC and converts their references and the shift starts to and from
 * settings text. Both parsers are all or nothing: one bad entry rejects the whole text, so a
 * caller never gets a partial list. What they return is sorted, whatever order the text had.
 */
#include "records/golden_units.h"

#include <QStringList>
#include <algorithm>

namespace {

constexpr int FREQ_MIN_MHZ = 2300;
constexpr int FREQ_MAX_MHZ = 2600;
constexpr double RSSI_MIN_DBM = -150;
constexpr double RSSI_MAX_DBM = 30;

}  // namespace

// Separators and letter case drop out, so "aa:bb-01" and "AABB01" compare equal.
QString macDigits(const QString& mac_text) {
    QString digits;
    for (const QChar c : mac_text)
        if (c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')))
            digits += c.toUpper();
    return digits;
}

std::optional<GoldenReference> GoldenUnit::referenceAt(int freq_mhz) const {
    for (const GoldenReference& r : reference)
        if (r.freq_mhz == freq_mhz)
            return r;
    return std::nullopt;
}

bool GoldenUnit::matches(const QString& mac_text) const {
    const QString digits = macDigits(mac);
    // Without the empty test, a unit with no MAC digits would match any text that has none either.
    return !digits.isEmpty() && digits == macDigits(mac_text);
}

const GoldenUnit* GoldenSettings::find(const QString& mac_text) const {
    // If two units share a MAC, the first listed wins. The pointer refers into units and is valid
    // only while that list is unchanged.
    for (const GoldenUnit& unit : units)
        if (unit.matches(mac_text))
            return &unit;
    return nullptr;
}

SweepPlan GoldenSettings::defaultSweep() {
    SweepPlan plan = SweepPlan::forBand(ChannelBand::Bluetooth);
    plan.enabled = true;
    plan.dwell_ms = 500;
    return plan;
}

QString referenceText(const QVector<GoldenReference>& reference) {
    QStringList parts;
    // Two decimals hold a quarter dB exactly; the packet error rate is rounded to one decimal, so
    // finer values do not survive a round trip.
    for (const GoldenReference& r : reference)
        parts << QStringLiteral("%1:%2:%3")
                     .arg(r.freq_mhz)
                     .arg(QString::number(r.rssi_dbm, 'f', 2), QString::number(r.per_percent, 'f', 1));
    return parts.join(QLatin1Char(';'));
}

std::optional<QVector<GoldenReference>> referenceFromText(const QString& text) {
    QVector<GoldenReference> reference;
    // Empty parts are skipped, so a trailing ";" is accepted and an empty text gives an empty
    // list, not a failure.
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList fields = part.trimmed().split(QLatin1Char(':'));
        if (fields.size() != 3)
            return std::nullopt;
        bool ok_f = false, ok_r = false, ok_p = false;
        GoldenReference r;
        r.freq_mhz = fields[0].trimmed().toInt(&ok_f);
        r.rssi_dbm = fields[1].trimmed().toDouble(&ok_r);
        r.per_percent = fields[2].trimmed().toDouble(&ok_p);
        // referenceAt returns the first match, so a second entry for a frequency would never be
        // used; the text is refused instead.
        const bool twice = std::any_of(reference.cbegin(), reference.cend(),
                                       [&r](const GoldenReference& o) { return o.freq_mhz == r.freq_mhz; });
        if (!ok_f || !ok_r || !ok_p || twice || r.freq_mhz < FREQ_MIN_MHZ || r.freq_mhz > FREQ_MAX_MHZ ||
            !(r.rssi_dbm >= RSSI_MIN_DBM && r.rssi_dbm <= RSSI_MAX_DBM) ||
            !(r.per_percent >= 0 && r.per_percent <= 100))
            return std::nullopt;
        reference.append(r);
    }
    std::sort(reference.begin(), reference.end(),
              [](const GoldenReference& a, const GoldenReference& b) { return a.freq_mhz < b.freq_mhz; });
    return reference;
}

QString shiftStartsText(const QVector<QTime>& starts) {
    QStringList parts;
    for (const QTime& t : starts)
        parts << t.toString(QStringLiteral("HH:mm"));
    return parts.join(QLatin1Char(','));
}

std::optional<QVector<QTime>> shiftStartsFromText(const QString& text) {
    QVector<QTime> starts;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // "H" takes an hour with or without a leading zero, so both "6:00" and the "06:00" that
        // shiftStartsText writes are read.
        const QTime t = QTime::fromString(part.trimmed(), QStringLiteral("H:mm"));
        if (!t.isValid())
            return std::nullopt;
        // A repeated time is dropped quietly, unlike a repeated frequency in a reference:
        // "14:00,06:00,14:00" gives 06:00 and 14:00.
        if (!starts.contains(t))
            starts.append(t);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}
