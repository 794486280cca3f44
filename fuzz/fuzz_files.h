#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"

// A scratch-folder template in memory where the system offers it: targets that go through
// files would otherwise wait for the disk on every run.
inline QString fuzzScratchTemplate(const char* name) {
    const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return base + QStringLiteral("/rftool-fuzz-%1-XXXXXX").arg(QLatin1String(name));
}

// The input as a file's whole content.
inline void writeFuzzInput(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
               static_cast<qint64>(size));
}

// A file's whole content; empty when it cannot be read.
inline QByteArray readFuzzFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
