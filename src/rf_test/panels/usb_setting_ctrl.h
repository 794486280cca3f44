#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "rf_test/engine/device_identification.h"
#include "rf_test/protocol/device_command.h"

class RfTestDlg;
class QLineEdit;

// The "USB Setting" group of the RF test page: vendor id, product id and path filter of the
// adapter, the list of matching adapters, open and close by hand, the automatic-open mode, and
// the view of an opened adapter's identification. Runs on the GUI thread.
class UsbSettingCtrl : public QObject {
    Q_OBJECT

public:
    explicit UsbSettingCtrl(RfTestDlg& face);

    void initData();
    void setFaceConfigView();
    void reflashFaceView();

    bool isOpen() const { return usb_open_state; }
    void usbOpenEnable(bool en);

    // The identification of the open adapter into the panel; a failure is logged when `view_log`.
    bool getDeviceInfo(bool view_log = true);
    // An adapter opened by hand was unplugged: closed, shown as lost, no test can start.
    void setUsbLost();

    // Report of an automatic-open worker (through the page's queued signal).
    void setOpenView(bool en, const QString& name = QString());
    // (version fields, MAC bytes, paired MAC bytes); fewer items or a short version clear the view.
    void setDeviceVersionDatasView(const QVariantList& datas);
    void setVersionIdView(const QString& version, const QString& mac, const QString& pair_mac);
    void setUsbDisconnect();
    void setAutoOpenMode(bool auto_mode);

    // The button: opens the remembered adapter (or any matching one) or closes the open one.
    void usbOpenCtrl();
    void autoOpenCBoxClicked(bool en);
    // Re-enumerates and refills the device list, keeping the remembered adapter selected.
    void findUsbDeviceView();

    bool auto_state = false;
    bool usb_open_state = false;
    int usb_vid = 0x046D;
    int usb_pid = 0xC077;
    QString usb_filter;
    QString usb_device;
    QString dev_version;
    QString dev_mac;
    QString dev_pair_mac;
    DeviceCommand device_cmd;

private:
    // The list shows an automatic-open worker's report, not the last enumeration.
    bool list_from_worker = false;

    void resetAutoOpenModeView();
    void reflashOpenView();
    void reflashVersionIdView();
    bool findAndOpen();
    void afterOpenOrClose();

    // Vendor and product id fields behave alike; `field` is usb_vid or usb_pid.
    void idTextChanged(QLineEdit* edit, int& field, const char* key, const QString& txt);
    void idEditingFinished(QLineEdit* edit, int& field, const char* key);
    void setIdLineEdit(QLineEdit* edit, int value);
    void filterChanged(const QString& txt);
    void usbDevCBoxChanged(int idx);

    RfTestDlg& face;
};
