#include "fun/fun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "res/resource_dir.h"
#include "text/hex_text.h"

namespace {

// Rounds of delayMs sleep from this request on; shorter ones spin to stay accurate.
constexpr int DELAY_SLEEP_FROM_MS = 20;
constexpr int DELAY_SLEEP_SLICE_MS = 10;

// Highest value of QStyle::StandardPixmap in Qt 5.15.
constexpr int LAST_STYLE_PIXMAP = static_cast<int>(QStyle::SP_LineEditClearButton);

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isIntegerType(int type) {
    switch (type) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

QString strftimeNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    const size_t size = std::strftime(buffer, sizeof(buffer), format, &local);
    return QString::fromLocal8Bit(buffer, static_cast<int>(size));
}

// Qt name filters of (label, pattern) pairs. A pattern may hold several patterns separated by
// blanks or semicolons; a bare extension ".ini" becomes "*.ini".
QStringList qtNameFilters(const FileFilters& fmt_type) {
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    QStringList filters;
    for (const auto& [label, pattern] : fmt_type) {
        QStringList patterns;
        for (QString one : pattern.split(separators, Qt::SkipEmptyParts)) {
            if (one.startsWith(QLatin1Char('.'))) {
                one.prepend(QLatin1Char('*'));
            }
            patterns << one;
        }
        if (patterns.isEmpty()) {
            patterns << QStringLiteral("*");
        }
        filters << QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
    }
    if (filters.isEmpty()) {
        filters << QStringLiteral("All Files (*)");
    }
    return filters;
}

QString chooserStartDir(const QString& file_dir) {
    if (file_dir.isEmpty()) {
        return QDir::currentPath();
    }
    const QFileInfo info(file_dir);
    return info.isFile() ? info.absolutePath() : file_dir;
}

}  // namespace

Fun::Fun() : ticks(nowSeconds()) {}

std::pair<bool, int> Fun::getStrData(const QString& txt, int min, int max, int max_len, bool hex_md) const {
    if (txt.isEmpty()) {
        return {true, 0};
    }
    if (txt.size() > max_len) {
        return {false, 0};
    }
    // Digits only: no sign, prefix or blank. Leading zeros are fine.
    for (const QChar c : txt) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hex_letter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(hex_md && hex_letter)) {
            return {false, 0};
        }
    }
    bool ok = false;
    const qlonglong value = txt.toLongLong(&ok, hex_md ? 16 : 10);
    if (!ok || value < min || value > max) {
        return {false, 0};
    }
    return {true, static_cast<int>(value)};
}

QString Fun::getHexStr(const std::vector<int>& data, int mode) const {
    return hexJoin(std::vector<long long>(data.begin(), data.end()), mode);
}

QString Fun::getHexStr(const QByteArray& data, int mode) const {
    return hexText(data, mode);
}

QString Fun::getHexStr(const QVariant& data, int mode) const {
    if (data.userType() == QMetaType::QByteArray) {
        return getHexStr(data.toByteArray(), mode);
    }
    if (data.userType() != QMetaType::QVariantList) {
        return QString();
    }
    // Only whole numbers: a list holding texts, reals or booleans is not a byte list.
    std::vector<long long> values;
    for (const QVariant& item : data.toList()) {
        if (!isIntegerType(item.userType())) {
            return QString();
        }
        values.push_back(item.userType() == QMetaType::ULongLong ? static_cast<long long>(item.toULongLong())
                                                                 : item.toLongLong());
    }
    return hexJoin(values, mode);
}

QString Fun::decToHexStr(long long data, int num, int head) const {
    const QString digits = hexDigits(data, num);
    return head == HAVE_HEAD ? QStringLiteral("0x") + digits : digits;
}

QString Fun::getNowTimeStr() const {
    return nowTimeText();
}

QString Fun::getLocalTime(int mode) const {
    switch (mode) {
        case 1:
            return strftimeNow("%Y%m%d%H%M%S");
        case 2:
            return strftimeNow("%y%m%d%H%M%S");
        case 3:
            return strftimeNow("%x %X");
        case 4:
            // Built from numeric fields so the Chinese characters do not depend on the C locale.
            return strftimeNow("%Y") + QStringLiteral("年") + strftimeNow("%m") + QStringLiteral("月") +
                   strftimeNow("%d") + QStringLiteral("日 ") + strftimeNow("%H:%M:%S");
        default:
            return strftimeNow("%Y-%m-%d %H:%M:%S");
    }
}

QVariant Fun::getUsedTime(int mode) {
    if (mode == 0) {
        ticks = nowSeconds();
        return 0;
    }
    const double elapsed_s = nowSeconds() - ticks;
    if (mode == 2) {
        return QString::number(elapsed_s, 'f', 3);
    }
    // The default rounding mode rounds halves to the even neighbour.
    return static_cast<qint64>(std::nearbyint(elapsed_s * 1000.0));
}

void Fun::delayMs(int ms_val) const {
    if (ms_val <= 0) {
        return;
    }
    using namespace std::chrono;
    const auto target = duration<double, std::milli>(ms_val * 0.9);
    const auto start = steady_clock::now();
    for (;;) {
        const auto elapsed = steady_clock::now() - start;
        if (elapsed >= target) {
            return;
        }
        if (ms_val >= DELAY_SLEEP_FROM_MS) {
            // Never sleep past the target by more than the scheduler adds.
            const auto remaining = duration_cast<microseconds>(target - elapsed) + microseconds(1);
            std::this_thread::sleep_for(
                std::min<microseconds>(remaining, milliseconds(DELAY_SLEEP_SLICE_MS)));
        }
    }
}

