/*
 * Drives the adapter's connection from the page: it enumerates by vendor id, product id and path
 * filter, remembers one adapter by name, and opens, identifies and closes it. Edits to the ids or
 * filter are stored and lead to findUsbDeviceView, which refills the list; the open button leads
 * to findAndOpen, then to afterOpenOrClose for the views. initData must precede setFaceConfigView,
 * which shows and enumerates with the loaded values. The box, the last enumeration and usb_device
 * have to agree, except after a worker's report, which list_from_worker marks.
 */
#include "rf_test/panels/usb_setting_ctrl.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "combox/combox.h"
#include "config/config.h"
#include "fun/fun.h"
#include "gol/gol.h"
#include "hid_access/hid_device_control.h"
#include "language/languge.h"
#include "language/view_str.h"
#include "notice/user_notices.h"
#include "res/font.h"
#include "res/palette.h"
#include "rf_test/engine/rf_test_ctrl.h"
#include "rf_test/panels/log_view_ctrl.h"
#include "rf_test/rf_test_dlg.h"

namespace {

// The unit's own and paired MAC in the device box, told apart at a glance.
constexpr Palette::Rgb MAC_COLOR{255, 100, 0};
constexpr Palette::Rgb PAIR_MAC_COLOR{100, 0, 255};
// Ids are 16 bits wide, hence at most four hexadecimal digits.
constexpr int ID_MAX = 0xFFFF;
constexpr int ID_MAX_LEN = 4;
// The first pass tries the list at hand, the second a fresh enumeration, so an adapter plugged in
// since the last listing is still found.
constexpr int OPEN_PASSES = 2;

// Pads to four digits: 0x46D becomes "46D" and then "046D".
QString hex4(int value) {
    return QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// A stored id that the four-digit field cannot show (a hand-edited file) gives way to the
// default, in the store too, so the field, the enumeration and the next file agree.
int storedId(const char* key) {
    // A missing key yields the default without a write; only a value out of range is overwritten.
    // For example 70000 exceeds 65535, so the default is stored and returned.
    const int fallback = FaceConfig::getDefaultIntCfg(QString::fromLatin1(key)).value_or(0);
    const int value = gol.face_cfg->getIntCfg(QString::fromLatin1(key)).value_or(fallback);
    if (value >= 0 && value <= ID_MAX) {
        return value;
    }
    gol.face_cfg->setIntCfg(QString::fromLatin1(key), fallback);
    return fallback;
}

}  // namespace

UsbSettingCtrl::UsbSettingCtrl(RfTestDlg& page) : face(page) {
    // The list refreshes itself just before it opens, so it needs the announcing combo box.
    auto* device_box = new MyQComboBox(&face, face.usbDevCBox, face.usbGridLayout);
    // The form's pointer must name the new box before anything else uses it, as the other methods
    // reach the list through face.usbDevCBox.
    face.usbDevCBox = device_box;
    connect(face.usbOpenCtrlBt, &QPushButton::clicked, this, &UsbSettingCtrl::usbOpenCtrl);

    // Both signals are needed: textChanged applies a value while it is typed, editingFinished
    // restores the four-digit form if the text left behind is not a valid id.
    connect(face.usbVidLineEdit, &QLineEdit::textChanged, this,
            [this](const QString& txt) { idTextChanged(face.usbVidLineEdit, usb_vid, FACE_I_USB_VID, txt); });
    connect(face.usbVidLineEdit, &QLineEdit::editingFinished, this,
            [this] { idEditingFinished(face.usbVidLineEdit, usb_vid, FACE_I_USB_VID); });
    connect(face.usbPidLineEdit, &QLineEdit::textChanged, this,
            [this](const QString& txt) { idTextChanged(face.usbPidLineEdit, usb_pid, FACE_I_USB_PID, txt); });
    connect(face.usbPidLineEdit, &QLineEdit::editingFinished, this,
            [this] { idEditingFinished(face.usbPidLineEdit, usb_pid, FACE_I_USB_PID); });
    connect(face.usbFilterLineEdit, &QLineEdit::textChanged, this, &UsbSettingCtrl::filterChanged);
    connect(face.usbFilterLineEdit, &QLineEdit::editingFinished, this,
            [this] { filterChanged(face.usbFilterLineEdit->text()); });
    connect(device_box, &MyQComboBox::clicked, this, &UsbSettingCtrl::findUsbDeviceView);
    connect(device_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UsbSettingCtrl::usbDevCBoxChanged);
    connect(face.autoOpenCBox, &QCheckBox::clicked, this, &UsbSettingCtrl::autoOpenCBoxClicked);
}

void UsbSettingCtrl::initData() {
    const FaceConfig& cfg = *gol.face_cfg;
    auto_state = cfg.getIntCfg(FACE_I_AUTO_OPEN).value_or(0) != 0;
    usb_vid = storedId(FACE_I_USB_VID);
    usb_pid = storedId(FACE_I_USB_PID);
    usb_filter = cfg.getStrCfg(FACE_S_USB_FILTER).value_or(QString());
    usb_device = cfg.getStrCfg(FACE_S_USB_DEV).value_or(QString());
    // The ids and filter reach the HID layer only after all three are loaded, so that it starts
    // with the stored values and not the member defaults.
    face.usb_ctrl->setHidDeviceId(usb_vid, usb_pid, usb_filter);
    setAutoOpenMode(auto_state);
    resetAutoOpenModeView();
}

void UsbSettingCtrl::setFaceConfigView() {
    setIdLineEdit(face.usbVidLineEdit, usb_vid);
    setIdLineEdit(face.usbPidLineEdit, usb_pid);
    {
        const QSignalBlocker blocker(face.usbFilterLineEdit);
        face.usbFilterLineEdit->setText(usb_filter);
    }
    // Runs on the ids and filter just shown; it may also replace the remembered adapter if that
    // one is not plugged in.
    findUsbDeviceView();
    if (face.notices()) {
        face.notices()->setStatusView(viewStr(DEV_NO_OPEN_STR), Palette::FAILURE);
    }
}

void UsbSettingCtrl::reflashFaceView() {
    face.usbSettingGroupBox->setTitle(viewStr(USB_SETTING_STR));
    face.usbFilterLabel->setText(viewStr(USB_PATH_FILTER_STR));
    face.usbDeviceLabel->setText(viewStr(USB_DEVICE_NAME_STR));
    face.autoOpenCBox->setText(viewStr(auto_state ? AUTO_STR : HAND_STR));
    reflashOpenView();
    reflashVersionIdView();
}

void UsbSettingCtrl::usbOpenEnable(bool en) {
    face.usbVidLineEdit->setEnabled(en);
    face.usbPidLineEdit->setEnabled(en);
    face.usbFilterLineEdit->setEnabled(en);
    face.usbDevCBox->setEnabled(en);
    face.autoOpenCBox->setEnabled(en);
}

bool UsbSettingCtrl::getDeviceInfo(bool view_log) {
    const DeviceInfo info = identifyDevice(*face.usb_ctrl);
    if (info.ok) {
        setDeviceVersionDatasView(info.toViewDatas());
        return true;
    }
    if (view_log) {
        // The queries are judged in the order version, MAC, paired MAC, and the log names the
        // first one that is missing.
        const char* failure = info.version.isEmpty() ? GET_DEV_V_FAIL_STR
                              : info.mac.isEmpty()   ? GET_DEV_M_FAIL_STR
                                                     : GET_DEV_PM_FAIL_STR;
        face.log_view_ctrl->logViewUpdateView(gol.font->formatColor(viewStr(failure), Palette::FAILURE),
                                              true);
    }
    return false;
}

void UsbSettingCtrl::setOpenView(bool en, const QString& name) {
    usb_open_state = en;
    reflashOpenView();
    // The box now holds at most the worker's single adapter, so the next opening by hand has to
    // enumerate before it trusts an index.
    list_from_worker = true;
    // Without the blocker, clearing and filling the box would run usbDevCBoxChanged, which selects
    // and stores an adapter as if the user had picked it.
    const QSignalBlocker blocker(face.usbDevCBox);
    face.usbDevCBox->clear();
    if (!name.isEmpty()) {
        face.usbDevCBox->addItem(name);
        face.usbDevCBox->setCurrentIndex(0);
    }
}

void UsbSettingCtrl::setDeviceVersionDatasView(const QVariantList& datas) {
    // A list of fewer than three items gives no fields and so falls into the clearing branch
    // below.
    const QVariantList fields = datas.size() >= 3 ? datas.at(0).toList() : QVariantList();
    if (fields.size() < 4) {
        setVersionIdView(QString(), QString(), QString());
        return;
    }
    DeviceVersion version;
    for (const QVariant& field : fields) {
        version << field.toUInt();
    }
    const QByteArray mac = datas.at(1).toByteArray();
    const QByteArray pair_mac = datas.at(2).toByteArray();
    setVersionIdView(DeviceCommand::getVersionStr(version),
                     mac.isEmpty() ? QString() : DeviceCommand::getMacStr(mac),
                     pair_mac.isEmpty() ? QString() : DeviceCommand::getMacStr(pair_mac));
}

void UsbSettingCtrl::setVersionIdView(const QString& version, const QString& mac, const QString& pair_mac) {
    dev_version = version;
    dev_mac = mac;
    dev_pair_mac = pair_mac;
    reflashVersionIdView();
}

void UsbSettingCtrl::setUsbDisconnect() {
    // With nothing open there is nothing to close, and the callback and status message must not be
    // repeated.
    if (!usb_open_state) {
        return;
    }
    face.usb_ctrl->close_device();
    // Cleared before the button is redrawn and the page is called back, so that both see the
    // closed state.
    usb_open_state = false;
    usbOpenEnable(true);
    reflashOpenView();
    face.usbOpenCallback(false);
    if (face.notices()) {
        face.notices()->setStatusView(viewStr(DEV_NO_OPEN_STR), Palette::FAILURE);
    }
}

void UsbSettingCtrl::setUsbLost() {
    // Automatic mode sees an unplug in its enumeration and reports it by itself.
    if (auto_state || !usb_open_state) {
        return;
    }
    // The disconnect comes first and sets the plain "not open" status; the lost status is sent
    // last so that it follows that one. The identification is cleared here because
    // setUsbDisconnect leaves it in view.
    setUsbDisconnect();
    setVersionIdView(QString(), QString(), QString());
    face.sendStatus(RfTestDlg::STATUS_LOST);
}

// Changes the check box alone; auto_state and the stored setting stay as they are, which is why
// callers set auto_state themselves.
void UsbSettingCtrl::setAutoOpenMode(bool auto_mode) {
    const QSignalBlocker blocker(face.autoOpenCBox);
    face.autoOpenCBox->setChecked(auto_mode);
}

// A toggle on usb_open_state. Closing always goes on to afterOpenOrClose; opening does so only on
// success, so a failed attempt leaves the state closed and the fields editable.
void UsbSettingCtrl::usbOpenCtrl() {
    if (usb_open_state) {
        face.usb_ctrl->close_device();
        usb_open_state = false;
    } else {
        face.rfTestLogPTE->clear();
        face.rfTranLogPTE->clear();
        setVersionIdView(QString(), QString(), QString());
        if (!findAndOpen()) {
            // Tells apart adapters that were listed but could not be opened or identified from an
            // empty list; findAndOpen has just enumerated again, so the count is current.
            const bool found_any = face.usb_ctrl->list().getFindDeviceNum() > 0;
            if (face.notices()) {
                face.notices()->setViewMessageBox(viewStr(OPEN_DEV_STR), MSG_MODE_OK, QMessageBox::Critical,
                                                  viewStr(found_any ? USB_OPEN_FAIL_STR : NO_SEL_USB_DEV_STR),
                                                  QString());
            }
            return;
        }
        usb_open_state = true;
    }
    afterOpenOrClose();
}

void UsbSettingCtrl::afterOpenOrClose() {
    // The ids, filter, list and mode may be edited only while no adapter is open.
    usbOpenEnable(!usb_open_state);
    reflashOpenView();
    face.usbOpenCallback(usb_open_state);
    if (face.notices()) {
        face.notices()->statusUpdateView(viewStr(usb_open_state ? DEV_REDAY_STR : DEV_NO_OPEN_STR),
                                         usb_open_state ? Palette::SUCCESS : Palette::FAILURE);
    }
}

// Tries the remembered adapter first and then the others in list order, and accepts the first that
// both opens and identifies itself. With three adapters and index 1 remembered, the order is 1, 0,
// 2. An empty list gives an empty order, so the pass ends at once and the next one enumerates
// again. On success the adapter is left open and its identification is already in view.
bool UsbSettingCtrl::findAndOpen() {
    HidDeviceControl& usb = *face.usb_ctrl;
    for (int pass = 0; pass < OPEN_PASSES; ++pass) {
        // After automatic mode the list and the last enumeration are the worker's: the
        // candidate chosen here must be the one selected and stored.
        if (pass > 0 || list_from_worker) {
            findUsbDeviceView();
        }
        const int count = usb.list().getFindDeviceNum();
        // Looked up again in each pass, because the enumeration may have changed both the indexes
        // and usb_device.
        const int remembered = usb.list().getNameDeviceIndex(usb_device);
        QVector<int> order;
        if (remembered >= 0) {
            order << remembered;
        }
        for (int i = 0; i < count; ++i) {
            if (i != remembered) {
                order << i;
            }
        }
        for (int k = 0; k < order.size(); ++k) {
            const int candidate = order.at(k);
            // A candidate that opens but is not identified is replaced by the next open.
            if (!usb.open_index_device(candidate) || !getDeviceInfo(k == order.size() - 1)) {
                continue;
            }
            if (candidate != remembered) {
                // Signals are left on here, so that usbDevCBoxChanged selects this adapter and
                // stores its name as the remembered one.
                face.usbDevCBox->setCurrentIndex(candidate);
            }
            return true;
        }
    }
    // A candidate that opened but was not identified must not stay open behind a closed panel.
    usb.close_device();
    return false;
}

void UsbSettingCtrl::autoOpenCBoxClicked(bool en) {
    auto_state = en;
    gol.face_cfg->setIntCfg(FACE_I_AUTO_OPEN, en ? 1 : 0);
    face.autoOpenCBox->setText(viewStr(en ? AUTO_STR : HAND_STR));
    // Follows the assignment of auto_state, which it reads.
    resetAutoOpenModeView();
}

// Automatic mode takes the open button away and lets a test be started without an adapter opened
// by hand; hand mode gives the button back and turns the start buttons off.
void UsbSettingCtrl::resetAutoOpenModeView() {
    face.usbOpenCtrlBt->setEnabled(!auto_state);
    face.setStartButtonsEnable(auto_state);
}

// The button shows what the next press will do, not the present state: while an adapter is open it
// offers to close it.
void UsbSettingCtrl::reflashOpenView() {
    QPushButton* button = face.usbOpenCtrlBt;
    if (usb_open_state) {
        button->setText(viewStr(CLOSE_DEV_STR));
        button->setStyleSheet(buttonColorSheet(Palette::textColorSheet(Palette::FAILURE)));
        button->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaStop));
    } else {
        button->setText(viewStr(OPEN_DEV_STR));
        button->setStyleSheet(buttonColorSheet(Palette::textColorSheet(Palette::SUCCESS)));
        button->setIcon(gol.fun->getStyleIcon(QStyle::SP_MediaPlay));
    }
}

