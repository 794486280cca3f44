#pragma once

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QStringList>

class QAbstractItemModel;
class QCompleter;
class QKeyEvent;
class QLayout;
class QSortFilterProxyModel;

// An editable combo box for long lists: what the user types filters the list (ignoring case,
// anywhere in the item text), a completer offers the matches, and Enter or Return selects the
// first match; when editing ends otherwise, a text naming one item exactly selects it and any
// other text gives way to the current item again. Like MyQComboBox it opens its list as wide
// as its longest item and announces the opening with `clicked`.
class ExtendedComboBox : public QComboBox {
    Q_OBJECT

public:
    // With a form box the new box copies its look; with a form box in a box or grid layout it
    // also takes over its place there. `font_size` (pixels) is used only without a form box.
    explicit ExtendedComboBox(QWidget* parent = nullptr, int font_size = 12, QComboBox* form_box = nullptr,
                              QLayout* layout = nullptr);
    ~ExtendedComboBox() override;

    void showPopup() override;
    int calcDropDownFitWidth() const;

    void findTextChanged(const QString& text);
    void on_completer_activated(const QString& text);
    void setModel(QAbstractItemModel* model);
    void setModelColumn(int column);

    QFont font;
    QFontMetrics metrics;
    QSortFilterProxyModel* pFilterModel = nullptr;
    QCompleter* completer = nullptr;
    QStringList find_list_item;

signals:
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Editing that ends without Enter (Tab, a click elsewhere) must not leave a text on show
    // that is not the value in force.
    void focusLeft(QWidget* old, QWidget* now);
    // `font` into the box and its edit line.
    void applyFont();
};
