/*
 * Answers the requests written to a simulated adapter and keeps the set of adapters that are
 * plugged in. A written report is recorded, changes the radio state and queues a reply with a due
 * time; a read sleeps until the front of that queue is due, its timeout ends or the adapter is
 * unplugged. Adapter and Bench have a mutex each, and the bench's may be held while an adapter's
 * is taken. Adapter code therefore calls nothing on the bench, and a write that pulls the adapter
 * out only tells its caller to unplug it. The change listener runs with the bench unlocked, so
 * that it may query the bench.
 */
#include "sim_bench.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

constexpr uint8_t CH_VERSION = 0x00;
constexpr uint8_t CH_HCI = 0x30;
constexpr uint8_t CH_24G = 0x31;
constexpr uint8_t CH_MAC = 0x35;
constexpr uint8_t CH_PAIR_MAC = 0x36;

// HCI opcodes the chip's link controller knows.
constexpr uint16_t OP_RESET = 0x0C03;
constexpr uint16_t OP_LE_RX_V2 = 0x2033;
constexpr uint16_t OP_LE_TX_V2 = 0x2034;
constexpr uint16_t OP_LE_END = 0x201F;
constexpr uint16_t OP_VS_TX_POWER = 0xFFC3;
constexpr uint16_t OP_VS_TX_PACKET_COUNT = 0xFFD1;
constexpr uint16_t OP_VS_CONSTANT_TONE = 0xFFCB;
constexpr uint16_t OP_VS_READ_RSSI = 0xFFCA;

// HCI status codes.
constexpr uint8_t HCI_SUCCESS = 0x00;
constexpr uint8_t HCI_UNKNOWN_COMMAND = 0x01;
constexpr uint8_t HCI_INVALID_PARAMETERS = 0x12;

// 2.4 GHz sub-commands and their request lengths, frame bytes included.
constexpr uint8_t SUB_START_END = 0x1A;
constexpr uint8_t SUB_CARRIER = 0x1B;
constexpr uint8_t SUB_HOP = 0x1C;
constexpr uint8_t SUB_RX = 0x1D;
constexpr uint8_t SUB_TX = 0x1E;
constexpr uint8_t RF24G_OK = 0x00;
constexpr uint8_t RF24G_FAIL = 0x01;

// The last byte counted here is the closing one that handle24g() expects to be 0x01. 0 stands for
// an unknown sub-command.
size_t rf24gRequestLen(uint8_t sub) {
    switch (sub) {
        case SUB_START_END:
            return 5;
        case SUB_CARRIER:
            return 7;
        case SUB_HOP:
            return 13;
        case SUB_RX:
            return 7;
        case SUB_TX:
            return 10;
        default:
            return 0;
    }
}

// Low byte first: 62 09 gives 0x0962, which is 2402. The caller makes sure that off + 1 is inside
// the buffer.
uint16_t le16(const Bytes& b, size_t off) {
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}

bool validFreqMhz(uint16_t f) {
    return f >= 2402 && f <= 2480;
}
// The byte is a signed dBm value: 0xD3 is -45, the lowest accepted, and 0xD2 (-46) is refused.
bool validPowerByte(uint8_t p) {
    const int dbm = static_cast<int8_t>(p);
    return dbm >= -45 && dbm <= 7;
}

// Air time of one LE test packet in microseconds, by PHY code and payload length.
long long leAirTimeUs(uint8_t phy, uint8_t len) {
    // A 37-byte payload takes 80 + 8 * 37 = 376 us with code 1. The default serves code 3, since
    // handleHci() lets only 1 to 4 through.
    switch (phy) {
        case 1:
            return 80 + 8LL * len;
        case 2:
            return 40 + 4LL * len;
        case 4:
            return 462 + 16LL * len;
        default:
            return 720 + 64LL * len;
    }
}

// Undoes the zero padding of write() for requests of unknown length. Zeros that the sender put at
// the end go too, but the first two bytes stay.
Bytes trimTrailingZeros(Bytes b) {
    while (b.size() > 2 && b.back() == 0) {
        b.pop_back();
    }
    return b;
}

}  // namespace

Adapter::Adapter(AdapterInfo info) : info_(std::move(info)) {}

