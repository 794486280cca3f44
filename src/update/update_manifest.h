#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The release manifest: what the publisher signed about one update archive. It is served
// beside the archive (download address + MANIFEST_SUFFIX) and checked before a byte of the
// archive is unpacked, so that a hostile server can neither replay an old release as a new
// one nor slip in a changed or extra file.
//
// File layout: 128 hexadecimal digits of the Ed25519 signature of the body, a line feed, then
// the body, a JSON object:
//   {"tool": "...", "version": 8000, "archive": {"size": N, "sha256": "hex"},
//    "files": [{"path": "dist/x.exe", "size": N, "sha256": "hex"}, ...], "dirs": ["dist", ...]}

inline constexpr const char* MANIFEST_SUFFIX = ".manifest";
// A manifest is a few lines per file; anything larger is not one.
inline constexpr qint64 MANIFEST_MAX_BYTES = 1024 * 1024;
inline constexpr int MANIFEST_MAX_ENTRIES = 10000;

struct ManifestFile {
    QString path;  // relative, "/"-separated
    qint64 size = 0;
    QByteArray sha256;  // lower-case hexadecimal
};

struct UpdateManifest {
    QString tool;
    int version = -1;
    qint64 archive_size = -1;
    QByteArray archive_sha256;
    std::vector<ManifestFile> files;
    QStringList dirs;

    qint64 unpackedBytes() const;
};

// The body a publisher signs.
QByteArray manifestBody(const UpdateManifest& manifest);
// The signed file of a body; empty when the key cannot sign.
QByteArray signManifest(const QByteArray& body, const QByteArray& private_pem);
// The manifest of a signed file, or nothing unless the signature verifies under `public_key`
// and the body is well formed (safe relative paths, no repeats, sizes and hashes present).
std::optional<UpdateManifest> readSignedManifest(const QByteArray& file, const QByteArray& public_key);

// Lower-case hexadecimal SHA-256 of a file, read in pieces; empty when it cannot be read.
QByteArray sha256OfFile(const QString& path);

// The regular files (with size and hash) and folders below `folder`; nothing when it holds a
// link or anything else that is neither.
std::optional<UpdateManifest> describeFolder(const QString& folder);
// Empty when `folder` holds exactly the manifest's files and folders with equal sizes and
// hashes; otherwise what differs first.
QString compareFolderWithManifest(const QString& folder, const UpdateManifest& manifest);
