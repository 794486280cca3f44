#include "update/version_update.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>

#include "update/curl_library.h"
#include "update/update_signature.h"

#ifndef RFTOOL_UPDATE_PUBKEY
#define RFTOOL_UPDATE_PUBKEY ""
#endif

namespace {

// The reply is a few short lines; anything much larger is not an update reply.
constexpr size_t QUERY_BODY_MAX_BYTES = 64 * 1024;
constexpr long MAX_REDIRECTS = 5;
constexpr long LOW_SPEED_LIMIT_BYTES_PER_S = 1;
constexpr long HTTP_OK = 200;

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PATH_CASE = Qt::CaseSensitive;
#endif

// libcurl as loaded for the first request; only called once a request exists.
const CurlLibrary& curlApi() {
    return *CurlLibrary::get();
}

struct CurlFree {
    void operator()(CURL* curl) const { curlApi().easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;

CurlPtr newRequest(const QString& url, long connect_timeout_ms) {
    if (CurlLibrary::get() == nullptr) {
        return nullptr;
    }
    CurlPtr curl(curlApi().easy_init());
    if (!curl) {
        return nullptr;
    }
    const QByteArray url_bytes = url.toUtf8();
    CURL* c = curl.get();
    curlApi().set(c, CURLOPT_URL, url_bytes.constData());
    curlApi().set(c, CURLOPT_NOSIGNAL, 1L);
    curlApi().set(c, CURLOPT_FOLLOWLOCATION, 1L);
    curlApi().set(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // A redirect must not lead the download to a local file or another protocol.
    curlApi().set(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curlApi().set(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curlApi().set(c, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    return curl;
}

struct SmallBody {
    QByteArray data;
    size_t max_bytes = 0;
};

size_t collectReply(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<SmallBody*>(user);
    const size_t bytes = size * count;
    if (static_cast<size_t>(body->data.size()) + bytes > body->max_bytes) {
        return 0;
    }
    body->data.append(data, static_cast<int>(bytes));
    return bytes;
}

// (answered with 200, body) of a GET whose whole reply is at most `max_bytes`.
std::pair<bool, QByteArray> getSmall(const QString& url, size_t max_bytes, long connect_timeout_ms,
                                     long timeout_ms) {
    CurlPtr curl = newRequest(url, connect_timeout_ms);
    if (!curl) {
        return {false, QByteArray()};
    }
    SmallBody body;
    body.max_bytes = max_bytes;
    curlApi().set(curl.get(), CURLOPT_TIMEOUT_MS, timeout_ms);
    curlApi().set(curl.get(), CURLOPT_WRITEFUNCTION, collectReply);
    curlApi().set(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode result = curlApi().easy_perform(curl.get());
    long status = 0;
    curlApi().easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status != HTTP_OK) {
        return {false, QByteArray()};
    }
    return {true, body.data};
}

struct DownloadState {
    CURL* curl = nullptr;
    UpdateHttpLimits limits;
    qint64 expected_bytes = -1;
    qint64 free_bytes = -1;
    const std::atomic<bool>* cancel = nullptr;
    curl_off_t last_now = 0;
    std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_byte_time = start_time;
    const VersionUpdate::ProgressCallBack* call_back = nullptr;
    QFile file;
    qint64 total = -1;
    qint64 received = 0;
    bool refused = false;
    bool write_failed = false;
};

// Checks the reply once its body starts, then writes it in pieces of at most PIECE_BYTES.
size_t writeDownload(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<DownloadState*>(user);
    const size_t bytes = size * count;
    if (!state->file.isOpen()) {
        long status = 0;
        curl_off_t length = -1;
        curlApi().easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
        curlApi().easy_getinfo(state->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // The length is known before a byte is written: a reply larger than any update, other
        // than the manifest's archive, or larger than the free disk is refused whole.
        if (status != HTTP_OK || length < 0 || length > state->limits.max_download_bytes ||
            (state->expected_bytes >= 0 && length != state->expected_bytes) ||
            (state->free_bytes >= 0 && length + VersionUpdate::FREE_SPACE_MARGIN_BYTES > state->free_bytes)) {
            state->refused = true;
            return 0;
        }
        state->total = length;
        // Unbuffered: each piece goes to disk as it arrives.
        if (!state->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            state->write_failed = true;
            return 0;
        }
    }
    size_t done = 0;
    while (done < bytes) {
        const qint64 piece = static_cast<qint64>(std::min<size_t>(bytes - done, VersionUpdate::PIECE_BYTES));
        // More body than announced is not the file that was announced.
        if (state->received + piece > state->total || state->file.write(data + done, piece) != piece) {
            state->write_failed = true;
            return 0;
        }
        done += static_cast<size_t>(piece);
        state->received += piece;
        if (*state->call_back) {
            (*state->call_back)(state->total, state->received);
        }
    }
    return bytes;
}

qint64 msSince(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
}

// Ends a transfer on Cancel, once no byte has come for the stall time-out (headers included),
// past the total deadline, or when after the grace time it is slower than the minimum rate.
int watchDownload(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* state = static_cast<DownloadState*>(user);
    const auto time = std::chrono::steady_clock::now();
    const qint64 elapsed_ms = msSince(state->start_time, time);
    if (state->cancel->load() || elapsed_ms > state->limits.total_timeout_ms) {
        return 1;
    }
    if (elapsed_ms > state->limits.average_grace_ms &&
        static_cast<qint64>(now) * 1000 < state->limits.min_average_bytes_per_s * elapsed_ms) {
        return 1;
    }
    if (now != state->last_now) {
        state->last_now = now;
        state->last_byte_time = time;
        return 0;
    }
    return msSince(state->last_byte_time, time) > state->limits.stall_timeout_ms ? 1 : 0;
}

// A POSIX shell word that is exactly `text`: single quotes, with each quote written as '\''.
QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Parent folders first.
QStringList withParentsFirst(QStringList dirs) {
    std::sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) != b.count(QLatin1Char('/'))
                   ? a.count(QLatin1Char('/')) < b.count(QLatin1Char('/'))
                   : a < b;
    });
    return dirs;
}

QString nativeForScript(const QString& path) {
    // In a batch file "%" starts a variable even between quotes; "%%" is one literal "%".
    return QDir::toNativeSeparators(path).replace(QLatin1String("%"), QLatin1String("%%"));
}

}  // namespace

UpdateReply parseUpdateReply(const QString& text) {
    UpdateReply reply;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (reply.version == -1 && line.contains(QLatin1String("version"))) {
            if (eq > 0) {
                bool ok = false;
                const int value = line.mid(eq + 1).trimmed().toInt(&ok, 10);
                // A version number is never negative; -1 is this reply's "no version".
                if (ok && value >= 0) {
                    reply.version = value;
                }
            }
        } else if (reply.file_url.isEmpty() && line.contains(QLatin1String("fileurl"))) {
            if (eq > 0) {
                reply.file_url = line.mid(eq + 1).trimmed();
            }
        }
        if (reply.version >= 0 && !reply.file_url.isEmpty()) {
            break;
        }
    }
    return reply;
}

UpdateReply parseUpdateReply(const QByteArray& body) {
    // QString::fromUtf8(QByteArray) would stop at the first NUL and lose every line after it.
    return parseUpdateReply(QString::fromUtf8(body.constData(), body.size()));
}

VersionUpdate::VersionUpdate(UpdateSystem system, const QString& publisher_key_hex)
    : query_url(Version().update_http_url),
      self_path(QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString()),
      sys(std::move(system)),
      publisher_key(parsePublisherKey(publisher_key_hex)) {}

QString VersionUpdate::buildPublisherKey() {
    return QStringLiteral(RFTOOL_UPDATE_PUBKEY);
}

namespace {
std::atomic<bool> package_managed{false};
std::mutex default_system_mutex;
UpdateSystem& defaultSystemStore() {
    static UpdateSystem store;
    return store;
}
}  // namespace

void VersionUpdate::setDefaultSystem(UpdateSystem system) {
    std::lock_guard<std::mutex> lock(default_system_mutex);
    defaultSystemStore() = std::move(system);
}

UpdateSystem VersionUpdate::defaultSystem() {
    std::lock_guard<std::mutex> lock(default_system_mutex);
    return defaultSystemStore();
}

void VersionUpdate::setPackageManaged(bool managed) {
    package_managed = managed;
}

bool VersionUpdate::packageManaged() {
    return package_managed;
}

bool VersionUpdate::hasDefaultSystem() {
    std::lock_guard<std::mutex> lock(default_system_mutex);
    return static_cast<bool>(defaultSystemStore().unpack_zip);
}

std::tuple<bool, int, QString> VersionUpdate::getServerVersion() const {
    const auto [ok, body] =
        getSmall(query_url, QUERY_BODY_MAX_BYTES, limits.connect_timeout_ms, limits.query_timeout_ms);
    if (!ok) {
        return {false, -1, QString()};
    }
    const UpdateReply reply = parseUpdateReply(body);
    return {true, reply.version, reply.file_url};
}

std::pair<bool, std::optional<UpdateManifest>> VersionUpdate::fetchManifest(
    const QString& archive_url) const {
    if (archive_url.isEmpty()) {
        return {false, std::nullopt};
    }
    const auto [ok, file] = getSmall(archive_url + QLatin1String(MANIFEST_SUFFIX), MANIFEST_MAX_BYTES,
                                     limits.connect_timeout_ms, limits.stall_timeout_ms);
    if (!ok) {
        return {false, std::nullopt};
    }
    std::optional<UpdateManifest> manifest = readSignedManifest(file, publisher_key);
    if (!manifest || !acceptManifest(*manifest)) {
        return {true, std::nullopt};
    }
    return {true, manifest};
}

bool VersionUpdate::acceptManifest(const UpdateManifest& manifest) const {
    // The version is signed, so an old release cannot be replayed as the offered new one.
    return manifest.tool == version_info.name && manifest.version == update_version &&
           manifest.version > version_info.version && manifest.archive_size <= limits.max_download_bytes &&
           manifest.unpackedBytes() <= UNPACKED_MAX_BYTES;
}

void VersionUpdate::cancelUpdate() {
    cancel_requested = true;
}

void VersionUpdate::clearCancel() {
    cancel_requested = false;
}

bool VersionUpdate::wasCancelled() const {
    return cancel_requested.load();
}

qint64 VersionUpdate::freeBytes(const QString& dir) const {
    if (sys.free_bytes) {
        return sys.free_bytes(dir);
    }
    const QStorageInfo storage(dir);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

std::pair<bool, QString> VersionUpdate::downloadUpdateFile(const QString& url,
                                                           const ProgressCallBack& call_back,
                                                           const QString& rdir, qint64 expected_bytes) const {
    const int cut = std::max(url.lastIndexOf(QLatin1Char('/')), url.lastIndexOf(QLatin1Char('\\')));
    const QString file_name = url.mid(cut + 1);
    // The name comes from the server; it must name a file inside the target folder.
    if (file_name.isEmpty() || file_name == QLatin1String(".") || file_name == QLatin1String("..")) {
        return {false, QString()};
    }
    const QDir dir = rdir.isEmpty() ? QDir::current() : QDir(QDir(rdir).absolutePath());
    const QString path = dir.absoluteFilePath(file_name);

    CurlPtr curl = newRequest(url, limits.connect_timeout_ms);
    if (!curl) {
        return {false, QString()};
    }
    DownloadState state;
    state.curl = curl.get();
    state.call_back = &call_back;
    state.limits = limits;
    state.expected_bytes = expected_bytes;
    state.free_bytes = freeBytes(dir.absolutePath());
    state.cancel = &cancel_requested;
    state.file.setFileName(path);
    curlApi().set(curl.get(), CURLOPT_BUFFERSIZE, static_cast<long>(PIECE_BYTES));
    curlApi().set(curl.get(), CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT_BYTES_PER_S);
    curlApi().set(curl.get(), CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
    curlApi().set(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curlApi().set(curl.get(), CURLOPT_XFERINFOFUNCTION, watchDownload);
    curlApi().set(curl.get(), CURLOPT_XFERINFODATA, &state);
    curlApi().set(curl.get(), CURLOPT_WRITEFUNCTION, writeDownload);
    curlApi().set(curl.get(), CURLOPT_WRITEDATA, &state);
    const CURLcode result = curlApi().easy_perform(curl.get());

    if (state.refused) {
        return {false, QString()};
    }
    if (!state.file.isOpen()) {
        // No body arrived: either the request failed, or an empty file was sent.
        long status = 0;
        curl_off_t length = -1;
        curlApi().easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        curlApi().easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (result != CURLE_OK || status != HTTP_OK || length < 0 ||
            (expected_bytes >= 0 && length != expected_bytes)) {
            return {false, QString()};
        }
        if (state.write_failed || !state.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return {false, path};
        }
        state.file.close();
        return {true, path};
    }
    state.file.close();
    if (wasCancelled()) {
        // Cancel cleans up: what came so far is of no use.
        QFile::remove(path);
        return {false, QString()};
    }
    if (result != CURLE_OK || state.write_failed || state.received != state.total) {
        return {false, path};
    }
    return {true, path};
}

bool VersionUpdate::startUpdateCheck(AskCallBack ask_call_back) {
    try {
        // The thread holds the object itself, so it may outlive its owner.
        std::thread([self = shared_from_this(), call_back = std::move(ask_call_back)] {
            self->updateCheckThread(call_back);
        }).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void VersionUpdate::updateCheckThread(const AskCallBack& call_back) {
    const auto [ok, version, file_url] = getServerVersion();
    if (!ok || version <= version_info.version) {
        return;
    }
    update_url = file_url;
    update_version = version;
    const QString name = version_info.getName(version);
    // Complete before the offer goes out: the GUI may start the update thread right after it.
    update_name = name + QStringLiteral(".exe");
    deliver([&] {
        if (call_back) {
            call_back(name);
        }
    });
}

bool VersionUpdate::startUpdate(ProgressCallBack progress_call_back, ResultCallBack ret_call_back) {
    clearCancel();
    try {
        std::thread([self = shared_from_this(), progress = std::move(progress_call_back),
                     ret = std::move(ret_call_back)] {
            self->versionUpdateThread(progress, ret);
        }).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int VersionUpdate::versionUpdateThread(const ProgressCallBack& progress_call_back,
                                       const ResultCallBack& ret_call_back) {
    ProgressCallBack progress;
    if (progress_call_back) {
        progress = [&](qint64 total, qint64 received) {
            deliver([&] { progress_call_back(total, received); });
        };
    }
    const int result = downloadAndInstall(progress);
    deliver([&] {
        if (ret_call_back) {
            ret_call_back(result);
        }
    });
    return result;
}

int VersionUpdate::downloadAndInstall(const ProgressCallBack& progress) {
    // The manifest comes first: nothing is downloaded for a release the publisher did not sign
    // for exactly this offer.
    update_manifest.reset();
    const auto [reached, manifest] = fetchManifest(update_url);
    if (!reached || wasCancelled()) {
        return 0;
    }
    if (!manifest) {
        return -1;
    }
    update_manifest = manifest;
    const auto [ok, path] = downloadUpdateFile(update_url, progress, QString(), manifest->archive_size);
    if (!ok) {
        // An unchecked partial download is of no use to anyone; it does not stay.
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
        return 0;
    }
    if (checkFileAndUnZip(path)) {
        return 1;
    }
    QFile::remove(path);
    return wasCancelled() ? 0 : -1;
}

bool VersionUpdate::checkFileAndUnZip(const QString& name) {
    if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) || !update_manifest) {
        return false;
    }
    const UpdateManifest& manifest = *update_manifest;
    const QFileInfo archive(name);
    if (!archive.isFile() || archive.size() != manifest.archive_size ||
        sha256OfFile(name) != manifest.archive_sha256) {
        return false;
    }
    const QString target = selfMode() == 1
                               ? archive.absolutePath()
                               : QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("..")));
    const qint64 unpacked_bytes = manifest.unpackedBytes();
    const qint64 free_bytes = freeBytes(target);
    if (unpacked_bytes > UNPACKED_MAX_BYTES ||
        (free_bytes >= 0 && unpacked_bytes + FREE_SPACE_MARGIN_BYTES > free_bytes) || !sys.unpack_zip) {
        return false;
    }
    // Beside the installation, so that moving a file into place is a rename on one disk; the
    // folder and whatever is left in it go when this returns.
    QTemporaryDir staging(
        QDir(target).absoluteFilePath(QLatin1String(STAGING_PREFIX) + QStringLiteral("XXXXXX")));
    if (!staging.isValid()) {
        return false;
    }
    const auto [ok, program] = sys.unpack_zip(name, staging.path(), unpacked_bytes);
    if (!ok || program.isEmpty() || !compareFolderWithManifest(staging.path(), manifest).isEmpty() ||
        !checkProgramSignature(program) || wasCancelled()) {
        return false;
    }
    const QString program_member = QDir(staging.path()).relativeFilePath(program);
    for (int attempt = 0; attempt < UNZIP_ATTEMPTS; ++attempt) {
        QStringList replaced;
        if (moveIntoPlace(staging.path(), target, &replaced)) {
            QFile::remove(name);
            update_name = QDir::cleanPath(QDir(target).absoluteFilePath(program_member));
            update_accepted = true;
            return true;
        }
        // A running copy of a file being replaced may hold it; end exactly those programs.
        if (!replaced.isEmpty() && sys.end_programs) {
            sys.end_programs(replaced);
        }
        if (attempt + 1 < UNZIP_ATTEMPTS) {
            if (sys.delay_ms) {
                sys.delay_ms(UNZIP_RETRY_DELAY_MS);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(UNZIP_RETRY_DELAY_MS));
            }
        }
    }
    return false;
}

bool VersionUpdate::moveIntoPlace(const QString& staging, const QString& target,
                                  QStringList* replaced) const {
    const UpdateManifest& manifest = *update_manifest;
    const QDir from(staging);
    const QDir to(target);
    const QString backup_root = from.absoluteFilePath(QStringLiteral(".replaced"));
    QStringList created_dirs;
    std::vector<std::pair<QString, QString>> moved;    // (from, to) done, undone backwards
    std::vector<std::pair<QString, QString>> backups;  // (live file, its backup)
    const auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            QDir().rename(it->second, it->first);
        }
        for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
            QDir().rename(it->second, it->first);
        }
        for (auto it = created_dirs.crbegin(); it != created_dirs.crend(); ++it) {
            QDir().rmdir(*it);
        }
        return false;
    };
    for (const QString& dir : withParentsFirst(manifest.dirs)) {
        const QString path = to.absoluteFilePath(dir);
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir())) {
            return undo();
        }
        if (!info.exists()) {
            if (!QDir().mkdir(path)) {
                return undo();
            }
            created_dirs << path;
        }
    }
    for (const ManifestFile& file : manifest.files) {
        const QString live = to.absoluteFilePath(file.path);
        const QFileInfo info(live);
        if (info.exists() || info.isSymLink()) {
            if (info.isDir() && !info.isSymLink()) {
                return undo();
            }
            *replaced << live;
            const QString backup = QDir(backup_root).absoluteFilePath(file.path);
            if (!QDir().mkpath(QFileInfo(backup).absolutePath()) || !QDir().rename(live, backup)) {
                return undo();
            }
            backups.emplace_back(live, backup);
        }
        const QString staged = from.absoluteFilePath(file.path);
        if (!QDir().rename(staged, live)) {
            return undo();
        }
        moved.emplace_back(staged, live);
    }
    return true;
}

