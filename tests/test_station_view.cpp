// The station view in the main window: a row of units tested at once, each tile with its own
// verdict and log, the records in the page's keeper, one owner of the adapters between the page and
// the station, a refused plan, and the texts in both languages.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>

#include "box_answerer.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "page_fixture.h"
#include "radio_wire.h"
#include "records/production_settings.h"
#include "records/record_keeper.h"
#include "records/records_store.h"
#include "rf_test/panels/usb_setting_ctrl.h"
#include "rf_test/records_ctrl.h"
#include "station_view/calibration_dialog.h"
#include "station_view/golden_units_dialog.h"
#include "station_view/slot_tile.h"
#include "station_view/station_view.h"
#include "test_main.h"
#include "widget_lookup.h"

namespace {

// Upper bound for waits on whole test runs. The QTRY macros return as soon as their condition
// holds, so a passing test does not spend this time.
constexpr int RUN_TIMEOUT_MS = 60000;
// The first test clicks the slots 0 to 7 from a literal list and expects a place at index 3, so a
// change of this number needs that list changed with it.
constexpr int ROW = 8;
constexpr int FAILING_SLOT = 2;

// A counted burst, then a receiver test that fails a unit which hears too little of the reference.
const QByteArray TWO_STEP_PLAN = R"({"steps": [
    {"name": "burst", "mode": "bt_tx", "params": {"packets": 100}},
    {"name": "receive", "mode": "bt_rx", "params": {"expected_packets": 1000}, "duration_ms": 300,
     "uses": "reference_tx", "limits": {"per_max_percent": 10}}]})";
// Ten minutes of carrier against a RUN_TIMEOUT_MS of one minute: when a test sees the station idle
// within its wait, the stop ended the run and not the plan.
const QByteArray ENDLESS_PLAN = R"({"steps": [{"mode": "bt_carrier", "duration_ms": 600000}]})";

// With 1000 packets expected, 950 heard is a loss of 5 %, inside the plan's limit of 10 %. The
// unused slot number is there to fit the signature plugRow takes.
void hearsWell(sim::Adapter& adapter, int) {
    adapter.setLeRxCount(950);
}

// The main window on the station tab, on an empty bench.
struct StationFixture {
    PageFixture page;
    StationView* view = nullptr;
    QTemporaryDir dir;

    StationFixture() {
        page.window->face_tab_bar->setCurrentIndex(1);
        view = page.window->station_view;
        if (view == nullptr) {
            // Ends the program instead of failing one check: a QVERIFY here would only leave the
            // constructor, and the test would go on with a null view.
            qFatal("no station view");
        }
    }

    // Returns the full path inside the fixture's temporary directory, so the file lasts no longer
    // than the fixture. QVERIFY cannot be used here, since it returns without a value; a short
    // write is fatal as well as a failed open.
    QString writePlan(const QString& name, const QByteArray& json) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        // The file object goes out of scope on return, which flushes and closes it before the
        // caller hands the path to the view.
        return path;
    }

    // Through the view's button and its chooser, as the user loads one.
    void choosePlan(const QString& path) {
        // Must be set before the click, which would otherwise use the view's own chooser. The path
        // is captured by value because the function stays in the view after this call has
        // returned.
        view->open_file_chooser = [path](const FileFilters&, const QString&, const QString&) { return path; };
        QTest::mouseClick(child<QPushButton>(*view, "stationLoadPlanBt"), Qt::LeftButton);
    }

    // Slots count from 0 and the object names from 1: slot 2 is found as slotTile3.
    SlotTile* tile(int slot) const {
        return child<SlotTile>(*view, qPrintable(QStringLiteral("slotTile%1").arg(slot + 1)));
    }

    // The label is looked up by object name inside the one tile, so the same name can serve for
    // every slot.
    QString tileText(int slot, const char* label) const { return child<QLabel>(*tile(slot), label)->text(); }

    // A row of adapters whose slots the view shows.
    std::vector<std::shared_ptr<sim::Adapter>> plugRow(
        int count, const std::function<void(sim::Adapter&, int)>& prepare = hearsWell) {
        auto row = sim::Bench::instance().plugRow(count, prepare);
        // A failing QTRY macro does a plain return, which would not compile in a function that
        // returns a vector, hence the void lambda. A failure leaves only the lambda: the test is
        // marked failed, but the row is still returned and the caller runs on.
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(view->station()->slotCount(), count, 10000);
            // A slot counted is not yet taken as a slot with its unit in it, so each one is waited
            // for until it reports its adapter present.
            for (int slot = 0; slot < count; ++slot) {
                QTRY_VERIFY(view->station()->status(slot).present);
            }
        }();
        return row;
    }
};

