// The process, shell and ZIP operations of Fun. Everything that touches the operating system
// goes through PlatformServices, so the callers can be tested with a double.

#include <archive.h>
#include <archive_entry.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <chrono>
#include <memory>
#include <thread>

#include "fun/fun.h"
#include "fun/zip_writer.h"
#include "platform/platform_services.h"

namespace {

// Pause between finding a running copy of a program and ending it.
constexpr int KILL_NAME_TASK_DELAY_MS = 100;
constexpr size_t EXTRACT_BLOCK_BYTES = 64 * 1024;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveDiskWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// The file name without its extension; leading dots of a hidden file are no extension.
QString withoutExtension(const QString& name) {
    const int base_start = name.lastIndexOf(QLatin1Char('/')) + 1;
    int first_non_dot = base_start;
    while (first_non_dot < name.size() && name.at(first_non_dot) == QLatin1Char('.')) {
        ++first_non_dot;
    }
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > first_non_dot ? name.left(dot) : name;
}

// The name a single packed file is stored under: its path without drive, leading separators
// or leading "..", so that it can never unpack outside the reader's folder.
QString memberNameForFile(const QString& src_file) {
    QString name = QDir::cleanPath(QDir::fromNativeSeparators(src_file));
    name.remove(QRegularExpression(QStringLiteral("^[A-Za-z]:")));
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    while (!parts.isEmpty() &&
           (parts.first() == QLatin1String("..") || parts.first() == QLatin1String("."))) {
        parts.removeFirst();
    }
    return parts.join(QLatin1Char('/'));
}

uint32_t folderMode(const QFileInfo& info) {
    const QFileDevice::Permissions p = info.permissions();
    return (p.testFlag(QFileDevice::ReadOwner) ? 0400 : 0) |
           (p.testFlag(QFileDevice::WriteOwner) ? 0200 : 0) | (p.testFlag(QFileDevice::ExeOwner) ? 0100 : 0) |
           (p.testFlag(QFileDevice::ReadGroup) ? 0040 : 0) | (p.testFlag(QFileDevice::ExeGroup) ? 0010 : 0) |
           (p.testFlag(QFileDevice::ReadOther) ? 0004 : 0) | (p.testFlag(QFileDevice::ExeOther) ? 0001 : 0);
}

bool packFolder(ZipWriter& writer, const QFileInfo& folder, const QString& out_file) {
    const QDir root(folder.absoluteFilePath());
    const QString top = root.dirName();
    const QString prefix = top.isEmpty() || top == QLatin1String("/") ? QString() : top + QLatin1Char('/');
    if (!prefix.isEmpty() && !writer.addDirectory(prefix, folder.lastModified(), folderMode(folder))) {
        return false;
    }
    // Symbolic links to folders are not followed (no cycles); links to files are packed as
    // the file they point to. Sockets and pipes are left out.
    QStringList paths;
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        paths << it.next();
    }
    paths.sort();
    const QString out_path = QFileInfo(out_file).absoluteFilePath();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString member = prefix + root.relativeFilePath(path);
        if (info.isDir()) {
            if (!info.isSymLink() &&
                !writer.addDirectory(member + QLatin1Char('/'), info.lastModified(), folderMode(info))) {
                return false;
            }
        } else if (info.isFile() && info.absoluteFilePath() != out_path) {
            if (!writer.addFile(member, path)) {
                return false;
            }
        }
    }
    return true;
}

// A member name that stays inside the output folder: relative, no ".." step.
bool isSafeMemberName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
        name.contains(QRegularExpression("^[A-Za-z]:"))) {
        return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    // A member must name something inside the folder: "." or "./" would write over the folder
    // itself (a file member replaces the empty output folder).
    return !parts.contains(QStringLiteral("..")) && QDir::cleanPath(name) != QLatin1String(".");
}

// An ".exe" member at the top level or exactly one folder deep.
bool isProgramMember(const QString& name) {
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && name.count(QLatin1Char('/')) <= 1;
}

