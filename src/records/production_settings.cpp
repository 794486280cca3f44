/*
 * Converts a ProductionSettings to an INI file and back. load() begins with a default-built object
 * and replaces a value when the file holds a usable one, so one damaged number does not discard
 * the rest. The read and write helpers work in pairs on the same key names; a key changed on one
 * side must change on the other, or the setting falls back to its default. A group or array must
 * be closed before top-level keys are touched, because QSettings prefixes keys with whatever is
 * open.
 */
#include "records/production_settings.h"

#include "records/ini_guard.h"

#include <QFile>
#include <QSettings>
#include <QSysInfo>
#include <QVariant>
#include <algorithm>

namespace {

// The range is inclusive, and a value outside it gives the fallback, not the nearest bound: 130
// for a percentage of 0 to 100 becomes the default, not 100. A missing key fails the conversion
// and NaN fails the comparisons, so both end at the fallback too.
double readDouble(const QSettings& ini, const char* key, double fallback, double min, double max) {
    bool ok = false;
    const double value = ini.value(QLatin1String(key)).toDouble(&ok);
    return ok && value >= min && value <= max ? value : fallback;
}

int readInt(const QSettings& ini, const char* key, int fallback, int min, int max) {
    bool ok = false;
    const int value = ini.value(QLatin1String(key)).toInt(&ok);
    return ok && value >= min && value <= max ? value : fallback;
}

// Reads by full key such as "sweep_24g/from", which names the same entry that writeSweep() reaches
// by opening the group. A rejected number takes the band's default while the other fields keep
// what was read.
SweepPlan readSweep(const QSettings& ini, const QString& group, ChannelBand band) {
    const SweepPlan fallback = SweepPlan::forBand(band);
    SweepPlan plan;
    // Gives a QByteArray because readInt() takes a const char*. The temporary lives to the end of
    // the full expression, so constData() holds during the call but must not be kept for a later
    // statement.
    const auto key = [&group](const char* name) {
        return (group + QLatin1Char('/') + QLatin1String(name)).toLatin1();
    };
    plan.enabled = ini.value(QString::fromLatin1(key("enabled")), false).toBool();
    plan.from = readInt(ini, key("from").constData(), fallback.from, 0, bandMaxChannel(band));
    plan.to = readInt(ini, key("to").constData(), fallback.to, 0, bandMaxChannel(band));
    plan.step = readInt(ini, key("step").constData(), fallback.step, 1, SweepPlan::STEP_MAX);
    plan.dwell_ms = readInt(ini, key("dwell_ms").constData(), fallback.dwell_ms, SweepPlan::DWELL_MIN_MS,
                            SweepPlan::DWELL_MAX_MS);
    return plan;
}

void writeSweep(QSettings& ini, const QString& group, const SweepPlan& plan) {
    ini.beginGroup(group);
    ini.setValue(QStringLiteral("enabled"), plan.enabled);
    ini.setValue(QStringLiteral("from"), plan.from);
    ini.setValue(QStringLiteral("to"), plan.to);
    ini.setValue(QStringLiteral("step"), plan.step);
    ini.setValue(QStringLiteral("dwell_ms"), plan.dwell_ms);
    ini.endGroup();
}

// QSettings stores an array as a size entry and elements numbered from 1, so index 0 in the code
// is "station_slots/1/port" in the file.
const QString SLOTS_ARRAY = QStringLiteral("station_slots");

// The automatic flag is read before the array opens; inside it, the key would be looked up below
// the current element.
SlotLayout readSlots(QSettings& ini) {
    SlotLayout layout;
    layout.automatic = ini.value(QStringLiteral("station/automatic_slots"), true).toBool();
    const int size = std::min(ini.beginReadArray(SLOTS_ARRAY), int(SlotLayout::SLOTS_MAX));
    for (int i = 0; i < size; ++i) {
        ini.setArrayIndex(i);
        const QString port = ini.value(QStringLiteral("port")).toString().trimmed();
        // A place given twice is one slot: the first name holds.
        if (!port.isEmpty() && layout.indexOfPort(port) < 0) {
            layout.places.append(
                {ini.value(QStringLiteral("name")).toString().trimmed().left(SlotLayout::NAME_MAX_CHARS),
                 port});
        }
    }
    ini.endArray();
    return layout;
}

void writeSlots(QSettings& ini, const SlotLayout& layout) {
    ini.setValue(QStringLiteral("station/automatic_slots"), layout.automatic);
    // The old array goes first: shrinking from 5 places to 3 would otherwise leave elements 4 and
    // 5 in the file. Passing the size also records an empty layout as 0.
    ini.remove(SLOTS_ARRAY);
    ini.beginWriteArray(SLOTS_ARRAY, layout.places.size());
    for (int i = 0; i < layout.places.size(); ++i) {
        ini.setArrayIndex(i);
        ini.setValue(QStringLiteral("name"), layout.places[i].name);
        ini.setValue(QStringLiteral("port"), layout.places[i].port);
    }
    ini.endArray();
}

const QString GOLDEN_ARRAY = QStringLiteral("golden_units");
const QString CALIBRATION_SWEEP_GROUP = QStringLiteral("calibration_sweep");

// A hand-edited value with a comma in it comes back as a list.
QString readText(const QSettings& ini, const QString& key) {
    // toString() on a list of several items gives an empty text, so the pieces are joined again
    // with the comma that split them.
    const QVariant value = ini.value(key);
    return value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(','))
                                                : value.toString();
}

