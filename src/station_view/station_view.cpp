/*
 * Shows a grid of slots in which units are tested on one common plan, with the log of the selected
 * slot below. User actions go from here to the Station, which answers with signals; their handlers
 * copy its status into the tiles, the log title and the held flag. Log entries take another path:
 * the sink given to a slot's worker posts to that slot's batcher, and showBatch stores them and
 * shows those of the selected slot. Widgets and connections must exist before the station begins,
 * and shutdown cuts the connections before the station is destroyed. After that there is no
 * station, and redrawing the texts still works.
 */
#include "station_view/station_view.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <variant>

#include "config/config.h"
#include "gol/gol.h"
#include "headless/stored_plan_defaults.h"
#include "headless/test_plan.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "notice/user_notices.h"
#include "records/production_settings.h"
#include "records/record_keeper.h"
#include "res/font.h"
#include "res/palette.h"
#include "rf_test/panels/panel_page.h"
#include "station_view/calibration_dialog.h"
#include "station_view/golden_units_dialog.h"
#include "station_view/slot_tile.h"
#include "text/html_text.h"
#include "version/version.h"

namespace {

// Also the divisor that turns a slot number into its row and column, so tiles run left to right in
// slot order.
constexpr int TILES_PER_ROW = 4;
// Rows shown without scrolling before the log gets the rest: 8 slots on a 1600 x 1000 window.
constexpr int ROWS_SHOWN = 2;
constexpr int STEPS_LIST_HEIGHT_PX = 84;
constexpr int STEPS_LIST_WIDTH_PX = 420;
constexpr int TIME_REFRESH_MS = 1000;
constexpr int NOTICE_HTML_SIZE = 4;

// The plan at `path`, or why not, for the user.
std::variant<TestPlan, QString> readPlan(const QString& path, const ProductionSettings& production) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return viewStr(STATION_PLAN_UNREADABLE_STR).arg(QDir::toNativeSeparators(path), file.errorString());
    }
    // Checked before reading: a longer file would otherwise be cut at the limit and reported as
    // broken JSON instead of as too large.
    if (file.size() > PLAN_FILE_MAX_BYTES) {
        return viewStr(STATION_PLAN_UNREADABLE_STR)
            .arg(QDir::toNativeSeparators(path), QStringLiteral("> %1 bytes").arg(PLAN_FILE_MAX_BYTES));
    }
    // The production settings supply the parser's defaults, so they are passed again at each load
    // and not kept from an earlier one.
    auto parsed = parseTestPlan(file.read(PLAN_FILE_MAX_BYTES), storedPlanDefaults(production));
    if (const PlanError* error = std::get_if<PlanError>(&parsed)) {
        return error->text(QFileInfo(path).fileName());
    }
    return std::get<TestPlan>(std::move(parsed));
}

// Called once, while the view is built, so the options are a snapshot of the settings at that
// moment. The view later updates only the log language, in reflashView. The record keeper is
// passed as a plain pointer and has to outlive the station.
RunnerOptions runnerOptions(const ProductionSettings& production, RecordKeeper& records) {
    RunnerOptions options;
    // The adapters the page's USB settings choose.
    const FaceConfig& cfg = *gol.face_cfg;
    // An id that is not configured becomes 0, and a missing filter becomes an empty string.
    options.adapter.vid = cfg.getIntCfg(FACE_I_USB_VID).value_or(0);
    options.adapter.pid = cfg.getIntCfg(FACE_I_USB_PID).value_or(0);
    options.adapter.filter = cfg.getStrCfg(FACE_S_USB_FILTER).value_or(QString());
    options.station = production.stationName();
    options.tool_version = gol.version->calcVersionStr();
    options.records = &records;
    options.language = gol.language->getModel();
    return options;
}

// The line of one step in the list, counted from 1. Index 0 with the name "Power" and the mode
// "TX" gives "1. Power (TX)"; without a name the mode takes its place, as "1. TX", and is not
// repeated in brackets.
QString stepLine(int index, const PlanStep& step) {
    QString line = QStringLiteral("%1. %2").arg(index + 1).arg(step.name.isEmpty() ? step.mode : step.name);
    if (!step.name.isEmpty()) {
        line += QStringLiteral(" (%1)").arg(step.mode);
    }
    if (!step.uses.isEmpty()) {
        line += QStringLiteral("  ·  ") + viewStr(STATION_STEP_USES_STR).arg(step.uses);
    }
    return line;
}