void Adapter::setVersion(uint8_t f1, uint8_t f2, uint16_t f3, uint32_t f4) {
    std::lock_guard lk(mutex_);
    ver1_ = f1;
    ver2_ = f2;
    ver3_ = f3;
    ver4_ = f4;
}
void Adapter::setMac(const Mac& mac) {
    std::lock_guard lk(mutex_);
    mac_ = mac;
}
Mac Adapter::mac() const {
    std::lock_guard lk(mutex_);
    return mac_;
}
void Adapter::setPairMac(const Mac& mac) {
    std::lock_guard lk(mutex_);
    pair_mac_ = mac;
}
void Adapter::setLeRxCount(uint16_t count) {
    std::lock_guard lk(mutex_);
    le_rx_count_ = count;
}
void Adapter::setRssi(uint16_t out, uint16_t raw, uint16_t seg, uint8_t gain) {
    std::lock_guard lk(mutex_);
    rssi_out_ = out;
    rssi_raw_ = raw;
    rssi_seg_ = seg;
    rssi_gain_ = gain;
}
void Adapter::setRf24gRxCount(uint16_t count) {
    std::lock_guard lk(mutex_);
    rf24g_rx_count_ = count;
}
// With offered at 0 no loss is drawn and the fixed counts are reported. The same seed repeats the
// same series of counts, which keeps a test reproducible.
void Adapter::setLossRate(double loss, uint16_t offered, uint32_t seed) {
    std::lock_guard lk(mutex_);
    loss_ = std::clamp(loss, 0.0, 1.0);
    offered_ = offered;
    loss_rng_.seed(seed);
}
void Adapter::setChannelProfile(ChannelProfile profile) {
    std::lock_guard lk(mutex_);
    profile_ = std::move(profile);
}
// Called with mutex_ held. A channel profile takes precedence over the overall loss rate. Each
// offered packet survives by chance: 1000 offered at a loss of 0.03 give about 970, a little
// different at each call. The result cannot exceed offered_, so it fits 16 bits.
uint16_t Adapter::receivedCount(uint16_t fixed) {
    if (offered_ == 0) {
        return fixed;
    }
    const double loss = profile_ ? std::clamp(profile_(rx_freq_mhz_).loss, 0.0, 1.0) : loss_;
    std::binomial_distribution<int> survived(offered_, 1.0 - loss);
    return static_cast<uint16_t>(survived(loss_rng_));
}
// Called with mutex_ held. Without a profile, or while no receive frequency is known, the fixed
// value from setRssi() is the answer.
uint16_t Adapter::rssiOut() const {
    if (!profile_ || rx_freq_mhz_ == 0) {
        return rssi_out_;
    }
    // The controller's RSSI OUT: 16384 at 0 dBm, 4 steps per dB.
    const double loss = path_loss_ ? path_loss_(rx_freq_mhz_) : 0.0;
    // -52 dBm at the adapter's place with a path loss of 6 dB gives 16384 + 4 * (-58) = 16152.
    const long out = std::lround(16384 + 4 * (profile_(rx_freq_mhz_).rssi_dbm - loss));
    return static_cast<uint16_t>(std::clamp(out, 0L, 0xFFFFL));
}

// Both edges belong to the notch: a centre of 2440 with a half width of 2 covers 2438 to 2442 MHz.
ChannelProfile notchProfile(ChannelLink good, int center_mhz, int half_width_mhz, ChannelLink notch) {
    return [=](int freq_mhz) { return std::abs(freq_mhz - center_mhz) <= half_width_mhz ? notch : good; };
}
void Adapter::setPathLoss(PathLoss loss) {
    std::lock_guard lk(mutex_);
    path_loss_ = std::move(loss);
}
void Adapter::setRf24gPacketTimeUs(int us_1m, int us_2m) {
    std::lock_guard lk(mutex_);
    rf24g_us_1m_ = std::max(0, us_1m);
    rf24g_us_2m_ = std::max(0, us_2m);
}
// Requests are still recorded and acted on, so the radio changes state; only the answers are
// dropped, in queueAt().
void Adapter::setNoReply(bool on) {
    std::lock_guard lk(mutex_);
    no_reply_ = on;
}
// Drops the replies whose second byte is this channel. A number outside 0 to 255 matches no reply
// and so silences nothing.
void Adapter::setSilentChannel(int channel) {
    std::lock_guard lk(mutex_);
    silent_channel_ = channel;
}
void Adapter::setReplyDelayMs(int delay_ms) {
    std::lock_guard lk(mutex_);
    reply_delay_ms_ = std::max(0, delay_ms);
}
void Adapter::setWrongByte(bool on, size_t offset) {
    std::lock_guard lk(mutex_);
    wrong_byte_ = on;
    wrong_byte_offset_ = offset;
}
void Adapter::setGarbage(bool on) {
    std::lock_guard lk(mutex_);
    garbage_ = on;
}
void Adapter::setWriteFails(bool on) {
    std::lock_guard lk(mutex_);
    write_fails_ = on;
}
void Adapter::setOpenFails(bool on) {
    std::lock_guard lk(mutex_);
    open_fails_ = on;
}
// 1 pulls the adapter out at the next accepted write, 0 disarms it. Writes that fail are not
// counted.
void Adapter::unplugAfterWrites(int writes) {
    std::lock_guard lk(mutex_);
    unplug_after_writes_ = std::max(0, writes);
}

