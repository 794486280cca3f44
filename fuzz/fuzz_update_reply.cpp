// The update server's reply: the whole body is read (a NUL byte is just a byte that matches no
// line), and whatever the parser takes from it is text that stands in the body.
#include "fuzz_check.h"
#include "update/version_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const UpdateReply reply = parseUpdateReply(body);
    FUZZ_CHECK(reply.version >= -1);
    const QString text = QString::fromUtf8(body.constData(), body.size());
    if (reply.version >= 0) {
        FUZZ_CHECK(text.contains(QLatin1String("version")));
    }
    if (!reply.file_url.isEmpty()) {
        FUZZ_CHECK(text.contains(reply.file_url));
    }

    // The same body with every NUL made another byte that matches no line gives the same answer.
    QByteArray without_nul = body;
    without_nul.replace('\0', 'x');
    const UpdateReply other = parseUpdateReply(without_nul);
    FUZZ_CHECK(other.version == reply.version);
    QString url = reply.file_url;
    FUZZ_CHECK(other.file_url == url.replace(QChar(0), QLatin1Char('x')));
    return 0;
}