QString entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        return QString::fromUtf8(utf8);
    }
    const char* native = archive_entry_pathname(entry);
    return native ? QFile::decodeName(native) : QString();
}

// Copies one member's data. Any warning of the reader (a bad CRC, a short member) or of the
// writer is a failure, as is data that does not match the member's declared size, that would
// leave a hole, or that would pass the byte budget of the whole extraction.
bool copyEntryData(archive* reader, archive* writer, qint64 declared_bytes, qint64* budget_bytes) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    qint64 written = 0;
    for (;;) {
        const int ret = archive_read_data_block(reader, &block, &size, &offset);
        if (ret == ARCHIVE_EOF) {
            return declared_bytes < 0 || written == declared_bytes;
        }
        const qint64 bytes = static_cast<qint64>(size);
        if (ret != ARCHIVE_OK || offset != written || (*budget_bytes >= 0 && bytes > *budget_bytes) ||
            (declared_bytes >= 0 && written + bytes > declared_bytes) ||
            archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return false;
        }
        written += bytes;
        if (*budget_bytes >= 0) {
            *budget_bytes -= bytes;
        }
    }
}

}  // namespace

bool Fun::packZip(const QString& src_file, const QString& out_file) const {
    const QFileInfo source(src_file);
    if (src_file.isEmpty() || out_file.isEmpty() || !source.exists()) {
        return false;
    }
    ZipWriter writer(out_file);
    if (!writer.open()) {
        return false;
    }
    if (source.isDir()) {
        if (!packFolder(writer, source, out_file)) {
            return false;
        }
    } else {
        const QString member = memberNameForFile(src_file);
        if (member.isEmpty() || !writer.addFile(member, src_file)) {
            return false;
        }
    }
    return writer.finish();
}

std::pair<bool, QString> Fun::unpackZip(const QString& zip_file, const QString& out_dir,
                                        qint64 max_bytes) const {
    std::pair<bool, QString> result{false, QString()};
    if (zip_file.isEmpty() || !QFileInfo(zip_file).isFile()) {
        return result;
    }
    ArchiveReader reader(archive_read_new(), archive_read_free);
    if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), QFile::encodeName(zip_file).constData(),
                                   EXTRACT_BLOCK_BYTES) != ARCHIVE_OK) {
        return result;
    }

    const QString target = QDir::cleanPath(
        QFileInfo(out_dir.isEmpty() ? QFileInfo(zip_file).absolutePath() : out_dir).absoluteFilePath());
    // The members are written under the folder's real path: the symbolic-link guard below
    // checks every step of the path, so a link in the folder's own path must not trip it.
    if (!QDir().mkpath(target)) {
        return result;
    }
    const QString real_target = QFileInfo(target).canonicalFilePath();

    // The target folder must be joined in front of each member, which makes the path
    // absolute; absolute member names are therefore refused by isSafeMemberName instead.
    ArchiveDiskWriter disk(archive_write_disk_new(), archive_write_free);
    if (!disk || real_target.isEmpty() ||
        archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                       ARCHIVE_EXTRACT_SECURE_SYMLINKS) != ARCHIVE_OK) {
        return result;
    }

    bool program_found = false;
    bool extract_ok = true;
    qint64 budget_bytes = max_bytes;
    QSet<QString> seen;
    for (bool first = true;; first = false) {
        archive_entry* entry = nullptr;
        const int ret = archive_read_next_header(reader.get(), &entry);
        if (ret == ARCHIVE_EOF) {
            if (first) {
                result.first = true;  // an empty archive is still a ZIP archive
            }
            break;
        }
        if (ret != ARCHIVE_OK) {
            extract_ok = false;  // on the first member: not a ZIP archive at all
            break;
        }
        if (first) {
            result.first = true;
        }
        QString name = entryName(entry);
        const auto type = archive_entry_filetype(entry);
        // Only files and folders: a link member could point the next member outside. A name
        // seen before would overwrite what an earlier member wrote, or turn it into a folder.
        const QString key = QDir::cleanPath(name);
        if (!isSafeMemberName(name) || (type != AE_IFREG && type != AE_IFDIR) ||
            archive_entry_hardlink(entry) != nullptr || seen.contains(key) ||
            (type == AE_IFREG && budget_bytes >= 0 && archive_entry_size(entry) > budget_bytes)) {
            extract_ok = false;
            break;
        }
        seen.insert(key);
        if (type == AE_IFREG && isProgramMember(name)) {
            result.second = QDir::cleanPath(target + QLatin1Char('/') + name);
            program_found = true;
        }
        const QString disk_path = QDir::cleanPath(real_target + QLatin1Char('/') + name);
        archive_entry_copy_pathname(entry, QFile::encodeName(disk_path).constData());
        // The disk writer would stretch a short member to its declared size; it is told none,
        // and the size is checked against the data instead.
        const qint64 declared_bytes = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        archive_entry_unset_size(entry);
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK ||
            (type == AE_IFREG && !copyEntryData(reader.get(), disk.get(), declared_bytes, &budget_bytes)) ||
            archive_write_finish_entry(disk.get()) != ARCHIVE_OK) {
            extract_ok = false;
            break;
        }
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK) {
        extract_ok = false;
    }
    archive_read_close(reader.get());
    // The program must be a file on disk, never a folder or a link that took its place.
    const QFileInfo program(result.second);
    program_found = program_found && program.isFile() && !program.isSymLink();
    if (!program_found) {
        result.second.clear();
    }
    result.first = result.first && extract_ok && program_found;
    return result;
}