void Fun::delayMsNoSleep(int ms) const {
    if (ms <= 0) {
        return;
    }
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < end) {
    }
}

QScreen* Fun::getCurrentScreen() const {
    const QPoint cursor = QCursor::pos();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(cursor)) {
            return screen;
        }
    }
    return nullptr;
}

std::optional<QRect> Fun::getCurrentScreenRect() const {
    const QScreen* screen = getCurrentScreen();
    return screen ? std::optional<QRect>(screen->geometry()) : std::nullopt;
}

int Fun::getCurrentScreenPercent() const {
    const QScreen* screen = getCurrentScreen();
    if (!screen) {
        return 100;
    }
    switch (static_cast<int>(screen->logicalDotsPerInch())) {
        case 120:
            return 125;
        case 144:
            return 150;
        case 168:
            return 175;
        case 192:
            return 200;
        default:
            return 100;
    }
}

QIcon Fun::getStyleIcon(int idx) const {
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || idx < 0 || idx > LAST_STYLE_PIXMAP) {
        return QIcon();
    }
    return QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(idx));
}

QIcon Fun::getStyleIcon(const QVariant& idx) const {
    if (!isIntegerType(idx.userType())) {
        return QIcon();
    }
    const long long value = idx.toLongLong();
    if (value < 0 || value > LAST_STYLE_PIXMAP) {
        return QIcon();
    }
    return getStyleIcon(static_cast<int>(value));
}

QString Fun::getRealPath(const QString& path) const {
    return resolveResourcePath(path);
}

QString Fun::getResFilePath() const {
    const QString relative = QStringLiteral("res/file");
    // A development run started in the source tree reads the guides there; the build and the
    // installation keep them beside the program, whatever the working folder is.
    if (checkSelfMode() == 0 && QFileInfo(relative).isDir()) {
        return relative;
    }
    return getRealPath(relative);
}

QString Fun::getOpenFile(const FileFilters& fmt_type, const QString& title, const QString& file_dir) {
    return runChooser(ChooserKind::OPEN, fmt_type, QString(), title, file_dir);
}

QString Fun::getSaveFile(const FileFilters& fmt_type, const QString& name, const QString& title,
                         const QString& file_dir) {
    return runChooser(ChooserKind::SAVE, fmt_type, name, title, file_dir);
}

QString Fun::getDirPath(const QString& title, const QString& file_dir) {
    return runChooser(ChooserKind::DIR, {}, QString(), title, file_dir);
}

QString Fun::runChooser(ChooserKind kind, const FileFilters& fmt_type, const QString& name,
                        const QString& title, const QString& file_dir) {
    if (open_or_save_state) {
        // A second request (a shortcut while the chooser runs) only shows the open one again.
        if (!findAndSetDlgTopView(open_or_save_title)) {
            open_or_save_state = false;
        }
        return QString();
    }
    open_or_save_state = true;

    // Qt's own dialog rather than the desktop's: same on every platform, and tests can answer it.
    // Held by QPointer: the parent window may close and delete it while exec() runs.
    QPointer<QFileDialog> dlg = new QFileDialog(QApplication::activeWindow());
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setDirectory(chooserStartDir(file_dir));
    switch (kind) {
        case ChooserKind::OPEN:
            dlg->setAcceptMode(QFileDialog::AcceptOpen);
            dlg->setFileMode(QFileDialog::ExistingFile);
            dlg->setNameFilters(qtNameFilters(fmt_type));
            break;
        case ChooserKind::SAVE:
            dlg->setAcceptMode(QFileDialog::AcceptSave);
            dlg->setFileMode(QFileDialog::AnyFile);
            dlg->setNameFilters(qtNameFilters(fmt_type));
            if (!name.isEmpty()) {
                dlg->selectFile(name);
            }
            break;
        case ChooserKind::DIR:
            dlg->setAcceptMode(QFileDialog::AcceptOpen);
            dlg->setFileMode(QFileDialog::Directory);
            dlg->setOption(QFileDialog::ShowDirsOnly);
            break;
    }
    if (!title.isEmpty()) {
        dlg->setWindowTitle(title);
    }
    // Without a title the chooser shows its own default one; that is the title to look for.
    open_or_save_title = dlg->windowTitle();

    const int result = dlg->exec();
    open_or_save_state = false;
    QString chosen;
    if (dlg) {
        const QStringList files = dlg->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            chosen = files.first();
        }
        delete dlg;
    }
    return chosen;
}

bool Fun::is_usd(const QString& filename) const {
    const QByteArray path = QFile::encodeName(filename);
    if (path.isEmpty()) {
        return true;
    }
    // Opened without truncation, so testing a file never loses what is in it. A running
    // program file refuses writing (ETXTBSY); a lock held by another holder counts as in use.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return true;
    }
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

bool Fun::checkMyProgramExe() const {
    const QString program = QCoreApplication::applicationFilePath();
    return QFileInfo(program).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
}

int Fun::checkSelfMode() const {
    if (!checkMyProgramExe()) {
        return 0;
    }
    const QDir program_dir(QCoreApplication::applicationDirPath());
    return QFileInfo(program_dir.filePath(QLatin1String(FOLDER_BUILD_MARKER_FILE))).isFile() ? 2 : 1;
}

bool Fun::findAndSetDlgTopView(const QString& name) const {
    if (name.isEmpty()) {
        return false;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Only windows on screen: closed ones must not come back.
        if (!window->isVisible()) {
            continue;
        }
        if (window->windowTitle() != name) {
            continue;
        }
        // Normal state and on top, without activating it; Qt has no way to toggle "topmost"
        // without re-creating the native window, so raising stands for it.
        window->showNormal();
        window->raise();
        return true;
    }
    return false;
}
