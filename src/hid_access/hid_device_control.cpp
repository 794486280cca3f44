/*
 * Lists the HID interfaces of one vendor and product id, keeps one of them open and exchanges
 * frames with it from several threads. A caller enumerates, opens an interface by index or path,
 * then uses exchange or receive, which hold the sequence gate while they wait. Reports are sorted
 * by their channel byte, and one meant for another channel is kept for its waiter. Enumerating,
 * opening and closing run under one process-wide fair lock; where the handle's own lock is needed
 * too, that one is taken first.
 */
#include "hid_access/hid_device_control.h"

#include <hidapi/hidapi.h>

#include <QSet>
#include <algorithm>
#include <chrono>

#include "hid_access/frame_routing.h"

namespace {

// hid_init is not thread-safe, so it runs once, under the library lock, when the first control
// is made. hid_exit is never called: other controls (and tests) may still be using the library.
void initHidOnce() {
    static std::once_flag once;
    // Other threads wait here until hid_init has returned, so no control goes on before the
    // library is ready.
    std::call_once(once, [] {
        std::lock_guard lk(hidapiMutex());
        hid_init();
    });
}

// The last part of a device path: "/dev/hidraw3" gives "hidraw3". Stable while the adapter
// stays plugged, and short enough for a combo box.
QString shortPath(const QByteArray& path) {
    const QString p = QString::fromLocal8Bit(path);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    // A path without a slash, or ending in one, is used whole, so the result is empty only for an
    // empty path.
    return slash >= 0 && slash + 1 < p.size() ? p.mid(slash + 1) : p;
}

}  // namespace

// ------------------------------------------------------------------ enumeration

bool HidDeviceListCtrl::setHidDeviceId(int vid, int pid, const QString& filter) {
    // The range is checked before the cast to 16 bits: 0x10001 would otherwise become 1 and select
    // another vendor.
    if (vid < 0 || vid > 0xFFFF || pid < 0 || pid > 0xFFFF) {
        return false;
    }
    std::lock_guard lk(mutex);
    vendor_id = static_cast<uint16_t>(vid);
    product_id = static_cast<uint16_t>(pid);
    path_filter = filter;
    return true;
}

// Vendor 0x12ab, product 0x1 and interface 2 give "VID_12AB&PID_0001&MI_02"; a negative interface
// number, hidapi's mark for unknown, leaves the last part out.
QString HidDeviceListCtrl::identityText(uint16_t vid, uint16_t pid, int interface_number) {
    QString id = QStringLiteral("VID_%1&PID_%2")
                     .arg(vid, 4, 16, QLatin1Char('0'))
                     .arg(pid, 4, 16, QLatin1Char('0'))
                     .toUpper();
    if (interface_number >= 0) {
        id += QStringLiteral("&MI_%1").arg(interface_number, 2, 16, QLatin1Char('0')).toUpper();
    }
    return id;
}

// A part of either text is enough, in any case: "mi_01" picks interface 1 through the identity,
// "hidraw3" a device through its path.
bool HidDeviceListCtrl::filterMatches(const QString& filter, const QByteArray& path,
                                      const QString& identity) {
    if (filter.isEmpty()) {
        return true;
    }
    return QString::fromLocal8Bit(path).contains(filter, Qt::CaseInsensitive) ||
           identity.contains(filter, Qt::CaseInsensitive);
}