bool VersionUpdate::checkProgramSignature(const QString& program) const {
    if (publisher_key.isEmpty() || program.isEmpty()) {
        return false;
    }
    QFile program_file(program);
    QFile signature_file(program + QLatin1String(SIGNATURE_SUFFIX));
    if (!program_file.open(QIODevice::ReadOnly) || !signature_file.open(QIODevice::ReadOnly) ||
        program_file.size() > UNPACKED_MAX_BYTES) {
        return false;
    }
    // A signature file is 64 bytes; reading one byte more shows a longer one.
    const QByteArray signature = signature_file.read(ED25519_SIG_BYTES + 1);
    if (program_file.size() == 0) {
        return verifyEd25519(QByteArray(), signature, publisher_key);
    }
    // Ed25519 signs the whole message at once; the file is mapped, not read into memory.
    uchar* data = program_file.map(0, program_file.size());
    if (!data) {
        return false;
    }
    const bool ok = verifyEd25519(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(program_file.size())),
        signature, publisher_key);
    program_file.unmap(data);
    return ok;
}

void VersionUpdate::setRunUpdate() {
    if (!update_accepted || update_name.isEmpty() || !sys.open_run) {
        return;
    }
    sys.open_run(update_name, true);
}

void VersionUpdate::setDeleteSelf() {
    const int mode = selfMode();
    if (mode == 1) {
        deleteFile(self_path);
    } else if (mode == 2) {
        deleteDir(QFileInfo(self_path).absolutePath());
    }
}

