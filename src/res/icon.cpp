/*
 * Finds image files by key and loads them as icon, pixmap or image. The loaders all go through
 * locate, which gets a path from the table in iconFile and tries it as written before falling back
 * to the resource directory. An unknown key gives an empty path, which becomes a null icon or
 * nullopt.
 */
#include "res/icon.h"

#include <QFileInfo>

#include "res/resource_dir.h"

namespace {

const char* iconFile(const QString& key) {
    static const std::pair<const char*, const char*> files[] = {
        {ICON_LOGO, "logo.ico"},         {ICON_HELP_FILE, "help_file.ico"}, {ICON_SELECT, "sel.ico"},
        {ICON_LANGUAGE, "language.ico"}, {ICON_BLANK, "blank.ico"},
    };
    for (const auto& [icon_key, file] : files) {
        if (key == QLatin1String(icon_key)) {
            return file;
        }
    }
    return nullptr;
}

}  // namespace

QString Icon::getIconPath(const QString& key, bool r) const {
    const char* file = iconFile(key);
    if (!file) {
        return QString();
    }
    // ICON_LOGO gives "\res/image\logo.ico" by default; the mixed separators are evened out later
    // by resolveResourcePath.
    const QString sep = r ? QStringLiteral("/") : QStringLiteral("\\");
    return sep + icon_path + sep + QLatin1String(file);
}

QString Icon::getRealPath(const QString& path) const {
    return resolveResourcePath(path);
}

QString Icon::locate(const QString& key) const {
    const QString path = getIconPath(key);
    if (path.isEmpty()) {
        return QString();
    }
    // The path as written is tried first (Windows reads a leading backslash from the drive root).
    if (QFileInfo(path).isFile()) {
        return path;
    }
    // Existence is not checked here, so for a known key whose file is missing getPixMap and
    // getImage return a null picture, not nullopt.
    return getRealPath(path);
}

QIcon Icon::getIcon(const QString& key) const {
    const QString file = locate(key);
    QIcon icon;
    if (!file.isEmpty()) {
        icon.addFile(file, QSize(), QIcon::Normal, QIcon::Off);
    }
    return icon;
}

std::optional<QPixmap> Icon::getPixMap(const QString& key) const {
    const QString file = locate(key);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return QPixmap(file);
}

std::optional<QImage> Icon::getImage(const QString& key) const {
    const QString file = locate(key);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return QImage(file);
}