// Works on a copy of the criteria and puts the finished list in place at the end. `mutex` is
// therefore not held during the slow enumeration, and the getters go on serving the previous list
// meanwhile. Indexes taken from that earlier list no longer apply afterwards.
int HidDeviceListCtrl::findDevice() {
    uint16_t vid = 0;
    uint16_t pid = 0;
    QString filter;
    {
        std::lock_guard lk(mutex);
        vid = vendor_id;
        pid = product_id;
        filter = path_filter;
    }

    std::vector<HidDeviceEntry> found;
    std::unique_lock hidapi(hidapiMutex());
    hid_device_info* list = hid_enumerate(vid, pid);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        // hidapi reads 0 as "any"; the tool means the id itself.
        if (d->vendor_id != vid || d->product_id != pid || d->path == nullptr) {
            continue;
        }
        HidDeviceEntry e;
        e.path = QByteArray(d->path);
        e.vendor_id = d->vendor_id;
        e.product_id = d->product_id;
        e.interface_number = d->interface_number;
        const QString identity = identityText(e.vendor_id, e.product_id, e.interface_number);
        if (!filterMatches(filter, e.path, identity)) {
            continue;
        }
        QString product =
            d->product_string != nullptr ? QString::fromWCharArray(d->product_string) : QString();
        if (product.trimmed().isEmpty()) {
            product = identity;
        }
        e.name = QStringLiteral("%1 (%2)").arg(product.trimmed(), shortPath(e.path));
        found.push_back(std::move(e));
    }
    hid_free_enumeration(list);
    // Released early: the hidapi list is freed and only copies are used from here on.
    hidapi.unlock();

    // Two interfaces with the same product and last path part get the whole path instead,
    // so every name of one enumeration is unique and still depends only on the device.
    QSet<QString> seen;
    // Needs a pass of its own: the first of two equal names is known to be double only when the
    // second turns up, and both must be renamed.
    QSet<QString> doubled;
    for (const auto& e : found) {
        if (seen.contains(e.name)) {
            doubled.insert(e.name);
        }
        seen.insert(e.name);
    }
    for (auto& e : found) {
        if (doubled.contains(e.name)) {
            // Cuts at the last " (", so brackets in the product stay: "Tool (A) (hidraw3)" becomes
            // "Tool (A) (/dev/hidraw3)".
            e.name = e.name.left(e.name.lastIndexOf(QLatin1String(" ("))) +
                     QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(e.path));
        }
    }

    std::lock_guard lk(mutex);
    devices = std::move(found);
    return static_cast<int>(devices.size());
}

int HidDeviceListCtrl::getFindDeviceNum() const {
    std::lock_guard lk(mutex);
    return static_cast<int>(devices.size());
}

// An index outside the last enumeration gives an empty text.
QString HidDeviceListCtrl::getIndexDeviceName(int idx) const {
    std::lock_guard lk(mutex);
    return idx >= 0 && idx < static_cast<int>(devices.size()) ? devices[idx].name : QString();
}

QByteArray HidDeviceListCtrl::getIndexDevicePath(int idx) const {
    std::lock_guard lk(mutex);
    return idx >= 0 && idx < static_cast<int>(devices.size()) ? devices[idx].path : QByteArray();
}

// Returns -1 when the last enumeration has no such name; upper and lower case count as different.
int HidDeviceListCtrl::getNameDeviceIndex(const QString& name) const {
    std::lock_guard lk(mutex);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QStringList HidDeviceListCtrl::getDeviceNames() const {
    std::lock_guard lk(mutex);
    QStringList names;
    for (const auto& e : devices) {
        names << e.name;
    }
    return names;
}

// ------------------------------------------------------------------ the locks

void FairMutex::lock() {
    // Each caller draws a ticket and waits for its number, so the lock passes on in the order of
    // asking. With `serving` at 5, tickets 5, 6 and 7 get in one after the other, and a thread
    // that unlocks and locks again queues behind them.
    std::unique_lock lk(mutex);
    const uint64_t ticket = next_ticket++;
    turn.wait(lk, [&] { return serving == ticket; });
}

void FairMutex::unlock() {
    {
        std::lock_guard lk(mutex);
        ++serving;
    }
    // All waiters are woken because only one ticket fits: notify_one could wake a thread whose
    // turn it is not, and the right one would sleep on.
    turn.notify_all();
}

FairMutex& hidapiMutex() {
    static FairMutex lock;
    return lock;
}

// ------------------------------------------------------------------ open device

HidDeviceDevCtrl::~HidDeviceDevCtrl() {
    close_device();
}

// The caller holds handle_mutex and the hidapi lock. `generation` rises even if nothing was open,
// which ends any read begun before.
void HidDeviceDevCtrl::closeLocked() {
    if (handle != nullptr) {
        hid_close(handle);
        handle = nullptr;
    }
    path.clear();
    lost = false;
    ++generation;
}

// Tells an unplugged device from a passing error: it counts as lost only if its path is missing
// from a fresh enumeration. The caller holds handle_mutex and the hidapi lock comes second, as in
// open and close_device; the reverse order could deadlock with them. Once set, `lost` stays until
// closeLocked clears it.
void HidDeviceDevCtrl::noteFailureLocked() {
    if (handle == nullptr || lost) {
        return;
    }
    bool present = false;
    std::lock_guard hidapi(hidapiMutex());
    // Ids 0 and 0 list all devices, since the path is what gets compared.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr && !present; d = d->next) {
        present = d->path != nullptr && path == QByteArray(d->path);
    }
    hid_free_enumeration(list);
    lost = !present;
}

