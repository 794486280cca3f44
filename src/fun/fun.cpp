#include "fun/fun.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <chrono>

namespace {
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Fun::Fun() : ticks(nowSeconds()) {}

QScreen* Fun::getCurrentScreen() const {
    const QPoint cursor = QCursor::pos();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(cursor)) {
            return screen;
        }
    }
    return nullptr;
}

std::optional<QRect> Fun::getCurrentScreenRect() const {
    const QScreen* screen = getCurrentScreen();
    return screen ? std::optional<QRect>(screen->geometry()) : std::nullopt;
}

int Fun::getCurrentScreenPercent() const {
    const QScreen* screen = getCurrentScreen();
    if (!screen) {
        return 100;
    }
    switch (static_cast<int>(screen->logicalDotsPerInch())) {
        case 120:
            return 125;
        case 144:
            return 150;
        case 168:
            return 175;
        case 192:
            return 200;
        default:
            return 100;
    }
}
