// Release manifests: a file accepted under the publisher key names only safe relative paths,
// each once, with sizes and lower-case SHA-256 digests; a body with a byte changed after
// signing, or any input not signed with the key, is refused.
#include <QSet>

#include "fuzz_check.h"
#include "update/update_manifest.h"
#include "update/update_signature.h"
#include "update_test_key.h"

namespace {

bool isSafe(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) {
        return false;
    }
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

bool isDigest(const QByteArray& hex) {
    return hex.size() == 64 && QByteArray::fromHex(hex).toHex() == hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A key of this run only: no input can carry a signature made with it.
    static const UpdateTestKey key = makeUpdateTestKey();
    static const QByteArray public_key = QByteArray::fromHex(key.public_hex.toLatin1());
    FUZZ_CHECK(public_key.size() == ED25519_KEY_BYTES);

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    FUZZ_CHECK(!readSignedManifest(input, public_key));

    const QByteArray signed_file = signManifest(input, key.private_pem);
    FUZZ_CHECK(!signed_file.isEmpty());
    const auto manifest = readSignedManifest(signed_file, public_key);
    if (!manifest) {
        return 0;
    }
    FUZZ_CHECK(!manifest->tool.isEmpty() && manifest->version >= 0 && manifest->archive_size >= 0);
    FUZZ_CHECK(isDigest(manifest->archive_sha256));
    QSet<QString> seen;
    for (const ManifestFile& file : manifest->files) {
        FUZZ_CHECK(isSafe(file.path) && !seen.contains(file.path));
        FUZZ_CHECK(file.size >= 0 && isDigest(file.sha256));
        seen.insert(file.path);
    }
    for (const QString& dir : manifest->dirs) {
        FUZZ_CHECK(isSafe(dir) && !seen.contains(dir));
        seen.insert(dir);
    }

    // Written out again and signed, the manifest reads back the same.
    const auto again = readSignedManifest(signManifest(manifestBody(*manifest), key.private_pem), public_key);
    FUZZ_CHECK(again && again->tool == manifest->tool && again->version == manifest->version);
    FUZZ_CHECK(again->files.size() == manifest->files.size() && again->dirs == manifest->dirs);

    // One byte of the body changed after signing: refused.
    QByteArray tampered = signed_file;
    const int last = tampered.size() - 1;
    tampered[last] = static_cast<char>(tampered.at(last) ^ 0x01);
    FUZZ_CHECK(!readSignedManifest(tampered, public_key));
    return 0;
}