std::vector<Bytes> Adapter::requests() const {
    std::lock_guard lk(mutex_);
    return requests_;
}
void Adapter::clearRequests() {
    std::lock_guard lk(mutex_);
    requests_.clear();
}
int Adapter::testsStarted() const {
    std::lock_guard lk(mutex_);
    return tests_started_;
}

RadioState Adapter::radioState() const {
    std::lock_guard lk(mutex_);
    // A counted burst is over on air at its end, whether or not its report was read yet.
    if (burst_end_ && Clock::now() >= *burst_end_) {
        // radio_ itself is left as it is; only this view of it turns idle when the burst's time is
        // up.
        return RadioState::Idle;
    }
    return radio_;
}
bool Adapter::isPlugged() const {
    std::lock_guard lk(mutex_);
    return plugged_;
}
int Adapter::openHandles() const {
    std::lock_guard lk(mutex_);
    return handles_;
}
int Adapter::waitingReaders() const {
    std::lock_guard lk(mutex_);
    return readers_;
}
ReadTally Adapter::readTally() const {
    std::lock_guard lk(mutex_);
    return read_tally_;
}
void Adapter::clearReadTally() {
    std::lock_guard lk(mutex_);
    read_tally_ = {};
}
// The queue is sorted by due time, so its front is the next report. The time may already be past
// if nobody has read it.
std::optional<Clock::time_point> Adapter::nextReportDue() const {
    std::lock_guard lk(mutex_);
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.front().due;
}

// Several handles may be open at once; they share one queue, so a report goes to whichever reader
// takes it first.
bool Adapter::acceptOpen() {
    std::lock_guard lk(mutex_);
    if (!plugged_ || open_fails_) {
        return false;
    }
    if (handles_ == 0) {
        queue_.clear();  // nothing sent before anyone listened reaches a new reader
    }
    ++handles_;
    return true;
}

void Adapter::releaseHandle() {
    std::lock_guard lk(mutex_);
    handles_ = std::max(0, handles_ - 1);
}

// The object outlives its place on the bench, because open handles share its ownership. Their
// later reads and writes return -1.
void Adapter::markUnplugged() {
    {
        std::lock_guard lk(mutex_);
        plugged_ = false;
        queue_.clear();
        radio_ = RadioState::Idle;
    }
    // Wakes the readers blocked in read(), even those without a timeout; they find plugged_ false
    // and return -1.
    arrived_.notify_all();
}

// Returns the length given, not the padded one, or -1 if the adapter is gone, set to fail, or the
// length is 0 or more than one report. unplug_now asks the caller to unplug the adapter after this
// returns: Bench::unplug() leads to markUnplugged(), which needs the mutex held here.
int Adapter::write(const uint8_t* data, size_t length, bool& unplug_now) {
    unplug_now = false;
    std::lock_guard lk(mutex_);
    if (!plugged_ || write_fails_ || data == nullptr || length == 0 || length > REPORT_LEN_BYTES) {
        return -1;
    }
    Bytes report(data, data + length);
    // Padded to the full report, so that the handlers can read their fixed offsets even from a
    // short request.
    report.resize(REPORT_LEN_BYTES, 0);
    // Armed with 3, two writes are handled as usual and the third ends here.
    if (unplug_after_writes_ > 0 && --unplug_after_writes_ == 0) {
        // Pulled out while the request was on its way: accepted, never answered.
        requests_.push_back(trimTrailingZeros(report));
        unplug_now = true;
        return static_cast<int>(length);
    }
    handleRequest(report);
    return static_cast<int>(length);
}

int Adapter::read(uint8_t* data, size_t length, int timeout_ms) {
    std::unique_lock lk(mutex_);
    ++readers_;
    // Takes the reader off the count at every return. It is declared after the lock and so
    // destroyed before it, which keeps the count under the mutex.
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{readers_};
    ++read_tally_.reads;
    read_tally_.longest_wait_ms = std::max(read_tally_.longest_wait_ms, timeout_ms);
    const bool forever = timeout_ms < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
    // Every wake-up starts again from the top, as it may be spurious or another reader may have
    // taken the report. Unplugging is checked first, then a due report, then the timeout, so a
    // timeout of 0 still fetches a report that is already due.
    for (;;) {
        if (!plugged_) {
            return -1;
        }
        const auto now = Clock::now();
        if (!queue_.empty() && queue_.front().due <= now) {
            // The report is consumed whole: what does not fit into length is lost and does not
            // come with the next read.
            const Bytes report = std::move(queue_.front().report);
            queue_.pop_front();
            const size_t n = std::min(length, report.size());
            std::copy_n(report.begin(), n, data);
            return static_cast<int>(n);
        }
        if (!forever && now >= deadline) {
            ++read_tally_.timed_out;
            read_tally_.timed_out_wait_ms += timeout_ms;
            return 0;
        }
        if (queue_.empty()) {
            if (forever) {
                arrived_.wait(lk);
            } else {
                arrived_.wait_until(lk, deadline);
            }
        } else {
            // With 100 ms to wait and a front report due in 30 ms, this sleeps 30 ms. A report
            // queued meanwhile with an earlier due time wakes it through arrived_.
            const auto wake = forever ? queue_.front().due : std::min(deadline, queue_.front().due);
            arrived_.wait_until(lk, wake);
        }
    }
}

