// Numbers typed into an edit field: whatever the text and the field's limits, an accepted
// value lies within the limits, and the empty text is 0.
#include "fun/fun.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first bytes choose the field: its range, its length and whether it takes hex.
    constexpr size_t FIELD_BYTES = 4;
    if (size < FIELD_BYTES) {
        return 0;
    }
    const int min = data[0] % 4 == 0 ? 0 : static_cast<int>(data[0]) - 128;
    const int max = min + static_cast<int>(data[1]) * 300;
    const int max_len = data[2] % 12;
    const bool hex_md = (data[3] & 1) != 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + FIELD_BYTES),
                                           static_cast<int>(size - FIELD_BYTES));

    Fun fun;
    const auto [ok, value] = fun.getStrData(text, min, max, max_len, hex_md);
    if (ok && !text.isEmpty()) {
        FUZZ_CHECK(value >= min && value <= max);
        FUZZ_CHECK(text.size() <= max_len);
        for (const QChar c : text) {
            FUZZ_CHECK(c.isDigit() || (hex_md && QStringLiteral("abcdefABCDEF").contains(c)));
        }
    }
    if (text.isEmpty()) {
        FUZZ_CHECK(ok && value == 0);
    }
    return 0;
}
