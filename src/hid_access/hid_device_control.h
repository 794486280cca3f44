#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "hid_access/sequence_gate.h"

struct hid_device_;

// A vendor frame or an input report: byte values 0 to 255, offset 0 being the 0x0A that
// travels as the HID report id. The same byte list the protocol classes and the logs use.
using HidFrame = QByteArray;

// Output reports are padded with zeros to this length, the report id included, so the
// adapter always gets whole reports of its descriptor's size.
inline constexpr int HID_REPORT_LEN_BYTES = 64;
// Reads wait in slices of this length so that a close by hand is seen within one slice.
inline constexpr int HID_READ_SLICE_MS = 20;
// Waits for a frame look at their stop condition this often.
inline constexpr int HID_WAIT_SLICE_MS = 100;
// A frame read by a waiter of another channel is kept this long for its own waiter.
inline constexpr int FRAME_KEEP_MS = 1000;
inline constexpr size_t FRAME_KEEP_MAX = 16;
// Longest wait of an exchange outside a sequence for the sequence that runs: a bound for the
// GUI thread, far above any sequence step.
inline constexpr int SEQUENCE_WAIT_MS = 3000;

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

// A lock that serves its waiters in the order they came, so a thread that takes it again and
// again (a reader after every short slice) never starves an open, a close or a write beside it.
class FairMutex {
public:
    void lock();
    void unlock();

private:
    std::mutex mutex;
    std::condition_variable turn;
    uint64_t next_ticket = 0;
    uint64_t serving = 0;
};

// The library-wide hidapi calls hold this lock: hid_init, hid_enumerate, hid_open_path and
// hid_close are not thread-safe against one another. Reads and writes do not take it: on hidraw
// they touch only their own handle, so adapters wait for their replies at the same time.
FairMutex& hidapiMutex();

// The open adapter. Every hidapi call on the handle (read slice, write, and the open and close
// that replace it) holds the control's own handle lock, so its calls never meet and a close
// never frees the handle under a read; open and close hold hidapiMutex() as well, always taken
// after the handle lock. Reads wait in short slices, so a close from another thread waits at
// most one slice and the pending read then returns 0 instead of racing the close. Only
// HidDeviceControl uses it in the tool.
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
    // True once a write or read failed and the device was no longer present: it was unplugged.
    // Cleared by the next open or close.
    bool isLost() const { return lost; }

    // One output report: the frame (0x0A first) padded to HID_REPORT_LEN_BYTES. Frames that
    // are empty or longer than a report are refused.
    bool send(const HidFrame& frame);
    // (count, report) when an input report came within timeout_ms; (0, {}) on time-out, when
    // the device is closed meanwhile, or when it is gone.
    std::pair<int, HidFrame> read(int timeout_ms);

private:
    // Under handle_mutex and hidapiMutex().
    void closeLocked();
    // After a failed call, under handle_mutex: an adapter that no enumeration lists any more
    // was unplugged.
    void noteFailureLocked();

    // Guards handle and path; see the class comment for the order with hidapiMutex().
    mutable FairMutex handle_mutex;
    hid_device_* handle = nullptr;
    QByteArray path;
    // Bumped by every open and close, so a read that began on one handle never goes on with
    // the next one.
    std::atomic<uint64_t> generation{0};
    // Threads waiting to open or close; a read gives the handle lock up to them between slices.
    std::atomic<int> closers{0};
    std::atomic<bool> lost{false};
};

// The one owner of the adapter: every enumeration, open, close, exchange and wait for a frame
// of the tool goes through it, one per RF test page.
//
// - Sequences: a worker holds a SequenceGate::Hold for a whole command sequence, so no other
//   thread's command lands inside it; a single exchange outside a hold is a sequence of its
//   own. The GUI thread never blocks on a running sequence: runWhenFree queues its commands
//   behind it.
// - Routing: a frame read while waiting for one vendor channel but carrying another known
//   channel is kept for a waiter of that channel (for FRAME_KEEP_MS), never taken as this
//   waiter's reply. Frames without a known channel go to whoever waits: they are that waiter's
//   bad reply.
// - Unplug: a write or read that fails because the adapter has gone reports it once through
//   the lost handler, from the thread that saw it.
class HidDeviceControl {
public:
    // What one request brought: whether it was written, and the reply of its channel (empty
    // when none came within the wait).
    struct Exchange {
        bool sent = false;
        HidFrame reply;
    };

    HidDeviceControl();
    ~HidDeviceControl();
    HidDeviceControl(const HidDeviceControl&) = delete;
    HidDeviceControl& operator=(const HidDeviceControl&) = delete;

    // --- enumeration ---
    bool setHidDeviceId(int vid, int pid, const QString& filter);
    int findDevice();
    // Enumerates and gives the display names in index order.
    QStringList findUsbDevice();
    // Answers about the last enumeration.
    const HidDeviceListCtrl& list() const { return list_ctrl; }
    void setSelectIndexDevice(int idx);
    int getSelectIndexDevice() const;

    // --- open and close (a close never waits for a sequence: it ends its pending read) ---
    bool open_index_device(int idx);
    bool openPath(const QByteArray& path);
    void close_device();
    bool isOpen() const;

    // --- sequences ---
    SequenceGate& gate() { return sequence_gate; }
    // GUI thread: runs `action` now, or right after the running sequence.
    void runWhenFree(std::function<void()> action);

    // --- exchanges ---
    // Writes `request`, calls `on_written` right after the write, then waits up to `timeout_ms`
    // for a reply on the request's channel (any reply when the channel is not a known one).
    Exchange exchange(const HidFrame& request, int timeout_ms, const std::function<void()>& on_written = {});
    // A frame of `channel` within `wait_ms`, read in slices; empty on time-out, at once when the
    // adapter is closed or gone, or as soon as `keep_waiting` answers false.
    HidFrame receive(quint8 channel, int wait_ms, const std::function<bool()>& keep_waiting = {});

    // Low-level access of the layer's own tests: one report, one read, no routing.
    bool send(const HidFrame& frame);
    std::pair<int, HidFrame> read(int timeout_ms);

    // Called once per opened adapter when it turns out to be unplugged; any thread.
    void setLostHandler(std::function<void()> handler);

    // The channel a frame is routed by, or -1 when it carries no known one.
    static int routeOf(const HidFrame& frame);

private:
    // The next frame of `channel` (any frame for -1, a request of no known channel), under a
    // hold of the sequence gate.
    HidFrame receiveHeld(int channel, int wait_ms, const std::function<bool()>& keep_waiting);
    HidFrame takeKept(int channel);
    void keep(int channel, const HidFrame& frame);
    void reportIfLost();

    struct KeptFrame {
        int channel;
        HidFrame frame;
        std::chrono::steady_clock::time_point at;
    };

    HidDeviceListCtrl list_ctrl;
    HidDeviceDevCtrl dev_ctrl;
    SequenceGate sequence_gate;
    std::atomic<int> select_index{-1};
    std::mutex kept_mutex;
    std::deque<KeptFrame> kept;
    std::mutex lost_mutex;
    std::function<void()> lost_handler;
    std::atomic<bool> lost_reported{false};
};