// Called with mutex_ held. unasked_end marks the report that a counted burst sends by itself when
// it is over.
void Adapter::queueAt(Clock::time_point due, Bytes frame, bool unasked_end) {
    if (unasked_end) {
        // Set before the silence faults are checked: the burst ends on air even if its report is
        // dropped.
        burst_end_ = due;
    }
    if (no_reply_ || (frame.size() > 1 && frame[1] == silent_channel_)) {
        return;
    }
    frame = applyFaults(std::move(frame));
    frame.resize(REPORT_LEN_BYTES, 0);
    // Keeps the queue ordered by due time, which read() relies on when it looks at the front only.
    // Reports due at the same moment stay in the order they were queued.
    auto pos = std::upper_bound(queue_.begin(), queue_.end(), due,
                                [](const Clock::time_point& t, const Pending& p) { return t < p.due; });
    queue_.insert(pos, Pending{due, std::move(frame), unasked_end});
    arrived_.notify_all();
}

void Adapter::reply(Bytes frame) {
    queueAt(Clock::now() + std::chrono::milliseconds(reply_delay_ms_), std::move(frame), false);
}

// Forgets a running burst, both its end time and its queued report. Otherwise the end report of a
// replaced test would arrive during the next one and be taken for its result. Replies to requests
// stay queued.
void Adapter::cancelUnaskedEnd() {
    burst_end_.reset();
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const Pending& p) { return p.unasked_end; }),
                 queue_.end());
}

// Byte 0, the report id, is spared by the garbage. The wrong byte is applied afterwards, so both
// faults can act on one frame. Frames need at least two bytes here.
Bytes Adapter::applyFaults(Bytes frame) const {
    if (garbage_) {
        // A fixed pseudo-random run inside a report of the right id, so that it reaches the
        // reader as a reply but matches no channel in use.
        uint32_t seed = 0x2545F491u;
        for (size_t i = 1; i < frame.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            frame[i] = static_cast<uint8_t>(seed >> 24);
        }
        frame[1] = 0xEE;
    }
    if (wrong_byte_ && wrong_byte_offset_ < REPORT_LEN_BYTES) {
        // An offset behind the frame's end hits the padding, so the frame is first extended with
        // zeros and that byte arrives as 0xFF.
        if (frame.size() <= wrong_byte_offset_) {
            frame.resize(wrong_byte_offset_ + 1, 0);
        }
        frame[wrong_byte_offset_] ^= 0xFF;
    }
    return frame;
}

