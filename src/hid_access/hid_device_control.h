#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

struct hid_device_;

// A vendor frame or an input report: byte values 0 to 255, offset 0 being the 0x0A that
// travels as the HID report id. The same byte list the protocol classes and the logs use.
using HidFrame = QByteArray;

// Output reports are padded with zeros to this length, the report id included, so the
// adapter always gets whole reports of its descriptor's size.
inline constexpr int HID_REPORT_LEN_BYTES = 64;
// Reads wait in slices of this length so that a close by hand is seen within one slice.
inline constexpr int HID_READ_SLICE_MS = 20;

// One HID interface found by an enumeration.
struct HidDeviceEntry {
    QString name;
    QByteArray path;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    int interface_number = -1;
};

// Enumeration of the adapters that match the chosen ids and filter. Safe to use from the
// GUI thread and one worker; every getter answers about the last enumeration.
class HidDeviceListCtrl {
public:
    // Ids outside 0 to 0xFFFF are refused and leave the choice unchanged.
    bool setHidDeviceId(int vid, int pid, const QString& filter);
    int findDevice();
    int getFindDeviceNum() const;
    QString getIndexDeviceName(int idx) const;
    QByteArray getIndexDevicePath(int idx) const;
    int getNameDeviceIndex(const QString& name) const;
    QStringList getDeviceNames() const;

    // "VID_046D&PID_C077&MI_02": the form in which the filter can name an interface; "&MI_.."
    // is left out when the interface number is unknown.
    static QString identityText(uint16_t vid, uint16_t pid, int interface_number);
    // An empty filter passes everything; otherwise a case-blind substring of the path or of
    // the identity text.
    static bool filterMatches(const QString& filter, const QByteArray& path, const QString& identity);

private:
    mutable std::mutex mutex;
    uint16_t vendor_id = 0x046D;
    uint16_t product_id = 0xC077;
    QString path_filter = QStringLiteral("&MI_02");
    std::vector<HidDeviceEntry> devices;
};

// The open adapter. Every hidapi call on the handle holds `mutex` (hidapi is not thread-safe),
// and reads wait in short slices, so a close from another thread waits at most one slice and
// the pending read then returns 0 instead of racing the close.
class HidDeviceDevCtrl {
public:
    HidDeviceDevCtrl() = default;
    ~HidDeviceDevCtrl();
    HidDeviceDevCtrl(const HidDeviceDevCtrl&) = delete;
    HidDeviceDevCtrl& operator=(const HidDeviceDevCtrl&) = delete;

    // A device opened before is released first, whether or not the new one opens.
    bool open(const QByteArray& path);
    void close_device();
    bool isOpen() const;
    QByteArray openPath() const;

    // One output report: the frame (0x0A first) padded to HID_REPORT_LEN_BYTES. Frames that
    // are empty or longer than a report are refused.
    bool send(const HidFrame& frame);
    // (count, report) when an input report came within timeout_ms; (0, {}) on time-out, when
    // the device is closed meanwhile, or when it is gone.
    std::pair<int, HidFrame> read(int timeout_ms);

private:
    void closeLocked();

    mutable std::mutex mutex;
    hid_device_* handle = nullptr;
    QByteArray path;
    // Bumped by every open and close, so a read that began on one handle never goes on with
    // the next one.
    std::atomic<uint64_t> generation{0};
    // Threads waiting to open or close; a read gives the mutex up to them between slices.
    std::atomic<int> closers{0};
};

// The HID access layer: one per RF test page, shared by the USB panel and both engines.
class HidDeviceControl {
public:
    HidDeviceControl();

    // Enumerates and gives the display names in index order.
    QStringList findUsbDevice();
    void setSelectIndexDevice(int idx);
    int getSelectIndexDevice() const;
    bool open_index_device(int idx);
    void close_device();
    bool send(const HidFrame& frame);
    std::pair<int, HidFrame> read(int timeout_ms);

    HidDeviceListCtrl list_ctrl;
    HidDeviceDevCtrl dev_ctrl;
    // Held for one request and its reply by whoever runs an exchange, so two threads never
    // take each other's replies.
    std::mutex exchange_mutex;

private:
    std::atomic<int> select_index{-1};
};
