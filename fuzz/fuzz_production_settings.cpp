// The production settings file: whatever it holds, loading it never crashes and gives values
// in range, and the file saved afterwards loads and saves back to itself, byte for byte.
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "fuzz_files.h"
#include "records/production_settings.h"

namespace {

bool inPercent(double value) {
    return std::isfinite(value) && value >= 0 && value <= 100;
}

void checkSweep(const SweepPlan& sweep, ChannelBand band) {
    FUZZ_CHECK(sweep == sweep.clamped(band));
    FUZZ_CHECK(!sweep.channels(band).isEmpty());
}

void checkRanges(const ProductionSettings& s) {
    FUZZ_CHECK(inPercent(s.limits.bt_rx_per_max_percent));
    FUZZ_CHECK(inPercent(s.limits.rf24g_rx_min_percent));
    FUZZ_CHECK(s.limits.rssi_min_dbm >= -127 && s.limits.rssi_max_dbm <= 20);
    FUZZ_CHECK(s.limits.rssi_min_dbm <= s.limits.rssi_max_dbm);
    FUZZ_CHECK(s.bt_rx_expected_packets >= 0 &&
               s.bt_rx_expected_packets <= ProductionSettings::EXPECTED_PACKETS_MAX);
    FUZZ_CHECK(s.store.server.port >= 1 && s.store.server.port <= 65535);
    FUZZ_CHECK(!s.store.sqlite_path.trimmed().isEmpty());
    checkSweep(s.bt_sweep, ChannelBand::Bluetooth);
    checkSweep(s.rf24g_sweep, ChannelBand::Rf24g);
}

// A save over an existing file keeps its other keys; each save here starts from no file.
bool saveFresh(const ProductionSettings& settings, const QString& path) {
    QFile::remove(path);
    return settings.save(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(fuzzScratchTemplate("production"));
    const QString input = dir.filePath(QStringLiteral("input.ini"));
    const QString first = dir.filePath(QStringLiteral("first.ini"));
    const QString second = dir.filePath(QStringLiteral("second.ini"));
    writeFuzzInput(input, data, size);

    const ProductionSettings loaded = ProductionSettings::load(input);
    checkRanges(loaded);
    FUZZ_CHECK(saveFresh(loaded, first));

    const ProductionSettings reloaded = ProductionSettings::load(first);
    checkRanges(reloaded);
    FUZZ_CHECK(saveFresh(reloaded, second));
    FUZZ_CHECK(readFuzzFile(first) == readFuzzFile(second));
    return 0;
}
