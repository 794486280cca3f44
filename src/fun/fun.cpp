#include "fun/fun.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>

namespace {
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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
    const QString prefix = (mode == 1 || mode == 2) ? QStringLiteral("0x") : QString();
    const QString separator = mode == 2 ? QStringLiteral(", ") : QStringLiteral(" ");
    QStringList parts;
    parts.reserve(static_cast<int>(data.size()));
    for (const int value : data) {
        parts << prefix + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return parts.join(separator);
}

QString Fun::getHexStr(const QByteArray& data, int mode) const {
    std::vector<int> values;
    values.reserve(static_cast<size_t>(data.size()));
    for (const char byte : data) {
        values.push_back(static_cast<unsigned char>(byte));
    }
    return getHexStr(values, mode);
}

QString Fun::getHexStr(const QVariant& data, int mode) const {
    if (data.userType() == QMetaType::QByteArray) {
        return getHexStr(data.toByteArray(), mode);
    }
    if (data.userType() != QMetaType::QVariantList) {
        return QString();
    }
    std::vector<int> values;
    for (const QVariant& item : data.toList()) {
        bool ok = false;
        const int value = item.toInt(&ok);
        if (!ok || item.userType() == QMetaType::QString) {
            return QString();
        }
        values.push_back(value);
    }
    return getHexStr(values, mode);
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
