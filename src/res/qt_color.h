#pragma once

#include <QColor>

#include "res/palette.h"

// The palette's colour where a widget, a model or a chart takes a QColor.
inline QColor toQColor(const Palette::Rgb& color) {
    return QColor(color.red(), color.green(), color.blue());
}
