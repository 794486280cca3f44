#pragma once

#include <QMetaType>
#include <QString>

// The colours that mean the same thing wherever they show, so that a state looks alike in the
// status line, the log, the message boxes and the buttons. A colour that only one view uses for
// its own look (a chart's limit line, a log line's parameter colours) stays with that view.
namespace Palette {

// A colour as its three components. Kept free of the GUI library, so the engines and the
// headless runner colour their logs from the same palette as the window (res/qt_color.h turns
// one into a QColor there).
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;

    constexpr int red() const { return r; }
    constexpr int green() const { return g; }
    constexpr int blue() const { return b; }
    // "#rrggbb", lower-case, as HTML and style sheets take it.
    QString name() const {
        return QStringLiteral("#%1%2%3")
            .arg(r, 2, 16, QLatin1Char('0'))
            .arg(g, 2, 16, QLatin1Char('0'))
            .arg(b, 2, 16, QLatin1Char('0'));
    }
    constexpr bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
    constexpr bool operator!=(const Rgb& other) const { return !(*this == other); }
};

// Ordinary text inside coloured fragments: paths, the words before a value, a cleared status.
inline constexpr Rgb TEXT{0, 0, 0};
// Something went well: the device is ready, a step or a save succeeded, a button starts a test.
inline constexpr Rgb SUCCESS{0, 200, 0};
// Something failed or is at fault: a failed step or save, a device not open or lost, a button
// that stops a test or closes the device.
inline constexpr Rgb FAILURE{200, 0, 0};
// The user's attention or answer is wanted: a question, a warning, a test still running, a
// newer version on offer.
inline constexpr Rgb WARNING{255, 100, 0};
// No reply came in time: amber, told apart from a reply that reported a failure.
inline constexpr Rgb TIMEOUT{200, 127, 0};
// A test ended in an error rather than a measured failure (the results table's verdict text).
inline constexpr Rgb TEST_ERROR{210, 105, 0};
// Names and figures shown for reading rather than judging: commands in the log, versions, the
// tool's name.
inline constexpr Rgb INFO{0, 0, 255};
// Time stamps of the log: present but out of the way of what they stamp.
inline constexpr Rgb TIME_STAMP{150, 150, 150};
// Text of a button that does nothing on a click.
inline constexpr Rgb DISABLED_TEXT{160, 160, 160};

// The verdict banner and the sweep chart's bars. The pass green is darker than SUCCESS so that
// white text on it stays readable from a distance.
inline constexpr Rgb VERDICT_PASS{0, 160, 0};
inline constexpr Rgb VERDICT_FAIL = FAILURE;
// No verdict yet: a neutral grey that reads as neither result.
inline constexpr Rgb VERDICT_WAITING{128, 128, 128};
// Text on any verdict background.
inline constexpr Rgb BANNER_TEXT{255, 255, 255};

// The style-sheet text colour rule for `color`, "color: rgb(r, g, b);" (alpha is not used).
inline QString textColorSheet(const Rgb& color) {
    return QStringLiteral("color: rgb(%1, %2, %3);").arg(color.red()).arg(color.green()).arg(color.blue());
}

}  // namespace Palette

// Colours travel in queued signals (a status line set from a worker).
Q_DECLARE_METATYPE(Palette::Rgb)
