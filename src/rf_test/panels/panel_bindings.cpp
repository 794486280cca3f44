/*
 * Ties form widgets to integer fields and their stored settings, and supplies the replacement
 * combo boxes and the start button looks. A user's change runs from the widget's signal to
 * changed(), which writes the field and then the store. In the other direction load() fills only
 * the field and show() brings the field to the widget, so load has to come first. Fields are held
 * by reference and widgets by plain pointer, and connected handlers capture the binding, so all
 * three must live as long as the widget can signal.
 */
#include "rf_test/panels/panel_bindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>

#include "combox/combox.h"
#include "combox/extended_combox.h"
#include "config/config.h"
#include "fun/fun.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "res/font.h"
#include "res/palette.h"

namespace {
// Used only when an ExtendedComboBox is built without a form box; ours always have one.
constexpr int EXTENDED_BOX_FONT_PX = 12;
}  // namespace

QComboBox* takeOverWithExtendedBox(QComboBox* form_box, QLayout* layout, const QStringList& items) {
    auto* box = new ExtendedComboBox(form_box->parentWidget(), EXTENDED_BOX_FONT_PX, form_box, layout);
    // Filled before any binding sees it: ComboBinding checks a stored index against the item
    // count. Adding to an empty box also moves its index to 0, which must not reach a change
    // handler.
    box->addItems(items);
    return box;
}

QComboBox* takeOverWithShortListBox(QComboBox* form_box, QLayout* layout, const QStringList& items) {
    auto* box = new MyQComboBox(form_box->parentWidget(), form_box, layout);
    box->addItems(items);
    return box;
}

void setStartButtonLook(QPushButton* button, StartButtonLook look) {
    switch (look) {
        case StartButtonLook::Start:
            button->setText(viewStr(START_TEST_STR));
            button->setStyleSheet(buttonColorSheet(Palette::textColorSheet(Palette::SUCCESS)));
            button->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaPlay));
            break;
        case StartButtonLook::Running:
            button->setText(viewStr(TEST_RUNING_STR));
            button->setStyleSheet(buttonColorSheet(Palette::textColorSheet(Palette::WARNING)));
            button->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaStop));
            break;
        case StartButtonLook::Stop:
            button->setText(viewStr(STOP_TEST_STR));
            button->setStyleSheet(buttonColorSheet(Palette::textColorSheet(Palette::FAILURE)));
            button->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaPause));
            break;
    }
}

ParamBinding::ParamBinding(const char* key_) : key(key_) {}

ParamBinding::~ParamBinding() = default;

// Old connections are dropped first, so enabling twice still leaves one handler per signal.
// Bindings that connect only the change signal have an empty finished_connection, and
// disconnecting that does nothing.
void ParamBinding::setEvent(bool en) {
    QObject::disconnect(changed_connection);
    QObject::disconnect(finished_connection);
    if (en) {
        connectHandlers();
    }
}

// With three combo items, a default of 1 and a stored 7, canShow refuses 7, and 1 goes to the
// store and the field. A missing setting takes the default, or 0 when there is none. The default
// is not checked itself, so it must be a value the widget can show.
void ParamBinding::load() {
    if (key == nullptr) {
        return;
    }
    const QString name = QString::fromLatin1(key);
    const int fallback = FaceConfig::getDefaultIntCfg(name).value_or(0);
    int value = gol.face_cfg->getIntCfg(name).value_or(fallback);
    if (!canShow(value)) {
        value = fallback;
        store(value);
    }
    assign(value);
}

void ParamBinding::store(int value) const {
    if (key == nullptr) {
        return;
    }
    gol.face_cfg->setIntCfg(QString::fromLatin1(key), value);
}

// ------------------------------------------------------------------ combo box

ComboBinding::ComboBinding(QComboBox* box_, int& field_, const char* key_)
    : ParamBinding(key_), box(box_), field(field_) {}

// This signal also fires when the program moves the index, which is why set() detaches the handler
// first.
void ComboBinding::connectHandlers() {
    changed_connection = QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box,
                                          [this](int idx) { changed(idx); });
}

void ComboBinding::changed(int idx) {
    if (idx != field) {
        field = idx;
        store(idx);
    }
}

bool ComboBinding::canShow(int value) const {
    return value >= 0 && value < box->count();
}

void ComboBinding::assign(int value) {
    field = value;
}

