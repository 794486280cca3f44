#pragma once

#include <QString>

#include "res/palette.h"

// HTML font fragments for coloured text in labels, message boxes and log panes.
class Font {
public:
    // "<font color=#rrggbb>text</font>"; the text is inserted unchanged.
    QString formatColor(const QString& text, const Palette::Rgb& color = Palette::TEXT) const;
    // "<font color=#rrggbb size=N>text</font>", wrapped in <b>…</b> when bold.
    QString formatHtml(const QString& txt, int size = 3, const Palette::Rgb& color = Palette::TEXT,
                       bool bold = false) const;
};

// Style sheet of a push button whose text colour tells its state: `enabled_look` (such as
// Palette::textColorSheet(Palette::SUCCESS)) while enabled and grey text while disabled, so that a button
// that does nothing on a click never looks clickable.
QString buttonColorSheet(const QString& enabled_look);

// Tabs of the RF test page, applied to the main window's central widget.
extern const char* const tab_widget_content;
// Thin, rounded scroll bars of the log panes.
extern const char* const scroll_bar_content;
