#pragma once

#include <QString>

// Whether QSettings may read the INI file at `path`. QSettings turns a value that starts with
// "@Variant(" or "@DateTime(" (also when spelt with escapes) into an object read from binary
// data, and a crafted one makes it allocate without bound or crash. The tool writes none (a
// string of its own that starts with "@" is written as "@@", one with a NUL as "@String(...)",
// both plain text). A missing file is safe (nothing is read); one bigger than any the tool
// writes is not.
bool iniSafeToRead(const QString& path);
