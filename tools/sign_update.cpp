// Signs a program file for an update: writes <program>.sig, the raw Ed25519 signature.
//   rftool_sign_update <private-key.pem> <program file>
//   rftool_sign_update --pubkey <private-key.pem>   prints the key for RFTOOL_UPDATE_PUBKEY
#include <QFile>
#include <cstdio>

#include "update/update_signature.h"

namespace {
// An unreadable file and an empty one both return an empty array, so callers must test ok, which
// each call overwrites.
QByteArray readAll(const char* path, bool& ok) {
    QFile file(QString::fromLocal8Bit(path));
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.readAll() : QByteArray();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: %s <private-key.pem> <program file>\n       %s --pubkey <private-key.pem>\n",
                     argv[0], argv[0]);
        return 2;
    }
    // Both forms take two arguments, so the count check above fits either; with --pubkey the key
    // path moves from argv[1] to argv[2].
    const bool print_key = QByteArray(argv[1]) == "--pubkey";
    bool ok = false;
    const QByteArray pem = readAll(print_key ? argv[2] : argv[1], ok);
    if (!ok) {
        std::fprintf(stderr, "cannot read the key file\n");
        return 1;
    }
    if (print_key) {
        const QByteArray key = publicKeyOfPem(pem);
        if (key.isEmpty()) {
            std::fprintf(stderr, "not an Ed25519 private key\n");
            return 1;
        }
        // Hex turns the raw key bytes into one printable line, two digits per byte.
        std::printf("%s\n", key.toHex().constData());
        return 0;
    }
    const QByteArray data = readAll(argv[2], ok);
    if (!ok) {
        std::fprintf(stderr, "cannot read the program file\n");
        return 1;
    }
    // The signature covers the file's exact bytes, so a program changed afterwards must be signed
    // again.
    const QByteArray signature = signEd25519(data, pem);
    if (signature.isEmpty()) {
        std::fprintf(stderr, "signing failed (is the key an Ed25519 private key?)\n");
        return 1;
    }
    // The suffix follows the full name, app.exe giving app.exe.sig, which is where the packing
    // tool looks for it.
    QFile out(QString::fromLocal8Bit(argv[2]) + QLatin1String(SIGNATURE_SUFFIX));
    // Truncating replaces an earlier signature, and a short write counts as failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(signature) != signature.size()) {
        std::fprintf(stderr, "cannot write the signature file\n");
        return 1;
    }
    return 0;
}
