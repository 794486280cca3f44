/*
 * Checks a splitter whose handle carries two arrows: how handles are made and sized, what each
 * arrow does to the panes, and where the arrows react and are drawn. The arrow tests build an
 * ArrowSplitter with an exact pane width, wait until it is exposed, set the sizes, then call the
 * click slots directly or send mouse events to the handle. Results are read from sizes() and from
 * handles_size, which holds one remembered width per pane. A handle gets arrows only if
 * setNextAddClick() comes before the addWidget() that creates it.
 */
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include "splitter/splitter.h"
#include "test_main.h"

namespace {

// The pixel positions in the mouse, cursor and paint tests are worked out for this width: each
// press band is two widths high, so they end at 12 and 24.
constexpr int HANDLE_PX = 6;

// Two panes with an arrow handle between them, shown so that sizes() is real.
struct ArrowSplitter {
    // The splitter owns both panes and the handle, so the three pointers below are valid only
    // while it lives and must not be deleted.
    Splitter splitter;
    QWidget* left = new QWidget;
    QWidget* right = new QWidget;
    SplitterHandle* handle = nullptr;

    // `panes_px` is the room for the panes alone. The handle is added on top, so 301 gives a
    // window 307 px wide.
    explicit ArrowSplitter(int panes_px) {
        splitter.setHandleWidth(HANDLE_PX);
        splitter.addWidget(left);
        // The request is used up by the next handle made, so it has to stand between the two
        // addWidget() calls.
        splitter.setNextAddClick();
        splitter.addWidget(right);
        handle = qobject_cast<SplitterHandle*>(splitter.handle(1));
        splitter.resize(panes_px + HANDLE_PX, 200);
        splitter.show();
    }
};

}  // namespace