// Acts on the golden units dialog once it is open (modal), then closes it if the act left it open,
// so no test blocks on it.
class GoldenDialogDriver : public QObject {
public:
    // Create the driver before the click that opens the dialog. That click does not return while
    // the modal dialog is open, so the act has to run from this timer, inside the dialog's own
    // event loop.
    explicit GoldenDialogDriver(std::function<void(GoldenUnitsDialog&)> act_) : act(std::move(act_)) {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<GoldenUnitsDialog*>(QApplication::activeModalWidget());
            // Null while no modal window is up or another kind of window is; the timer then simply
            // tries again 20 ms later.
            if (dialog == nullptr) {
                return;
            }
            // Stopped before the act, because an act that runs a nested event loop would otherwise
            // let the timer start it a second time.
            timer.stop();
            act(*dialog);
            // Set only once the act has returned, so a test that checks it knows that the dialog
            // was found and the act ran to its end.
            acted = true;
            // An act that closed the dialog has hidden it already. A reject after an accept would
            // overwrite the result with a refusal, so only a dialog still open is rejected.
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        timer.start(20);
    }

    bool acted = false;

private:
    // Acts capture the test's locals by reference, so those locals must be declared before the
    // driver and outlive it.
    std::function<void(GoldenUnitsDialog&)> act;
    QTimer timer;
};

// One golden unit in the dialog's last row, as a user types it.
void typeGoldenUnit(GoldenUnitsDialog& dialog, const QString& mac, const QString& reference) {
    // The click adds the row, so the row count is read only afterwards. The cells must already
    // hold items, as item() gives null for an empty cell.
    QTest::mouseClick(child<QPushButton>(dialog, "goldenAddBt"), Qt::LeftButton);
    auto* table = child<QTableWidget>(dialog, "goldenUnitsTable");
    const int row = table->rowCount() - 1;
    table->item(row, GoldenUnitsDialog::MAC_COLUMN)->setText(mac);
    table->item(row, GoldenUnitsDialog::NAME_COLUMN)->setText(QStringLiteral("Gold"));
    table->item(row, GoldenUnitsDialog::REFERENCE_COLUMN)->setText(reference);
}

// Colons with fewer than twelve digits between them are refused by the dialog; this one has six
// pairs, so it is the valid counterpart to the short MAC typed in the refusal test.
const QString GOLDEN_MAC = QStringLiteral("A4:C1:38:00:00:AA");
// Written exactly as referenceText() prints it, two decimals in the second field and one in the
// third, since a test compares the saved reference with this text character by character.
const QString GOLDEN_REFERENCE = QStringLiteral("2402:-40.00:0.0;2440:-41.50:0.5");

}  // namespace