// The length byte counts what follows it: 0x01, the two opcode bytes, the status and ret. The 7
// bytes of an RSSI answer make it 11.
Bytes Adapter::commandComplete(uint16_t opcode, uint8_t status, const Bytes& ret) {
    const Bytes header = {REPORT_ID,
                          CH_HCI,
                          0x04,
                          0x0E,
                          static_cast<uint8_t>(4 + ret.size()),
                          0x01,
                          static_cast<uint8_t>(opcode & 0xFF),
                          static_cast<uint8_t>(opcode >> 8),
                          status};
    // Sized once and filled: growing the header in place trips GCC 12's array-bounds check at -O2.
    Bytes f(header.size() + ret.size());
    std::copy(header.begin(), header.end(), f.begin());
    std::copy(ret.begin(), ret.end(), f.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return f;
}

// Called from write() with mutex_ held and a report of full length. Each path records the request,
// including those that get no answer, so requests() shows what arrived whatever became of it.
void Adapter::handleRequest(const Bytes& report) {
    if (report[0] != REPORT_ID) {
        requests_.push_back(trimTrailingZeros(report));
        return;  // another report id: not the vendor channel
    }
    switch (report[1]) {
        case CH_VERSION:
            requests_.push_back(Bytes(report.begin(), report.begin() + 3));
            // Another value in this byte is recorded but not answered. The two wider version
            // fields go out low byte first.
            if (report[2] == 0x01) {
                reply({REPORT_ID, CH_VERSION, 0x01, ver1_, ver2_, static_cast<uint8_t>(ver3_ & 0xFF),
                       static_cast<uint8_t>(ver3_ >> 8), static_cast<uint8_t>(ver4_ & 0xFF),
                       static_cast<uint8_t>((ver4_ >> 8) & 0xFF), static_cast<uint8_t>((ver4_ >> 16) & 0xFF),
                       static_cast<uint8_t>(ver4_ >> 24)});
            }
            return;
        case CH_MAC:
        case CH_PAIR_MAC: {
            requests_.push_back(Bytes(report.begin(), report.begin() + 2));
            // Both addresses share this path; the channel byte is echoed, which tells the reader
            // which of them it got.
            const Mac& m = report[1] == CH_MAC ? mac_ : pair_mac_;
            Bytes f = {REPORT_ID, report[1]};
            f.insert(f.end(), m.begin(), m.end());
            reply(std::move(f));
            return;
        }
        case CH_HCI:
            handleHci(report);
            return;
        case CH_24G:
            handle24g(report);
            return;
        default:
            requests_.push_back(trimTrailingZeros(report));
            return;  // unknown channel: the firmware stays silent
    }
}

void Adapter::handleHci(const Bytes& report) {
    // 0A 30, indicator, opcode (2), parameter length, parameters
    const size_t param_len = report[5];
    // The length byte can claim up to 255 parameters, more than a report holds. The copy stops at
    // the report's end, and `complete` below turns false for such a request.
    const size_t end = std::min(REPORT_LEN_BYTES, 6 + param_len);
    requests_.push_back(Bytes(report.begin(), report.begin() + end));
    if (report[2] != 0x01) {
        return;  // only command packets go to the controller
    }
    const uint16_t opcode = le16(report, 3);
    const Bytes p(report.begin() + 6, report.begin() + end);
    const bool complete = 6 + param_len <= REPORT_LEN_BYTES;
    // Asks for exactly n parameters, all inside the report. It has to come first in each
    // condition, since the p[...] checks after it rely on that size.
    auto expect = [&](size_t n) { return complete && p.size() == n; };

    switch (opcode) {
        case OP_RESET:
            cancelUnaskedEnd();
            radio_ = RadioState::Idle;
            reply(commandComplete(opcode, expect(0) ? HCI_SUCCESS : HCI_INVALID_PARAMETERS));
            return;
        case OP_VS_TX_POWER:
            if (!expect(1) || !validPowerByte(p[0])) {
                reply(commandComplete(opcode, HCI_INVALID_PARAMETERS));
                return;
            }
            le_tx_power_dbm_ = static_cast<int8_t>(p[0]);
            reply(commandComplete(opcode, HCI_SUCCESS));
            return;
        case OP_VS_TX_PACKET_COUNT:
            if (!expect(4)) {
                reply(commandComplete(opcode, HCI_INVALID_PARAMETERS));
                return;
            }
            // The count is in the last two of the four parameters, low byte first: E8 03 there
            // means 1000 packets. It holds for the transmitter tests started later.
            le_tx_packet_count_ = le16(p, 2);
            reply(commandComplete(opcode, HCI_SUCCESS));
            return;
        case OP_LE_TX_V2: {
            // channel 0..39, length, pattern 0..7, PHY 1..4
            if (!expect(4) || p[0] > 39 || p[2] > 7 || p[3] < 1 || p[3] > 4) {
                reply(commandComplete(opcode, HCI_INVALID_PARAMETERS));
                return;
            }
            cancelUnaskedEnd();
            radio_ = RadioState::LeTx;
            ++tests_started_;
            reply(commandComplete(opcode, HCI_SUCCESS));
            // A count of 0 transmits until another command stops it. Otherwise the end is reported
            // unasked, in the form of an answer to OP_LE_END: 1000 packets of 37 bytes with PHY 1
            // end after 1000 * 376 us = 376 ms.
            if (le_tx_packet_count_ > 0) {
                // The transmitter test reports no received packets when it ends.
                const auto air = std::chrono::microseconds(leAirTimeUs(p[3], p[1]) * le_tx_packet_count_);
                queueAt(Clock::now() + air, commandComplete(OP_LE_END, HCI_SUCCESS, {0x00, 0x00}), true);
            }
            return;
        }
        case OP_LE_RX_V2:
            // channel 0..39, PHY 1..3, modulation index 0..1
            if (!expect(3) || p[0] > 39 || p[1] < 1 || p[1] > 3 || p[2] > 1) {
                reply(commandComplete(opcode, HCI_INVALID_PARAMETERS));
                return;
            }
            cancelUnaskedEnd();
            radio_ = RadioState::LeRx;
            ++tests_started_;
            // Channel 0 is 2402 MHz, 19 is 2440 and 39 is 2480. The packet count and the RSSI of
            // this test are worked out for this frequency.
            rx_freq_mhz_ = 2402 + 2 * p[0];
            reply(commandComplete(opcode, HCI_SUCCESS));
            return;
        case OP_VS_CONSTANT_TONE:
            if (!expect(1) || p[0] > 39) {
                reply(commandComplete(opcode, HCI_INVALID_PARAMETERS));
                return;
            }
            cancelUnaskedEnd();
            radio_ = RadioState::LeCarrier;
            ++tests_started_;
            reply(commandComplete(opcode, HCI_SUCCESS));
            return;
        case OP_LE_END: {
            if (!expect(0)) {
                reply(commandComplete(opcode, HCI_INVALID_PARAMETERS, {0x00, 0x00}));
                return;
            }
            // Read before radio_ goes idle, because only a running receiver test has a count. A
            // second end command therefore reports 0.
            const uint16_t count = radio_ == RadioState::LeRx ? receivedCount(le_rx_count_) : 0;
            cancelUnaskedEnd();
            radio_ = RadioState::Idle;
            reply(commandComplete(opcode, HCI_SUCCESS,
                                  {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)}));
            return;
        }
        case OP_VS_READ_RSSI: {
            // Answered in any radio state. rx_freq_mhz_ keeps its value when a test ends, so a
            // later reading still belongs to the last receive frequency.
            const uint16_t rssi_out = rssiOut();
            reply(commandComplete(
                opcode, expect(0) ? HCI_SUCCESS : HCI_INVALID_PARAMETERS,
                {static_cast<uint8_t>(rssi_out & 0xFF), static_cast<uint8_t>(rssi_out >> 8),
                 static_cast<uint8_t>(rssi_raw_ & 0xFF), static_cast<uint8_t>(rssi_raw_ >> 8),
                 static_cast<uint8_t>(rssi_seg_ & 0xFF), static_cast<uint8_t>(rssi_seg_ >> 8), rssi_gain_}));
            return;
        }
        default:
            reply(commandComplete(opcode, HCI_UNKNOWN_COMMAND));
            return;
    }
}

