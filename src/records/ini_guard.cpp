#include "records/ini_guard.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Far above any settings file the tool writes.
constexpr qint64 INI_MAX_BYTES = 1024 * 1024;
constexpr unsigned CHAR_MASK = 0xFFFF;
// Longer than any type name QSettings decodes.
constexpr int TYPE_NAME_MAX = 16;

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
    // A value, or an element of a comma list, that starts with "@Variant(" or "@DateTime(" is
    // read as binary data ("@String(", "@ByteArray(", "@Rect(" and the like are plain text, and
    // the tool writes "@String(" for a string with a NUL). Any place one can start counts:
    // after "=", "," or a line's start, past blanks and quotes.
    Unescaper chars(text);
    bool at_start = true;
    bool in_type = false;
    QString type;
    while (!chars.atEnd()) {
        bool escaped = false;
        const unsigned c = chars.next(&escaped);
        if (in_type) {
            if (c == '(') {
                if (type == QLatin1String("Variant") || type == QLatin1String("DateTime")) {
                    return false;
                }
                in_type = false;
            } else if (type.size() < TYPE_NAME_MAX && c < 0x80 && QChar(c).isLetter()) {
                type += QChar(c);
                continue;
            } else {
                in_type = false;
            }
        }
        if (!escaped && (c == '=' || c == ',' || c == '\n' || c == '\r')) {
            at_start = true;
            continue;
        }
        if (at_start && (c == ' ' || c == '\t' || c == '"')) {
            continue;
        }
        if (at_start && c == '@') {
            in_type = true;
            type.clear();
        }
        at_start = false;
    }
    return true;
}