bool HidDeviceDevCtrl::open(const QByteArray& dev_path) {
    ++closers;  // a read in another thread lets go of the handle at its next slice
    std::lock_guard lk(handle_mutex);
    // Lowered only once the lock is held, so readers keep off until then. A read that started
    // earlier is stopped afterwards by the changed generation.
    --closers;
    std::lock_guard hidapi(hidapiMutex());
    // The old handle goes first, even if the new path is empty or cannot be opened, so after a
    // false result nothing is open.
    closeLocked();
    if (dev_path.isEmpty()) {
        return false;
    }
    handle = hid_open_path(dev_path.constData());
    if (handle == nullptr) {
        return false;
    }
    path = dev_path;
    return true;
}

void HidDeviceDevCtrl::close_device() {
    ++closers;
    std::lock_guard lk(handle_mutex);
    --closers;
    std::lock_guard hidapi(hidapiMutex());
    closeLocked();
}

bool HidDeviceDevCtrl::isOpen() const {
    std::lock_guard lk(handle_mutex);
    return handle != nullptr;
}

QByteArray HidDeviceDevCtrl::openPath() const {
    std::lock_guard lk(handle_mutex);
    return path;
}

bool HidDeviceDevCtrl::send(const HidFrame& frame) {
    if (frame.isEmpty() || frame.size() > HID_REPORT_LEN_BYTES) {
        return false;
    }
    HidFrame report(frame);
    // hidapi takes the first byte as the report id, so the frame leads as it stands and zeros fill
    // the rest up to the fixed report length.
    report.append(QByteArray(HID_REPORT_LEN_BYTES - frame.size(), '\0'));
    std::lock_guard lk(handle_mutex);
    if (handle == nullptr) {
        return false;
    }
    // hidraw reports the whole report as written; anything short of the frame is a failure.
    const int written = hid_write(handle, reinterpret_cast<const unsigned char*>(report.constData()),
                                  static_cast<size_t>(report.size()));
    if (written < 0) {
        noteFailureLocked();
    }
    return written >= static_cast<int>(frame.size());
}

// Waits in slices and holds handle_mutex for one slice at a time, so send and close_device in
// other threads get their turn. The result is {0, {}} alike for a timeout, an error, no device and
// a device closed or replaced meanwhile; isOpen and isLost tell more.
std::pair<int, HidFrame> HidDeviceDevCtrl::read(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    const uint64_t started_on = generation.load();
    HidFrame buf(HID_REPORT_LEN_BYTES, '\0');
    for (;;) {
        if (closers.load() > 0) {
            return {0, {}};
        }
        // Rounded up, so a read never ends before its whole wait has passed.
        const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Must not be negative, because hidapi takes -1 as an endless wait. With timeout_ms 0 the
        // slice is 0: one poll, then the deadline check ends the loop.
        const int slice_ms = static_cast<int>(std::clamp<long long>(left_ms, 0, HID_READ_SLICE_MS));
        int got = 0;
        {
            std::lock_guard lk(handle_mutex);
            // The number changes with each open and close, so a read does not go over to a device
            // opened after it began.
            if (handle == nullptr || generation.load() != started_on) {
                return {0, {}};
            }
            got = hid_read_timeout(handle, reinterpret_cast<unsigned char*>(buf.data()),
                                   static_cast<size_t>(buf.size()), slice_ms);
            if (got < 0) {
                noteFailureLocked();
            }
        }
        if (got > 0) {
            buf.resize(got);
            return {got, buf};
        }
        if (got < 0 || Clock::now() >= deadline) {
            return {0, {}};  // gone, or the wait is over
        }
    }
}