// Called with mutex_ held. The answer is the request with its closing byte replaced by the result,
// followed by the packet count where one is due.
void Adapter::handle24g(const Bytes& report) {
    const uint8_t sub = report[2];
    const size_t len = rf24gRequestLen(sub);
    if (len == 0) {
        requests_.push_back(trimTrailingZeros(report));
        // Unlike an unknown channel, an unknown sub-command is answered, with a failure.
        reply({REPORT_ID, CH_24G, sub, RF24G_FAIL});
        return;
    }
    const Bytes req(report.begin(), report.begin() + len);
    requests_.push_back(req);

    // The closing byte decides first; the cases below can only turn ok to false, never back to
    // true.
    bool ok = req.back() == 0x01;
    // Taken before the reply is queued, so that a burst's end counts from the request and not from
    // the delayed reply.
    const auto now = Clock::now();
    Bytes extra;
    switch (sub) {
        case SUB_START_END:
            if (req[3] == 0x01) {  // start: a fresh test
                cancelUnaskedEnd();
                radio_ = RadioState::Idle;
            } else if (req[3] == 0x00) {  // end: report what the receiver counted
                const uint16_t count = radio_ == RadioState::Rf24gRx ? receivedCount(rf24g_rx_count_) : 0;
                // Low byte first, behind the result byte: for 970 packets (0x03CA) the answer is
                // 0A 31 1A 00 00 CA 03.
                extra = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
                cancelUnaskedEnd();
                radio_ = RadioState::Idle;
            } else {
                ok = false;
            }
            break;
        case SUB_CARRIER:
            ok = ok && validFreqMhz(le16(req, 3)) && validPowerByte(req[5]);
            if (ok) {
                radio_ = RadioState::Rf24gCarrier;
                ++tests_started_;
            }
            break;
        case SUB_HOP:
            // max freq, min freq, power, PHY, hop time, count
            ok = ok && validFreqMhz(le16(req, 3)) && validFreqMhz(le16(req, 5)) && validPowerByte(req[7]) &&
                 (req[8] == 1 || req[8] == 2) && req[9] <= 10;
            if (ok) {
                radio_ = RadioState::Rf24gHop;
                ++tests_started_;
            }
            break;
        case SUB_RX:
            ok = ok && validFreqMhz(le16(req, 3)) && (req[5] == 1 || req[5] == 2);
            if (ok) {
                radio_ = RadioState::Rf24gRx;
                ++tests_started_;
                // This request carries the frequency in MHz, so it needs no conversion from a
                // channel as the LE test does.
                rx_freq_mhz_ = le16(req, 3);
            }
            break;
        case SUB_TX: {
            // freq, count, power, PHY
            ok = ok && validFreqMhz(le16(req, 3)) && validPowerByte(req[7]) && (req[8] == 1 || req[8] == 2);
            if (ok) {
                cancelUnaskedEnd();
                radio_ = RadioState::Rf24gTx;
                ++tests_started_;
            }
            break;
        }
        default:
            break;
    }
    Bytes echo(req.begin(), req.end() - 1);
    echo.push_back(ok ? RF24G_OK : RF24G_FAIL);
    echo.insert(echo.end(), extra.begin(), extra.end());
    reply(std::move(echo));

    // Only SUB_TX has its count at this offset; a start or end request is just 5 bytes long and
    // has nothing there.
    const uint16_t tx_count = sub == SUB_TX ? le16(req, 5) : 0;
    if (ok && tx_count > 0) {
        // With 200 us per packet, 500 packets end after 100 ms. The product is widened first, as a
        // long packet time with a high count could overflow an int. The report has the layout of
        // the answer to an end request, with a count of 0.
        const int per_packet_us = req[8] == 2 ? rf24g_us_2m_ : rf24g_us_1m_;
        queueAt(now + std::chrono::microseconds(static_cast<long long>(per_packet_us) * tx_count),
                {REPORT_ID, CH_24G, SUB_START_END, 0x00, RF24G_OK, 0x00, 0x00}, true);
    }
}