// Built as one HTML text of three lines from the kept strings, so a language change can redraw it
// without asking the adapter again.
void UsbSettingCtrl::reflashVersionIdView() {
    const Font& font = *gol.font;
    face.devVersionLabel->setText(
        viewStr(DEV_VERSION_STR) + font.formatHtml(dev_version, 3, Palette::INFO) + QStringLiteral("<br>") +
        viewStr(DEV_MAC_STR) + font.formatHtml(dev_mac, 3, MAC_COLOR) + QStringLiteral("<br>") +
        viewStr(DEV_PAIR_MAC_STR) + font.formatHtml(dev_pair_mac, 3, PAIR_MAC_COLOR));
}

// Lists the matching adapters and settles which one is remembered. If the remembered name is gone,
// the first one listed takes its place, in the settings too: with A and B found and C remembered,
// position goes from -1 to 0 and A is stored. If none is found, the remembered name is cleared and
// the box has no selection.
void UsbSettingCtrl::findUsbDeviceView() {
    HidDeviceControl& usb = *face.usb_ctrl;
    usb.setHidDeviceId(usb_vid, usb_pid, usb_filter);
    const QStringList names = usb.findUsbDevice();
    list_from_worker = false;
    // Filling an empty box selects its first entry; unblocked, that would reach usbDevCBoxChanged
    // and replace usb_device before it is looked up below.
    const QSignalBlocker blocker(face.usbDevCBox);
    face.usbDevCBox->clear();
    face.usbDevCBox->addItems(names);
    int position = names.indexOf(usb_device);
    if (!names.isEmpty() && position < 0) {
        position = 0;
        usb_device = names.first();
        gol.face_cfg->setStrCfg(FACE_S_USB_DEV, usb_device);
    }
    if (!names.isEmpty()) {
        // Called directly because the blocked box cannot pass the selection on through
        // usbDevCBoxChanged.
        usb.setSelectIndexDevice(position);
    } else if (!usb_device.isEmpty()) {
        usb_device.clear();
        gol.face_cfg->setStrCfg(FACE_S_USB_DEV, usb_device);
    }
    face.usbDevCBox->setCurrentIndex(position);
}