// Compares port and name pairwise, in order, and nothing else a slot may carry. Both end iterators
// are passed, so layouts of different lengths count as different and the shorter one is not read
// past its end.
bool samePlaces(const SlotLayout& a, const SlotLayout& b) {
    return std::equal(
        a.places.begin(), a.places.end(), b.places.begin(), b.places.end(),
        [](const StationSlot& x, const StationSlot& y) { return x.port == y.port && x.name == y.name; });
}

}  // namespace

// The page and the record keeper are held by reference and must outlive the view. The widgets come
// first, because the station's handlers write into them; then the station is made, connected and
// drawn, and started last.
StationView::StationView(PanelPage& page_, RecordKeeper& records_, QWidget* parent)
    : QWidget(parent),
      open_file_chooser([](const FileFilters& filters, const QString& title, const QString& dir) {
          return gol.fun->getOpenFile(filters, title, dir);
      }),
      page(page_),
      records(records_) {
    setObjectName(QStringLiteral("stationView"));
    buildView();

    ProductionSettings& production = page.productionSettings();
    Station::Setup setup;
    setup.options = runnerOptions(production, records);
    // Kept so that the calibration windows look up records under the same name the station was
    // given to write them.
    station_name = setup.options.station;
    setup.layout = production.slot_layout;
    setup.golden = production.golden;
    setup.log_sink = [this](int slot, const QString&) { return sinkOf(slot); };
    // The plan of the last session, when it still reads as one.
    if (!production.station_plan.isEmpty()) {
        auto plan = readPlan(production.station_plan, production);
        if (TestPlan* read = std::get_if<TestPlan>(&plan)) {
            setup.plan = std::move(*read);
            plan_path = production.station_plan;
        } else {
            // The stored path is left in the settings, so the next session tries it again. Until a
            // plan is loaded plan_path stays empty, showPlan shows this problem and unitsMayStart
            // refuses to start units.
            plan_problem = std::get<QString>(plan);
        }
    }
    slot_station = std::make_unique<Station>(std::move(setup));
    connect(slot_station.get(), &Station::slotsChanged, this, &StationView::rebuildTiles);
    connect(slot_station.get(), &Station::slotChanged, this, &StationView::slotChanged);
    connect(slot_station.get(), &Station::unitStarting, this, &StationView::unitStarting);
    connect(slot_station.get(), &Station::idle, this, &StationView::reflashHeld);
    // Drawn once by hand, for the slots restored from the stored layout. A change of the held flag
    // made here is signalled before anyone can be connected, so the owner reads holdsAdapters()
    // after construction.
    rebuildTiles();
    showPlan();
    reflashView();
    // Last, so that whatever the station reports from now on finds its handlers connected and the
    // tiles in place.
    slot_station->begin();
}

// Runs while the child widgets and the members still exist, which shutdown needs. It does nothing
// more when the owner has already called shutdown.
StationView::~StationView() {
    shutdown();
}

// May be called more than once: a missing station means the work is done. The tiles and logs stay
// visible as they were last drawn, with the controls disabled.
void StationView::shutdown() {
    if (!slot_station) {
        return;
    }
    // Has to come before the reset. unique_ptr clears its pointer before it deletes the object, so
    // a signal raised while the station is being destroyed would lead handlers such as slotChanged
    // to use a null station.
    slot_station->disconnect(this);
    time_timer->stop();
    // Each slot ends its test on air and closes its adapter; bounded by the engines' reply waits.
    slot_station.reset();
    for (SlotTile* tile : tiles) {
        tile->setEnabled(false);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{load_plan_bt, start_all_bt, stop_all_bt,
                                                            auto_ck_box, learn_bt, golden_bt}) {
        control->setEnabled(false);
    }
    // Told after the station is gone, so whoever listens can take the adapters at once.
    if (held) {
        held = false;
        emit adaptersHeldChanged(false);
    }
}

