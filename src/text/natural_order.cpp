#include "text/natural_order.h"

namespace {

// The digit run of `text` from `pos`: its value without leading zeros, and where it ends.
QStringRef digitRun(const QString& text, int& pos) {
    const int start = pos;
    while (pos < text.size() && text[pos].isDigit()) {
        ++pos;
    }
    int first = start;
    while (first < pos - 1 && text[first] == QLatin1Char('0')) {
        ++first;
    }
    return text.midRef(first, pos - first);
}

}  // namespace

bool naturalLess(const QString& a, const QString& b) {
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const QStringRef x = digitRun(a, i);
            const QStringRef y = digitRun(b, j);
            // Without leading zeros the longer number is the larger; of equal length, the first
            // different digit decides.
            if (x.size() != y.size()) {
                return x.size() < y.size();
            }
            const int order = x.compare(y);
            if (order != 0) {
                return order < 0;
            }
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}
