// Update archives: whatever the archive holds, unpacking writes nothing outside its target
// folder, leaves the folder a folder, makes no links, stays within its size cap, names program paths only
// inside the target, and reports success only for a program that is a regular file there.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fun/fun.h"
#include "fuzz_files.h"

namespace {

constexpr qint64 UNPACK_CAP_BYTES = 4 * 1024 * 1024;

// Every path below `folder`, links included and not followed.
QStringList entriesBelow(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << it.next();
    }
    entries.sort();
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir sandbox(fuzzScratchTemplate("zip"));
    const QString archive = sandbox.filePath(QStringLiteral("update.zip"));
    const QString target = sandbox.filePath(QStringLiteral("target"));
    QDir(target).removeRecursively();
    FUZZ_CHECK(!QFileInfo::exists(target));
    writeFuzzInput(archive, data, size);
    const QStringList before = entriesBelow(sandbox.path());

    Fun fun;
    const auto [ok, program] = fun.unpackZip(archive, target, UNPACK_CAP_BYTES);
    // The output folder, once made, stays a folder: no member may write over it.
    const QFileInfo target_info(target);
    FUZZ_CHECK(!target_info.exists() || (target_info.isDir() && !target_info.isSymLink()));

    // Outside the target nothing is new: the sandbox holds the archive and the target only.
    QStringList outside;
    qint64 written_bytes = 0;
    for (const QString& path : entriesBelow(sandbox.path())) {
        const QFileInfo info(path);
        FUZZ_CHECK(!info.isSymLink());
        if (path == target || path.startsWith(target + QLatin1Char('/'))) {
            written_bytes += info.isFile() ? info.size() : 0;
        } else {
            outside << path;
        }
    }
    if (outside != before) {
        std::fprintf(stderr, "before: %s\nafter:  %s\n", qPrintable(before.join(QLatin1Char(' '))),
                     qPrintable(outside.join(QLatin1Char(' '))));
    }
    FUZZ_CHECK(outside == before);
    FUZZ_CHECK(written_bytes <= UNPACK_CAP_BYTES);
    // A failed extraction keeps the program path found so far; any path named lies inside.
    if (!program.isEmpty()) {
        FUZZ_CHECK(QFileInfo(program).absoluteFilePath().startsWith(QFileInfo(target).absoluteFilePath() +
                                                                    QLatin1Char('/')));
    }
    if (ok) {
        const QFileInfo info(program);
        FUZZ_CHECK(info.isFile() && !info.isSymLink());
    }
    return 0;
}
