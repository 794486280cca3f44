#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLayout;
class QLineEdit;
class QPushButton;
class QStringList;
class QTabWidget;

// Replacements of the form's combo boxes: the new box takes over the form box's cell in
// `layout` and is filled with `items`; the caller stores it under the form member's name.
// Long lists get the filtering ExtendedComboBox, short fixed lists MyQComboBox.
QComboBox* takeOverWithExtendedBox(QComboBox* form_box, QLayout* layout, const QStringList& items);
QComboBox* takeOverWithShortListBox(QComboBox* form_box, QLayout* layout, const QStringList& items);

// The three looks of a test panel's start button.
enum class StartButtonLook { Start, Running, Stop };
void setStartButtonLook(QPushButton* button, StartButtonLook look);

// A parameter widget of a test panel tied to a controller field and its settings key. The
// change handler stores every accepted change in the field and in the settings store at
// once; the setter shows a value with the handler detached, so values set by the program
// never write settings or start actions.
class ParamBinding {
public:
    virtual ~ParamBinding();
    // Connects (true) or disconnects (false) the handler(s); harmless when already so.
    void setEvent(bool en);
    // Takes the stored value into the field. A value the widget cannot show (a hand-edited
    // settings file or parameter set) is replaced by the key's default, in the store too, so
    // that what is shown, what is used and what is written next agree. A binding without a key
    // leaves the field to its own store.
    void load();
    // Shows the field's value with the handler detached.
    virtual void show() = 0;

protected:
    ParamBinding(const char* key);
    void store(int value) const;
    virtual void connectHandlers() = 0;
    virtual bool canShow(int value) const = 0;
    virtual void assign(int value) = 0;

    const char* key;
    QMetaObject::Connection changed_connection;
    QMetaObject::Connection finished_connection;
};

// A combo box whose current index is the value.
class ComboBinding : public ParamBinding {
public:
    ComboBinding(QComboBox* box, int& field, const char* key);
    void set(int idx);
    void show() override { set(field); }

private:
    void connectHandlers() override;
    bool canShow(int value) const override;
    void assign(int value) override;
    void changed(int idx);

    QComboBox* box;
    int& field;
};

// A check box; the field and the stored value are 1 or 0.
class CheckBinding : public ParamBinding {
public:
    CheckBinding(QCheckBox* box, int& field, const char* key);
    void set(bool checked);
    void show() override { set(field != 0); }

private:
    void connectHandlers() override;
    bool canShow(int value) const override;
    void assign(int value) override;
    void changed(bool checked);

    QCheckBox* box;
    int& field;
};

// The mode tab: while a run is on it snaps back to the running mode and stores nothing.
class TabBinding : public ParamBinding {
public:
    TabBinding(QTabWidget* tab, int& field, const char* key, std::function<bool()> busy);
    void set(int idx);
    void show() override { set(field); }

private:
    void connectHandlers() override;
    bool canShow(int value) const override;
    void assign(int value) override;
    void changed(int idx);

    QTabWidget* tab;
    int& field;
    std::function<bool()> busy;
};

// A line edit holding a decimal number from min to max with at most max_len characters.
// With no settings key the value is kept by `on_accept` alone (a setting of its own file).
// Every keystroke is checked: an accepted new value is stored at once (and `on_accept` runs);
// a rejected text loses its last character until it is accepted or empty; an empty edit shows
// the stored value again when editing finishes.
class NumberEditBinding : public ParamBinding {
public:
    NumberEditBinding(QLineEdit* edit, int& field, const char* key, int min, int max, int max_len,
                      std::function<void()> on_accept = nullptr);
    void set(int value);
    void show() override { set(field); }

private:
    void connectHandlers() override;
    bool canShow(int value) const override;
    void assign(int value) override;
    void changed(const QString& txt);
    void finished();

    QLineEdit* edit;
    int& field;
    int min;
    int max;
    int max_len;
    std::function<void()> on_accept;
};
