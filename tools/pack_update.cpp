// Packs a release folder (the program file and its .sig beside it) into an update archive.
//   rftool_pack_update <release folder> <archive.zip>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "fun/fun.h"
#include "update/update_signature.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <release folder> <archive.zip>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString archive = QString::fromLocal8Bit(argv[2]);
    // The tool refuses an update whose program file has no signature beside it; catch that here.
    const QStringList programs = QDir(folder).entryList({"*.exe", "*.EXE"}, QDir::Files);
    if (programs.isEmpty()) {
        std::fprintf(stderr, "no program file (.exe) in %s\n", argv[1]);
        return 1;
    }
    for (const QString& program : programs) {
        if (!QFileInfo::exists(QDir(folder).filePath(program + SIGNATURE_SUFFIX))) {
            std::fprintf(stderr, "%s has no %s beside it; sign it first\n", qPrintable(program),
                         SIGNATURE_SUFFIX);
            return 1;
        }
    }
    if (!Fun().packZip(folder, archive)) {
        std::fprintf(stderr, "packing failed\n");
        return 1;
    }
    return 0;
}
