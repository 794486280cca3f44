#pragma once

#include <QColor>
#include <QString>

// The colours that mean the same thing wherever they show, so that a state looks alike in the
// status line, the log, the message boxes and the buttons. A colour that only one view uses for
// its own look (a chart's limit line, a log line's parameter colours) stays with that view.
namespace Palette {

// Ordinary text inside coloured fragments: paths, the words before a value, a cleared status.
inline constexpr QColor TEXT{0, 0, 0};
// Something went well: the device is ready, a step or a save succeeded, a button starts a test.
inline constexpr QColor SUCCESS{0, 200, 0};
// Something failed or is at fault: a failed step or save, a device not open or lost, a button
// that stops a test or closes the device.
inline constexpr QColor FAILURE{200, 0, 0};
// The user's attention or answer is wanted: a question, a warning, a test still running, a
// newer version on offer.
inline constexpr QColor WARNING{255, 100, 0};
// No reply came in time: amber, told apart from a reply that reported a failure.
inline constexpr QColor TIMEOUT{200, 127, 0};
// A test ended in an error rather than a measured failure (the results table's verdict text).
inline constexpr QColor TEST_ERROR{210, 105, 0};
// Names and figures shown for reading rather than judging: commands in the log, versions, the
// tool's name.
inline constexpr QColor INFO{0, 0, 255};
// Time stamps of the log: present but out of the way of what they stamp.
inline constexpr QColor TIME_STAMP{150, 150, 150};
// Text of a button that does nothing on a click.
inline constexpr QColor DISABLED_TEXT{160, 160, 160};

// The verdict banner and the sweep chart's bars. The pass green is darker than SUCCESS so that
// white text on it stays readable from a distance.
inline constexpr QColor VERDICT_PASS{0, 160, 0};
inline constexpr QColor VERDICT_FAIL = FAILURE;
// No verdict yet: a neutral grey that reads as neither result.
inline constexpr QColor VERDICT_WAITING{128, 128, 128};
// Text on any verdict background.
inline constexpr QColor BANNER_TEXT{255, 255, 255};

// The style-sheet text colour rule for `color`, "color: rgb(r, g, b);" (alpha is not used).
inline QString textColorSheet(const QColor& color) {
    return QStringLiteral("color: rgb(%1, %2, %3);").arg(color.red()).arg(color.green()).arg(color.blue());
}

}  // namespace Palette
