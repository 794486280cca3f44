/*
 * Checks the two combo boxes that stand in for a plain form box: how they take over its layout
 * cell and settings, how wide their list opens, and how typed text filters and picks items. Each
 * test builds its own widgets, drives them with direct calls, key events or signals, and compares
 * the state that results. The popup tests and filterAndEnter show a window and wait for its
 * exposure first, as they depend on real geometry and events. In the replacement test, facts about
 * the old box are read before the new one is built, because that constructor deletes the old box.
 */
#include <QAbstractItemView>
#include <QCompleter>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>
#include <functional>

#include "combox/combox.h"
#include "combox/extended_combox.h"
#include "test_main.h"

namespace {

// Forty labels from 2402 MHz to 2480 MHz, so the index is (MHz - 2402) / 2. The indexes expected
// below follow from that: 2450 MHz is at (2450 - 2402) / 2 = 24.
QStringList channelItems() {
    QStringList items;
    for (int i = 0; i < 40; ++i) {
        items << QStringLiteral("%1 MHz").arg(2402 + 2 * i);
    }
    return items;
}

// A combo box dressed as the form dresses its boxes.
QComboBox* makeFormBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("bluetoothTxChCbx"));
    // These values differ from Qt's defaults, so a replacement that fails to copy one of them is
    // caught by the comparisons in replacementTakesTheCell().
    box->setMinimumContentsLength(5);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setMaximumSize(400, 60);
    box->setMinimumSize(40, 10);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    font.setBold(true);
    box->setFont(font);
    box->setStyleSheet(QStringLiteral("color: rgb(1, 2, 3);"));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

using Replace = std::function<QComboBox*(QWidget*, QComboBox*, QLayout*)>;

