#pragma once

#include <QString>

#include "res/palette.h"

// HTML fragments of coloured text, as the log panes, labels and message boxes show them.
// The text is inserted unchanged: escape it first where it is not already HTML.

// "<font color=#rrggbb>text</font>"
QString htmlColor(const QString& text, const Palette::Rgb& color = Palette::TEXT);
// "<font color=#rrggbb size=N>text</font>", wrapped in <b>…</b> when bold.
QString htmlFont(const QString& text, int size = 3, const Palette::Rgb& color = Palette::TEXT,
                 bool bold = false);
