#pragma once

#include <QString>

// The tool's identity, fixed at build time.
class Version {
public:
    const QString name = QStringLiteral("ZEL417xMouseRFTool");
    const int version = 7000;
    const QString tool_name = QStringLiteral("ZEL417xMouseRFTool_V0.0.007");
    const QString tool_build_time = QStringLiteral("2024-04-28 10:16:17");
    const QString update_http_url;
    const QString res_file_path = QStringLiteral("res/file");
    const QString help_cn_file_name = QStringLiteral("ZEL417x 鼠标 RF 测试工用户指南.pdf");
    const QString help_en_file_name = QStringLiteral("Zel417x Mouse Rf Test Tool user's guide.pdf");

    Version();

    // Dotted text of a version number read as decimal digit groups; -1 is the tool's own.
    QString calcVersionStr(int version_number = -1) const;
    // name + "_V" + calcVersionStr(version_number) + fmt, e.g. ZEL417xMouseRFTool_V0.0.008.exe.
    QString getName(int version_number = -1, const QString& fmt = QString()) const;
};
