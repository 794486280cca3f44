#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <optional>

inline constexpr const char* ICON_LOGO = "ICON_LOGO";
inline constexpr const char* ICON_HELP_FILE = "ICON_HELP_FILE";
inline constexpr const char* ICON_SELECT = "ICON_SELECT";
inline constexpr const char* ICON_LANGUAGE = "ICON_LANGUAGE";
inline constexpr const char* ICON_BLANK = "ICON_BLANK";

// Icons of windows and menu entries, read from the image folder of the resource directory.
class Icon {
public:
    const QString icon_path = QStringLiteral("res/image");

    // "\res/image\file" (or "/res/image/file" when r is true); "" for an unknown key.
    QString getIconPath(const QString& key, bool r = false) const;
    QIcon getIcon(const QString& key) const;
    std::optional<QPixmap> getPixMap(const QString& key) const;
    std::optional<QImage> getImage(const QString& key) const;
    // `path` resolved under the resource directory (the program file's folder).
    QString getRealPath(const QString& path) const;
    QString getImagePath() const { return icon_path; }

private:
    // The file of a known key, looked up as given first, then under the resource directory.
    QString locate(const QString& key) const;
};
