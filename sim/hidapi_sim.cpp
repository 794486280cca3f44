// The hidapi C functions the tool calls, served by the simulated bench instead of USB.
// Signatures are those of <hidapi/hidapi.h>, so the tool links this library unchanged.

#include <hidapi/hidapi.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sim_bench.h"

struct hid_device_ {
    std::shared_ptr<sim::Adapter> adapter;
    std::atomic<int> calls_inside{0};
    std::wstring error;
};

namespace {

thread_local std::wstring global_error;

// The rules of hidapi on hidraw: the library-wide calls (init, enumeration, open, close) are not
// thread-safe against one another, and no two calls may be inside one handle at once, its close
// included. A read or write touches only its own handle, so it may meet calls on other handles
// and the library-wide calls.
std::atomic<int> library_calls{0};

enum class Scope { Handle, Library };

// Records a call that breaks those rules as misuse (once per call), so that tests can prove the
// caller serialises what it must.
class CallGuard {
public:
    // `dev`: the handle the call works on, or none. `scope`: whether it is a library-wide call.
    CallGuard(hid_device* dev, Scope scope) : dev_(dev), library_(scope == Scope::Library) {
        const bool in_library = library_ && library_calls.fetch_add(1) != 0;
        const bool in_handle = dev_ != nullptr && dev_->calls_inside.fetch_add(1) != 0;
        if (in_library || in_handle) {
            sim::Bench::instance().noteMisuse();
        }
    }
    ~CallGuard() {
        if (dev_ != nullptr) {
            dev_->calls_inside.fetch_sub(1);
        }
        if (library_) {
            library_calls.fetch_sub(1);
        }
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    hid_device* dev_;
    bool library_;
};

char* copyString(const std::string& s) {
    char* out = new char[s.size() + 1];
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

wchar_t* copyWString(const std::wstring& s) {
    wchar_t* out = new wchar_t[s.size() + 1];
    std::wmemcpy(out, s.c_str(), s.size() + 1);
    return out;
}

}  // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    CallGuard guard(nullptr, Scope::Library);
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    CallGuard guard(nullptr, Scope::Library);
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
    CallGuard guard(nullptr, Scope::Library);
    const int delay_ms = sim::Bench::instance().enumerateDelayMs();
    if (delay_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const auto& adapter : sim::Bench::instance().adapters()) {
        const sim::AdapterInfo& info = adapter->info();
        if ((vendor_id != 0 && info.vendor_id != vendor_id) ||
            (product_id != 0 && info.product_id != product_id)) {
            continue;
        }
        auto* d = new hid_device_info{};
        d->path = copyString(info.path);
        d->vendor_id = info.vendor_id;
        d->product_id = info.product_id;
        d->serial_number = copyWString(L"");
        d->manufacturer_string = copyWString(L"Simulated");
        d->product_string = copyWString(info.product);
        d->interface_number = info.interface_number;
        d->bus_type = HID_API_BUS_USB;
        *tail = d;
        tail = &d->next;
    }
    return head;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    while (devs != nullptr) {
        hid_device_info* next = devs->next;
        delete[] devs->path;
        delete[] devs->serial_number;
        delete[] devs->manufacturer_string;
        delete[] devs->product_string;
        delete devs;
        devs = next;
    }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    if (path == nullptr) {
        global_error = L"no path";
        return nullptr;
    }
    CallGuard guard(nullptr, Scope::Library);
    auto adapter = sim::Bench::instance().find(path);
    if (adapter) {
        sim::Bench::instance().noteOpenAttempt(path);
    }
    if (!adapter || !adapter->acceptOpen()) {
        global_error = L"cannot open device";
        return nullptr;
    }
    auto* dev = new hid_device;
    dev->adapter = std::move(adapter);
    global_error.clear();
    return dev;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    if (dev == nullptr) {
        return -1;
    }
    CallGuard guard(dev, Scope::Handle);
    bool unplug_now = false;
    const int n = dev->adapter->write(data, length, unplug_now);
    if (unplug_now) {
        sim::Bench::instance().unplug(dev->adapter->info().path);
    }
    dev->error = n < 0 ? L"write failed" : L"";
    return n;
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                                 int milliseconds) {
    if (dev == nullptr || data == nullptr) {
        return -1;
    }
    CallGuard guard(dev, Scope::Handle);
    const int n = dev->adapter->read(data, length, milliseconds);
    dev->error = n < 0 ? L"device disconnected" : L"";
    return n;
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    return hid_read_timeout(dev, data, length, -1);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (dev == nullptr) {
        return;
    }
    {
        // A close is library-wide and a call on the handle: another thread inside it is misuse.
        CallGuard guard(dev, Scope::Library);
        dev->adapter->releaseHandle();
    }
    delete dev;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    if (dev == nullptr) {
        return global_error.empty() ? nullptr : global_error.c_str();
    }
    return dev->error.empty() ? nullptr : dev->error.c_str();
}

}  // extern "C"
