#pragma once

#include <QColor>
#include <QString>

// HTML font fragments for coloured text in labels, message boxes and log panes.
class Font {
public:
    // "<font color=#rrggbb>text</font>"; the text is inserted unchanged.
    QString formatColor(const QString& text, const QColor& color = Qt::black) const;
    // "<font color=#rrggbb size=N>text</font>", wrapped in <b>…</b> when bold.
    QString formatHtml(const QString& txt, int size = 3, const QColor& color = Qt::black,
                       bool bold = false) const;
};

// Tabs of the RF test page, applied to the main window's central widget.
extern const char* const tab_widget_content;
// Thin, rounded scroll bars of the log panes.
extern const char* const scroll_bar_content;