// Builds the widgets without their texts, which reflashView fills in, and without tiles, which
// rebuildTiles makes once there is a station. The connections to the station are made in the
// constructor, as it does not exist yet.
void StationView::buildView() {
    load_plan_bt = new QPushButton(this);
    load_plan_bt->setObjectName(QStringLiteral("stationLoadPlanBt"));
    load_plan_bt->setIcon(gol.fun->getStyleIcon(QStyle::SP_DialogOpenButton));
    plan_label = new QLabel(this);
    plan_label->setObjectName(QStringLiteral("stationPlanLabel"));
    // File names and parser messages may contain characters that look like markup; by default a
    // QLabel would guess the format and could render them.
    plan_label->setTextFormat(Qt::PlainText);
    steps_list = new QListWidget(this);
    steps_list->setObjectName(QStringLiteral("stationStepsList"));
    steps_list->setFixedHeight(STEPS_LIST_HEIGHT_PX);
    steps_list->setMinimumWidth(STEPS_LIST_WIDTH_PX);
    steps_list->setSelectionMode(QAbstractItemView::NoSelection);
    steps_list->setFocusPolicy(Qt::NoFocus);
    start_all_bt = new QPushButton(this);
    start_all_bt->setObjectName(QStringLiteral("stationStartAllBt"));
    start_all_bt->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaPlay));
    stop_all_bt = new QPushButton(this);
    stop_all_bt->setObjectName(QStringLiteral("stationStopAllBt"));
    stop_all_bt->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaStop));
    auto_ck_box = new QCheckBox(this);
    auto_ck_box->setObjectName(QStringLiteral("stationAutoCkBox"));
    learn_bt = new QPushButton(this);
    learn_bt->setObjectName(QStringLiteral("stationLearnBt"));
    learn_bt->setCheckable(true);
    learn_label = new QLabel(this);
    learn_label->setObjectName(QStringLiteral("stationLearnLabel"));
    learn_label->setStyleSheet(Palette::textColorSheet(Palette::WARNING));
    learn_label->setVisible(false);
    golden_bt = new QPushButton(this);
    golden_bt->setObjectName(QStringLiteral("stationGoldenBt"));

    auto* plan_row = new QHBoxLayout();
    plan_row->addWidget(load_plan_bt);
    plan_row->addWidget(plan_label, 1);
    auto* run_row = new QHBoxLayout();
    run_row->addWidget(start_all_bt);
    run_row->addWidget(stop_all_bt);
    run_row->addSpacing(12);
    run_row->addWidget(auto_ck_box);
    run_row->addSpacing(12);
    run_row->addWidget(learn_bt);
    run_row->addSpacing(12);
    run_row->addWidget(golden_bt);
    run_row->addStretch(1);
    auto* controls = new QVBoxLayout();
    controls->addLayout(plan_row);
    controls->addLayout(run_row);
    controls->addWidget(learn_label);
    auto* top_bar = new QHBoxLayout();
    top_bar->addLayout(controls, 1);
    top_bar->addWidget(steps_list);

    // Made without a parent because the scroll area takes ownership of it in setWidget below.
    auto* tiles_widget = new QWidget();
    tiles_widget->setObjectName(QStringLiteral("stationTilesWidget"));
    tiles_grid = new QGridLayout(tiles_widget);
    tiles_grid->setContentsMargins(4, 4, 4, 4);
    tiles_grid->setSpacing(8);
    // Stretching all the columns, empty ones included, keeps a tile at about a quarter of the
    // width even when there is only one slot.
    for (int column = 0; column < TILES_PER_ROW; ++column) {
        tiles_grid->setColumnStretch(column, 1);
    }
    no_slots_label = new QLabel(tiles_widget);
    no_slots_label->setObjectName(QStringLiteral("stationNoSlotsLabel"));
    no_slots_label->setAlignment(Qt::AlignCenter);
    tiles_area = new QScrollArea(this);
    tiles_area->setObjectName(QStringLiteral("stationTilesArea"));
    tiles_area->setWidgetResizable(true);
    tiles_area->setFrameShape(QFrame::NoFrame);
    tiles_area->setWidget(tiles_widget);

    log_title_label = new QLabel(this);
    log_title_label->setObjectName(QStringLiteral("stationLogTitleLabel"));
    log_title_label->setTextFormat(Qt::PlainText);
    QFont title_font = log_title_label->font();
    title_font.setBold(true);
    log_title_label->setFont(title_font);
    log_label = new QLabel(this);
    tran_log_label = new QLabel(this);
    log_pane = new QPlainTextEdit(this);
    log_pane->setObjectName(QStringLiteral("stationLogPTE"));
    tran_log_pane = new QPlainTextEdit(this);
    tran_log_pane->setObjectName(QStringLiteral("stationTranLogPTE"));
    for (QPlainTextEdit* pane : {log_pane, tran_log_pane}) {
        pane->setReadOnly(true);
        // The oldest blocks are dropped beyond this count, so the panes stay bounded however much
        // a unit logs.
        pane->setMaximumBlockCount(SlotLog::ENTRIES_MAX);
        pane->setStyleSheet(QString::fromLatin1(scroll_bar_content));
    }
    auto* log_split = new QSplitter(Qt::Horizontal, this);
    for (const auto& [label, pane] :
         {std::pair{log_label, log_pane}, std::pair{tran_log_label, tran_log_pane}}) {
        auto* column = new QWidget(log_split);
        auto* column_layout = new QVBoxLayout(column);
        column_layout->setContentsMargins(0, 0, 0, 0);
        column_layout->addWidget(label);
        column_layout->addWidget(pane, 1);
        log_split->addWidget(column);
    }
    auto* logs_widget = new QWidget(this);
    auto* logs_layout = new QVBoxLayout(logs_widget);
    logs_layout->setContentsMargins(4, 0, 4, 4);
    logs_layout->addWidget(log_title_label);
    logs_layout->addWidget(log_split, 1);

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("stationSplitter"));
    splitter->addWidget(tiles_area);
    splitter->addWidget(logs_widget);
    splitter->setChildrenCollapsible(false);
    // Extra height from resizing the window goes to the logs; the tiles keep the height that
    // rebuildTiles gives them.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addLayout(top_bar);
    layout->addWidget(splitter, 1);

    connect(load_plan_bt, &QPushButton::clicked, this, &StationView::chooseAndLoadPlan);
    connect(start_all_bt, &QPushButton::clicked, this, &StationView::startAll);
    connect(stop_all_bt, &QPushButton::clicked, this, [this] {
        if (slot_station) {
            slot_station->stopAll();
        }
    });
    // Connected to clicked and not to toggled: setChecked does not emit clicked, so when
    // setAllAutomatic or learnToggled takes back a refused click, the handler is not entered
    // again.
    connect(auto_ck_box, &QCheckBox::clicked, this, &StationView::setAllAutomatic);
    connect(learn_bt, &QPushButton::clicked, this, &StationView::learnToggled);
    connect(golden_bt, &QPushButton::clicked, this, &StationView::editGoldenUnits);
    time_timer = new QTimer(this);
    connect(time_timer, &QTimer::timeout, this, &StationView::reflashTimes);
}

