#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "update/update_manifest.h"

// Making a release for the update server: what the publisher runs, kept in the library so the
// tests make their releases the same way.

// The server's reply text offering `version` at `file_url`.
QByteArray updateReplyText(int version, const QString& file_url);

// The manifest of an archive as it unpacks (paths, sizes and hashes of its files and folders,
// the archive's own size and hash); nothing when it does not unpack.
std::optional<UpdateManifest> manifestOfArchive(const QString& archive, const QString& tool, int version);

// Signs every program file (".exe") of `folder` (writing its ".sig" beside it), packs the
// folder into `out_dir`/<name>_V<version>.zip, writes the signed manifest beside the archive
// and the server's reply "version.txt" naming `download_base` + "/" + the archive's name.
// Empty on success, otherwise what went wrong.
QString makeRelease(const QString& folder, const QByteArray& private_pem, int version,
                    const QString& download_base, const QString& out_dir);
