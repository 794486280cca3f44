#pragma once

// The simulated test bench: adapters that can be plugged and unplugged at any time, each
// running a model of the adapter's firmware. The hidapi C functions in hidapi_sim.cpp reach
// the adapters through Bench::instance(); tests and the demo drive the bench directly.
// Every member is safe to call from any thread.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using Mac = std::array<uint8_t, 6>;

// Every input and output report of the adapter is this long, the report id 0x0A included.
inline constexpr size_t REPORT_LEN_BYTES = 64;
inline constexpr uint8_t REPORT_ID = 0x0A;

struct AdapterInfo {
    uint16_t vendor_id = 0x046D;
    uint16_t product_id = 0xC077;
    int interface_number = 2;
    std::string path;  // empty: the bench makes a unique one
    std::wstring product = L"ZEL417x RF Test Adapter";
    // The USB port chain the adapter is plugged into ("1-2.3"), which outlives a replug while
    // the path does not. Empty: the bench gives a free place of its own ("9-<n>").
    std::string port_path = {};
};

// How a channel of the band treats the reference transmitter's packets: the share lost and the
// signal strength the receiver reads there.
struct ChannelLink {
    double loss = 0;
    double rssi_dbm = -50;
};
using ChannelProfile = std::function<ChannelLink(int freq_mhz)>;
// The loss in dB of a fixture's path (cable, shield box, attenuator) between the reference
// transmitter and the unit, per frequency.
using PathLoss = std::function<double(int freq_mhz)>;

// A band that is good everywhere but around `center_mhz` (within `half_width_mhz` either side),
// where packets are lost with `notch_loss` and the signal reads `notch_rssi_dbm`.
ChannelProfile notchProfile(ChannelLink good, int center_mhz, int half_width_mhz, ChannelLink notch);

// The reads of an adapter since the tally was last cleared: tests count these instead of timing
// a wait on the wall clock, which a loaded machine stretches.
struct ReadTally {
    int reads = 0;      // calls of read(), whatever they gave
    int timed_out = 0;  // of them, those that ended without a report and without an unplug
    // The waits those timed-out reads asked for, added up, and the longest wait any read asked for.
    long long timed_out_wait_ms = 0;
    int longest_wait_ms = 0;
};

// What the radio is doing, as the firmware model sees it.
enum class RadioState { Idle, LeTx, LeRx, LeCarrier, Rf24gCarrier, Rf24gHop, Rf24gTx, Rf24gRx };

class Adapter {
public:
    explicit Adapter(AdapterInfo info);

    const AdapterInfo& info() const { return info_; }

    // --- values the firmware reports ---
    void setVersion(uint8_t f1, uint8_t f2, uint16_t f3, uint32_t f4);
    void setMac(const Mac& mac);
    Mac mac() const;
    void setPairMac(const Mac& mac);
    // Packets the LE receiver test has received when LE Test End comes.
    void setLeRxCount(uint16_t count);
    void setRssi(uint16_t out, uint16_t raw = 0x00D9, uint16_t seg = 0x3E40, uint8_t gain = 0x06);
    // Packets the 2.4 GHz receive test has received when the test-end request comes.
    void setRf24gRxCount(uint16_t count);
    // A reference transmitter sends `offered` packets to whichever receiver test runs and each is
    // lost with probability `loss` (0..1): the count reported at the end varies from run to run
    // as a real one does. offered 0 (the default) reports the fixed counts set above. `seed`
    // makes a run of counts repeatable.
    void setLossRate(double loss, uint16_t offered, uint32_t seed = 1);
    // Loss and RSSI per frequency of the receiver test (needs `offered` above 0 for the loss):
    // replaces the one loss rate and the fixed RSSI. Empty: off.
    void setChannelProfile(ChannelProfile profile);
    // The fixture the adapter sits in: its channel profile's RSSI reads this much lower. The bench
    // sets it from the adapter's place; empty: no loss.
    void setPathLoss(PathLoss loss);
    // Air time of one 2.4 GHz test packet, which the firmware's documentation leaves open.
    void setRf24gPacketTimeUs(int us_1m, int us_2m);

    // --- fault switches ---
    void setNoReply(bool on);
    // Requests on this channel byte get no reply (e.g. 0x35: the MAC query times out); -1: none.
    void setSilentChannel(int channel);
    void setReplyDelayMs(int delay_ms);
    // The byte at `offset` of every reply is inverted.
    void setWrongByte(bool on, size_t offset = 1);
    // Every reply is replaced by a report of meaningless bytes.
    void setGarbage(bool on);
    void setWriteFails(bool on);
    void setOpenFails(bool on);
    // The next `writes` writes are accepted; right after the last of them, before it is
    // answered, the adapter is unplugged. 0 switches this off.
    void unplugAfterWrites(int writes);

    // --- what a test can observe ---
    // Every request the firmware received, cut to the length its protocol gives it.
    std::vector<Bytes> requests() const;
    void clearRequests();
    RadioState radioState() const;
    // Tests the radio was told to start (a transmitter, receiver, tone or hop), counted from the plug.
    int testsStarted() const;
    bool isPlugged() const;
    int openHandles() const;
    // Threads inside read() at this moment.
    int waitingReaders() const;
    ReadTally readTally() const;
    void clearReadTally();
    // When the report queued first becomes readable (a reply delay, the air time of a counted
    // burst); none when nothing is queued.
    std::optional<Clock::time_point> nextReportDue() const;