// Moves only the box; the field keeps its value. The handler is connected afterwards even if it
// was not before, so the first show is also what starts the binding.
void ComboBinding::set(int idx) {
    setEvent(false);
    box->setCurrentIndex(idx);
    setEvent(true);
}

// ------------------------------------------------------------------ check box

CheckBinding::CheckBinding(QCheckBox* box_, int& field_, const char* key_)
    : ParamBinding(key_), box(box_), field(field_) {}

// clicked comes from the user's action and not from setChecked.
void CheckBinding::connectHandlers() {
    changed_connection =
        QObject::connect(box, &QCheckBox::clicked, box, [this](bool checked) { changed(checked); });
}

void CheckBinding::changed(bool checked) {
    const int value = checked ? 1 : 0;
    if (value != field) {
        field = value;
        store(value);
    }
}

bool CheckBinding::canShow(int) const {
    // Any non-zero value is shown as checked.
    return true;
}

// A stored 5 becomes 1 here, so changed() compares only 0 and 1. The store keeps its 5 until the
// user changes the box.
void CheckBinding::assign(int value) {
    field = value != 0 ? 1 : 0;
}

void CheckBinding::set(bool checked) {
    setEvent(false);
    box->setChecked(checked);
    setEvent(true);
}

// ------------------------------------------------------------------ mode tab

TabBinding::TabBinding(QTabWidget* tab_, int& field_, const char* key_, std::function<bool()> busy_)
    : ParamBinding(key_), tab(tab_), field(field_), busy(std::move(busy_)) {}

void TabBinding::connectHandlers() {
    changed_connection =
        QObject::connect(tab, &QTabWidget::currentChanged, tab, [this](int idx) { changed(idx); });
}

// The tab has already moved when this runs, so a busy test needs it moved back. That goes through
// set(), whose detached handler keeps the move back from calling this again. busy must hold a
// function, as it is called without a check.
void TabBinding::changed(int idx) {
    if (busy()) {
        set(field);
        return;
    }
    if (idx != field) {
        field = idx;
        store(idx);
    }
}

bool TabBinding::canShow(int value) const {
    return value >= 0 && value < tab->count();
}

void TabBinding::assign(int value) {
    field = value;
}

void TabBinding::set(int idx) {
    setEvent(false);
    tab->setCurrentIndex(idx);
    setEvent(true);
}

// ------------------------------------------------------------------ number edit

NumberEditBinding::NumberEditBinding(QLineEdit* edit_, int& field_, const char* key_, int min_, int max_,
                                     int max_len_, std::function<void()> on_accept_)
    : ParamBinding(key_),
      edit(edit_),
      field(field_),
      min(min_),
      max(max_),
      max_len(max_len_),
      on_accept(std::move(on_accept_)) {}

void NumberEditBinding::connectHandlers() {
    changed_connection =
        QObject::connect(edit, &QLineEdit::textChanged, edit, [this](const QString& txt) { changed(txt); });
    finished_connection = QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { finished(); });
}

// With limits 0 to 100, typing "250" is refused and cut to "25"; setText calls this again, and the
// inner call stores 25. A refused empty text ends the chain, since setting the same text raises no
// signal.
void NumberEditBinding::changed(const QString& txt) {
    const auto [ok, value] = gol.fun->getStrData(txt, min, max, max_len, false);
    if (!ok) {
        // Setting the shorter text comes back here until it is accepted or empty.
        edit->setText(txt.left(txt.size() - 1));
        return;
    }
    // An emptied edit leaves the last accepted number in the field, ready for finished() to
    // restore. The same number written differently, such as "07" for 7, stores nothing.
    if (txt.isEmpty() || value == field) {
        return;
    }
    field = value;
    store(value);
    // Runs after the field is written, because the callbacks read the new value from there.
    if (on_accept) {
        on_accept();
    }
}

void NumberEditBinding::finished() {
    if (edit->text().isEmpty()) {
        set(field);
    }
}

// Uses the same check as typing, so a loaded number obeys the same range and length.
bool NumberEditBinding::canShow(int value) const {
    return gol.fun->getStrData(QString::number(value), min, max, max_len, false).first;
}

void NumberEditBinding::assign(int value) {
    field = value;
}

// The detached handler also means on_accept does not run, so the caller must refresh whatever
// depends on the number.
void NumberEditBinding::set(int value) {
    setEvent(false);
    edit->setText(QString::number(value));
    setEvent(true);
}