class TestStationView : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The expected texts are English, and a plan, slots
    // or golden units left in the settings file by an earlier test would be loaded by the next
    // window.
    void init() {
        gol.language->setModel(LGM_EN);
        QFile::remove(productionSettingsPath());
    }

    // Runs after the test function has returned and its fixture is gone, so misuse of an adapter
    // while the window was being torn down is caught too.
    void cleanup() { QCOMPARE(sim::Bench::instance().misuseCount(), 0); }

    // Every tile reaches its own verdict, one slot's fault stays on its tile, the records carry the
    // slots, and each tile shows its own unit's log.
    void aRowTestsAtOnceEachTileWithItsOwnVerdictAndLog() {
        StationFixture fx;
        fx.choosePlan(fx.writePlan(QStringLiteral("row.json"), TWO_STEP_PLAN));
        // The label shows the file's name only, while the settings keep the full path.
        QCOMPARE(child<QLabel>(*fx.view, "stationPlanLabel")->text(), QStringLiteral("row.json"));
        auto* steps = child<QListWidget>(*fx.view, "stationStepsList");
        QCOMPARE(steps->count(), 2);
        QCOMPARE(steps->item(1)->text(), QStringLiteral("2. receive (bt_rx)  ·  uses reference_tx"));
        fx.plugRow(ROW, [](sim::Adapter& adapter, int slot) {
            // Far below the limit's 900 packets on one adapter only.
            adapter.setLeRxCount(slot == FAILING_SLOT ? 100 : 950);
        });
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationStartAllBt"), Qt::LeftButton);
        for (int slot = 0; slot < ROW; ++slot) {
            // Each tile is waited for in turn, but all the units run at once, so the later waits
            // are mostly over when they begin.
            QTRY_VERIFY_WITH_TIMEOUT(!fx.tileText(slot, "slotVerdictLabel").isEmpty(), RUN_TIMEOUT_MS);
        }
        // A verdict on every tile does not by itself mean that the station has finished, so its
        // idle state is awaited before anything is compared.
        QTRY_VERIFY(!fx.view->station()->busy());
        for (int slot = 0; slot < ROW; ++slot) {
            QCOMPARE(fx.tileText(slot, "slotVerdictLabel"),
                     slot == FAILING_SLOT ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
            QCOMPARE(fx.tileText(slot, "slotMacLabel"), "MAC: " + fx.view->station()->status(slot).mac);
            QVERIFY(fx.tileText(slot, "slotTimeLabel").startsWith(QStringLiteral("Time ")));
        }
        QVERIFY(fx.tileText(FAILING_SLOT, "slotReasonLabel").contains(QStringLiteral("PER")));
        QVERIFY(fx.tileText(0, "slotReasonLabel").isEmpty());

        RecordKeeper& keeper = fx.page.page->records_ctrl->keeper();
        // The query below reads the store, so the keeper must first have written what it was
        // given.
        QVERIFY(keeper.waitWritten(10000));
        const QVector<TestResult> kept = keeper.store().query(RecordFilter{});
        // One record for each step of each unit: 8 slots with 2 steps make 16.
        QCOMPARE(kept.size(), ROW * 2);
        QMap<QString, QStringList> verdicts;
        for (const TestResult& record : kept) {
            verdicts[record.slot] << verdictName(record.verdict);
        }
        // Exactly as many names as slots. A record with a missing or unknown slot name would add a
        // ninth key and fail here.
        QCOMPARE(verdicts.size(), ROW);
        for (int slot = 0; slot < ROW; ++slot) {
            // value() gives an empty list for a slot without records, which the size check then
            // reports; operator[] would insert the key instead.
            const QStringList of_slot = verdicts.value(Station::defaultSlotName(slot));
            QCOMPARE(of_slot.size(), 2);
            // Only the receiver step has the tight limit, so the failing slot need have just one
            // FAIL among its two records, and the other slots none.
            QCOMPARE(of_slot.contains(QStringLiteral("FAIL")), slot == FAILING_SLOT);
        }

        // A click on a tile shows that slot's unit, and only it.
        auto* log = child<QPlainTextEdit>(*fx.view, "stationLogPTE");
        auto* wire = child<QPlainTextEdit>(*fx.view, "stationTranLogPTE");
        // Each slot once, starting out of order, so that a log which merely followed the row's
        // order would not pass.
        for (int slot : {5, 1, 0, 2, 3, 4, 6, 7}) {
            QTest::mouseClick(fx.tile(slot), Qt::LeftButton);
            QCOMPARE(fx.view->selectedSlot(), slot);
            QVERIFY(fx.tile(slot)->isSelected());
            const QString text = log->toPlainText();
            for (int other = 0; other < ROW; ++other) {
                // The log must hold the MAC of the clicked slot and none of the other seven, which
                // shows that the units' logs are not mixed.
                QCOMPARE(text.contains(fx.view->station()->status(other).mac), other == slot);
            }
            // Both steps of the unit stay, though each run of an engine clears the page's panes.
            QCOMPARE(commandLabels(text).count(QStringLiteral("[LE Transmitter Test Command]")), 1);
            QVERIFY(text.contains(QStringLiteral("Rx Count: ")));
            QVERIFY(!wire->toPlainText().isEmpty());
        }

        // The plan and the slots are kept with the production settings, and the next start takes them.
        const ProductionSettings saved = ProductionSettings::load(productionSettingsPath());
        QCOMPARE(QFileInfo(saved.station_plan).fileName(), QStringLiteral("row.json"));
        QCOMPARE(saved.slot_layout.places.size(), ROW);
        // The row's ports run on from 1-1.1, so the place at index 3 is the fourth port.
        QCOMPARE(saved.slot_layout.places.at(3).port, QStringLiteral("1-1.4"));

        // A place found later becomes a slot of its own; the other slots keep their logs.
        sim::AdapterInfo further;
        // A port outside the row's places, so it cannot be taken for one of the existing slots.
        // Learning is not switched on here.
        further.port_path = "2-1";
        sim::Bench::instance().plug(further);
        QTRY_COMPARE(fx.view->station()->slotCount(), ROW + 1);
        // The last tile clicked was slot 7, so this click makes the view fetch the log of slot 0
        // anew after the row has grown.
        QTest::mouseClick(fx.tile(0), Qt::LeftButton);
        QVERIFY(log->toPlainText().contains(fx.view->station()->status(0).mac));
    }

    // The second window stands in for the next start: it reads the same settings file as the first
    // one wrote. init() removed any older file, so kept.json can only come from the choice made
    // here.
    void theSavedPlanIsLoadedAtTheNextStart() {
        QString path;
        {
            StationFixture fx;
            path = fx.writePlan(QStringLiteral("kept.json"), TWO_STEP_PLAN);
            fx.choosePlan(path);
            QCOMPARE(fx.view->station()->plan().steps.size(), 2);
            // Made while the first fixture still lives, because the plan file lies in that
            // fixture's temporary directory and is deleted with it.
            StationFixture again;
            QCOMPARE(child<QLabel>(*again.view, "stationPlanLabel")->text(), QStringLiteral("kept.json"));
            QCOMPARE(again.view->station()->plan().steps.size(), 2);
        }
    }

    void stopAllLeavesEveryRadioIdle() {
        StationFixture fx;
        fx.choosePlan(fx.writePlan(QStringLiteral("endless.json"), ENDLESS_PLAN));
        // The adapters are held here so that their radios can be looked at directly, and not only
        // through what the station says of them.
        const auto row = fx.plugRow(4);
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationStartAllBt"), Qt::LeftButton);
        // All four must be on air before the stop; stopping earlier could pass without a single
        // radio having been made to send.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(row.begin(), row.end(), [](const auto& a) { return radio_wire::onAirFor(*a, 1); }),
            RUN_TIMEOUT_MS);
        // The page's adapter controls are the station's meanwhile.
        QVERIFY(!fx.page.page->usbSettingGroupBox->isEnabled());
        QVERIFY(fx.tile(0)->stopBt->isEnabled());
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationStopAllBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.view->station()->busy(), RUN_TIMEOUT_MS);
        for (size_t slot = 0; slot < row.size(); ++slot) {
            QCOMPARE(row[slot]->radioState(), sim::RadioState::Idle);
            // The last request each adapter received must be the one that ends its test, so
            // nothing was sent to it after the stop. Having been on air, each has at least one
            // request, which back() needs.
            QVERIFY2(radio_wire::endsTheTest(row[slot]->requests().back()),
                     qPrintable(radio_wire::lastRequests(*row[slot])));
            // A unit stopped halfway must not count as good. Whether the tile then shows another
            // verdict or none is left open.
            QVERIFY(fx.tileText(int(slot), "slotVerdictLabel") != QStringLiteral("PASS"));
        }
        QVERIFY(fx.page.page->usbSettingGroupBox->isEnabled());
    }

    // The window closes with units on air: every slot stops and no radio is left sending.
    void closingTheWindowStopsTheStation() {
        // Declared outside the inner scope so that the adapters can still be examined after the
        // window and the fixture are gone.
        std::vector<std::shared_ptr<sim::Adapter>> row;
        {
            StationFixture fx;
            fx.choosePlan(fx.writePlan(QStringLiteral("endless.json"), ENDLESS_PLAN));
            row = fx.plugRow(3);
            QTest::mouseClick(child<QPushButton>(*fx.view, "stationStartAllBt"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(row.begin(), row.end(),
                                                 [](const auto& a) { return radio_wire::onAirFor(*a, 1); }),
                                     RUN_TIMEOUT_MS);
            fx.page.window->close();
        }
        for (const auto& adapter : row) {
            // Compared at once and without a wait: the stop has to be complete by the time the
            // window is destroyed.
            QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
        }
    }

    // One owner per adapter: the page with an adapter open keeps the station from starting, by
    // Start all, a tile's Start and the automatic mode alike.
    void thePageWithAnAdapterOpenKeepsTheStationFromStarting() {
        StationFixture fx;
        fx.choosePlan(fx.writePlan(QStringLiteral("row.json"), TWO_STEP_PLAN));
        fx.plugRow(2);
        // The same button opens and closes the adapter, and the click further down closes it
        // again.
        QTest::mouseClick(fx.page.page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(fx.page.page->usb_setting_ctrl->isOpen());

        // One Ok for each of the three refused starts: Start all, the tile's Start and the
        // automatic mode.
        BoxAnswerer answerer({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationStartAllBt"), Qt::LeftButton);
        QTest::mouseClick(fx.tile(1)->startBt, Qt::LeftButton);
        QTest::mouseClick(child<QCheckBox>(*fx.view, "stationAutoCkBox"), Qt::LeftButton);
        QTRY_COMPARE(answerer.texts.size(), 3);
        for (const QString& text : answerer.texts) {
            QVERIFY2(text.contains(QStringLiteral("The RF Test page is using the adapter")),
                     qPrintable(text));
        }
        // The click had ticked the box; the refusal must take the tick back, or the view would
        // show a mode that is not in force.
        QVERIFY(!child<QCheckBox>(*fx.view, "stationAutoCkBox")->isChecked());
        for (int slot = 0; slot < 2; ++slot) {
            QCOMPARE(fx.view->station()->status(slot).activity, SlotStatus::Activity::Idle);
            QVERIFY(!fx.view->station()->status(slot).automatic);
        }
        // Refusal comes before any unit is started, so the count is still zero and the wait for 2
        // below measures only the later runs.
        QCOMPARE(fx.view->station()->unitsStarted(), 0);

        // Closed there, the station may start; its automatic mode then holds the page's controls.
        QTest::mouseClick(fx.page.page->usbOpenCtrlBt, Qt::LeftButton);
        QVERIFY(!fx.page.page->usb_setting_ctrl->isOpen());
        QTest::mouseClick(child<QCheckBox>(*fx.view, "stationAutoCkBox"), Qt::LeftButton);
        QVERIFY(fx.tile(0)->autoCkBox->isChecked());
        QVERIFY(!fx.page.page->usbSettingGroupBox->isEnabled());
        // Both units were plugged in before the mode was switched on, and they are started without
        // a click on Start.
        QTRY_COMPARE_WITH_TIMEOUT(fx.view->station()->unitsStarted(), 2, RUN_TIMEOUT_MS);
        // Still the three boxes from before: with the adapter closed on the page, the station
        // starts without a message.
        QCOMPARE(answerer.texts.size(), 3);
    }

    void aBadPlanIsRefusedAndTheOldOneStays_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("said");
        // The number 7 stands on the third line of the text and in the second step, and the steps
        // count from 0, hence bad.json:3 and steps[1].
        QTest::newRow("field") << QByteArray("{\"steps\": [\n  {\"mode\": \"bt_tx\"},\n  {\"mode\": 7}\n]}")
                               << "bad.json:3: steps[1].mode";
        // The text breaks off inside the list. Only the file's name is expected at the start of
        // the message, not the wording that follows.
        QTest::newRow("syntax") << QByteArray("{\"steps\": [\n") << "bad.json";
    }

    // The good plan is loaded first, so that there is something to keep. Afterwards the label, the
    // step list, the station and the settings file must all still have it.
    void aBadPlanIsRefusedAndTheOldOneStays() {
        QFETCH(QByteArray, plan);
        QFETCH(QString, said);
        StationFixture fx;
        const QString good = fx.writePlan(QStringLiteral("good.json"), TWO_STEP_PLAN);
        fx.choosePlan(good);
        BoxAnswerer answerer({QMessageBox::Ok});
        fx.choosePlan(fx.writePlan(QStringLiteral("bad.json"), plan));
        QTRY_COMPARE(answerer.texts.size(), 1);
        QCOMPARE(answerer.icons.at(0), QMessageBox::Critical);
        QVERIFY2(answerer.informative_texts.at(0).startsWith(said),
                 qPrintable(answerer.informative_texts.at(0)));
        QCOMPARE(child<QLabel>(*fx.view, "stationPlanLabel")->text(), QStringLiteral("good.json"));
        QCOMPARE(child<QListWidget>(*fx.view, "stationStepsList")->count(), 2);
        QCOMPARE(fx.view->station()->plan().steps.size(), 2);
        // The whole path is compared, so the settings must not have been pointed at bad.json even
        // for the next start.
        QCOMPARE(ProductionSettings::load(productionSettingsPath()).station_plan, good);
    }

    void learningMakesTheSlotsInPlugOrder() {
        StationFixture fx;
        auto* learn = child<QPushButton>(*fx.view, "stationLearnBt");
        QTest::mouseClick(learn, Qt::LeftButton);
        QVERIFY(learn->isChecked());
        // Plugged in descending order, so slots sorted by port would come out the other way round
        // and fail the checks below.
        for (const char* port : {"2-4", "2-1"}) {
            sim::AdapterInfo info;
            info.port_path = port;
            sim::Bench::instance().plug(info);
            // Each adapter must have its slot before the next is plugged, or the order would not
            // be certain. The count is tested first because with no slots yet the index would be
            // -1.
            QTRY_VERIFY(fx.view->station()->slotCount() > 0 &&
                        fx.view->station()->status(fx.view->station()->slotCount() - 1).port ==
                            QLatin1String(port));
        }
        // The button is a toggle, and the second click ends the learning.
        QTest::mouseClick(learn, Qt::LeftButton);
        QVERIFY(!fx.view->station()->learning());
        QCOMPARE(fx.tileText(0, "slotNameLabel"), QStringLiteral("Slot 1   (2-4)"));
        QCOMPARE(fx.tileText(1, "slotNameLabel"), QStringLiteral("Slot 2   (2-1)"));
        const SlotLayout saved = ProductionSettings::load(productionSettingsPath()).slot_layout;
        QCOMPARE(saved.places.size(), 2);
        QCOMPARE(saved.places.at(0).port, QStringLiteral("2-4"));
        QCOMPARE(saved.places.at(1).port, QStringLiteral("2-1"));
    }

    void theLanguageSwitchRetitlesTheTabAndTheTiles() {
        StationFixture fx;
        fx.plugRow(1);
        QTabBar* tabs = fx.page.window->face_tab_bar;
        // Chinese comes first because init() has set English: both passes thus change the
        // language, and the test ends in English again.
        for (const auto& [model, station, rf_test, start, ready, golden, calibrate] :
             {std::tuple{LGM_CN, "工位", "射频测试", "开始", "就绪", "金机…", "校准"},
              std::tuple{LGM_EN, "Station", "RF Test", "Start", "Ready", "Golden units…", "Calibrate"}}) {
            gol.language->setModel(model);
            // Setting the language does not count as enough here; the window is told to refresh,
            // and the texts are read after that.
            fx.page.window->reflashView();
            QCOMPARE(tabs->tabText(1), QString::fromUtf8(station));
            QCOMPARE(tabs->tabText(0), QString::fromUtf8(rf_test));
            QCOMPARE(fx.tile(0)->startBt->text(), QString::fromUtf8(start));
            QCOMPARE(fx.tileText(0, "slotStateLabel"), QString::fromUtf8(ready));
            QCOMPARE(child<QPushButton>(*fx.view, "stationGoldenBt")->text(), QString::fromUtf8(golden));
            QCOMPARE(fx.tile(0)->calibrateBt->text(), QString::fromUtf8(calibrate));
            // Slot names are the core's, in either language.
            QVERIFY(fx.tileText(0, "slotNameLabel").startsWith(QStringLiteral("Slot 1")));
        }
    }

    // With golden units, a slot never calibrated is locked until one calibrates it; the tile's
    // Calibrate asks the station for that, and Offsets shows what the records have of the slot.
    void aTileCalibratesItsSlotByTheNextGoldenUnit() {
        ProductionSettings production;
        GoldenUnit golden;
        golden.mac = GOLDEN_MAC;
        golden.reference = *referenceFromText(GOLDEN_REFERENCE);
        production.golden.units = {golden};
        // Saved before the fixture is built, since the window takes its golden units from this
        // file when it starts.
        QVERIFY(production.save(productionSettingsPath()));
        StationFixture fx;
        fx.plugRow(2);
        SlotTile* tile = fx.tile(1);
        QCOMPARE(fx.tileText(1, "slotCalibrationLabel"), QStringLiteral("Calibration due"));
        // isHidden() reports the label's own state. isVisible() would also be false whenever a
        // window around it is not shown.
        QVERIFY(tile->calibrateNextLabel->isHidden());

        QTest::mouseClick(tile->calibrateBt, Qt::LeftButton);
        QVERIFY(fx.view->station()->status(1).calibration.calibrate_next);
        // The request belongs to one slot; its neighbour must not be asked to calibrate along with
        // it.
        QVERIFY(!fx.view->station()->status(0).calibration.calibrate_next);
        QVERIFY(tile->calibrateBt->isChecked());
        QVERIFY(!tile->calibrateNextLabel->isHidden());
        // The second click withdraws the request, and both the station and the tile must go back
        // to where they were.
        QTest::mouseClick(tile->calibrateBt, Qt::LeftButton);
        QVERIFY(!fx.view->station()->status(1).calibration.calibrate_next);
        QVERIFY(!tile->calibrateBt->isChecked());
        QVERIFY(tile->calibrateNextLabel->isHidden());

        // One window per slot, however often it is asked for.
        QTest::mouseClick(tile->offsetsBt, Qt::LeftButton);
        QTest::mouseClick(tile->offsetsBt, Qt::LeftButton);
        const auto windows = fx.view->findChildren<CalibrationDialog*>();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.at(0)->slotName(), QStringLiteral("Slot 2"));
        // The window opens even for a slot without a calibration on record, and then has none to
        // show.
        QVERIFY(!windows.at(0)->calibration());
        QVERIFY(windows.at(0)->isVisible());
        windows.at(0)->close();
    }

    // The edited golden units reach the station and the production settings file; a faulty row
    // is refused inside the dialog first.
    void goldenUnitsEditedInTheViewAreTakenAndKept() {
        StationFixture fx;
        fx.plugRow(1);
        // Without golden units there is nothing to be due, so the tile shows no calibration line
        // at all. The end of this test finds it shown.
        QVERIFY(fx.tile(0)->calibrationLabel->isHidden());
        QString refused;
        GoldenDialogDriver driver([&](GoldenUnitsDialog& dialog) {
            // Five pairs make only 10 of the 12 digits needed, so the first OK must be refused and
            // leave the dialog open.
            typeGoldenUnit(dialog, QStringLiteral("A4:C1:38:00:00"), GOLDEN_REFERENCE);
            QTest::mouseClick(child<QPushButton>(dialog, "goldenOkBt"), Qt::LeftButton);
            refused = dialog.errorText();
            // The refused row is still in place as row 0, so only its MAC is corrected before the
            // second OK.
            child<QTableWidget>(dialog, "goldenUnitsTable")
                ->item(0, GoldenUnitsDialog::MAC_COLUMN)
                ->setText(GOLDEN_MAC);
            child<QSpinBox>(dialog, "goldenEveryUnitsSpin")->setValue(200);
            QTest::mouseClick(child<QPushButton>(dialog, "goldenOkBt"), Qt::LeftButton);
        });
        // Returns only when the dialog has closed, so the driver's flag and the refusal text can
        // be checked directly below.
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationGoldenBt"), Qt::LeftButton);
        QVERIFY(driver.acted);
        QCOMPARE(refused, QStringLiteral("Row 1: the MAC must be 12 hexadecimal digits."));

        const GoldenSettings saved = ProductionSettings::load(productionSettingsPath()).golden;
        QCOMPARE(saved.units.size(), 1);
        QCOMPARE(saved.units[0].mac, GOLDEN_MAC);
        QCOMPARE(referenceText(saved.units[0].reference), GOLDEN_REFERENCE);
        QCOMPARE(saved.schedule.every_units, 200);
        QCOMPARE(fx.page.page->productionSettings().golden.units.size(), 1);
        // The new units must be in force in the running station as well, not only on file and in
        // the page's copy.
        QVERIFY(fx.view->station()->calibrationBook().settings().find(GOLDEN_MAC));
        QCOMPARE(fx.tileText(0, "slotCalibrationLabel"), QStringLiteral("Calibration due"));
        QVERIFY(!fx.tile(0)->calibrationLabel->isHidden());
    }

    // While a unit is in test the station keeps its golden units: the user is told, and nothing
    // is kept on file that is not in force.
    void goldenUnitsAreNotChangedWithUnitsInTest() {
        StationFixture fx;
        fx.choosePlan(fx.writePlan(QStringLiteral("endless.json"), ENDLESS_PLAN));
        const auto row = fx.plugRow(1);
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationStartAllBt"), Qt::LeftButton);
        // The unit must really be in test before the dialog is opened, as an idle station would
        // accept the change.
        QTRY_VERIFY_WITH_TIMEOUT(radio_wire::onAirFor(*row[0], 1), RUN_TIMEOUT_MS);

        // The golden units typed here are valid, so the one box expected comes from the station's
        // refusal and not from a faulty row.
        BoxAnswerer answerer({QMessageBox::Ok});
        GoldenDialogDriver driver([&](GoldenUnitsDialog& dialog) {
            typeGoldenUnit(dialog, GOLDEN_MAC, GOLDEN_REFERENCE);
            QTest::mouseClick(child<QPushButton>(dialog, "goldenOkBt"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationGoldenBt"), Qt::LeftButton);
        QVERIFY(driver.acted);
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.at(0).contains(
                     QStringLiteral("The golden units and their schedule were not changed.")),
                 qPrintable(answerer.texts.at(0)));
        QVERIFY(answerer.informative_texts.at(0).contains(QStringLiteral("stop them first")));
        // The file, the page's settings and the station's book are checked one by one, since a
        // change kept in just one of them would leave them at odds.
        QVERIFY(ProductionSettings::load(productionSettingsPath()).golden.units.isEmpty());
        QVERIFY(fx.page.page->productionSettings().golden.units.isEmpty());
        QVERIFY(!fx.view->station()->calibrationBook().enabled());

        // Ends the endless plan and waits for it, so the window is not torn down with a unit still
        // in test.
        QTest::mouseClick(child<QPushButton>(*fx.view, "stationStopAllBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.view->station()->busy(), RUN_TIMEOUT_MS);
    }
};

RFTOOL_TEST_MAIN(TestStationView)
#include "test_station_view.moc"