// ---------------------------------------------------------------------------

Bench& Bench::instance() {
    static Bench bench;
    return bench;
}

// The caller holds mutex_, also while prepare runs, so prepare must not call the bench. A
// requested place that is taken gives nullptr, whereas a requested path in use is only renamed.
std::shared_ptr<Adapter> Bench::plugLocked(AdapterInfo info, const std::function<void(Adapter&)>& prepare) {
    auto in_use = [this](const std::string& p) {
        return std::any_of(adapters_.begin(), adapters_.end(),
                           [&](const auto& a) { return a->info().path == p; });
    };
    auto place_taken = [this](const std::string& port) {
        return std::any_of(adapters_.begin(), adapters_.end(),
                           [&](const auto& a) { return a->info().port_path == port; });
    };
    if (info.port_path.empty()) {
        do {
            info.port_path = "9-" + std::to_string(next_port_++);
        } while (place_taken(info.port_path));
    } else if (place_taken(info.port_path)) {
        return nullptr;
    }
    if (info.path.empty()) {
        // The counter never goes back, so a generated path is never handed out twice.
        do {
            info.path = "/dev/sim-hidraw" + std::to_string(next_path_++);
        } while (in_use(info.path));
    } else if (in_use(info.path)) {
        const std::string base = info.path;
        int n = 2;
        do {
            // If /dev/x is in use, the next ones become /dev/x#2, then /dev/x#3.
            info.path = base + "#" + std::to_string(n++);
        } while (in_use(info.path));
    }
    auto adapter = std::make_shared<Adapter>(std::move(info));
    if (prepare) {
        prepare(*adapter);
    }
    // Applied after prepare, so the place's fixture replaces a path loss that prepare may have
    // set. The adapter is listed only after this and is never seen half set up.
    for (const auto& [port, loss] : fixtures_) {
        if (port == adapter->info().port_path) {
            adapter->setPathLoss(loss);
        }
    }
    adapters_.push_back(adapter);
    return adapter;
}

std::shared_ptr<Adapter> Bench::plug(AdapterInfo info, const std::function<void(Adapter&)>& prepare) {
    std::unique_lock lk(mutex_);
    auto adapter = plugLocked(std::move(info), prepare);
    // Unlocked first, since notifyChange() takes the same mutex and the listener may ask the bench
    // for its adapters.
    lk.unlock();
    if (adapter) {
        notifyChange();
    }
    return adapter;
}

// The result has one entry per place, nullptr where the place was taken, so row[i] is always the
// one at 1-1.(i + 1).
std::vector<std::shared_ptr<Adapter>> Bench::plugRow(int count,
                                                     const std::function<void(Adapter&, int)>& prepare) {
    std::vector<std::shared_ptr<Adapter>> row;
    bool plugged_any = false;
    {
        // One lock for the whole row: an enumeration sees all of it or none of it.
        std::lock_guard lk(mutex_);
        for (int i = 0; i < count; ++i) {
            AdapterInfo info;
            info.port_path = "1-1." + std::to_string(i + 1);
            row.push_back(plugLocked(std::move(info), [&](Adapter& adapter) {
                // Set before prepare, which may give another address. Slot 2 sits at 1-1.3 and its
                // address ends in 03.
                adapter.setMac({0x11, 0x22, 0x33, 0x44, 0x55, static_cast<uint8_t>(i + 1)});
                if (prepare) {
                    prepare(adapter, i);
                }
            }));
            plugged_any = plugged_any || row.back() != nullptr;
        }
    }
    if (plugged_any) {
        notifyChange();
    }
    return row;
}