    // --- used by the hidapi layer ---
    bool acceptOpen();
    void releaseHandle();
    // -1 when the write fails (unplugged or the fault switch), else the length written.
    // `unplug_now` tells the caller to unplug the adapter from the bench after this write.
    int write(const uint8_t* data, size_t length, bool& unplug_now);
    // -1 unplugged, 0 time-out, else the bytes copied. timeout_ms < 0 waits without end.
    int read(uint8_t* data, size_t length, int timeout_ms);
    void markUnplugged();

private:
    struct Pending {
        Clock::time_point due;
        Bytes report;
        bool unasked_end = false;  // cancelled when a new test, Reset or test end comes
    };

    void handleRequest(const Bytes& report);
    void handleHci(const Bytes& report);
    void handle24g(const Bytes& report);
    void reply(Bytes frame);
    void queueAt(Clock::time_point due, Bytes frame, bool unasked_end);
    // The count a receiver reports: `fixed`, or the offered packets that survived the loss.
    uint16_t receivedCount(uint16_t fixed);
    // RSSI OUT of the last receiver test's frequency under the channel profile, else the fixed one.
    uint16_t rssiOut() const;
    void cancelUnaskedEnd();
    Bytes applyFaults(Bytes frame) const;
    static Bytes commandComplete(uint16_t opcode, uint8_t status, const Bytes& ret = {});

    const AdapterInfo info_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Pending> queue_;  // sorted by due time
    std::vector<Bytes> requests_;

    uint8_t ver1_ = 1, ver2_ = 0;
    uint16_t ver3_ = 0;
    uint32_t ver4_ = 7;
    Mac mac_ = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    Mac pair_mac_ = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    uint16_t le_rx_count_ = 0;
    uint16_t rssi_out_ = 0x0248, rssi_raw_ = 0x00D9, rssi_seg_ = 0x3E40;
    uint8_t rssi_gain_ = 0x06;
    uint16_t rf24g_rx_count_ = 0;
    double loss_ = 0;
    uint16_t offered_ = 0;
    std::mt19937 loss_rng_;
    ChannelProfile profile_;
    PathLoss path_loss_;
    int rx_freq_mhz_ = 0;  // of the last receiver test started
    int rf24g_us_1m_ = 300, rf24g_us_2m_ = 150;

    bool no_reply_ = false;
    int silent_channel_ = -1;
    int reply_delay_ms_ = 0;
    bool wrong_byte_ = false;
    size_t wrong_byte_offset_ = 1;
    bool garbage_ = false;
    bool write_fails_ = false;
    bool open_fails_ = false;
    int unplug_after_writes_ = 0;

    bool plugged_ = true;
    int handles_ = 0;
    int readers_ = 0;
    ReadTally read_tally_;
    RadioState radio_ = RadioState::Idle;
    int tests_started_ = 0;
    std::optional<Clock::time_point> burst_end_;  // a counted burst of the radio state ends then
    int8_t le_tx_power_dbm_ = 7;
    uint16_t le_tx_packet_count_ = 0;
};

class Bench {
public:
    static Bench& instance();

    // Plugs an adapter in; a path already in use gets a unique suffix. An empty path gets one
    // never used before on this bench, so a replug into the same place shows a new path as on a
    // real system. `prepare` sets the adapter's values before any enumeration can see it; it
    // runs under the bench's lock, so it must not call the bench.
    // Null when the port path is taken by a plugged adapter: one place holds one adapter.
    std::shared_ptr<Adapter> plug(AdapterInfo info = {},
                                  const std::function<void(Adapter&)>& prepare = nullptr);
    // A station's row: adapters at port paths "1-1.1" ... "1-1.<count>" with fresh paths, the
    // one at index i with MAC 11 22 33 44 55 <i+1> (then `prepare` runs, which may change it).
    // One entry per place, in order; null where the place was already taken (that adapter is
    // left as it is).
    std::vector<std::shared_ptr<Adapter>> plugRow(
        int count, const std::function<void(Adapter&, int slot_index)>& prepare = nullptr);
    bool unplug(const std::string& path);
    // The port path of the plugged adapter with this path; empty when none is plugged there.
    std::string portPathOf(const std::string& hid_path) const;
    void unplugAll();
    std::vector<std::shared_ptr<Adapter>> adapters() const;
    std::shared_ptr<Adapter> find(const std::string& path) const;

    // The fixture at a place: every adapter plugged there (now or later) reads its channel
    // profile's RSSI through this loss. Set again while running, it is a drift. Empty: none.
    void setFixture(const std::string& port_path, PathLoss loss);
    void clearFixtures();

    // Called after every plug and unplug, outside the bench's lock: the hotplug events of the
    // simulated system. Empty: no events, as on a system without a hotplug monitor.
    void setChangeListener(std::function<void()> listener);

    // Every enumeration takes this long: lets a test make two enumerations meet.
    void setEnumerateDelayMs(int delay_ms);
    int enumerateDelayMs() const;

    // Calls that hidapi forbids (two library-wide calls at once, or two calls inside one handle)
    // are counted here; reads and writes of different handles are free to meet.
    int misuseCount() const;
    void noteMisuse();
    void resetMisuseCount();

    // Every hid_open_path attempt on a plugged adapter's path, in order, whether it opened or not.
    std::vector<std::string> openAttempts() const;
    void noteOpenAttempt(const std::string& path);
    void clearOpenAttempts();

private:
    Bench() = default;
    void notifyChange();
    // Under the lock; null when the port path is taken.
    std::shared_ptr<Adapter> plugLocked(AdapterInfo info, const std::function<void(Adapter&)>& prepare);

    mutable std::mutex mutex_;
    std::function<void()> change_listener_;
    int enumerate_delay_ms_ = 0;
    std::vector<std::shared_ptr<Adapter>> adapters_;
    int next_path_ = 1;
    int next_port_ = 1;
    int misuse_ = 0;
    std::vector<std::string> open_attempts_;
    std::vector<std::pair<std::string, PathLoss>> fixtures_;
};

}  // namespace sim