// ------------------------------------------------------------------ the owner

HidDeviceControl::HidDeviceControl() {
    initHidOnce();
}

HidDeviceControl::~HidDeviceControl() = default;

bool HidDeviceControl::setHidDeviceId(int vid, int pid, const QString& filter) {
    return list_ctrl.setHidDeviceId(vid, pid, filter);
}

int HidDeviceControl::findDevice() {
    return list_ctrl.findDevice();
}

QStringList HidDeviceControl::findUsbDevice() {
    list_ctrl.findDevice();
    return list_ctrl.getDeviceNames();
}

// Only remembers the choice; nothing is opened, and the index is not checked against the list.
void HidDeviceControl::setSelectIndexDevice(int idx) {
    select_index = idx;
}

int HidDeviceControl::getSelectIndexDevice() const {
    return select_index;
}

// An index out of range gives an empty path, which closes the current device and returns false.
bool HidDeviceControl::open_index_device(int idx) {
    return openPath(list_ctrl.getIndexDevicePath(idx));
}

bool HidDeviceControl::openPath(const QByteArray& dev_path) {
    {
        std::lock_guard lk(kept_mutex);
        kept.clear();  // nothing of an earlier adapter reaches a waiter of this one
    }
    // An empty path still releases the earlier device: the callers rely on it.
    const bool opened = dev_ctrl.open(dev_path);
    // Reset only after open has cleared the old loss; done earlier, another thread could report
    // that loss a second time.
    lost_reported = false;
    return opened;
}

void HidDeviceControl::close_device() {
    dev_ctrl.close_device();
}

bool HidDeviceControl::isOpen() const {
    return dev_ctrl.isOpen();
}

void HidDeviceControl::runWhenFree(std::function<void()> action) {
    sequence_gate.runWhenFree(std::move(action));
}

// Gives the channel a frame belongs to, or -1 if it is too short, has another head or names an
// unknown channel: 0A 31 gives 0x31, 0A 32 gives -1.
int HidDeviceControl::routeOf(const HidFrame& frame) {
    if (frame.size() < 2 || static_cast<quint8>(frame.at(0)) != FRAME_HEAD) {
        return -1;
    }
    const auto channel = static_cast<quint8>(frame.at(1));
    switch (channel) {
        case FRAME_CH_VERSION:
        case FRAME_CH_HCI:
        case FRAME_CH_RF24G:
        case FRAME_CH_MAC:
        case FRAME_CH_PAIR_MAC:
            return channel;
        default:
            return -1;
    }
}

// Holds the gate from the write to the reply, so no other exchange or receive can come in between
// and take the answer. `sent` is false when the gate stayed busy or the write failed; `sent` with
// an empty reply means that no answer came in time or the device went away.
HidDeviceControl::Exchange HidDeviceControl::exchange(const HidFrame& request, int timeout_ms,
                                                      const std::function<void()>& on_written) {
    Exchange result;
    // Outside a sequence the exchange is one of its own; the GUI thread waits a bounded time.
    SequenceGate::Hold hold(sequence_gate, SEQUENCE_WAIT_MS);
    if (!hold.held()) {
        return result;
    }
    result.sent = dev_ctrl.send(request);
    if (!result.sent) {
        reportIfLost();
        return result;
    }
    if (on_written) {
        on_written();
    }
    // The reply is expected on the request's own channel: a request 0A 35 waits for a report 0A
    // 35. If the request has no known route, the next report of whatever channel is taken.
    result.reply = receiveHeld(routeOf(request), timeout_ms, {});
    return result;
}