bool VersionUpdate::deleteFile(const QString& name) {
    Q_UNUSED(name)
    // Always the running version's standard program file in the working folder.
    return writeAndStartScript(
        QDir::cleanPath(QDir::current().absoluteFilePath(version_info.tool_name + ".exe")), false);
}

bool VersionUpdate::deleteDir(const QString& del_path) {
    return writeAndStartScript(QDir::cleanPath(QDir(del_path).absolutePath()), true);
}

bool VersionUpdate::writeAndStartScript(const QString& target, bool folder) {
    if (folder && QDir(target).isRoot()) {
        return false;
    }
    if (update_accepted) {
        // Never remove the new version itself, as when it was unpacked over the old one.
        const QString fresh = QDir::cleanPath(QFileInfo(update_name).absoluteFilePath());
        if (fresh.compare(target, PATH_CASE) == 0 || (folder && fresh.startsWith(target + "/", PATH_CASE))) {
            return false;
        }
    }
#ifdef Q_OS_WIN
    const QString script = QDir(QFileInfo(target).absolutePath()).absoluteFilePath(QStringLiteral("tmp.bat"));
    const QByteArray text = deleteScript(target, script, folder);
#else
    const QString script = QDir(QFileInfo(target).absolutePath()).absoluteFilePath(QStringLiteral("tmp.sh"));
    const QByteArray text = deleteShellScript(target, script, folder);
#endif
    if (text.isEmpty()) {
        return false;
    }
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    if (sys.open_script) {
        sys.open_script(script);
    }
    return true;
}

