#include "combox/extended_combox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>

#include "combox/combox.h"

ExtendedComboBox::ExtendedComboBox(QWidget* parent, int font_size, QComboBox* form_box, QLayout* layout)
    : QComboBox(parent), font(QComboBox::font()), metrics(QComboBox::font()) {
    setFocusPolicy(Qt::StrongFocus);
    setEditable(true);

    pFilterModel = new QSortFilterProxyModel(this);
    pFilterModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    pFilterModel->setSourceModel(model());

    completer = new QCompleter(pFilterModel, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    setCompleter(completer);

    connect(lineEdit(), &QLineEdit::textChanged, this, &ExtendedComboBox::findTextChanged);
    connect(completer, QOverload<const QString&>::of(&QCompleter::activated), this,
            &ExtendedComboBox::on_completer_activated);
    connect(qApp, &QApplication::focusChanged, this, &ExtendedComboBox::focusLeft);

    if (form_box != nullptr) {
        font = combox::copyFormProperties(this, form_box);
        if (combox::isReplaceableLayout(layout)) {
            combox::replaceInLayout(layout, form_box, this);
        }
    } else {
        font.setPixelSize(font_size);
        font.setFamily(QStringLiteral("Times New Roman"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    applyFont();
    metrics = QFontMetrics(font);
}

ExtendedComboBox::~ExtendedComboBox() {
    // The box loses the focus while its QWidget part is torn down, after this class is gone:
    // the application's focus signal must not reach focusLeft then.
    disconnect(qApp, &QApplication::focusChanged, this, &ExtendedComboBox::focusLeft);
}

void ExtendedComboBox::applyFont() {
    setFont(font);
    // The edit line shows the value; it must not wait for the first popup to get the font.
    lineEdit()->setFont(font);
}

void ExtendedComboBox::changeEvent(QEvent* event) {
    QComboBox::changeEvent(event);
    // Moved under a widget with a style sheet (the page's splitter), the box is restyled and
    // loses the font set at construction.
    if (event->type() == QEvent::StyleChange && (QComboBox::font() != font || lineEdit()->font() != font)) {
        applyFont();
    }
}

int ExtendedComboBox::calcDropDownFitWidth() const {
    return combox::fitWidth(this, metrics);
}

void ExtendedComboBox::showPopup() {
    // The edit line keeps its own font otherwise; both must show the list's font.
    applyFont();
    emit clicked();
    combox::openWidened(this, calcDropDownFitWidth(), [this] { QComboBox::showPopup(); });
}

void ExtendedComboBox::findTextChanged(const QString& text) {
    pFilterModel->setFilterFixedString(text);
    // An emptied edit line keeps the matches of the last text, so Enter still picks from them.
    if (text.isEmpty()) {
        return;
    }
    find_list_item.clear();
    if (pFilterModel->columnCount() < 1) {
        return;
    }
    for (int row = 0; row < pFilterModel->rowCount(); ++row) {
        find_list_item << pFilterModel->index(row, 0).data().toString();
    }
}

void ExtendedComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        int target = currentIndex();
        if (!find_list_item.isEmpty()) {
            const int found = findText(find_list_item.first(), Qt::MatchContains | Qt::MatchCaseSensitive);
            if (found >= 0) {
                target = found;
            }
        }
        setCurrentIndex(target);
        hidePopup();
    }
    QComboBox::keyPressEvent(event);
}

void ExtendedComboBox::focusLeft(QWidget* old, QWidget* now) {
    // Focus passing to the completer's list or away from the window ends no editing. Focus
    // events alone miss a move made while the completer's list is open.
    if ((old != this && old != lineEdit()) || now == nullptr || now == this || now == lineEdit() ||
        now == static_cast<QWidget*>(completer->popup())) {
        return;
    }
    const int named = findText(lineEdit()->text(), Qt::MatchFixedString);
    if (named >= 0) {
        setCurrentIndex(named);
    }
    // currentText() of an editable box is the edit line itself, so compare with the item.
    if (lineEdit()->text() != itemText(currentIndex())) {
        setEditText(itemText(currentIndex()));
    }
}

void ExtendedComboBox::on_completer_activated(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    const int index = findText(text);
    // A completion always comes from the list; a text that is not there changes nothing.
    if (index < 0) {
        return;
    }
    setCurrentIndex(index);
    emit textActivated(itemText(index));
}

void ExtendedComboBox::setModel(QAbstractItemModel* model) {
    pFilterModel->setSourceModel(model);
    completer->setModel(pFilterModel);
    QComboBox::setModel(model);
}

void ExtendedComboBox::setModelColumn(int column) {
    completer->setCompletionColumn(column);
    pFilterModel->setFilterKeyColumn(column);
    QComboBox::setModelColumn(column);
}
