#include "records/ini_guard.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Far above any settings file the tool writes.
constexpr qint64 INI_MAX_BYTES = 1024 * 1024;
constexpr unsigned CHAR_MASK = 0xFFFF;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The characters of the text as QSettings' INI reader would see them after its escapes
// (\xHHHH, octal, \n and the like), read generously: every digit that follows counts, as
// the reader's own loop takes them.
class Unescaper {
public:
    explicit Unescaper(const QByteArray& text) : text(text) {}
    bool atEnd() const { return pos >= text.size(); }
    // The next character and whether it came from an escape.
    unsigned next(bool* escaped) {
        const char c = text.at(pos++);
        *escaped = c == '\\' && pos < text.size();
        if (!*escaped) {
            return static_cast<unsigned char>(c);
        }
        const char e = text.at(pos++);
        unsigned value = 0;
        if (e == 'x') {
            while (pos < text.size() && isHex(text.at(pos))) {
                value = (value * 16 + hexValue(text.at(pos++))) & CHAR_MASK;
            }
            return value;
        }
        if (e >= '0' && e <= '7') {
            value = static_cast<unsigned>(e - '0');
            while (pos < text.size() && text.at(pos) >= '0' && text.at(pos) <= '7') {
                value = (value * 8 + static_cast<unsigned>(text.at(pos++) - '0')) & CHAR_MASK;
            }
            return value;
        }
        return static_cast<unsigned char>(e);
    }

private:
    const QByteArray& text;
    int pos = 0;
};

}  // namespace

bool iniSafeToRead(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return true;
    }
    QFile file(path);
    if (info.size() > INI_MAX_BYTES || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = file.read(INI_MAX_BYTES + 1);
    if (text.size() > INI_MAX_BYTES) {
        return false;
    }
    // A value, or an element of a comma list, is decoded when it starts with a single "@". Any
    // place one can start counts: after "=", "," or a line's start, past blanks and quotes.
    Unescaper chars(text);
    bool at_start = true;
    bool after_at = false;
    while (!chars.atEnd()) {
        bool escaped = false;
        const unsigned c = chars.next(&escaped);
        if (after_at) {
            if (c != '@') {
                return false;
            }
            after_at = false;
            at_start = false;
            continue;
        }
        if (!escaped && (c == '=' || c == ',' || c == '\n' || c == '\r')) {
            at_start = true;
            continue;
        }
        if (at_start && (c == ' ' || c == '\t' || c == '"')) {
            continue;
        }
        if (at_start && c == '@') {
            after_at = true;
            continue;
        }
        at_start = false;
    }
    // A lone "@" at the very end is no encoded value.
    return true;
}
