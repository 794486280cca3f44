#include "combox/combox.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <algorithm>

namespace {
constexpr int STANDALONE_FONT_PX = 12;
constexpr int FIT_EXTRA_PX = 20;
}  // namespace

namespace combox {

bool isReplaceableLayout(const QLayout* layout) {
    return qobject_cast<const QBoxLayout*>(layout) != nullptr ||
           qobject_cast<const QGridLayout*>(layout) != nullptr;
}

QFont copyFormProperties(QComboBox* box, const QComboBox* form_box) {
    box->setObjectName(form_box->objectName());
    box->setMinimumContentsLength(form_box->minimumContentsLength());
    box->setSizePolicy(form_box->sizePolicy());
    box->setMaximumSize(form_box->maximumSize());
    box->setMinimumSize(form_box->minimumSize());
    box->setFixedHeight(form_box->height());
    // The style sheet goes first: under an application style sheet, setting a widget's style
    // sheet re-resolves its font and would drop a font set before it.
    box->setStyleSheet(form_box->styleSheet());
    QFont font = form_box->font();
    font.setPixelSize(QFontMetrics(form_box->font()).height());
    box->setFont(font);
    box->setSizeAdjustPolicy(form_box->sizeAdjustPolicy());
    // The font as the box holds it, so later comparisons with the box's font are exact.
    return box->font();
}

bool replaceInLayout(QLayout* layout, QComboBox* form_box, QWidget* box) {
    bool placed = false;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        for (int row = 0; row < grid->rowCount() && !placed; ++row) {
            for (int col = 0; col < grid->columnCount() && !placed; ++col) {
                QLayoutItem* item = grid->itemAtPosition(row, col);
                if (item && item->widget() == form_box) {
                    grid->addWidget(box, row, col, 1, 1);
                    placed = true;
                }
            }
        }
    } else if (auto* row_box = qobject_cast<QBoxLayout*>(layout)) {
        for (int i = 0; i < row_box->count() && !placed; ++i) {
            if (row_box->itemAt(i)->widget() == form_box) {
                row_box->insertWidget(i, box);
                placed = true;
            }
        }
    }
    if (placed) {
        layout->removeWidget(form_box);
        form_box->setParent(nullptr);
        delete form_box;
    }
    return placed;
}

int fitWidth(const QComboBox* box, const QFontMetrics& metrics) {
    int width = 0;
    for (int i = 0; i < box->count(); ++i) {
        width = std::max(width,
                         metrics.horizontalAdvance(box->itemText(i) + QStringLiteral("  ")) + FIT_EXTRA_PX);
    }
    return width;
}

}  // namespace combox

MyQComboBox::MyQComboBox(QWidget* parent, QComboBox* form_box, QLayout* layout)
    : QComboBox(parent), metrics(font()), policy(sizePolicy()) {
    if (form_box == nullptr) {
        QFont measure_font = font();
        measure_font.setFamily(QStringLiteral("Times New Roman"));
        measure_font.setPixelSize(STANDALONE_FONT_PX);
        metrics = QFontMetrics(measure_font);
        policy = QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setSizePolicy(policy);
        return;
    }
    // Any other kind of layout is never used by the form; the box then measures with its own
    // font and the form box stays where it is.
    if (!combox::isReplaceableLayout(layout)) {
        return;
    }
    metrics = QFontMetrics(combox::copyFormProperties(this, form_box));
    combox::replaceInLayout(layout, form_box, this);
}

int MyQComboBox::calcDropDownFitWidth() const {
    return combox::fitWidth(this, metrics);
}

void MyQComboBox::showPopup() {
    // The owner may refill the list here, so the width is measured afterwards.
    emit clicked();
    combox::openWidened(this, calcDropDownFitWidth(), [this] { QComboBox::showPopup(); });
}