// Turns a row's kind into a constructor call, returned as a plain QComboBox pointer. Anything but
// "MyQComboBox" yields an ExtendedComboBox, so a misspelt kind shows up at the class name check.
Replace replacer(const QString& kind) {
    if (kind == QLatin1String("MyQComboBox")) {
        return [](QWidget* p, QComboBox* f, QLayout* l) -> QComboBox* { return new MyQComboBox(p, f, l); };
    }
    return
        [](QWidget* p, QComboBox* f, QLayout* l) -> QComboBox* { return new ExtendedComboBox(p, 12, f, l); };
}

}  // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills
// the table for the slot it is named after, which then runs once per row.
class ComboxTest : public QObject {
    Q_OBJECT

private slots:
    void replacementTakesTheCell_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("layout");
        // Two kinds times three layouts make six rows, named like "MyQComboBox in grid".
        for (const char* kind : {"MyQComboBox", "ExtendedComboBox"}) {
            for (const char* layout : {"grid", "hbox", "vbox"}) {
                QTest::newRow(qPrintable(QStringLiteral("%1 in %2").arg(kind, layout)))
                    << QString::fromLatin1(kind) << QString::fromLatin1(layout);
            }
        }
    }
    void replacementTakesTheCell() {
        QFETCH(QString, kind);
        QFETCH(QString, layout);
        QWidget page;
        QLayout* lay = nullptr;
        QComboBox* member = nullptr;
        QLabel* before = new QLabel(&page);
        QLabel* after = new QLabel(&page);
        if (layout == QLatin1String("grid")) {
            auto* grid = new QGridLayout(&page);
            grid->addWidget(before, 0, 0);
            member = makeFormBox(&page);
            // Spanning two rows and two columns: it comes back as one cell, top left.
            grid->addWidget(member, 1, 1, 2, 2);
            grid->addWidget(after, 3, 0);
            lay = grid;
        } else {
            auto* box_layout = layout == QLatin1String("hbox")
                                   ? static_cast<QBoxLayout*>(new QHBoxLayout(&page))
                                   : static_cast<QBoxLayout*>(new QVBoxLayout(&page));
            box_layout->addWidget(before);
            member = makeFormBox(&page);
            // The box goes between two labels, at index 1. A replacement that was merely appended
            // would end up at index 2 and fail the order check.
            box_layout->addWidget(member);
            box_layout->addWidget(after);
            lay = box_layout;
        }
        // Copies are taken now because the old box no longer exists once the replacement has been
        // constructed.
        const QFont form_font = member->font();
        const int form_height = member->height();
        // A QPointer becomes null when its object is destroyed. No event loop runs before the
        // check, so deleteLater() would not be enough: the old box must be deleted inside the
        // constructor.
        QPointer<QComboBox> form_box(member);

        member = replacer(kind)(&page, member, lay);

        QVERIFY(form_box.isNull());
        QCOMPARE(QString::fromLatin1(member->metaObject()->className()), kind);
        QCOMPARE(member->parentWidget(), &page);
        if (auto* grid = qobject_cast<QGridLayout*>(lay)) {
            QCOMPARE(grid->itemAtPosition(1, 1)->widget(), member);
            int r, c, rs, cs;
            grid->getItemPosition(grid->indexOf(member), &r, &c, &rs, &cs);
            QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({1, 1, 1, 1}));
            // The old box covered rows 1 to 2 and columns 1 to 2, so this position was occupied.
            // It must be empty now that the span has shrunk to one cell.
            QVERIFY(grid->itemAtPosition(2, 2) == nullptr);
        } else {
            QCOMPARE(lay->count(), 3);
            QCOMPARE(lay->itemAt(0)->widget(), before);
            QCOMPARE(lay->itemAt(1)->widget(), member);
            QCOMPARE(lay->itemAt(2)->widget(), after);
        }

        QCOMPARE(member->objectName(), QStringLiteral("bluetoothTxChCbx"));
        QCOMPARE(member->minimumContentsLength(), 5);
        QCOMPARE(member->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
        QCOMPARE(member->maximumWidth(), 400);
        QCOMPARE(member->minimumWidth(), 40);
        // An unshown child widget has Qt's default size of 100 x 30, and the limits of 10 and 60
        // leave that height alone. The replacement is then fixed at this height: both of its
        // height limits become 30 rather than 10 and 60.
        QCOMPARE(form_height, 30);
        QCOMPARE(member->minimumHeight(), form_height);
        QCOMPARE(member->maximumHeight(), form_height);
        QCOMPARE(member->font().family(), form_font.family());
        QVERIFY(member->font().bold());
        // The size is not copied as 12 points. The new font's pixel size equals the line height of
        // the old font.
        QCOMPARE(member->font().pixelSize(), QFontMetrics(form_font).height());
        QCOMPARE(member->styleSheet(), QStringLiteral("color: rgb(1, 2, 3);"));
        QCOMPARE(member->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    }

    void myComboBoxLeavesOtherLayoutsAlone() {
        QWidget page;
        auto* form_layout = new QFormLayout(&page);
        QPointer<QComboBox> form_box(makeFormBox(&page));
        form_layout->addRow(QStringLiteral("x"), form_box.data());
        // With a form layout nothing is taken over: the old box survives in its place and its
        // settings are not copied. The new box is declared after the page, so it is destroyed
        // first and the page never tries to delete an object on the stack.
        MyQComboBox box(&page, form_box, form_layout);
        QVERIFY(!form_box.isNull());
        // The row's label is item 0, which puts the field at 1.
        QCOMPARE(form_layout->indexOf(form_box), 1);
        QVERIFY(box.objectName().isEmpty());
        box.addItem(QStringLiteral("abc"));
        // The fit width is the widest item's text plus two spaces, measured in the box's own font,
        // plus 20.
        QCOMPARE(box.calcDropDownFitWidth(),
                 QFontMetrics(box.font()).horizontalAdvance(QStringLiteral("abc  ")) + 20);
    }

    void fitWidth() {
        MyQComboBox box;
        // An empty list gives 0, not the bare 20 of padding.
        QCOMPARE(box.calcDropDownFitWidth(), 0);
        box.addItems({QStringLiteral("1M PHY"), QStringLiteral("Coded PHY(S=8)"), QStringLiteral("2M PHY")});
        // A box built without a form box to copy is expected to measure like this font at 12
        // pixels.
        QFont measure(QStringLiteral("Times New Roman"));
        measure.setPixelSize(12);
        const QFontMetrics metrics(measure);
        QCOMPARE(box.calcDropDownFitWidth(),
                 metrics.horizontalAdvance(QStringLiteral("Coded PHY(S=8)  ")) + 20);
        // The last item added is narrower than the middle one, so this fails if the width came
        // from the last item instead of the widest.
        QVERIFY(box.calcDropDownFitWidth() > metrics.horizontalAdvance(QStringLiteral("2M PHY  ")) + 20);
    }

    // The list opens at the fit width, measured after the `clicked` handler refilled it; the
    // box gets its width constraints back afterwards.
    void popupWidensAfterRefill() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* box = new MyQComboBox(&window);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        box->resize(60, 30);
        box->setMinimumWidth(60);
        layout->addWidget(box);
        layout->addStretch();
        window.resize(800, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString long_item = QStringLiteral("A device name that is much wider than sixty pixels");
        int fit_at_click = -1;
        // The handler runs synchronously inside showPopup(), so the list is still empty when it
        // measures (0) and holds the long item by the time the popup width is worked out.
        connect(box, &MyQComboBox::clicked, box, [&] {
            fit_at_click = box->calcDropDownFitWidth();
            box->addItem(long_item);
        });
        box->showPopup();
        QCOMPARE(fit_at_click, 0);
        const int fit = box->calcDropDownFitWidth();
        QVERIFY(fit > 200);
        // The popup may become visible a little later than the call returns, so the check is
        // repeated for up to two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(box->view()->isVisible(), 2000);
        QVERIFY(box->view()->window()->width() >= fit);
        // Both limits end at Qt's defaults, 0 and QWIDGETSIZE_MAX, and not at the minimum of 60
        // set above.
        QCOMPARE(box->minimumWidth(), 0);
        QCOMPARE(box->maximumWidth(), QWIDGETSIZE_MAX);
        box->hidePopup();
    }

    void popupLeavesWideEnoughBoxAlone() {
        QWidget window;
        auto* box = new MyQComboBox(&window);
        box->setMinimumWidth(300);
        box->setMaximumWidth(500);
        box->resize(300, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(box, &MyQComboBox::clicked);
        // Neither popup needs more than the 300 pixels the box already has, so its limits of 300
        // and 500 must stay untouched. The signal still fires on both calls, even for the empty
        // list.
        box->showPopup();  // empty list: fit width 0
        box->hidePopup();
        box->addItem(QStringLiteral("short"));
        box->showPopup();
        box->hidePopup();
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(box->minimumWidth(), 300);
        QCOMPARE(box->maximumWidth(), 500);
    }

    void extendedPopupWidens() {
        QWidget window;
        auto* box = new ExtendedComboBox(&window);
        box->addItems(channelItems());
        // The limit of 40 is narrower than the list needs, which forces the widening path;
        // afterwards the limit is lifted entirely.
        box->setMaximumWidth(40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(box, &ExtendedComboBox::clicked);
        box->showPopup();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(box->maximumWidth(), QWIDGETSIZE_MAX);
        QTRY_VERIFY_WITH_TIMEOUT(box->view()->isVisible(), 2000);
        QVERIFY(box->view()->window()->width() >= box->calcDropDownFitWidth());
        box->hidePopup();
    }

    // Typed text filters, then Enter picks; the current index before the keys is 3 (2408 MHz).
    void filterAndEnter_data() {
        QTest::addColumn<QStringList>("typed");  // texts set in turn; "" empties the edit line
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<int>("selected");
        // Enter takes the first match in list order. Here that is 2450 MHz at index 24.
        QTest::newRow("digit 5") << QStringList{"5"}
                                 << QStringList{"2450 MHz", "2452 MHz", "2454 MHz", "2456 MHz", "2458 MHz"}
                                 << 24;
        // Emptying the edit line does not reset the matches, so Enter still picks the first one
        // for "46": 2446 MHz at (2446 - 2402) / 2 = 22.
        QTest::newRow("cleared keeps last matches")
            << QStringList{"46", ""}
            << QStringList{"2446 MHz", "2460 MHz", "2462 MHz", "2464 MHz", "2466 MHz", "2468 MHz"} << 22;
        // With no match, Enter keeps the current index of 3.
        QTest::newRow("nothing passes") << QStringList{"9999"} << QStringList{} << 3;
        QTest::newRow("case ignored") << QStringList{"80 mhz"} << QStringList{"2480 MHz"} << 39;
        QTest::newRow("letters of every item") << QStringList{"mHz"} << channelItems() << 0;
    }
    void filterAndEnter() {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, matches);
        QFETCH(int, selected);
        QWidget window;
        auto* box = new ExtendedComboBox(&window);
        box->addItems(channelItems());
        box->setCurrentIndex(3);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const QString& text : typed) {
            // The edit line shows the current item, so it is emptied before typing; otherwise the
            // keys would mix with "2408 MHz".
            box->lineEdit()->clear();
            QTest::keyClicks(box->lineEdit(), text);
        }
        // Compared before Enter, because picking an item rewrites the edit line.
        QCOMPARE(box->find_list_item, matches);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->currentIndex(), selected);
        QCOMPARE(box->count(), 40);  // the typed text is never added as an item
        QCOMPARE(box->lineEdit()->text(), box->itemText(selected));
    }

    void enterKeyAndFilterKeyColumn() {
        ExtendedComboBox box;
        box.addItems(channelItems());
        // setText() stands in for typing here, so filtering has to react to text set by code as
        // well as to key presses. 2478 MHz is item 38, and the keypad's Enter must work like
        // Return.
        box.lineEdit()->setText(QStringLiteral("2478"));
        QTest::keyClick(&box, Qt::Key_Enter);
        QCOMPARE(box.currentIndex(), 38);
        // A new model feeds the filter and the completer.
        QStringListModel model({QStringLiteral("1M PHY"), QStringLiteral("2M PHY")});
        box.setModel(&model);
        QCOMPARE(box.pFilterModel->sourceModel(), &model);
        QCOMPARE(box.completer->model(), box.pFilterModel);
        box.lineEdit()->setText(QStringLiteral("2m"));
        QCOMPARE(box.find_list_item, QStringList{QStringLiteral("2M PHY")});
    }

    void completerActivation() {
        ExtendedComboBox box;
        box.addItems(channelItems());
        QSignalSpy activated(&box, &QComboBox::textActivated);
        // Calls the slot directly, without a completer popup. The item is found by its text, (2420
        // - 2402) / 2 = 9, and textActivated is emitted once.
        box.on_completer_activated(QStringLiteral("2420 MHz"));
        QCOMPARE(box.currentIndex(), 9);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("2420 MHz"));
        box.on_completer_activated(QString());
        // Unlike the filter, this lookup is case sensitive. The lower-case text and the empty one
        // before it emit nothing and leave the index at 9.
        box.on_completer_activated(QStringLiteral("2420 mhz"));
        QCOMPARE(box.currentIndex(), 9);
        QCOMPARE(activated.count(), 1);
    }
};

RFTOOL_TEST_MAIN(ComboxTest)
#include "test_combox.moc"
