/*
 * Supplies HTML fragments and style-sheet strings to the views. The Font methods keep no state and
 * pass their arguments on to the helpers of text/html_text.h. buttonColorSheet joins the caller's
 * declarations with the palette's disabled colour, while the two constants are complete sheets.
 */
#include "res/font.h"

#include "text/html_text.h"

QString Font::formatColor(const QString& text, const Palette::Rgb& color) const {
    return htmlColor(text, color);
}

QString Font::formatHtml(const QString& txt, int size, const Palette::Rgb& color, bool bold) const {
    return htmlFont(txt, size, color, bold);
}

// `enabled_look` is bare declarations, without selector or braces. With "color: rgb(0, 200, 0);"
// the result is that rule for QPushButton, then "color: rgb(160, 160, 160);" for
// QPushButton:disabled, which wins while disabled because a selector with a state is more
// specific.
QString buttonColorSheet(const QString& enabled_look) {
    return QStringLiteral("QPushButton { ") + enabled_look + QStringLiteral(" }\nQPushButton:disabled { ") +
           Palette::textColorSheet(Palette::DISABLED_TEXT) + QStringLiteral(" }");
}

// The hover rule has to stay after the selected ones: they are equally specific, so the later one
// wins and the text turns yellow on a selected tab too.
const char* const tab_widget_content =
    "QTabBar::tab {"
    " border-top-left-radius: 4px;"
    " border-top-right-radius: 4px;"
    " padding-top: 4px; padding-right: 16px; padding-bottom: 4px; padding-left: 16px;"
    " }\n"
    "QTabBar::tab:!selected { background: rgb(255, 255, 255); color: rgb(0, 0, 0); }\n"
    "QTabBar::tab:selected { background: rgb(120, 200, 255); color: rgb(0, 0, 0); }\n"
    "QTabBar::tab:hover { background: rgb(120, 200, 255); color: rgb(255, 255, 0); }\n"
    "QTabWidget::pane { border: none; }\n";

// The zero-sized sub-line and add-line rules remove the arrow buttons. The 5px radius is half the
// 10px thickness, which rounds the handle's ends fully; change both together.
const char* const scroll_bar_content =
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; padding-top: 0px; "
    "padding-bottom: 0px; }\n"
    "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; padding-left: 0px; "
    "padding-right: 0px; }\n"
    "QScrollBar:vertical:hover, QScrollBar:horizontal:hover { background: rgba(0, 191, 255, 30); "
    "border-radius: 5px; }\n"
    "QScrollBar::handle:vertical { background: rgba(0, 191, 255, 100); width: 10px; border-radius: 5px; "
    "border: none; }\n"
    "QScrollBar::handle:horizontal { background: rgba(0, 191, 255, 100); height: 10px; border-radius: 5px; "
    "border: none; }\n"
    "QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: rgba(0, 191, 255, "
    "100); }\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { width: 0px; background: transparent; }\n"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { height: 0px; background: "
    "transparent; }\n"
    "QScrollBar::sub-line:vertical { width: 0px; height: 0px; background: transparent; subcontrol-position: "
    "top; }\n"
    "QScrollBar::add-line:vertical { width: 0px; height: 0px; background: transparent; subcontrol-position: "
    "bottom; }\n"
    "QScrollBar::sub-line:horizontal { width: 0px; height: 0px; background: transparent; "
    "subcontrol-position: left; }\n"
    "QScrollBar::add-line:horizontal { width: 0px; height: 0px; background: transparent; "
    "subcontrol-position: right; }\n";