// Called at construction and at each change of language. Only the last step needs the station, so
// it also works after shutdown.
void StationView::reflashView() {
    load_plan_bt->setText(viewStr(STATION_LOAD_PLAN_STR));
    start_all_bt->setText(viewStr(STATION_START_ALL_STR));
    stop_all_bt->setText(viewStr(STATION_STOP_ALL_STR));
    auto_ck_box->setText(viewStr(STATION_AUTO_STR));
    learn_bt->setText(viewStr(STATION_LEARN_STR));
    learn_label->setText(viewStr(STATION_LEARNING_STR));
    golden_bt->setText(viewStr(STATION_GOLDEN_STR));
    no_slots_label->setText(viewStr(STATION_NO_SLOTS_STR));
    log_label->setText(viewStr(LOG_VIEW_STR));
    tran_log_label->setText(viewStr(TRAN_LOG_VIEW_STR));
    for (SlotTile* tile : tiles) {
        tile->reflashView();
    }
    // The open calibration windows are kept in no list; they are found as direct children of the
    // view, and a closed one deletes itself.
    for (CalibrationDialog* offsets :
         findChildren<CalibrationDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        offsets->reflashView();
    }
    // The step lines and the text for no plan hold translated words, so the plan is drawn again
    // and not just relabelled.
    showPlan();
    reflashLogTitle();
    if (slot_station) {
        slot_station->setLogLanguage(gol.language->getModel());
    }
}

// --- the plan ---

void StationView::chooseAndLoadPlan() {
    // Asked before the chooser opens, to spare the user a useless choice. loadPlan asks again,
    // since an automatic slot may start a unit while the chooser is open.
    if (slot_station && slot_station->busy()) {
        tell(STATION_UNITS_IN_TEST_STR);
        return;
    }
    const QString dir = plan_path.isEmpty() ? QString() : QFileInfo(plan_path).absolutePath();
    const QString path = open_file_chooser({{QStringLiteral("JSON"), QStringLiteral(".json")}},
                                           viewStr(STATION_LOAD_PLAN_STR), dir);
    if (!path.isEmpty()) {
        loadPlan(path);
    }
}

