#pragma once

#include <QColor>
#include <QList>
#include <QSplitter>
#include <QSplitterHandle>

// A splitter handle with two small arrows in an arrow zone along the bar. Pressing the upper
// arrow reports `left_clicked`, the lower one `right_clicked`; the bar cannot be dragged from
// the arrows. Laid out for a horizontal splitter (a vertical bar).
class SplitterHandle : public QSplitterHandle {
    Q_OBJECT

public:
    // `mode` places the arrow zone: 0 at the top, 1 centred, 2 at the bottom.
    SplitterHandle(int index, int width = 10, int mode = 0, const QColor& color = Qt::darkGray,
                   Qt::Orientation orientation = Qt::Horizontal, QSplitter* parent = nullptr);

    // Arrow width `width`, each arrow twice as high; a negative `mode` keeps the placement.
    void setClickView(int width, int mode = -1);

    int index = -1;  // the pane after the handle
    QColor color;
    int click_view_mode = 0;
    int clicked_w = 0;
    int clicked_h = 0;

signals:
    void left_clicked(int index);
    void right_clicked(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Top of the arrow zone for presses and moves.
    double zoneTop() const;
};

// A splitter with translucent, rounded handles. A pane added after setNextAddClick() gets an
// arrow handle whose arrows collapse the pane on one side into the other, or bring a collapsed
// pane back to the size it had when it was collapsed.
class Splitter : public QSplitter {
    Q_OBJECT

public:
    explicit Splitter(QWidget* parent = nullptr);

    void resetHandStyle();
    // Widths below 3 pixels become 3.
    void setHandleWidth(int width);
    void setNextAddClick(int mode = 0, const QColor& color = Qt::darkGray);

    void onLeftClicked(int index);
    void onRightClicked(int index);

    QList<QSplitterHandle*> items_handle;
    QList<int> handles_size;  // remembered size of pane k, set when an arrow collapsed it
    bool next_handle_click = false;
    int next_handle_click_mode = 0;
    QColor next_handle_click_color = Qt::darkGray;
    int handle_width = 0;

protected:
    QSplitterHandle* createHandle() override;

private:
    bool validHandleIndex(int index) const;
};
