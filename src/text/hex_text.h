#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Hexadecimal and time texts of the logs and the panes. Pure functions of their input (and the
// clock), so the engines, the runner and the window format bytes alike.

// Upper-case hex of each value, two digits at least: mode 0 "0A 1B", 1 "0x0A 0x1B",
// 2 "0x0A, 0x1B". Negative values keep their sign ("-0A").
QString hexJoin(const std::vector<long long>& values, int mode = 0);
QString hexText(const QByteArray& data, int mode = 0);
// Upper-case hex of `value`, zero-padded to `min_digits`.
QString hexDigits(long long value, int min_digits);
// "2024-04-28 10:16:17.042513", local time.
QString nowTimeText();
