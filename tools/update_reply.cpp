// Writes the update server's reply file: the offered version and its download address.
//   rftool_update_reply <version number> <download address> <reply file>
// The version number uses the tool's encoding: 8000 is 0.0.008.
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <version number> <download address> <reply file>\n", argv[0]);
        return 2;
    }
    bool ok = false;
    const int version = QByteArray(argv[1]).toInt(&ok);
    const QByteArray url = QByteArray(argv[2]).trimmed();
    if (!ok || version < 0) {
        std::fprintf(stderr, "the version must be a whole number such as 8000\n");
        return 1;
    }
    // The reply is read line by line; a line break in the address would cut it.
    if (url.isEmpty() || url.contains('\n') || url.contains('\r')) {
        std::fprintf(stderr, "the download address must be one non-empty line\n");
        return 1;
    }
    const QByteArray text = "version=" + QByteArray::number(version) + "\r\nfileurl=" + url + "\r\n";
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
