#include "update/version_update.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <thread>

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

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;

CurlPtr newRequest(const QString& url, long connect_timeout_ms) {
    // curl_global_init is not safe to race, and both the check thread and the GUI thread query.
    static std::once_flag curl_once;
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        return nullptr;
    }
    const QByteArray url_bytes = url.toUtf8();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // A redirect must not lead the download to a local file or another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    return curl;
}

size_t collectReply(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<QByteArray*>(user);
    const size_t bytes = size * count;
    if (static_cast<size_t>(body->size()) + bytes > QUERY_BODY_MAX_BYTES) {
        return 0;
    }
    body->append(data, static_cast<int>(bytes));
    return bytes;
}

struct DownloadState {
    CURL* curl = nullptr;
    long stall_timeout_ms = 0;
    curl_off_t last_now = 0;
    std::chrono::steady_clock::time_point last_byte_time = std::chrono::steady_clock::now();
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
        curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(state->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (status != HTTP_OK || length < 0) {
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
        if (state->file.write(data + done, piece) != piece) {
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

// Ends a transfer once no byte has come for the stall time-out, headers included.
int watchDownload(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* state = static_cast<DownloadState*>(user);
    const auto time = std::chrono::steady_clock::now();
    if (now != state->last_now) {
        state->last_now = now;
        state->last_byte_time = time;
        return 0;
    }
    const auto silent_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time - state->last_byte_time).count();
    return silent_ms > state->stall_timeout_ms ? 1 : 0;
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

bool VersionUpdate::hasDefaultSystem() {
    std::lock_guard<std::mutex> lock(default_system_mutex);
    return static_cast<bool>(defaultSystemStore().unpack_zip);
}

std::tuple<bool, int, QString> VersionUpdate::getServerVersion() const {
    CurlPtr curl = newRequest(query_url, limits.connect_timeout_ms);
    if (!curl) {
        return {false, -1, QString()};
    }
    QByteArray body;
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, limits.query_timeout_ms);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collectReply);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status != HTTP_OK) {
        return {false, -1, QString()};
    }
    const UpdateReply reply = parseUpdateReply(body);
    return {true, reply.version, reply.file_url};
}

std::pair<bool, QString> VersionUpdate::downloadUpdateFile(const QString& url,
                                                           const ProgressCallBack& call_back,
                                                           const QString& rdir) const {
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
    state.stall_timeout_ms = limits.stall_timeout_ms;
    state.file.setFileName(path);
    curl_easy_setopt(curl.get(), CURLOPT_BUFFERSIZE, static_cast<long>(PIECE_BYTES));
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_LIMIT_BYTES_PER_S);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, watchDownload);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeDownload);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &state);
    const CURLcode result = curl_easy_perform(curl.get());

    if (state.refused) {
        return {false, QString()};
    }
    if (!state.file.isOpen()) {
        // No body arrived: either the request failed, or an empty file was sent.
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (result != CURLE_OK || status != HTTP_OK || length < 0) {
            return {false, QString()};
        }
        if (state.write_failed || !state.file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return {false, path};
        }
        state.file.close();
        return {true, path};
    }
    state.file.close();
    if (result != CURLE_OK || state.write_failed) {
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
    const auto [ok, path] = downloadUpdateFile(update_url, progress);
    const int result = !ok ? 0 : (checkFileAndUnZip(path) ? 1 : -1);
    deliver([&] {
        if (ret_call_back) {
            ret_call_back(result);
        }
    });
    return result;
}

bool VersionUpdate::checkFileAndUnZip(const QString& name) {
    if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        return false;
    }
    const QString target = selfMode() == 1
                               ? QFileInfo(name).absolutePath()
                               : QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("..")));
    for (int attempt = 0; attempt < UNZIP_ATTEMPTS; ++attempt) {
        const auto [ok, program] = sys.unpack_zip ? sys.unpack_zip(name, target) : std::pair<bool, QString>{};
        if (ok) {
            QFile::remove(name);
            if (!checkProgramSignature(program)) {
                return false;
            }
            update_name = program;
            update_accepted = true;
            return true;
        }
        // A running copy of the new version keeps its file locked; end it and try again.
        if (!program.isEmpty() && sys.kill_name_task) {
            sys.kill_name_task(QFileInfo(program).fileName());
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

bool VersionUpdate::checkProgramSignature(const QString& program) const {
    if (publisher_key.isEmpty() || program.isEmpty()) {
        return false;
    }
    QFile program_file(program);
    QFile signature_file(program + QLatin1String(SIGNATURE_SUFFIX));
    if (!program_file.open(QIODevice::ReadOnly) || !signature_file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // A signature file is 64 bytes; reading one byte more shows a longer one.
    const QByteArray signature = signature_file.read(ED25519_SIG_BYTES + 1);
    const QByteArray data = program_file.readAll();
    if (program_file.error() != QFileDevice::NoError) {
        return false;
    }
    return verifyEd25519(data, signature, publisher_key);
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
    const QString script = QDir(QFileInfo(target).absolutePath()).absoluteFilePath(QStringLiteral("tmp.bat"));
    const QByteArray text = deleteScript(target, script, folder);
    if (text.isEmpty()) {
        return false;
    }
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    if (sys.open_run) {
        sys.open_run(script, false);
    }
    return true;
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
