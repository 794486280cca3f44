// Settings files and parameter sets: whatever a file holds, loading it never crashes, and the
// file saved afterwards loads back to itself, byte for byte.
#include <QFile>
#include <QTemporaryDir>

#include "config/config.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(fuzzScratchTemplate("settings"));
    const QString input = dir.filePath(QStringLiteral("input.temp"));
    const QString first = dir.filePath(QStringLiteral("first.temp"));
    const QString second = dir.filePath(QStringLiteral("second.temp"));
    writeFuzzInput(input, data, size);
    FaceConfig cfg;
    FaceConfig::resetToDefaults();
    cfg.loadConfig(input);
    FUZZ_CHECK(cfg.saveConfig(first));

    FaceConfig::resetToDefaults();
    FUZZ_CHECK(cfg.loadConfig(first));
    FUZZ_CHECK(cfg.saveConfig(second));
    FUZZ_CHECK(readFuzzFile(first) == readFuzzFile(second));
    return 0;
}