// A unit that fails the checks is skipped and the loop goes on, whereas a bad error limit just
// takes the unit's default. The calibration keys sit at the top level, so they are read after
// endArray().
GoldenSettings readGolden(QSettings& ini) {
    GoldenSettings g;
    const int size = std::min(ini.beginReadArray(GOLDEN_ARRAY), int(GoldenSettings::UNITS_MAX));
    for (int i = 0; i < size; ++i) {
        ini.setArrayIndex(i);
        GoldenUnit unit;
        unit.mac = ini.value(QStringLiteral("mac")).toString().trimmed();
        unit.name = ini.value(QStringLiteral("name")).toString().trimmed().left(GoldenUnit::NAME_MAX_CHARS);
        unit.per_max_percent = readDouble(ini, "per_max_percent", unit.per_max_percent, 0, 100);
        const std::optional<QVector<GoldenReference>> reference =
            referenceFromText(readText(ini, QStringLiteral("reference")));
        // A unit without a readable MAC or reference could not be told apart or judged by.
        if (macDigits(unit.mac).size() == 12 && reference && !reference->isEmpty() && !g.find(unit.mac)) {
            unit.reference = *reference;
            g.units.append(unit);
        }
    }
    ini.endArray();
    CalibrationSchedule& c = g.schedule;
    c.every_hours = readInt(ini, "calibration/every_hours", c.every_hours, 0, CalibrationSchedule::HOURS_MAX);
    c.every_units = readInt(ini, "calibration/every_units", c.every_units, 0, CalibrationSchedule::UNITS_MAX);
    c.drift_max_db =
        readDouble(ini, "calibration/drift_max_db", c.drift_max_db, 0, CalibrationSchedule::DRIFT_MAX_DB);
    c.shift_starts = shiftStartsFromText(readText(ini, QStringLiteral("calibration/shift_starts")))
                         .value_or(QVector<QTime>());
    // The from key marks a stored sweep; without it g.sweep keeps its default. The sweep is then
    // forced on, so the enabled entry that writeSweep() puts in this group has no effect on
    // loading.
    if (ini.contains(CALIBRATION_SWEEP_GROUP + QStringLiteral("/from"))) {
        g.sweep = readSweep(ini, CALIBRATION_SWEEP_GROUP, ChannelBand::Bluetooth);
        g.sweep.enabled = true;
    }
    return g;
}

void writeGolden(QSettings& ini, const GoldenSettings& g) {
    ini.remove(GOLDEN_ARRAY);
    ini.beginWriteArray(GOLDEN_ARRAY, g.units.size());
    for (int i = 0; i < g.units.size(); ++i) {
        ini.setArrayIndex(i);
        ini.setValue(QStringLiteral("mac"), g.units[i].mac);
        ini.setValue(QStringLiteral("name"), g.units[i].name);
        ini.setValue(QStringLiteral("per_max_percent"), g.units[i].per_max_percent);
        ini.setValue(QStringLiteral("reference"), referenceText(g.units[i].reference));
    }
    ini.endArray();
    ini.setValue(QStringLiteral("calibration/every_hours"), g.schedule.every_hours);
    ini.setValue(QStringLiteral("calibration/every_units"), g.schedule.every_units);
    ini.setValue(QStringLiteral("calibration/drift_max_db"), g.schedule.drift_max_db);
    ini.setValue(QStringLiteral("calibration/shift_starts"), shiftStartsText(g.schedule.shift_starts));
    writeSweep(ini, CALIBRATION_SWEEP_GROUP, g.sweep);
}

const QString BT_SWEEP_GROUP = QStringLiteral("sweep_bluetooth");
const QString RF24G_SWEEP_GROUP = QStringLiteral("sweep_24g");

constexpr int RSSI_MIN_DBM = -127;
constexpr int RSSI_MAX_DBM = 20;

}  // namespace

