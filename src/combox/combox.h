#pragma once

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QSizePolicy>

class QLayout;

namespace combox {

// True for the layouts a form combo box can be taken over from: vertical or horizontal box
// layouts and grid layouts.
bool isReplaceableLayout(const QLayout* layout);

// Copies the form box's object name, size rules, font, style sheet and size-adjust policy to
// `box` and gives back the font it applied. The font's pixel size becomes the font's own line
// height, so the list stays readable at the form's point size.
QFont copyFormProperties(QComboBox* box, const QComboBox* form_box);

// Puts `box` where `form_box` sits in `layout` (the top-left cell of a grid span, or the same
// index of a box layout), then removes the form box from the layout and discards it.
// False when the form box is not found there; it is then left alone.
bool replaceInLayout(QLayout* layout, QComboBox* form_box, QWidget* box);

// Widest item text followed by two blanks, plus room for the frame and the scroll bar.
int fitWidth(const QComboBox* box, const QFontMetrics& metrics);

// Opens the list of `box` at least `fit_width` wide: the box itself is widened while the list
// opens and its width constraints are released again afterwards, so the layout restores it.
template <typename OpenList>
void openWidened(QComboBox* box, int fit_width, OpenList open_list) {
    const bool widen = box->width() < fit_width;
    if (widen) {
        box->setFixedWidth(fit_width);
    }
    open_list();
    if (widen) {
        box->setMinimumWidth(0);
        box->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

}  // namespace combox

// A combo box for short fixed lists that opens its list as wide as its longest item and
// announces the opening with `clicked`, so an owner can refill the list first.
class MyQComboBox : public QComboBox {
    Q_OBJECT

public:
    // With a form box and its layout the new box takes over the form box's place and look;
    // the caller stores the new box in the form member of the same name.
    explicit MyQComboBox(QWidget* parent = nullptr, QComboBox* form_box = nullptr, QLayout* layout = nullptr);

    void showPopup() override;
    int calcDropDownFitWidth() const;

    QFontMetrics metrics;
    QSizePolicy policy;

signals:
    void clicked();
};