QByteArray VersionUpdate::deleteShellScript(const QString& target, const QString& script, bool folder) {
    // The same rounds as the command script: the old program may still hold its files for a
    // moment (on Linux removing them works at once, the rounds cost nothing then).
    const QString quoted = shellQuoted(target);
    const QStringList lines = {
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("i=0"),
        QStringLiteral("while [ $i -lt 200 ] && [ -e ") + quoted + QStringLiteral(" ]; do"),
        (folder ? QStringLiteral("    rm -rf -- ") : QStringLiteral("    rm -f -- ")) + quoted,
        QStringLiteral("    [ -e ") + quoted + QStringLiteral(" ] && sleep 0.1"),
        QStringLiteral("    i=$((i + 1))"),
        QStringLiteral("done"),
        QStringLiteral("rm -f -- ") + shellQuoted(script),
    };
    QByteArray text;
    for (const QString& line : lines) {
        text += QFile::encodeName(line) + "\n";
    }
    return text;
}

QByteArray VersionUpdate::deleteScript(const QString& target, const QString& script, bool folder) {
    // A quote or a line break would end the quoted path and let the rest run as commands.
    for (const QString& path : {target, script}) {
        if (path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('\n')) ||
            path.contains(QLatin1Char('\r'))) {
            return {};
        }
    }
    const QStringList lines = {
        QStringLiteral("@echo off"),
        QStringLiteral("set path=\"") + nativeForScript(target) + QStringLiteral("\""),
        QStringLiteral("echo Wscript.sleep 100 > t.vbs"),
        QStringLiteral("for /l %%i in (1,1,200) do ("),
        QStringLiteral("    if exist %path% ("),
        folder ? QStringLiteral("        rmdir /S /Q %path%") : QStringLiteral("        del %path%"),
        QStringLiteral("        if exist %path% call t.vbs"),
        QStringLiteral("    )"),
        QStringLiteral(")"),
        QStringLiteral("del t.vbs"),
        QStringLiteral("del \"") + nativeForScript(script) + QStringLiteral("\""),
        QStringLiteral("exit"),
    };
    QByteArray text;
    for (const QString& line : lines) {
        // The command interpreter reads scripts in the local code page.
        text += line.toLocal8Bit() + "\r\n";
    }
    return text;
}

int VersionUpdate::selfMode() const {
    return sys.self_mode ? sys.self_mode() : 0;
}

void VersionUpdate::abandonCallBacks() {
    std::lock_guard<std::mutex> lock(deliver_mutex);
    abandoned = true;
}

void VersionUpdate::deliver(const std::function<void()>& fn) {
    // Held while the callback runs, so the owner cannot go away in the middle of it.
    std::lock_guard<std::mutex> lock(deliver_mutex);
    if (!abandoned) {
        fn();
    }
}
