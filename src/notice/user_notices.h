#pragma once

#include <QMetaType>
#include <QString>
#include <functional>

#include "res/palette.h"

class QWidget;

// The answer of a message box, delivered on the GUI thread.
using MessageBoxCallback = std::function<void(bool)>;
Q_DECLARE_METATYPE(MessageBoxCallback)

// Message-box button sets.
inline constexpr int MSG_MODE_OK = 0;
inline constexpr int MSG_MODE_YES_NO = 1;
inline constexpr int MSG_MODE_OK_CANCEL = 2;

// What the page, its panels and views tell the user through the main window: its message
// boxes and its status line. The main window implements it and hands itself down when it
// builds the page, so nothing below reaches the window object or a global for it. Tests build
// a page without one; their notices are then not shown.
class UserNotices {
public:
    virtual ~UserNotices() = default;

    // Any thread: the box shows on the GUI thread; the answer reaches call_back.
    virtual void setViewMessageBox(const QString& title, int mode, int icon, const QString& txt,
                                   const QString& meg, MessageBoxCallback call_back = nullptr,
                                   QWidget* parent = nullptr) = 0;
    // Any thread: the status line shows ">> " and the bold text.
    virtual void statusUpdateView(const QString& txt = QString(),
                                  const Palette::Rgb& color = Palette::TEXT) = 0;
    // GUI thread: the same at once.
    virtual void setStatusView(const QString& txt = QString(), const Palette::Rgb& color = Palette::TEXT) = 0;
    // Any thread: a box with the path of a file that no application could be started for.
    virtual void viewNotOpenedFile(const QString& title, const QString& path) = 0;
};
