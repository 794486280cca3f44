/*
 * Formats numbers and bytes as hexadecimal and the clock as text. hexText widens its bytes and
 * passes them to hexJoin, which renders each value with hexDigits, so padding and sign are decided
 * in one place.
 */
#include "text/hex_text.h"

#include <QStringList>
#include <chrono>
#include <ctime>

QString hexDigits(long long value, int min_digits) {
    // Through the unsigned magnitude so that the most negative value cannot overflow.
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // `min_digits` pads but never cuts: with 2, 10 becomes "0A" and 511 stays "1FF". The minus
    // sign comes on top of the count.
    const QString digits =
        QString::number(magnitude, 16).toUpper().rightJustified(min_digits, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString hexJoin(const std::vector<long long>& values, int mode) {
    const QString prefix = (mode == 1 || mode == 2) ? QStringLiteral("0x") : QString();
    const QString separator = mode == 2 ? QStringLiteral(", ") : QStringLiteral(" ");
    QStringList parts;
    parts.reserve(static_cast<int>(values.size()));
    for (const long long value : values) {
        parts << prefix + hexDigits(value, 2);
    }
    return parts.join(separator);
}

QString hexText(const QByteArray& data, int mode) {
    std::vector<long long> values;
    values.reserve(static_cast<size_t>(data.size()));
    for (const char byte : data) {
        // Where char is signed, byte FF would otherwise arrive as -1 and print as "-01".
        values.push_back(static_cast<unsigned char>(byte));
    }
    return hexJoin(values, mode);
}

QString nowTimeText() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Fraction and seconds come from the same `now`; a second clock reading could fall into the
    // next second.
    const long long micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    return QStringLiteral("%1.%2").arg(QLatin1String(buffer)).arg(micros, 6, 10, QLatin1Char('0'));
}
