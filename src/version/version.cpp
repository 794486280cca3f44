/*
 * Builds the address of the update query and the version text that names the tool's files.
 */
#include "version/version.h"

#ifndef RFTOOL_UPDATE_SERVER
#define RFTOOL_UPDATE_SERVER "http://127.0.0.1:8080"
#endif

namespace {
constexpr const char* UPDATE_QUERY_PATH = "/software/version.php?api=1&name=ZEL417xMRfTool&ini=1";
}

Version::Version()
    : update_http_url(QStringLiteral(RFTOOL_UPDATE_SERVER) + QLatin1String(UPDATE_QUERY_PATH)) {}

QString Version::calcVersionStr(int version_number) const {
    const int v = version_number == -1 ? version : version_number;
    // Digits group from the left as 1, 1, 3 and 3: 7000 gives 0.0.007, and 12345678 gives
    // 1.2.345.678.
    QString text = QString::number((v / 10000000) % 10) + "." + QString::number((v / 1000000) % 10) + "." +
                   QString::number((v / 1000) % 1000).rightJustified(3, '0');
    // A zero last group is left out.
    const int fourth = v % 1000;
    if (fourth > 0) {
        text += "." + QString::number(fourth).rightJustified(3, '0');
    }
    return text;
}

QString Version::getName(int version_number, const QString& fmt) const {
    return name + "_V" + calcVersionStr(version_number) + fmt;
}
