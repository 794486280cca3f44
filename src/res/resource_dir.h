#pragma once

#include <QString>

// The folder under which the resource tree (res/image, res/file) lies: the program file's
// folder, where the build and the installation put it.
QString resourceDir();

// `path` resolved under the resource directory: appended as it is when it begins with a
// separator, without its leading dot when it begins with ".\" or "./", otherwise after a
// separator. Backslashes are read as separators.
QString resolveResourcePath(const QString& path);
