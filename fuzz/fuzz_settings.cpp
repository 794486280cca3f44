// Settings files and parameter sets: whatever a file holds, loading it never crashes, and the
// file saved afterwards loads back to itself, byte for byte.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "config/config.h"
#include "fuzz_check.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where the system offers it: the save is committed to disk on every run.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/rftool-fuzz-settings-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/rftool-fuzz-settings-XXXXXX"));
    const QString input = dir.filePath(QStringLiteral("input.temp"));
    const QString first = dir.filePath(QStringLiteral("first.temp"));
    const QString second = dir.filePath(QStringLiteral("second.temp"));
    {
        QFile file(input);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    FaceConfig cfg;
    FaceConfig::resetToDefaults();
    cfg.loadConfig(input);
    FUZZ_CHECK(cfg.saveConfig(first));

    FaceConfig::resetToDefaults();
    FUZZ_CHECK(cfg.loadConfig(first));
    FUZZ_CHECK(cfg.saveConfig(second));
    FUZZ_CHECK(readAll(first) == readAll(second));
    return 0;
}