HidFrame HidDeviceControl::receive(quint8 channel, int wait_ms, const std::function<bool()>& keep_waiting) {
    SequenceGate::Hold hold(sequence_gate, -1, keep_waiting);
    if (!hold.held()) {
        return {};
    }
    return receiveHeld(channel, wait_ms, keep_waiting);
}

// Called with the gate held. Kept frames are looked at before each read, since the wanted one may
// have arrived while another channel was being waited for. The slices let keep_waiting be asked in
// between; if it is null, only the deadline counts. The loop makes one pass even with wait_ms 0.
HidFrame HidDeviceControl::receiveHeld(int channel, int wait_ms, const std::function<bool()>& keep_waiting) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, wait_ms));
    do {
        HidFrame frame = takeKept(channel);
        if (!frame.isEmpty()) {
            return frame;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int slice = static_cast<int>(std::clamp<long long>(left, 0, HID_WAIT_SLICE_MS));
        const auto [count, report] = dev_ctrl.read(slice);
        if (count > 0) {
            const int route = routeOf(report);
            // While waiting for 0x31, a frame 0A 31 is returned and 0A 30 is kept. A report
            // without a known route goes to whoever is waiting, as no waiter could ask for it by
            // channel.
            if (route < 0 || channel < 0 || route == channel) {
                return report;
            }
            keep(route, report);  // another channel's frame: its own waiter takes it
            continue;
        }
        reportIfLost();
        if (!dev_ctrl.isOpen() || dev_ctrl.isLost()) {
            return {};  // closed or unplugged: nothing more can come
        }
    } while ((!keep_waiting || keep_waiting()) && Clock::now() < deadline);
    return {};
}

// Frames are appended as they arrive, so dropping from the front until one is young enough clears
// out the stale ones. The search then finds the channel's oldest frame, which keeps replies in
// order. Channel -1 finds nothing, because only known routes are kept.
HidFrame HidDeviceControl::takeKept(int channel) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lk(kept_mutex);
    while (!kept.empty() && now - kept.front().at > std::chrono::milliseconds(FRAME_KEEP_MS)) {
        kept.pop_front();
    }
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->channel == channel) {
            HidFrame frame = it->frame;
            kept.erase(it);
            return frame;
        }
    }
    return {};
}

void HidDeviceControl::keep(int channel, const HidFrame& frame) {
    std::lock_guard lk(kept_mutex);
    // When the list is full the oldest frame gives way, so frames nobody asks for cannot pile up.
    if (kept.size() >= FRAME_KEEP_MAX) {
        kept.pop_front();
    }
    kept.push_back({channel, frame, std::chrono::steady_clock::now()});
}

bool HidDeviceControl::send(const HidFrame& frame) {
    const bool sent = dev_ctrl.send(frame);
    reportIfLost();
    return sent;
}

// Reads straight from the device: it takes no gate, does not look at kept frames and hands out
// reports of whatever channel.
std::pair<int, HidFrame> HidDeviceControl::read(int timeout_ms) {
    auto result = dev_ctrl.read(timeout_ms);
    reportIfLost();
    return result;
}

void HidDeviceControl::setLostHandler(std::function<void()> handler) {
    std::lock_guard lk(lost_mutex);
    lost_handler = std::move(handler);
}

void HidDeviceControl::reportIfLost() {
    // The loss is tested first, so the flag is not used up while the device is present. The atomic
    // exchange then lets just one of several failing threads through to the handler.
    if (!dev_ctrl.isLost() || lost_reported.exchange(true)) {
        return;
    }
    std::function<void()> handler;
    {
        std::lock_guard lk(lost_mutex);
        // Copied so that the handler runs without lost_mutex and may itself call setLostHandler.
        // It runs on the thread that noticed the loss, within exchange or receive with the gate
        // still held.
        handler = lost_handler;
    }
    if (handler) {
        handler();
    }
}
