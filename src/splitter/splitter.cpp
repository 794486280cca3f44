/*
 * Lets the user fold a pane away and bring it back by clicking arrows painted on the bar. Calling
 * setNextAddClick() before adding a pane makes createHandle() build an arrow handle and connect
 * its signals to the splitter. A click carries the handle's index to onLeftClicked() or
 * onRightClicked(), which move space between panes index - 1 and index through setSizes().
 * items_handle and handles_size grow together, so one index serves both.
 */
#include "splitter/splitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace {
constexpr int MIN_HANDLE_WIDTH_PX = 3;
constexpr int ZONE_TOP = 0;
constexpr int ZONE_CENTRE = 1;
constexpr int ZONE_BOTTOM = 2;
}  // namespace

SplitterHandle::SplitterHandle(int index, int width, int mode, const QColor& color,
                               Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent), index(index), color(color) {
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hover.
    setMouseTracking(true);
    setClickView(width, mode);
}

void SplitterHandle::setClickView(int width, int mode) {
    clicked_w = width;
    clicked_h = 2 * width;
    if (mode >= 0) {
        click_view_mode = mode;
    }
    update();
}

// Uses the current height, so the zone follows a resize. With width 10 an arrow is 20 high: on a
// 200 pixel bar the centred zone starts at 100 - 20 = 80, the bottom one at 200 - 40 = 160.
double SplitterHandle::zoneTop() const {
    switch (click_view_mode) {
        case ZONE_CENTRE:
            return height() / 2.0 - clicked_h;
        case ZONE_BOTTOM:
            return height() - 2.0 * clicked_h;
        case ZONE_TOP:
        default:
            return 0.0;
    }
}

void SplitterHandle::mousePressEvent(QMouseEvent* event) {
    QSplitterHandle::mousePressEvent(event);
    const double y = event->localPos().y();
    const double top = zoneTop();
    if (y >= top && y <= top + clicked_h) {
        emit left_clicked(index);
    } else if (y > top + clicked_h && y <= top + 2.0 * clicked_h) {
        emit right_clicked(index);
    }
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* event) {
    const double y = event->localPos().y();
    const double top = zoneTop();
    if (y >= top && y <= top + 2.0 * clicked_h) {
        // Over the arrows the bar is a button, not something to drag.
        setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    QSplitterHandle::mouseMoveEvent(event);
}

void SplitterHandle::paintEvent(QPaintEvent* event) {
    QSplitterHandle::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color);
    painter.setBrush(color);
    const double cw = clicked_w;
    const double ch = clicked_h;
    double y = width() / 2.0;
    if (click_view_mode == ZONE_CENTRE) {
        y = height() / 2.0 - ch;
    } else if (click_view_mode == ZONE_BOTTOM) {
        y = height() - 2.0 * ch;
    }
    const QPolygonF left_arrow({{cw - 2, y + 1}, {1, y + ch / 2}, {cw - 2, y + ch - 1}});
    const QPolygonF right_arrow({{1, y + ch + 1}, {cw - 2, y + ch + ch / 2}, {1, y + 2 * ch - 1}});
    painter.drawPolygon(left_arrow);
    painter.drawPolygon(right_arrow);
}

Splitter::Splitter(QWidget* parent) : QSplitter(parent), handle_width(QSplitter::handleWidth()) {
    resetHandStyle();
}

void Splitter::resetHandStyle() {
    setStyleSheet(QStringLiteral("QSplitter::handle{") + QStringLiteral("background:rgba(0,191,255,100);") +
                  QStringLiteral("border-radius:") + QString::number(handle_width / 2) +
                  QStringLiteral("px;") + QStringLiteral("}"));
}

void Splitter::setHandleWidth(int width) {
    width = std::max(width, MIN_HANDLE_WIDTH_PX);
    QSplitter::setHandleWidth(width);
    handle_width = width;
    for (QSplitterHandle* handle : items_handle) {
        if (auto* arrow_handle = qobject_cast<SplitterHandle*>(handle)) {
            arrow_handle->setClickView(width);
        }
    }
    // The corner radius is half the width, rounded down (3 gives 1px), so the sheet is rebuilt
    // once handle_width has changed.
    resetHandStyle();
}

void Splitter::setNextAddClick(int mode, const QColor& color) {
    next_handle_click = true;
    next_handle_click_mode = mode;
    next_handle_click_color = color;
}

QSplitterHandle* Splitter::createHandle() {
    QSplitterHandle* handle = nullptr;
    if (next_handle_click) {
        // One request serves one handle; later panes get a plain one until setNextAddClick() is
        // called again.
        next_handle_click = false;
        // Called before the new pane is inserted, so count() is the index it will get.
        auto* arrow_handle = new SplitterHandle(count(), handle_width, next_handle_click_mode,
                                                next_handle_click_color, orientation(), this);
        connect(arrow_handle, &SplitterHandle::left_clicked, this, &Splitter::onLeftClicked);
        connect(arrow_handle, &SplitterHandle::right_clicked, this, &Splitter::onRightClicked);
        handle = arrow_handle;
    } else {
        handle = QSplitter::createHandle();
    }
    // Plain handles are recorded too, which keeps list positions in step with pane indexes; 0
    // means no remembered size.
    items_handle.append(handle);
    handles_size.append(0);
    return handle;
}

bool Splitter::validHandleIndex(int index) const {
    // Index 0 is refused because the click handlers read pane index - 1.
    return index >= 1 && index < items_handle.size() && index < count();
}

void Splitter::onLeftClicked(int index) {
    if (!validHandleIndex(index)) {
        return;
    }
    QList<int> pane_sizes = sizes();
    int& left = pane_sizes[index - 1];
    int& right = pane_sizes[index];
    if (left <= 0) {
        return;
    }
    // The right pane is collapsed, so this arrow reopens it. Half is used when nothing is
    // remembered or the old size would leave the left pane empty: left 300 with 400 remembered
    // gives 150 and 150.
    if (right == 0) {
        const int remembered = handles_size[index];
        right = (remembered > 0 && remembered < left) ? remembered : left / 2;
        left -= right;
    } else {
        // Stored before zeroing, for the other arrow to use. Panes of 300 and 500 become 0 and
        // 800; onRightClicked() then finds 300 < 800 and restores 300 and 500.
        handles_size[index - 1] = left;
        right += left;
        left = 0;
    }
    setSizes(pane_sizes);
}

void Splitter::onRightClicked(int index) {
    if (!validHandleIndex(index)) {
        return;
    }
    QList<int> pane_sizes = sizes();
    int& left = pane_sizes[index - 1];
    int& right = pane_sizes[index];
    if (right <= 0) {
        return;
    }
    if (left == 0) {
        const int remembered = handles_size[index - 1];
        left = (remembered > 0 && remembered < right) ? remembered : right / 2;
        right -= left;
    } else {
        // The right pane's size goes under its own index, where onLeftClicked() looks when
        // reopening it.
        handles_size[index] = right;
        left += right;
        right = 0;
    }
    setSizes(pane_sizes);
}