// Gives an empty string if no plugged adapter has this path.
std::string Bench::portPathOf(const std::string& hid_path) const {
    std::lock_guard lk(mutex_);
    auto it = std::find_if(adapters_.begin(), adapters_.end(),
                           [&](const auto& a) { return a->info().path == hid_path; });
    return it == adapters_.end() ? std::string() : (*it)->info().port_path;
}

// Replaces the place's earlier fixture; an empty loss removes it. It acts at once on an adapter
// plugged there and is kept for those plugged in later.
void Bench::setFixture(const std::string& port_path, PathLoss loss) {
    std::lock_guard lk(mutex_);
    fixtures_.erase(std::remove_if(fixtures_.begin(), fixtures_.end(),
                                   [&](const auto& fixture) { return fixture.first == port_path; }),
                    fixtures_.end());
    if (loss) {
        fixtures_.emplace_back(port_path, loss);
    }
    for (const auto& adapter : adapters_) {
        if (adapter->info().port_path == port_path) {
            adapter->setPathLoss(loss);
        }
    }
}

void Bench::clearFixtures() {
    std::lock_guard lk(mutex_);
    fixtures_.clear();
    for (const auto& adapter : adapters_) {
        adapter->setPathLoss(nullptr);
    }
}

void Bench::setChangeListener(std::function<void()> listener) {
    std::lock_guard lk(mutex_);
    change_listener_ = std::move(listener);
}

// Call it without mutex_ held. The listener is copied under the lock and run outside it, on the
// thread that made the change; for an armed unplug that is the thread writing to the adapter.
void Bench::notifyChange() {
    std::function<void()> listener;
    {
        std::lock_guard lk(mutex_);
        listener = change_listener_;
    }
    if (listener) {
        listener();
    }
}

void Bench::setEnumerateDelayMs(int delay_ms) {
    std::lock_guard lk(mutex_);
    enumerate_delay_ms_ = delay_ms;
}

int Bench::enumerateDelayMs() const {
    std::lock_guard lk(mutex_);
    return enumerate_delay_ms_;
}

// The adapter leaves the list before it is marked, so find() no longer returns it once its readers
// fail. Of two calls for one path only one finds it; the other returns false and notifies nobody.
bool Bench::unplug(const std::string& path) {
    std::shared_ptr<Adapter> gone;
    {
        std::lock_guard lk(mutex_);
        auto it = std::find_if(adapters_.begin(), adapters_.end(),
                               [&](const auto& a) { return a->info().path == path; });
        if (it == adapters_.end()) {
            return false;
        }
        gone = *it;
        adapters_.erase(it);
    }
    gone->markUnplugged();
    notifyChange();
    return true;
}

void Bench::unplugAll() {
    std::vector<std::shared_ptr<Adapter>> gone;
    {
        std::lock_guard lk(mutex_);
        // Empties the list in one step, so the listener is told once however many adapters went.
        gone.swap(adapters_);
    }
    for (auto& a : gone) {
        a->markUnplugged();
    }
    if (!gone.empty()) {
        notifyChange();
    }
}

// A copy of the list: the caller can go through it unlocked, and an adapter unplugged meanwhile
// stays alive until the copy is gone.
std::vector<std::shared_ptr<Adapter>> Bench::adapters() const {
    std::lock_guard lk(mutex_);
    return adapters_;
}

std::shared_ptr<Adapter> Bench::find(const std::string& path) const {
    std::lock_guard lk(mutex_);
    auto it = std::find_if(adapters_.begin(), adapters_.end(),
                           [&](const auto& a) { return a->info().path == path; });
    return it == adapters_.end() ? nullptr : *it;
}

int Bench::misuseCount() const {
    std::lock_guard lk(mutex_);
    return misuse_;
}
void Bench::noteMisuse() {
    std::lock_guard lk(mutex_);
    ++misuse_;
}
void Bench::resetMisuseCount() {
    std::lock_guard lk(mutex_);
    misuse_ = 0;
}

std::vector<std::string> Bench::openAttempts() const {
    std::lock_guard lk(mutex_);
    return open_attempts_;
}

// hid_open_path() calls this before the adapter accepts or refuses, so refused opens are listed as
// well, in the order they came.
void Bench::noteOpenAttempt(const std::string& path) {
    std::lock_guard lk(mutex_);
    open_attempts_.push_back(path);
}

void Bench::clearOpenAttempts() {
    std::lock_guard lk(mutex_);
    open_attempts_.clear();
}

}  // namespace sim