// Nothing is changed until the station has taken the new plan; only then do the path, the settings
// and the display follow. A failed save is told but still returns true, because the plan is in
// force for this session.
bool StationView::loadPlan(const QString& path) {
    if (!slot_station) {
        return false;
    }
    if (slot_station->busy()) {
        tell(STATION_UNITS_IN_TEST_STR);
        return false;
    }
    auto plan = readPlan(path, page.productionSettings());
    if (const QString* problem = std::get_if<QString>(&plan)) {
        tell(STATION_PLAN_REFUSED_STR, *problem, QMessageBox::Critical);
        return false;
    }
    // The station has the last word and can refuse even after the check above, so its answer
    // decides whether the path is replaced.
    if (!slot_station->setPlan(std::get<TestPlan>(plan))) {
        tell(STATION_UNITS_IN_TEST_STR);
        return false;
    }
    plan_path = path;
    plan_problem.clear();
    page.productionSettings().station_plan = path;
    if (!page.saveProductionSettings() && page.notices() != nullptr) {
        page.notices()->setViewMessageBox(viewStr(PROD_SETTINGS_STR), MSG_MODE_OK, QMessageBox::Critical,
                                          viewStr(SAVE_FAIL_STR), productionSettingsPath());
    }
    showPlan();
    // A tile draws its status against the plan, so each one is redrawn although no slot has
    // changed.
    for (int slot = 0; slot < int(tiles.size()); ++slot) {
        tiles[size_t(slot)]->showStatus(slot_station->status(slot), slot_station->plan());
    }
    return true;
}

// Has three outcomes: no plan yet, in the disabled colour; a stored plan that could not be read,
// with its problem in the failure colour; or the file name with its steps. Without a station the
// name is shown and the list stays empty.
void StationView::showPlan() {
    steps_list->clear();
    if (plan_path.isEmpty()) {
        plan_label->setText(plan_problem.isEmpty() ? viewStr(STATION_NO_PLAN_STR) : plan_problem);
        plan_label->setToolTip(QString());
        plan_label->setStyleSheet(
            Palette::textColorSheet(plan_problem.isEmpty() ? Palette::DISABLED_TEXT : Palette::FAILURE));
        return;
    }
    plan_label->setText(QFileInfo(plan_path).fileName());
    plan_label->setToolTip(QDir::toNativeSeparators(plan_path));
    plan_label->setStyleSheet(QString());
    if (!slot_station) {
        return;
    }
    const TestPlan& plan = slot_station->plan();
    for (int i = 0; i < plan.steps.size(); ++i) {
        steps_list->addItem(stepLine(i, plan.steps.at(i)));
    }
}

// --- starting and stopping ---

bool StationView::unitsMayStart() {
    // The order matters for what the user is told: a missing plan is reported here, and may_start,
    // which gives its own reason, is asked last. So a refusal shows one message and not two.
    if (!slot_station) {
        return false;
    }
    if (slot_station->plan().steps.isEmpty()) {
        tell(STATION_NEEDS_PLAN_STR);
        return false;
    }
    return !may_start || may_start();
}

void StationView::startAll() {
    if (unitsMayStart()) {
        slot_station->startAll();
        // Refreshed at once, so the page learns that the adapters are taken without waiting for
        // the next signal of a slot.
        reflashHeld();
    }
}

// Selects the slot first, so its log is on view even when the start is refused.
void StationView::startSlot(int slot) {
    selectSlot(slot);
    if (unitsMayStart()) {
        slot_station->startSlot(slot);
        reflashHeld();
    }
}

void StationView::setAllAutomatic(bool on) {
    if (on && !unitsMayStart()) {
        // The click has already ticked the box, so a refusal must untick it. Switching off needs
        // no permission and skips the question.
        auto_ck_box->setChecked(false);
        return;
    }
    slot_station->setAllAutomatic(on);
    reflashHeld();
}

void StationView::setSlotAutomatic(int slot, bool on) {
    selectSlot(slot);
    if (on && !unitsMayStart()) {
        if (slot_station) {
            // Redraws the tile from the station's status, so its control goes back to what is in
            // force after a refused click.
            tiles[size_t(slot)]->showStatus(slot_station->status(slot), slot_station->plan());
        }
        return;
    }
    slot_station->setAutomatic(slot, on);
    reflashHeld();
}

// Switching on asks the station, which refuses while units are in test. Switching off is the
// moment the learned layout is saved, because rebuildTiles does not save while learning is under
// way.
void StationView::learnToggled(bool on) {
    if (!slot_station) {
        return;
    }
    if (!on) {
        slot_station->endLearning();
        learn_label->setVisible(false);
        saveLayout();
        return;
    }
    if (!slot_station->beginLearning()) {
        // The button was checked by the click itself and is released before the message appears.
        learn_bt->setChecked(false);
        tell(STATION_UNITS_IN_TEST_STR);
        return;
    }
    learn_label->setVisible(true);
}

// --- calibration ---

