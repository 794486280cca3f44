/*
 * Wraps text in font tags that carry its colour and, in htmlFont, its size and weight.
 */
#include "text/html_text.h"

QString htmlColor(const QString& text, const Palette::Rgb& color) {
    return QStringLiteral("<font color=%1>%2</font>").arg(color.name(), text);
}

QString htmlFont(const QString& text, int size, const Palette::Rgb& color, bool bold) {
    // The text goes in last, so a "%2" inside it is not taken for a placeholder.
    const QString fragment =
        QStringLiteral("<font color=%1 size=%2>%3</font>").arg(color.name()).arg(size).arg(text);
    return bold ? QStringLiteral("<b>") + fragment + QStringLiteral("</b>") : fragment;
}