void UsbSettingCtrl::usbDevCBoxChanged(int idx) {
    const QString name = face.usb_ctrl->list().getIndexDeviceName(idx);
    face.usb_ctrl->setSelectIndexDevice(idx);
    // The settings are written only for a different name; the selection above is passed on in
    // either case.
    if (name != usb_device) {
        usb_device = name;
        gol.face_cfg->setStrCfg(FACE_S_USB_DEV, usb_device);
    }
}

void UsbSettingCtrl::idTextChanged(QLineEdit* edit, int& field, const char* key, const QString& txt) {
    const auto [ok, value] = gol.fun->getStrData(txt, 0, ID_MAX, ID_MAX_LEN, true);
    if (!ok) {
        // Re-enters this handler with the shorter text until it is accepted or empty.
        QString shorter = txt;
        shorter.chop(1);
        // Setting an empty text on an empty field emits no signal, which ends the recursion.
        edit->setText(shorter);
        return;
    }
    // Enumerating on unchanged values is avoided, for instance when leading zeros are typed or
    // removed.
    if (value != field) {
        field = value;
        gol.face_cfg->setIntCfg(key, value);
        findUsbDeviceView();
    }
}

void UsbSettingCtrl::idEditingFinished(QLineEdit* edit, int& field, const char* key) {
    const auto [ok, value] = gol.fun->getStrData(edit->text(), 0, ID_MAX, ID_MAX_LEN, true);
    if (!ok) {
        // Puts back the last accepted value in its four-digit form, so a field of 0x46D shows
        // "046D" again.
        setIdLineEdit(edit, field);
        return;
    }
    // Usually equal by now, since idTextChanged has already stored what was typed.
    if (value != field) {
        field = value;
        gol.face_cfg->setIntCfg(key, value);
        findUsbDeviceView();
    }
}

void UsbSettingCtrl::setIdLineEdit(QLineEdit* edit, int value) {
    // Keeps a value set by the program from coming back through idTextChanged as if typed.
    const QSignalBlocker blocker(edit);
    edit->setText(hex4(value));
}

void UsbSettingCtrl::filterChanged(const QString& txt) {
    // editingFinished reports the same text again after textChanged; this check spares a second
    // write and enumeration.
    if (txt == usb_filter) {
        return;
    }
    usb_filter = txt;
    gol.face_cfg->setStrCfg(FACE_S_USB_FILTER, usb_filter);
    findUsbDeviceView();
}