void StationView::editGoldenUnits() {
    if (!slot_station) {
        return;
    }
    GoldenUnitsDialog dialog(page.productionSettings().golden, this);
    dialog.open_file_chooser = open_file_chooser;
    // exec runs its own event loop, in which shutdown may have been called, so the station is
    // checked again after it returns.
    if (dialog.exec() != QDialog::Accepted || !slot_station) {
        return;
    }
    // Taken by the station first: settings kept on file that the station did not take would
    // show as in force at the next start only.
    if (!slot_station->setGoldenSettings(dialog.settings())) {
        tell(STATION_GOLDEN_NOT_CHANGED_STR, viewStr(STATION_UNITS_IN_TEST_STR));
        return;
    }
    page.productionSettings().golden = dialog.settings();
    if (!page.saveProductionSettings() && page.notices() != nullptr) {
        page.notices()->setViewMessageBox(viewStr(PROD_SETTINGS_STR), MSG_MODE_OK, QMessageBox::Critical,
                                          viewStr(SAVE_FAIL_STR), productionSettingsPath());
    }
}

void StationView::setCalibrateNext(int slot, bool on) {
    selectSlot(slot);
    if (!slot_station || slot < 0 || slot >= int(tiles.size())) {
        return;
    }
    slot_station->setCalibrateNext(slot, on);
    // The button shows what the station took, also when nothing changed there.
    tiles[size_t(slot)]->showStatus(slot_station->status(slot), slot_station->plan());
}

// Slots are matched to windows by name, so windows of other slots stay open while this slot's
// window is replaced.
void StationView::showOffsets(int slot) {
    selectSlot(slot);
    if (!slot_station || slot < 0 || slot >= slot_station->slotCount()) {
        return;
    }
    const QString name = slot_station->status(slot).name;
    // One window per slot, read anew.
    for (CalibrationDialog* open : findChildren<CalibrationDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->slotName() == name) {
            delete open;
        }
    }
    // The view must be the direct parent: both this method and reflashView find the windows that
    // way.
    auto* offsets = new CalibrationDialog(records.store(), station_name, name, this);
    offsets->setAttribute(Qt::WA_DeleteOnClose);
    offsets->setNotices(page.notices());
    offsets->show();
}

// Needs a station. The settings in memory are updated even if the file cannot be written, so
// rebuildTiles then sees no difference and the failure is not told again at each rebuild.
void StationView::saveLayout() {
    page.productionSettings().slot_layout = slot_station->layout();
    if (!page.saveProductionSettings() && page.notices() != nullptr) {
        page.notices()->setViewMessageBox(viewStr(PROD_SETTINGS_STR), MSG_MODE_OK, QMessageBox::Critical,
                                          viewStr(SAVE_FAIL_STR), productionSettingsPath());
    }
}

// Works out anew who holds the adapters, from the station's state and not from the call that led
// here, so it may be called after any change. With no unit in test but slot 2 automatic, the
// adapters are held while the timer stands still, as no test time is running.
void StationView::reflashHeld() {
    bool now = false;
    if (slot_station) {
        now = slot_station->busy();
        for (int slot = 0; slot < slot_station->slotCount() && !now; ++slot) {
            now = slot_station->status(slot).automatic;
        }
    }
    const bool busy = slot_station && slot_station->busy();
    if (busy && !time_timer->isActive()) {
        time_timer->start(TIME_REFRESH_MS);
    } else if (!busy) {
        time_timer->stop();
    }
    if (now != held) {
        // Set before the signal, so a listener that asks holdsAdapters() gets the new value, and
        // signalled only on a change.
        held = now;
        emit adaptersHeldChanged(held);
    }
}

// Silent when the page has no notices. The detail may hold paths or parser text, so it is escaped
// before it goes into the box.
void StationView::tell(const char* text_key, const QString& detail, int icon) {
    if (page.notices() == nullptr) {
        return;
    }
    const Font& font = *gol.font;
    page.notices()->setViewMessageBox(
        viewStr(STATION_TAB_STR), MSG_MODE_OK, icon,
        font.formatHtml(viewStr(text_key), NOTICE_HTML_SIZE,
                        icon == QMessageBox::Critical ? Palette::FAILURE : Palette::WARNING, true),
        detail.toHtmlEscaped());
}

// --- the tiles ---

