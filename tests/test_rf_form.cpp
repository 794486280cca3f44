/*
 * Checks the page that the generated form builds, before any panel or translation touches it:
 * widget classes, grid cells, tab order, captions, fonts and input limits. A single setupUi call
 * fills a plain dialog, and the tests then read from it without changing it, so they don't depend
 * on their order. Widgets are reached either by object name, through a search from the dialog, or
 * through the form's member pointers. The table-driven tests run once per row, with the object
 * name as the row's name, so that a failure names the widget at fault.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>

#include "test_main.h"
// The form's generated class comes with the page's header.
#include "rf_test/rf_test_dlg.h"

class RfFormTest : public QObject {
    Q_OBJECT

private:
    // Ancestor of the widgets that setupUi creates, so it owns them; the pointers in form are
    // valid just as long as page lives.
    QDialog page;
    Ui_rf_face form;

private slots:
    // QtTest calls this once, before the first test function. A second setupUi on the same dialog
    // would add a second set of widgets with the same names, and findChild could then return
    // either one.
    void initTestCase() { form.setupUi(&page); }

    // QtTest pairs this slot with widgetKinds by the _data suffix and fills the table before
    // running the test.
    void widgetKinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        const QList<QPair<const char*, const char*>> widgets = {
            {"rfLeftWidget", "QWidget"},
            {"rfRightWidget", "QWidget"},
            {"usbSettingGroupBox", "QGroupBox"},
            {"usbVidLineEdit", "QLineEdit"},
            {"usbPidLineEdit", "QLineEdit"},
            {"usbFilterLineEdit", "QLineEdit"},
            {"usbDevCBox", "QComboBox"},
            {"autoOpenCBox", "QCheckBox"},
            {"usbOpenCtrlBt", "QPushButton"},
            {"devVersionLabel", "QLabel"},
            {"bluetoothRadioBt", "QRadioButton"},
            {"rf24gRadioBt", "QRadioButton"},
            {"stackedWidget", "QStackedWidget"},
            {"bluetoothRfModeTab", "QTabWidget"},
            {"bluetoothStartBt", "QPushButton"},
            {"rf24gRfModeTab", "QTabWidget"},
            {"rf24gStartBt", "QPushButton"},
            {"bluetoothTxPackNumLEdit", "QLineEdit"},
            {"bluetoothTxPknExpLabel", "QLabel"},
            {"bluetoothTxContLEdit", "QLineEdit"},
            {"bluetoothRxReadRxCntBt", "QPushButton"},
            {"bluetoothRdRssiCkBox", "QCheckBox"},
            {"bluetoothRxMegViewCkBox", "QCheckBox"},
            {"rf24gHopTxCountEdit", "QLineEdit"},
            {"rf24gTxCountLEdit", "QLineEdit"},
            {"rf24gTxCountRxpLabel", "QLabel"},
            {"rf24gTxWaitLEdit", "QLineEdit"},
            {"rf24gRxTimeEdit", "QLineEdit"},
            {"rf24gRxContEdit", "QLineEdit"},
            {"rf24gRxMegViewCkBox", "QCheckBox"},
            {"rf24gRxWaiTimeLabel", "QLabel"},
            {"rfLogTabWidget", "QTabWidget"},
            {"rfTestLogPTE", "QPlainTextEdit"},
            {"rfTranLogPTE", "QPlainTextEdit"},
        };
        for (const auto& [name, kind] : widgets) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind);
        }
    }
    void widgetKinds() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        // Searching for QWidget rather than the expected class keeps the two failures apart: a
        // missing name stops at the next check, a wrong class at the comparison after it.
        auto* w = page.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        // className() gives the exact class, so a subclass with its own Q_OBJECT fails here where
        // a qobject_cast would accept it. For rfLeftWidget this matters most, since each widget
        // can be cast to QWidget.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    }

    // The panels replace each combo box inside the layout named here, and put each label's
    // value beside it; a box in another layout or cell would be lost by the replacement.
    void comboBoxCells_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("row");
        // There is no column field because the test expects each box in column 1, beside its label
        // in column 0.
        struct Cell {
            const char* name;
            const char* layout;
            int row;
        };
        const QList<Cell> cells = {
            {"usbDevCBox", "usbGridLayout", 3},
            {"bluetoothTxChCbx", "bluetoothTxTabLayout", 0},
            {"bluetoothTxDataLenCbx", "bluetoothTxTabLayout", 1},
            {"bluetoothTxPayloadCbx", "bluetoothTxTabLayout", 2},
            {"bluetoothTxPhyCbx", "bluetoothTxTabLayout", 3},
            {"bluetoothTxPowCbx", "bluetoothTxTabLayout", 4},
            {"bluetoothRxChCbx", "bluetoothRxGridLayout", 0},
            {"bluetoothRxPhyCbx", "bluetoothRxGridLayout", 1},
            {"bluetoothRxModuIdxCbx", "bluetoothRxGridLayout", 2},
            {"bluetoothCarrierChCbx", "bluetoothCarrierTabLayout", 0},
            {"bluetoothCarrierPowCbx", "bluetoothCarrierTabLayout", 1},
            {"rf24gCarrierChCbx", "rf24gCarrierTabLayout", 0},
            {"rf24gCarrierPowCbx", "rf24gCarrierTabLayout", 1},
            {"rf24gHopMinChCbx", "rf24gHopTabLayout", 0},
            {"rf24gHopMaxChCbx", "rf24gHopTabLayout", 1},
            {"rf24gHopPowCbx", "rf24gHopTabLayout", 2},
            {"rf24gHopPhyCbx", "rf24gHopTabLayout", 3},
            {"rf24gHopTimeCbx", "rf24gHopTabLayout", 4},
            {"rf24gTxFreqCbx", "rf24gTxTabLayout", 0},
            {"rf24gTxPowCbx", "rf24gTxTabLayout", 1},
            {"rf24gTxPhyCbx", "rf24gTxTabLayout", 2},
            {"rf24gRxChCbx", "rf24gRxGridLayout", 0},
            {"rf24gRxPhyCbx", "rf24gRxGridLayout", 1},
        };
        for (const Cell& c : cells) {
            QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.layout) << c.row;
        }
    }
    // For the row of bluetoothTxPhyCbx the box must be a direct item of bluetoothTxTabLayout at
    // row 3, column 1, with its label at row 3, column 0.
    void comboBoxCells() {
        QFETCH(QString, name);
        QFETCH(QString, layout);
        QFETCH(int, row);
        auto* box = page.findChild<QComboBox*>(name);
        QVERIFY2(box, qPrintable(name));
        // findChild also accepts subclasses of QComboBox, so the exact class is compared
        // separately.
        QCOMPARE(QString::fromLatin1(box->metaObject()->className()), QStringLiteral("QComboBox"));
        auto* grid = page.findChild<QGridLayout*>(layout);
        QVERIFY(grid);
        // indexOf looks at the layout's own items and gives -1 for a box that sits in another
        // layout, even one nested in this grid.
        const int index = grid->indexOf(box);
        QVERIFY(index >= 0);
        // Starts with a position that no item can have. The spans are needed for the call but are
        // not compared.
        int r = -1, c = -1, rs = 0, cs = 0;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        QCOMPARE(r, row);
        QCOMPARE(c, 1);
        // The label of the row sits right-aligned in column 0.
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        // The cast also gives null when the cell holds a widget that is not a label.
        QVERIFY(label);
        // alignment() combines horizontal and vertical flags in one value, so each is tested by
        // its own bit.
        QVERIFY(label->alignment() & Qt::AlignRight);
        QVERIFY(label->alignment() & Qt::AlignVCenter);
    }

    // Positions matter because indexes carry meaning: the dialog's tests expect the stacked
    // widget's index to equal the device mode, 0 for Bluetooth and 1 for 2.4G. Swapping two pages
    // in the form would show the wrong one without any build error.
    void indexOrders() {
        QCOMPARE(form.stackedWidget->count(), 2);
        QCOMPARE(form.stackedWidget->widget(0), form.bluetoothRfPage);
        QCOMPARE(form.stackedWidget->widget(1), form.rf24gRfPage);

        const QStringList bt = {"bluetoothTxTab", "bluetoothRxTab", "bluetoothCarrierTab"};
        const QStringList bt_titles = {"Tx", "Rx", "Carrier"};
        // Must come before the loop: with a tab too few, widget(i) would be null and objectName()
        // would be called on it.
        QCOMPARE(form.bluetoothRfModeTab->count(), bt.size());
        for (int i = 0; i < bt.size(); ++i) {
            QCOMPARE(form.bluetoothRfModeTab->widget(i)->objectName(), bt[i]);
            QCOMPARE(form.bluetoothRfModeTab->tabText(i), bt_titles[i]);
        }
        // The order differs from the Bluetooth tabs: index 0 is Carrier here but Tx there, so a
        // tab index can't be carried over from one page to the other.
        const QStringList g = {"rf24gCarrierTab", "rf24gHopTab", "rf24gTxTab", "rf24gRxTab"};
        const QStringList g_titles = {"Carrier", "Hop", "Tx", "Rx"};
        QCOMPARE(form.rf24gRfModeTab->count(), g.size());
        for (int i = 0; i < g.size(); ++i) {
            QCOMPARE(form.rf24gRfModeTab->widget(i)->objectName(), g[i]);
            QCOMPARE(form.rf24gRfModeTab->tabText(i), g_titles[i]);
        }
        QCOMPARE(form.rfLogTabWidget->count(), 2);
        QCOMPARE(form.rfLogTabWidget->widget(0), form.rfTestLogTab);
        QCOMPARE(form.rfLogTabWidget->widget(1), form.rfTranLogTab);
        // These are the form's own captions. After initFace with the English model, the dialog's
        // tests expect "Test Information" and "Test Communication Information" in their place.
        QCOMPARE(form.rfLogTabWidget->tabText(0), QString::fromUtf8("测试信息"));
        QCOMPARE(form.rfLogTabWidget->tabText(1), QString::fromUtf8("测试通讯"));
    }

    // Qt Designer saves the tab in front as part of the form, so saving it with another tab open
    // would change the page first shown.
    void startingIndexes() {
        QCOMPARE(form.stackedWidget->currentIndex(), 0);
        QCOMPARE(form.bluetoothRfModeTab->currentIndex(), 0);
        QCOMPARE(form.rf24gRfModeTab->currentIndex(), 0);
        QCOMPARE(form.rfLogTabWidget->currentIndex(), 0);
    }

    void pageLayoutAndTexts() {
        // The dialog is never shown here, so this is the size set by the form, not one adjusted by
        // a window manager. The dialog's layout test relies on the same width of 1037.
        QCOMPARE(page.size(), QSize(1037, 731));
        QCOMPARE(page.font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(page.windowTitle(), QStringLiteral("rf_face"));
        QCOMPARE(form.rfFaceLayout->stretch(0), 1);
        QCOMPARE(form.rfFaceLayout->stretch(1), 2);
        QCOMPARE(form.rfFaceLayout->contentsMargins(), QMargins(0, 5, 0, 0));
        QCOMPARE(form.usbVidLabel->text(), QStringLiteral("USB VID 0x"));
        QCOMPARE(form.usbPidLabel->text(), QStringLiteral("USB PID 0x"));
        QCOMPARE(form.bluetoothStartBt->text(), QString::fromUtf8("开始测试"));
        QVERIFY(form.devVersionLabel->text().isEmpty());
        QCOMPARE(form.usbDevCBox->minimumContentsLength(), 5);
        QCOMPARE(form.usbDevCBox->sizeAdjustPolicy(), QComboBox::AdjustToContents);
        // This is QComboBox's default policy, unlike that of the USB box above, which follows its
        // contents each time they change.
        QCOMPARE(form.bluetoothCarrierPowCbx->sizeAdjustPolicy(), QComboBox::AdjustToContentsOnFirstShow);
        const QFont combo_font = form.bluetoothTxChCbx->font();
        QCOMPARE(combo_font.pointSize(), 12);
        QVERIFY(combo_font.bold());
        QCOMPARE(form.rf24gStartBt->font().pointSize(), 14);
        // weight() returns an int in Qt 5 while QFont::Normal is an enum value; QCOMPARE needs
        // both sides to have the same type.
        QCOMPARE(form.rf24gStartBt->font().weight(), int(QFont::Normal));
    }

    void editLimits() {
        QCOMPARE(form.bluetoothTxPackNumLEdit->maxLength(), 5);
        QCOMPARE(form.bluetoothTxContLEdit->maxLength(), 5);
        QCOMPARE(form.bluetoothTxPackNumLEdit->maximumWidth(), 80);
        // The other test edits are checked by their owners, not limited by the form.
        for (QLineEdit* e : {form.rf24gHopTxCountEdit, form.rf24gTxCountLEdit, form.rf24gTxWaitLEdit,
                             form.rf24gRxTimeEdit, form.rf24gRxContEdit}) {
            // 32767 is QLineEdit's default, so this fails as soon as someone sets a limit on one
            // of these edits in the form.
            QCOMPARE(e->maxLength(), 32767);
        }
        for (QPlainTextEdit* pane : {form.rfTestLogPTE, form.rfTranLogPTE}) {
            QVERIFY(pane->isReadOnly());
            // Without wrapping, a long log line stays on one row and the pane scrolls sideways.
            QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        }
    }
};

// The class has Q_OBJECT but is declared in a source file, so moc's output has to be included
// below it, where the full class is visible.
RFTOOL_TEST_MAIN(RfFormTest)
#include "test_rf_form.moc"
