/*
 * Builds resource paths by appending a slash-normalised path to the program file's folder.
 */
#include "res/resource_dir.h"

#include <QCoreApplication>
#include <QDir>

QString resourceDir() {
    QString dir = QCoreApplication::applicationDirPath();
    // The length check keeps a bare "/" from being emptied.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) {
        dir.chop(1);
    }
    return dir;
}

QString resolveResourcePath(const QString& path) {
    QString relative = path;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(QLatin1String("./"))) {
        // Removes the dot alone: "./res" becomes "/res".
        relative.remove(0, 1);
    } else if (!relative.startsWith(QLatin1Char('/'))) {
        relative.prepend(QLatin1Char('/'));
    }
    return resourceDir() + relative;
}
