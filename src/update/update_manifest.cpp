/*
 * Describes the contents of an update, signs and reads that description, and checks a folder
 * against it. On the writing side manifestBody produces the bytes and signManifest puts the
 * signature line before them. readSignedManifest undoes this in a fixed order: size limit,
 * signature line, signature, and only then parseBody, which rejects the whole manifest at the
 * first bad entry. describeFolder produces the same structure from disk, with only files and
 * folders filled in, and compareFolderWithManifest sets the two side by side.
 */
#include "update/update_manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cctype>
#include <climits>
#include <map>

#include "update/update_signature.h"

namespace {

constexpr int SHA256_HEX_CHARS = 64;
// Doubles hold whole numbers exactly up to 2^53; no file of an update comes near it.
constexpr double JSON_MAX_EXACT = 9007199254740992.0;

// Relative, "/"-separated, no empty, "." or ".." step: stays inside the folder it names.
bool isSafeRelativePath(const QString& path) {
    // Besides a leading slash this refuses what other systems read as a way out: backslashes as
    // separators and a drive such as "C:". A zero character would end the name early in C
    // interfaces.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QLatin1Char('\0')) || (path.size() > 1 && path.at(1) == QLatin1Char(':'))) {
        return false;
    }
    for (const QString& part : path.split(QLatin1Char('/'))) {
        // split() keeps empty parts, so "a//b" and "dist/" are refused too.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

// Upper case is refused because hashes are later compared byte for byte with toHex(), which writes
// lower case.
bool isSha256Hex(const QByteArray& text) {
    if (text.size() != SHA256_HEX_CHARS) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Gives nothing for a missing key, a string, a negative number or a fraction: 1.5 becomes 1 in the
// cast and no longer equals itself.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range tests must stay first, as converting a double outside qint64's range is undefined.
    if (number < 0 || number > JSON_MAX_EXACT || number != static_cast<double>(static_cast<qint64>(number))) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

// Missing keys and wrong types are not tested one by one: Qt turns them into empty strings,
// objects or arrays. The checks on tool, hash, size and path then fail on the empty value, while
// an absent "files" or "dirs" simply counts as an empty list.
std::optional<UpdateManifest> parseBody(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QJsonObject archive = root.value(QLatin1String("archive")).toObject();
    const auto version = wholeNumber(root.value(QLatin1String("version")));
    const auto archive_size = wholeNumber(archive.value(QLatin1String("size")));
    UpdateManifest manifest;
    manifest.tool = root.value(QLatin1String("tool")).toString();
    manifest.archive_sha256 = archive.value(QLatin1String("sha256")).toString().toLatin1();
    // The version is held against INT_MAX here because it is narrowed to int below.
    if (!version || *version > INT_MAX || !archive_size || manifest.tool.isEmpty() ||
        !isSha256Hex(manifest.archive_sha256)) {
        return std::nullopt;
    }
    manifest.version = static_cast<int>(*version);
    manifest.archive_size = *archive_size;

    const QJsonArray files = root.value(QLatin1String("files")).toArray();
    const QJsonArray dirs = root.value(QLatin1String("dirs")).toArray();
    if (files.size() + dirs.size() > MANIFEST_MAX_ENTRIES) {
        return std::nullopt;
    }
    // Shared by both loops, so a path listed once as a file and once as a folder is refused as a
    // repeat.
    QSet<QString> seen;
    for (const QJsonValue& value : files) {
        const QJsonObject object = value.toObject();
        ManifestFile file;
        file.path = object.value(QLatin1String("path")).toString();
        file.sha256 = object.value(QLatin1String("sha256")).toString().toLatin1();
        const auto size = wholeNumber(object.value(QLatin1String("size")));
        if (!size || !isSafeRelativePath(file.path) || !isSha256Hex(file.sha256) ||
            seen.contains(file.path)) {
            return std::nullopt;
        }
        file.size = *size;
        seen.insert(file.path);
        manifest.files.push_back(file);
    }
    for (const QJsonValue& value : dirs) {
        const QString dir = value.toString();
        if (!isSafeRelativePath(dir) || seen.contains(dir)) {
            return std::nullopt;
        }
        seen.insert(dir);
        manifest.dirs << dir;
    }
    return manifest;
}

}  // namespace

qint64 UpdateManifest::unpackedBytes() const {
    qint64 total = 0;
    for (const ManifestFile& file : files) {
        total += file.size;
    }
    return total;
}

// The signature covers these exact bytes, indentation included, so a body that is reformatted or
// serialised again after signing no longer verifies.
QByteArray manifestBody(const UpdateManifest& manifest) {
    QJsonArray files;
    for (const ManifestFile& file : manifest.files) {
        files.append(QJsonObject{{QStringLiteral("path"), file.path},
                                 {QStringLiteral("size"), static_cast<double>(file.size)},
                                 {QStringLiteral("sha256"), QString::fromLatin1(file.sha256)}});
    }
    const QJsonObject root{
        {QStringLiteral("tool"), manifest.tool},
        {QStringLiteral("version"), manifest.version},
        {QStringLiteral("archive"),
         QJsonObject{{QStringLiteral("size"), static_cast<double>(manifest.archive_size)},
                     {QStringLiteral("sha256"), QString::fromLatin1(manifest.archive_sha256)}}},
        {QStringLiteral("files"), files},
        {QStringLiteral("dirs"), QJsonArray::fromStringList(manifest.dirs)},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray signManifest(const QByteArray& body, const QByteArray& private_pem) {
    const QByteArray signature = signEd25519(body, private_pem);
    if (signature.isEmpty()) {
        return {};
    }
    // Hexadecimal holds no line feed, so the first one in the file is sure to be the separator,
    // whatever the body contains.
    return signature.toHex() + '\n' + body;
}

std::optional<UpdateManifest> readSignedManifest(const QByteArray& file, const QByteArray& public_key) {
    if (file.size() > MANIFEST_MAX_BYTES) {
        return std::nullopt;
    }
    const int line_end = file.indexOf('\n');
    // This also catches a file without any line feed, where indexOf gives -1, and a line ending in
    // "\r\n", which is one character too long.
    if (line_end != 2 * ED25519_SIG_BYTES) {
        return std::nullopt;
    }
    const QByteArray hex = file.left(line_end);
    // fromHex skips characters that are not hexadecimal instead of failing, so they have to be
    // refused beforehand.
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // Nothing of the body is read before its signature holds.
    const QByteArray body = file.mid(line_end + 1);
    if (!verifyEd25519(body, QByteArray::fromHex(hex), public_key)) {
        return std::nullopt;
    }
    return parseBody(body);
}

QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The error is asked for after reading, so a read that breaks off does not pass as the hash of
    // a shorter file. An empty file is no failure and has a hash like any other.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError) {
        return {};
    }
    return hash.result().toHex();
}

// Tool, version and archive fields keep their defaults; a caller that wants a full manifest has to
// fill them in.
std::optional<UpdateManifest> describeFolder(const QString& folder) {
    const QDir root(folder);
    if (!root.exists()) {
        return std::nullopt;
    }
    UpdateManifest description;
    std::map<QString, ManifestFile> files;
    // Hidden and system entries are asked for so that they reach the checks below; otherwise a
    // hidden extra file would go unnoticed in a comparison.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = root.relativeFilePath(path);
        // Must come before the other tests, because isDir() and isFile() follow a link and answer
        // for its target.
        if (info.isSymLink()) {
            return std::nullopt;
        }
        if (info.isDir()) {
            description.dirs << relative;
        } else if (info.isFile()) {
            ManifestFile file{relative, info.size(), sha256OfFile(path)};
            if (file.sha256.isEmpty()) {
                return std::nullopt;
            }
            files[relative] = file;
        } else {
            return std::nullopt;
        }
    }
    // The map hands the files over sorted by path, so the result does not depend on the order in
    // which the disk lists them.
    for (const auto& entry : files) {
        description.files.push_back(entry.second);
    }
    description.dirs.sort();
    return description;
}

QString compareFolderWithManifest(const QString& folder, const UpdateManifest& manifest) {
    const auto found = describeFolder(folder);
    if (!found) {
        return QStringLiteral("a link or special file");
    }
    // Each match is erased, so what remains at the end is missing from the folder. With a and b
    // expected but b and c found, b is erased and c is reported as extra before a is noticed. The
    // pointers refer into `manifest.files`, which stays unchanged meanwhile.
    std::map<QString, const ManifestFile*> expected;
    for (const ManifestFile& file : manifest.files) {
        expected[file.path] = &file;
    }
    for (const ManifestFile& file : found->files) {
        const auto it = expected.find(file.path);
        if (it == expected.end()) {
            return QStringLiteral("extra file ") + file.path;
        }
        if (it->second->size != file.size || it->second->sha256 != file.sha256) {
            return QStringLiteral("changed file ") + file.path;
        }
        expected.erase(it);
    }
    if (!expected.empty()) {
        return QStringLiteral("missing file ") + expected.begin()->first;
    }
    // describeFolder sorts its folders, so the manifest's list is sorted in a copy; its own order
    // does not count as a difference.
    QStringList wanted_dirs = manifest.dirs;
    wanted_dirs.sort();
    if (found->dirs != wanted_dirs) {
        return QStringLiteral("folders differ");
    }
    return {};
}