// The host name is looked up on each call rather than stored, so a blank station, spaces included,
// follows the computer's name.
QString ProductionSettings::stationName() const {
    const QString name = station.trimmed();
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

// The defaults already held by s double as the fallbacks, so they are defined in one place. The
// check on the file has to come before a QSettings object exists for it.
ProductionSettings ProductionSettings::load(const QString& path) {
    ProductionSettings s;
    // Not a file the tool wrote: every setting keeps its default rather than being read.
    if (!iniSafeToRead(path)) {
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    ProductionLimits& l = s.limits;
    l.bt_rx_per_max_percent =
        readDouble(ini, "limits/bt_rx_per_max_percent", l.bt_rx_per_max_percent, 0, 100);
    l.rf24g_rx_min_percent = readDouble(ini, "limits/rf24g_rx_min_percent", l.rf24g_rx_min_percent, 0, 100);
    // Each end is checked alone, then the pair. With 10 stored as the lower end and no upper end,
    // the upper falls back to 0; 10 > 0, so neither is taken and the window stays -100 to 0.
    const int rssi_min = readInt(ini, "limits/rssi_min_dbm", l.rssi_min_dbm, RSSI_MIN_DBM, RSSI_MAX_DBM);
    const int rssi_max = readInt(ini, "limits/rssi_max_dbm", l.rssi_max_dbm, RSSI_MIN_DBM, RSSI_MAX_DBM);
    if (rssi_min <= rssi_max) {
        l.rssi_min_dbm = rssi_min;
        l.rssi_max_dbm = rssi_max;
    }
    s.bt_rx_expected_packets = readInt(ini, "bluetooth/rx_expected_packets", 0, 0, EXPECTED_PACKETS_MAX);
    s.station = ini.value(QStringLiteral("records/station")).toString();
    const QString records_path = ini.value(QStringLiteral("records/path")).toString().trimmed();
    if (!records_path.isEmpty()) {
        s.store.sqlite_path = records_path;
    }
    ServerOptions& server = s.store.server;
    server.enabled = ini.value(QStringLiteral("server/enabled"), false).toBool();
    server.host = ini.value(QStringLiteral("server/host")).toString().trimmed();
    server.port = readInt(ini, "server/port", server.port, 1, 65535);
    server.database = ini.value(QStringLiteral("server/database")).toString().trimmed();
    server.user = ini.value(QStringLiteral("server/user")).toString().trimmed();
    s.bt_sweep = readSweep(ini, BT_SWEEP_GROUP, ChannelBand::Bluetooth);
    s.rf24g_sweep = readSweep(ini, RF24G_SWEEP_GROUP, ChannelBand::Rf24g);
    s.slot_layout = readSlots(ini);
    s.station_plan = ini.value(QStringLiteral("station/plan")).toString();
    s.golden = readGolden(ini);
    return s;
}

// Sets the keys it knows and leaves other entries of a readable file in place, apart from the two
// arrays, which are rebuilt. Returns false if an unreadable file cannot be removed or the write
// fails.
bool ProductionSettings::save(const QString& path) const {
    // QSettings reads the file it writes over; one it must not read is replaced, not merged.
    if (!iniSafeToRead(path) && !QFile::remove(path)) {
        return false;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QStringLiteral("limits/bt_rx_per_max_percent"), limits.bt_rx_per_max_percent);
    ini.setValue(QStringLiteral("limits/rssi_min_dbm"), limits.rssi_min_dbm);
    ini.setValue(QStringLiteral("limits/rssi_max_dbm"), limits.rssi_max_dbm);
    ini.setValue(QStringLiteral("limits/rf24g_rx_min_percent"), limits.rf24g_rx_min_percent);
    ini.setValue(QStringLiteral("bluetooth/rx_expected_packets"), bt_rx_expected_packets);
    ini.setValue(QStringLiteral("records/station"), station);
    ini.setValue(QStringLiteral("records/path"), store.sqlite_path);
    ini.setValue(QStringLiteral("server/enabled"), store.server.enabled);
    ini.setValue(QStringLiteral("server/host"), store.server.host);
    ini.setValue(QStringLiteral("server/port"), store.server.port);
    ini.setValue(QStringLiteral("server/database"), store.server.database);
    ini.setValue(QStringLiteral("server/user"), store.server.user);
    writeSweep(ini, BT_SWEEP_GROUP, bt_sweep);
    writeSweep(ini, RF24G_SWEEP_GROUP, rf24g_sweep);
    writeSlots(ini, slot_layout);
    ini.setValue(QStringLiteral("station/plan"), station_plan);
    writeGolden(ini, golden);
    // Writes now, so that status() can report a failure such as a full disk. Left to the
    // destructor, the write would come after the result was worked out.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// A bare file name resolves against the current directory, so loading and saving meet the same
// file only while that directory stays the same.
QString productionSettingsPath() {
    return QStringLiteral("ZEL417xMouseRFTool.production.ini");
}