void Fun::runSystemCmdNoViewShell(const QString& program, const QStringList& args) const {
    if (program.isEmpty()) {
        return;
    }
    PlatformServices::instance().runAndWait(program, args);
}

bool Fun::explorerViewFile(const QString& path) const {
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return false;
    }
    return PlatformServices::instance().showInFileManager(QFileInfo(path).absoluteFilePath());
}

namespace {

// The absolute path of `path`; with `jump` its folder becomes the working folder first.
// Callers rely on the folder change itself: the update's clean-up script is written into the
// new program's folder afterwards.
QString absoluteAfterJump(const QString& path, bool jump) {
    const QFileInfo info(path);
    if (jump) {
        QDir::setCurrent(info.absolutePath());
    }
    return info.absoluteFilePath();
}

}  // namespace

bool Fun::openRun(const QString& path, bool jump) const {
    if (path.isEmpty()) {
        return false;
    }
    return PlatformServices::instance().openPath(absoluteAfterJump(path, jump));
}

bool Fun::startProgram(const QString& path, bool jump) const {
    if (path.isEmpty()) {
        return false;
    }
    return PlatformServices::instance().startProgram(absoluteAfterJump(path, jump));
}

void Fun::killTask(const QString& name) const {
    // The name is handed over as data; nothing interprets it as options or commands.
    const QString image_name = QFileInfo(name).fileName();
    if (image_name.isEmpty()) {
        return;
    }
    PlatformServices::instance().killByImageName(image_name);
}

QStringList Fun::getWindowsRunProgram(const QString& name) const {
    const QStringList images = PlatformServices::instance().runningImageNames();
    if (name.isEmpty()) {
        return images;
    }
    QStringList matching;
    for (const QString& image : images) {
        if (image.startsWith(name)) {
            matching << image;
        }
    }
    return matching;
}

void Fun::killNameTask(const QString& name) const {
    if (name.isEmpty()) {
        return;
    }
    // A stem that still has a folder in it matches no image name, so nothing is ended.
    const QString stem = withoutExtension(name);
    bool copy_runs = false;
    for (const QString& image : getWindowsRunProgram(stem)) {
        if (withoutExtension(image) == stem) {
            copy_runs = true;
            break;
        }
    }
    if (!copy_runs) {
        return;
    }
    delayMs(KILL_NAME_TASK_DELAY_MS);
    killTask(name);
}