class SplitterTest : public QObject {
    Q_OBJECT

private slots:
    void handleWidthAndRadius_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("radius");
        // The radius is half the final width, rounded down: 11 gives 5. Asking for 1 is raised to
        // 3, and the radius follows the 3, not the 1.
        QTest::newRow("1 becomes 3") << 1 << 3 << 1;
        QTest::newRow("3") << 3 << 3 << 1;
        QTest::newRow("6") << 6 << 6 << 3;
        QTest::newRow("11") << 11 << 11 << 5;
    }
    void handleWidthAndRadius() {
        QFETCH(int, asked);
        QFETCH(int, width);
        QFETCH(int, radius);
        Splitter splitter;
        splitter.addWidget(new QWidget);
        splitter.setNextAddClick(1);
        splitter.addWidget(new QWidget);
        // Set after both panes are in, so the arrow handle already exists and has to follow: for
        // 6, clicked_w and clicked_h become 6 and 12.
        splitter.setHandleWidth(asked);
        QCOMPARE(splitter.handleWidth(), width);
        QCOMPARE(splitter.handle_width, width);
        QCOMPARE(splitter.styleSheet(),
                 QStringLiteral("QSplitter::handle{background:rgba(0,191,255,100);border-radius:%1px;}")
                     .arg(radius));
        auto* arrows = qobject_cast<SplitterHandle*>(splitter.handle(1));
        QVERIFY(arrows);
        QCOMPARE(arrows->clicked_w, width);
        QCOMPARE(arrows->clicked_h, 2 * width);
        QCOMPARE(arrows->click_view_mode, 1);
    }

    void handlesAreRecorded() {
        Splitter splitter;
        splitter.addWidget(new QWidget);
        splitter.addWidget(new QWidget);
        QCOMPARE(splitter.next_handle_click, false);
        splitter.setNextAddClick(2, Qt::red);
        splitter.addWidget(new QWidget);
        splitter.addWidget(new QWidget);  // one-shot: a plain handle again
        // QSplitter makes a handle for every widget, the hidden one of the first included, so four
        // panes give four entries.
        QCOMPARE(splitter.items_handle.size(), 4);
        QCOMPARE(splitter.handles_size, QList<int>({0, 0, 0, 0}));
        QVERIFY(!qobject_cast<SplitterHandle*>(splitter.handle(1)));
        auto* arrows = qobject_cast<SplitterHandle*>(splitter.handle(2));
        QVERIFY(arrows);
        QCOMPARE(arrows->index, 2);
        QCOMPARE(arrows->click_view_mode, 2);
        QCOMPARE(arrows->color, QColor(Qt::red));
        QVERIFY(!qobject_cast<SplitterHandle*>(splitter.handle(3)));
    }

    void collapseAndRestore_data() {
        QTest::addColumn<bool>("left_arrow");
        QTest::addColumn<QList<int>>("before");      // L, R
        QTest::addColumn<QList<int>>("remembered");  // of pane 0, pane 1
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QList<int>>("remembered_after");
        using L = QList<int>;
        QTest::newRow("left collapses left pane") << true << L{200, 101} << L{0, 0} << L{0, 301} << L{200, 0};
        QTest::newRow("left on collapsed left pane") << true << L{0, 301} << L{0, 0} << L{0, 301} << L{0, 0};
        // With the right pane closed, the left arrow brings it back. Nothing is remembered, so it
        // gets half, 301 / 2 = 150, and the other pane keeps 151. The odd total shows which side
        // has the spare pixel.
        QTest::newRow("left first restore halves") << true << L{301, 0} << L{0, 0} << L{151, 150} << L{0, 0};
        QTest::newRow("left restores remembered")
            << true << L{301, 0} << L{0, 100} << L{201, 100} << L{0, 100};
        // A remembered 301 would leave the other pane nothing, so the half is used instead. The
        // memory itself stays as it was.
        QTest::newRow("left remembered too big")
            << true << L{301, 0} << L{0, 301} << L{151, 150} << L{0, 301};
        QTest::newRow("right collapses right pane")
            << false << L{200, 101} << L{0, 0} << L{301, 0} << L{0, 101};
        QTest::newRow("right on collapsed right pane")
            << false << L{301, 0} << L{7, 7} << L{301, 0} << L{7, 7};
        QTest::newRow("right first restore halves")
            << false << L{0, 301} << L{0, 0} << L{150, 151} << L{0, 0};
        QTest::newRow("right restores remembered")
            << false << L{0, 301} << L{120, 0} << L{120, 181} << L{120, 0};
        QTest::newRow("right remembered too big")
            << false << L{0, 301} << L{400, 0} << L{150, 151} << L{400, 0};
    }
    void collapseAndRestore() {
        QFETCH(bool, left_arrow);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, remembered);
        QFETCH(QList<int>, after);
        QFETCH(QList<int>, remembered_after);
        ArrowSplitter s(301);
        QVERIFY(QTest::qWaitForWindowExposed(&s.splitter));
        // The sizes in a row must add up to 301. QSplitter would spread any difference over the
        // panes, and the next check would fail.
        s.splitter.setSizes(before);
        QCOMPARE(s.splitter.sizes(), before);
        s.splitter.handles_size = remembered;
        if (left_arrow) {
            s.splitter.onLeftClicked(1);
        } else {
            s.splitter.onRightClicked(1);
        }
        QCOMPARE(s.splitter.sizes(), after);
        QCOMPARE(s.splitter.handles_size, remembered_after);
    }

    void bothPanesEmptyDoNothing() {
        // The window is only as wide as the handle, so neither arrow has anything to collapse or
        // to share out.
        ArrowSplitter s(0);
        QVERIFY(QTest::qWaitForWindowExposed(&s.splitter));
        s.splitter.setSizes({0, 0});
        QCOMPARE(s.splitter.sizes(), QList<int>({0, 0}));
        s.splitter.onLeftClicked(1);
        s.splitter.onRightClicked(1);
        QCOMPARE(s.splitter.sizes(), QList<int>({0, 0}));
        QCOMPARE(s.splitter.handles_size, QList<int>({0, 0}));
    }

    // Indexes without a pane on both sides are ignored: the panes and what is remembered stay.
    void indexesWithoutPanesDoNothing() {
        ArrowSplitter s(300);
        QVERIFY(QTest::qWaitForWindowExposed(&s.splitter));
        s.splitter.setSizes({200, 100});
        // These differ from the sizes, so a click wrongly acted on would show up either here or in
        // the panes.
        s.splitter.handles_size = {120, 180};
        for (int index : {0, 2, 5, -1}) {
            s.splitter.onLeftClicked(index);
            s.splitter.onRightClicked(index);
            QCOMPARE(s.splitter.sizes(), QList<int>({200, 100}));
            QCOMPARE(s.splitter.handles_size, QList<int>({120, 180}));
        }
    }

    // Placement 0, 6 px: the left band is 0..12, the right band above 12 up to 24.
    void pressBandsDriveTheArrows() {
        ArrowSplitter s(300);
        QVERIFY(QTest::qWaitForWindowExposed(&s.splitter));
        s.splitter.setSizes({200, 100});
        QSignalSpy left(s.handle, &SplitterHandle::left_clicked);
        QSignalSpy right(s.handle, &SplitterHandle::right_clicked);

        QTest::mousePress(s.handle, Qt::LeftButton, {}, QPoint(3, 30));  // outside: a drag start
        QTest::mouseRelease(s.handle, Qt::LeftButton, {}, QPoint(3, 30));
        QCOMPARE(left.count() + right.count(), 0);

        QTest::mousePress(s.handle, Qt::LeftButton, {}, QPoint(3, 12));
        QTest::mouseRelease(s.handle, Qt::LeftButton, {}, QPoint(3, 12));
        QCOMPARE(left.count(), 1);
        QCOMPARE(left.at(0).at(0).toInt(), 1);
        QCOMPARE(s.splitter.sizes(), QList<int>({0, 300}));

        // The signal is still sent, but the remembered 200 must not be replaced by the present 0:
        // the right press below relies on it.
        QTest::mousePress(s.handle, Qt::LeftButton, {}, QPoint(3, 0));  // again: nothing left to collapse
        QTest::mouseRelease(s.handle, Qt::LeftButton, {}, QPoint(3, 0));
        QCOMPARE(s.splitter.sizes(), QList<int>({0, 300}));

        // Any button counts; the right arrow brings the remembered 200 back.
        QTest::mousePress(s.handle, Qt::RightButton, {}, QPoint(3, 13));
        QTest::mouseRelease(s.handle, Qt::RightButton, {}, QPoint(3, 13));
        QCOMPARE(right.count(), 1);
        QCOMPARE(s.splitter.sizes(), QList<int>({200, 100}));

        // 25 is the first pixel past the right band. The total stays at 3: left at 12 and 0, right
        // at 13.
        QTest::mousePress(s.handle, Qt::LeftButton, {}, QPoint(3, 25));
        QTest::mouseRelease(s.handle, Qt::LeftButton, {}, QPoint(3, 25));
        QCOMPARE(left.count() + right.count(), 3);
    }

    void cursorOverArrowsAndBar() {
        ArrowSplitter s(300);
        QVERIFY(QTest::qWaitForWindowExposed(&s.splitter));
        const auto move = [&](int y) {
            QMouseEvent event(QEvent::MouseMove, QPointF(3, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(s.handle, &event);
            return s.handle->cursor().shape();
        };
        QCOMPARE(move(20), Qt::ArrowCursor);
        QCOMPARE(move(100), Qt::SplitHCursor);
        // 24 is the last pixel of the right band and 25 the first of the bar, so the cursor
        // changes exactly where presses stop counting.
        QCOMPARE(move(24), Qt::ArrowCursor);
        QCOMPARE(move(25), Qt::SplitHCursor);
    }

    // Placement 0 draws the arrows half a handle width (3 px) below their press bands.
    void arrowsArePaintedBelowTheBands() {
        ArrowSplitter s(300);
        QVERIFY(QTest::qWaitForWindowExposed(&s.splitter));
        const QImage image = s.handle->grab().toImage();
        const QColor arrow(Qt::darkGray);
        // Both points lie in the row where their triangle is widest, x from 1 to 4, between the
        // tip and the base.
        QCOMPARE(image.pixelColor(3, 9), arrow);   // inside the left arrow (4,4) (1,9) (4,14)
        QCOMPARE(image.pixelColor(2, 21), arrow);  // inside the right arrow (1,16) (4,21) (1,26)
        QVERIFY(image.pixelColor(3, 2) != arrow);  // above the drawn arrows, inside the left band
        QVERIFY(image.pixelColor(2, 40) != arrow);
    }
};

RFTOOL_TEST_MAIN(SplitterTest)
#include "test_splitter.moc"
