/*
 * Builds a signed release from a program folder. The order matters: programs are signed before
 * packing so that their signatures can travel in the archive, the manifest is taken from the
 * finished archive, and version.txt comes last, so a failure earlier on returns before the new
 * offer is written.
 */
#include "update/update_release.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fun/fun.h"
#include "update/update_signature.h"
#include "version/version.h"

namespace {

bool writeWhole(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A short write counts as failure, and truncating leaves no tail of a longer older file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

}  // namespace

QByteArray updateReplyText(int version, const QString& file_url) {
    return "version=" + QByteArray::number(version) + "\r\nfileurl=" + file_url.toUtf8() + "\r\n";
}

std::optional<UpdateManifest> manifestOfArchive(const QString& archive, const QString& tool, int version) {
    QTemporaryDir unpacked;
    // Describing the unpacked archive, not the source folder, gives the same view the updater
    // compares after its own unpacking. The temporary folder goes on return.
    if (!unpacked.isValid() || !Fun().unpackZip(archive, unpacked.path()).first) {
        return std::nullopt;
    }
    std::optional<UpdateManifest> manifest = describeFolder(unpacked.path());
    if (!manifest) {
        return std::nullopt;
    }
    // The updater accepts a manifest only if tool and version match its offer, then checks the
    // archive's size and hash before unpacking.
    manifest->tool = tool;
    manifest->version = version;
    manifest->archive_size = QFileInfo(archive).size();
    manifest->archive_sha256 = sha256OfFile(archive);
    return manifest;
}

QString makeRelease(const QString& folder, const QByteArray& private_pem, int version,
                    const QString& download_base, const QString& out_dir) {
    const QDir source(folder);
    // entryList does not descend, so programs in subfolders get no signature here.
    const QStringList programs = source.entryList({"*.exe", "*.EXE"}, QDir::Files);
    if (!source.exists() || programs.isEmpty()) {
        return QStringLiteral("no program file (.exe) in ") + folder;
    }
    // A line break in the address would add a line of its own to version.txt, which is read line
    // by line.
    if (version < 0 || download_base.isEmpty() || download_base.contains(QLatin1Char('\n')) ||
        download_base.contains(QLatin1Char('\r'))) {
        return QStringLiteral("the version must be a whole number and the address one line");
    }
    for (const QString& program : programs) {
        QFile file(source.filePath(program));
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("cannot read ") + program;
        }
        const QByteArray signature = signEd25519(file.readAll(), private_pem);
        if (signature.isEmpty() || !writeWhole(source.filePath(program + SIGNATURE_SUFFIX), signature)) {
            return QStringLiteral("cannot sign ") + program +
                   QStringLiteral(" (is the key an Ed25519 private key?)");
        }
    }
    const Version identity;
    const QString archive_name = identity.getName(version, QStringLiteral(".zip"));
    const QDir out(out_dir);
    const QString archive = out.absoluteFilePath(archive_name);
    if (!out.mkpath(QStringLiteral(".")) || !Fun().packZip(folder, archive)) {
        return QStringLiteral("packing failed");
    }
    const std::optional<UpdateManifest> manifest = manifestOfArchive(archive, identity.name, version);
    // A missing manifest becomes empty bytes, so the one check below also catches an archive that
    // did not unpack.
    const QByteArray signed_manifest =
        manifest ? signManifest(manifestBody(*manifest), private_pem) : QByteArray();
    if (signed_manifest.isEmpty() || !writeWhole(archive + QLatin1String(MANIFEST_SUFFIX), signed_manifest)) {
        return QStringLiteral("cannot write the manifest");
    }
    QString base = download_base;
    // Drops all trailing slashes, so "base//" and "base" both end up as "base/" plus the archive
    // name.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (!writeWhole(out.absoluteFilePath(QStringLiteral("version.txt")),
                    updateReplyText(version, base + QLatin1Char('/') + archive_name))) {
        return QStringLiteral("cannot write version.txt");
    }
    return {};
}