void StationView::rebuildTiles() {
    // The tiles are made afresh instead of being matched to the new slots; the logs live apart
    // from them and can survive a rebuild.
    for (SlotTile* tile : tiles) {
        delete tile;
    }
    tiles.clear();
    // Entries still queued belong to the slots as they were, so they are delivered before the logs
    // are cleared or resized. Later they could land in the log of another place.
    for (auto& batcher : batchers) {
        batcher->flush();
    }
    // Slots added keep the others' logs; slots forgotten by learning leave no log to a place.
    const size_t count = size_t(slot_station->slotCount());
    if (count < logs.size()) {
        logs.clear();
        headed_unit.clear();
    }
    logs.resize(count);
    // A new slot starts at 0, meaning no heading yet; slotChanged compares this with the unit's
    // number.
    headed_unit.resize(count, 0);
    for (int slot = 0; slot < slot_station->slotCount(); ++slot) {
        auto* tile = new SlotTile(slot, tiles_grid->parentWidget());
        tile->showStatus(slot_station->status(slot), slot_station->plan());
        connect(tile, &SlotTile::clicked, this, &StationView::selectSlot);
        connect(tile, &SlotTile::startClicked, this, &StationView::startSlot);
        connect(tile, &SlotTile::stopClicked, this, [this](int s) {
            selectSlot(s);
            if (slot_station) {
                slot_station->stopSlot(s);
            }
        });
        connect(tile, &SlotTile::automaticClicked, this, &StationView::setSlotAutomatic);
        connect(tile, &SlotTile::calibrateClicked, this, &StationView::setCalibrateNext);
        connect(tile, &SlotTile::offsetsClicked, this, &StationView::showOffsets);
        // Slot 5 lands in row 1, column 1, both counted from 0.
        tiles_grid->addWidget(tile, slot / TILES_PER_ROW, slot % TILES_PER_ROW);
        tiles.push_back(tile);
    }
    no_slots_label->setVisible(tiles.empty());
    if (tiles.empty()) {
        tiles_grid->addWidget(no_slots_label, 0, 0, 1, TILES_PER_ROW);
    }
    // The first rows without scrolling, the log below them.
    const int rows =
        std::min(ROWS_SHOWN, std::max(1, int((tiles.size() + TILES_PER_ROW - 1) / TILES_PER_ROW)));
    // The slot tiles are taken to be equally high, so the first one stands for them all; without
    // slots the label's height is used.
    const int tile_height =
        tiles.empty() ? no_slots_label->sizeHint().height() : tiles.front()->sizeHint().height();
    // The gaps above, between and below the rows are counted too: two rows of 200 px with a
    // spacing of 8 want 2 * 200 + 3 * 8 = 424 px.
    const int wanted = rows * tile_height + (rows + 1) * tiles_grid->spacing();
    // Before the first layout the splitter's height is not yet meaningful, so at least twice the
    // wanted height is assumed. With 424 wanted and a height of 600, the total is 848 and both
    // parts get 424; the splitter scales such sizes to its real height.
    const int total = std::max(splitter->height(), wanted * 2);
    splitter->setSizes({wanted, total - wanted});

    const int keep = selected_slot;
    // selectSlot returns early when the number is unchanged. Resetting it makes the kept slot
    // count as a new choice, so its new tile is marked and its log drawn; a number out of range
    // falls back to slot 0.
    selected_slot = -1;
    selectSlot(keep >= 0 && keep < int(tiles.size()) ? keep : (tiles.empty() ? -1 : 0));
    if (!slot_station->learning()) {
        // Slots made as adapters are found keep their numbers in the next session.
        if (!samePlaces(slot_station->layout(), page.productionSettings().slot_layout)) {
            saveLayout();
        }
    }
    reflashHeld();
}

// The unit's number is not needed here: slotChanged reads it from the status when it writes the
// heading.
void StationView::unitStarting(int slot, int) {
    if (slot < 0 || slot >= int(tiles.size())) {
        return;
    }
    // Before the unit's worker exists: what its predecessor still had queued lands before the
    // cut, and the log holds the new unit's entries only.
    if (slot < int(batchers.size())) {
        batchers[size_t(slot)]->flush();
    }
    logs[size_t(slot)].clear();
    // The panes show the selected slot only; the cleared log of another slot is seen when that
    // slot is selected.
    if (slot == selected_slot) {
        log_pane->clear();
        tran_log_pane->clear();
    }
}

