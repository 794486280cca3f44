// Makes an update release in one step: signs the program files of a release folder, packs the
// folder, writes the signed manifest beside the archive and the server's reply.
//   rftool_release_update <private-key.pem> <release folder> <version number> <download base> <out folder>
// The version number uses the tool's encoding: 8000 is 0.0.008.
#include <QFile>
#include <cstdio>

#include "update/update_release.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(
            stderr,
            "usage: %s <private-key.pem> <release folder> <version number> <download base> <out folder>\n",
            argv[0]);
        return 2;
    }
    QFile key_file(QString::fromLocal8Bit(argv[1]));
    if (!key_file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the key file\n");
        return 1;
    }
    bool ok = false;
    const int version = QByteArray(argv[3]).toInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "the version must be a whole number such as 8000\n");
        return 1;
    }
    const QString error = makeRelease(QString::fromLocal8Bit(argv[2]), key_file.readAll(), version,
                                      QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