void StationView::slotChanged(int slot) {
    if (slot < 0 || slot >= int(tiles.size())) {
        return;
    }
    const SlotStatus& status = slot_station->status(slot);
    // Writes the heading once per unit, as soon as its MAC is known. If slot 0 was last headed for
    // unit 2, the first change of unit 3 with a MAC adds one, and later changes of unit 3 find the
    // numbers equal.
    if (!status.mac.isEmpty() && status.activity != SlotStatus::Activity::Idle &&
        headed_unit[size_t(slot)] != status.unit) {
        // The engines' entries do not say which unit they are of; its first steps may already
        // be in the log, so the heading goes before them.
        headed_unit[size_t(slot)] = status.unit;
        const QString place = status.port.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(status.port);
        logs[size_t(slot)].prepend(
            LogPane::TestInfo,
            QStringLiteral("<b>%1</b>")
                .arg(
                    htmlColor((status.name + place + QStringLiteral("   MAC: ") + status.mac).toHtmlEscaped(),
                              Palette::INFO)));
        if (slot == selected_slot) {
            // The panes are filled by appending, so an entry placed at the front needs a full
            // redraw.
            showSelectedLog();
        }
    }
    tiles[size_t(slot)]->showStatus(status, slot_station->plan());
    if (slot == selected_slot) {
        reflashLogTitle();
    }
    reflashHeld();
}

void StationView::reflashTimes() {
    for (SlotTile* tile : tiles) {
        tile->reflashTime();
    }
}

// -1 selects no slot. Clicking the selected tile again returns early, which spares a redraw and
// keeps the scroll position of the log. The number is stored before the refreshes below, which
// read it.
void StationView::selectSlot(int slot) {
    if (slot == selected_slot) {
        return;
    }
    selected_slot = slot;
    for (SlotTile* tile : tiles) {
        tile->setSelected(tile->slot() == slot);
    }
    reflashLogTitle();
    showSelectedLog();
}

void StationView::reflashLogTitle() {
    if (!slot_station || selected_slot < 0 || selected_slot >= slot_station->slotCount()) {
        log_title_label->setText(viewStr(STATION_SELECT_SLOT_STR));
        return;
    }
    const SlotStatus& status = slot_station->status(selected_slot);
    QString title = status.name;
    if (!status.mac.isEmpty()) {
        title += QStringLiteral("   MAC: ") + status.mac;
    }
    log_title_label->setText(title);
}

// --- the slots' logs ---

TestLog::Sink StationView::sinkOf(int slot) {
    // Called on the GUI thread when the station makes the slot's worker; the sink runs on it.
    while (int(batchers.size()) <= slot) {
        // A batcher's index is its slot's number, so gaps are filled: asking for slot 2 first
        // makes 0, 1 and 2. The callback captures its own index and not the requested slot.
        const int index = int(batchers.size());
        batchers.push_back(std::make_unique<LogBatcher>(
            [this, index](const LogBatcher::Batch& batch) { showBatch(index, batch); }));
    }
    // The sink keeps this pointer and not the vector, which may grow on the GUI thread while the
    // worker posts. The batcher itself does not move, as the vector holds only pointers, and it
    // lives until the station and its workers are gone.
    LogBatcher* batcher = batchers[size_t(slot)].get();
    // The engines clear the panes at each run; a slot's log holds its whole unit instead.
    return [batcher](LogPane pane, const QString& html, bool) { batcher->post(pane, html, false); };
}

// Stores each entry in the slot's log and, for the selected slot, also appends it to the pane, so
// the pane matches the log without being redrawn.
void StationView::showBatch(int slot, const LogBatcher::Batch& batch) {
    // Batchers are kept when slots are forgotten, so there can be more of them than logs; a batch
    // for a slot that no longer exists is discarded.
    if (slot >= int(logs.size())) {
        return;
    }
    SlotLog& log = logs[size_t(slot)];
    const bool shown = slot == selected_slot;
    for (const LogBatcher::Entry& entry : batch) {
        QString html = entry.html;
        // An entry with a dropped count is shown as a notice of how many entries were lost, in
        // place of its own text.
        if (entry.dropped > 0) {
            html = htmlColor(viewStr(LOG_ENTRIES_DROPPED_STR).arg(entry.dropped), Palette::FAILURE);
        }
        log.append(entry.pane, html);
        if (shown) {
            (entry.pane == LogPane::TestInfo ? log_pane : tran_log_pane)->appendHtml(html);
        }
    }
}

void StationView::showSelectedLog() {
    for (auto [pane, which] :
         {std::pair{log_pane, LogPane::TestInfo}, std::pair{tran_log_pane, LogPane::Communication}}) {
        pane->clear();
        if (selected_slot < 0 || selected_slot >= int(logs.size())) {
            // Continues instead of returning, so that both panes are cleared when no slot is
            // selected.
            continue;
        }
        for (const QString& html : logs[size_t(selected_slot)].entries(which)) {
            pane->appendHtml(html);
        }
    }
}
