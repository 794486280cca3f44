// The simulated adapter checked against the byte sequences of the adapter's protocol, through
// the plain hidapi C functions. Frames are typed here as hex, not built by the tool.

#include <hidapi/hidapi.h>

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <thread>

#include "hid_access/device_events.h"
#include "hid_access/port_path.h"
#include "sim_bench.h"
#include "sim_port_paths.h"
#include "test_main.h"

namespace {

// Long enough for a report due in a few hundred milliseconds on a loaded machine; a read
// returns as soon as its report is due.
constexpr int REPORT_WAIT_MS = 10000;

// fromHex passes over characters that are not hex digits, so a frame typed with a space in it
// reads the same. Neighbouring literals are joined first, which lets long frames be split into
// their fields.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

}  // namespace

// Drives one simulated adapter from both ends: `dev` is the handle a program would use through
// hidapi, and `adapter` is the bench's side, where counts, delays and faults are set and requests
// are read back. init plugs and opens Adapter A before each slot and cleanup takes it away, so
// nothing set on it reaches the next slot.
class TestSim : public QObject {
    Q_OBJECT

private:
    // Shared ownership keeps the object readable after it is unplugged, which
    // unplugInTheMiddleOfASequence relies on.
    std::shared_ptr<sim::Adapter> adapter;
    hid_device* dev = nullptr;

    // Pads the frame to a full report and returns true only when all of it was accepted; hid_write
    // gives -1 on failure.
    bool write(const QByteArray& frame) {
        QByteArray report = frame;
        report.resize(static_cast<int>(sim::REPORT_LEN_BYTES));  // zero fill
        // QByteArray::resize leaves the bytes it adds unset, so without this loop the padding
        // could hold leftovers.
        for (int i = frame.size(); i < report.size(); ++i) {
            report[i] = 0;
        }
        return hid_write(dev, reinterpret_cast<const unsigned char*>(report.constData()), report.size()) ==
               report.size();
    }
    // The reply's first `len` bytes, empty on time-out.
    QByteArray readReply(int len, int timeout_ms = 100) {
        unsigned char buf[sim::REPORT_LEN_BYTES] = {};
        const int n = hid_read_timeout(dev, buf, sizeof buf, timeout_ms);
        // hid_read_timeout gives 0 on time-out and -1 on an error; both become an empty array
        // here, so tests that must tell them apart call it directly.
        if (n <= 0) {
            return QByteArray();
        }
        // Reports come padded, so the rest is cut off. Asking for more than arrived gives only
        // what arrived.
        return QByteArray(reinterpret_cast<const char*>(buf), std::min(n, len));
    }
    // Reads a single report; a later one, such as the end of a counted transmission, stays queued
    // for the next readReply. The text for a failed write matches no reply frame, so the
    // comparison fails and shows it.
    QByteArray exchange(const QByteArray& request, int reply_len) {
        return write(request) ? readReply(reply_len) : QByteArray("write failed");
    }
    // The report queued next is due `delay` after the request that made it, which was written
    // between `sent` and now. A report is readable only once due, so this and its arrival prove
    // the timing without a bound on the wall clock, which a loaded machine stretches.
    void expectDueAfter(sim::Clock::time_point sent, std::chrono::milliseconds delay) {
        // Taken before the adapter is asked, to close the span in which the request was written.
        const auto written_by = sim::Clock::now();
        const std::optional<sim::Clock::time_point> due = adapter->nextReportDue();
        // Nothing queued means no due time, and the lines below would read an empty optional. A
        // failed check leaves only this helper; the calling slot goes on.
        QVERIFY(due);
        QVERIFY(*due >= sent + delay);
        QVERIFY(*due <= written_by + delay);
    }

private slots:
    void init() {
        sim::Bench::instance().unplugAll();
        // The bench counts misuse over its whole life, so it starts from zero for
        // twoThreadsInOneHandleAreCounted.
        sim::Bench::instance().resetMisuseCount();
        // The members are the two ids, the interface number, the path and the product name, as
        // enumeration returns them.
        adapter = sim::Bench::instance().plug({0x046D, 0xC077, 2, "/dev/hidraw-a", L"Adapter A"});
        dev = hid_open_path("/dev/hidraw-a");
        QVERIFY(dev != nullptr);
    }
    void cleanup() {
        // Closed while the adapter is still plugged, except in the slots that unplug it
        // themselves.
        hid_close(dev);
        dev = nullptr;
        sim::Bench::instance().unplugAll();
        // Puts the system's lookup back, so that a resolver installed by one slot does not answer
        // in the next.
        setPortPathResolver(nullptr);
    }

    void enumeratesPluggedAdaptersByIds() {
        // Has Adapter A's ids but another interface number, so the list shows that enumeration
        // matches by the ids alone.
        sim::Bench::instance().plug({0x046D, 0xC077, 0, "/dev/hidraw-b", L"Adapter B"});
        sim::Bench::instance().plug({0x1234, 0x0001, 2, "/dev/hidraw-c", L"Other"});
        hid_device_info* list = hid_enumerate(0x046D, 0xC077);
        QStringList seen;
        for (auto* d = list; d != nullptr; d = d->next) {
            seen << QStringLiteral("%1 %2 %3")
                        .arg(d->path)
                        .arg(d->interface_number)
                        .arg(QString::fromWCharArray(d->product_string));
        }
        // Frees the strings too, so they are copied into `seen` first.
        hid_free_enumeration(list);
        QCOMPARE(seen, QStringList({"/dev/hidraw-a 2 Adapter A", "/dev/hidraw-b 0 Adapter B"}));

        QVERIFY(sim::Bench::instance().unplug("/dev/hidraw-b"));
        // An id of 0 matches any device in hidapi, so both adapters still plugged are listed, the
        // one with other ids included.
        list = hid_enumerate(0, 0);
        int count = 0;
        for (auto* d = list; d != nullptr; d = d->next) {
            ++count;
        }
        hid_free_enumeration(list);
        QCOMPARE(count, 2);
    }

    void identification() {
        // Numbers of several bytes come back low byte first: 0x0003 as 0300 and 0x00000004 as
        // 04000000. The MACs below keep the order in which they were set.
        adapter->setVersion(0x01, 0x02, 0x0003, 0x00000004);
        adapter->setMac({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        adapter->setPairMac({0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6});
        QCOMPARE(exchange(hex("0a0001"), 11), hex("0a0001"
                                                  "0102"
                                                  "0300"
                                                  "04000000"));
        QCOMPARE(exchange(hex("0a35"), 8), hex("0a35112233445566"));
        QCOMPARE(exchange(hex("0a36"), 8), hex("0a36a1b2c3d4e5f6"));
        QCOMPARE(adapter->requests().size(), size_t(3));
        // The request is kept without its padding: three bytes, although a whole report was
        // written.
        QCOMPARE(adapter->requests()[0], (sim::Bytes{0x0A, 0x00, 0x01}));
    }

    void hciCommandComplete_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // After the prefix 0a30 comes an HCI packet. A request is 01, the opcode low byte first,
        // the parameter length and the parameters. The reply is a Command Complete event: 04 0e,
        // its length, 01, the same opcode and a status, where 00 means accepted.
        QTest::newRow("reset") << hex("0a30"
                                      "01030c00")
                               << hex("0a30"
                                      "040e0401030c00");
        // The parameters are channel 0x13, or 19, a length of 0x25, or 37 bytes, the payload type
        // and the PHY.
        QTest::newRow("le tx v2") << hex("0a30"
                                         "0134200413250002")
                                  << hex("0a30"
                                         "040e0401342000");
        QTest::newRow("le rx v2") << hex("0a30"
                                         "013320030501 00")
                                  << hex("0a30"
                                         "040e0401332000");
        // The power is one signed byte: d3 is 211, and 211 - 256 is -45.
        QTest::newRow("tx power -45 dBm") << hex("0a30"
                                                 "01c3ff01d3")
                                          << hex("0a30"
                                                 "040e0401c3ff00");
        QTest::newRow("tx power +7 dBm") << hex("0a30"
                                                "01c3ff0107")
                                         << hex("0a30"
                                                "040e0401c3ff00");
        // e803 is 0x03E8 with the low byte first, which is 1000.
        QTest::newRow("packet count 1000") << hex("0a30"
                                                  "01d1ff040000e803")
                                           << hex("0a30"
                                                  "040e0401d1ff00");
        QTest::newRow("constant tone") << hex("0a30"
                                              "01cbff0113")
                                       << hex("0a30"
                                              "040e0401cbff00");
        // The test end carries a two-byte packet count after the status, so its event is 06 long
        // and not 04.
        QTest::newRow("le end, idle") << hex("0a30"
                                             "011f2000")
                                      << hex("0a30"
                                             "040e06011f20000000");
        // The length 0b is 11: four bytes up to the status, then three values of two bytes and one
        // of a single byte.
        QTest::newRow("read rssi, defaults") << hex("0a30"
                                                    "01caff00")
                                             << hex("0a30"
                                                    "040e0b01caff00"
                                                    "4802"
                                                    "d900"
                                                    "403e"
                                                    "06");
        // Refused parameters: HCI status 0x12, unknown opcode: 0x01.
        QTest::newRow("le tx, PHY 5") << hex("0a30"
                                             "0134200413250005")
                                      << hex("0a30"
                                             "040e0401342012");
        // 0x28 is 40, one past the last LE channel, 39.
        QTest::newRow("le tx, channel 40") << hex("0a30"
                                                  "0134200428250001")
                                           << hex("0a30"
                                                  "040e0401342012");
        // A receiver test knows PHY 1 to 3 only, while a transmitter test also has a 4.
        QTest::newRow("le rx, PHY 4") << hex("0a30"
                                             "0133200300040 0")
                                      << hex("0a30"
                                             "040e0401332012");
        // One above the +7 dBm accepted further up.
        QTest::newRow("tx power +8 dBm") << hex("0a30"
                                                "01c3ff0108")
                                         << hex("0a30"
                                                "040e0401c3ff12");
        QTest::newRow("unknown opcode") << hex("0a30"
                                               "01011000")
                                        << hex("0a30"
                                               "040e0401011001");
    }
    // Reads as many bytes as the row expects, so the padding behind the reply is not compared.
    void hciCommandComplete() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QCOMPARE(exchange(request, reply.size()), reply);
    }

    void leTestEndCarriesReceivedCount() {
        // Sets what the next receiver test will report; nothing is received in the simulation.
        // 1000 comes back below as e803.
        adapter->setLeRxCount(1000);
        QCOMPARE(exchange(hex("0a30"
                              "0133200300010 0"),
                          9),
                 hex("0a30"
                     "040e0401332000"));
        QCOMPARE(adapter->radioState(), sim::RadioState::LeRx);
        QCOMPARE(exchange(hex("0a30"
                              "011f2000"),
                          11),
                 hex("0a30"
                     "040e06011f2000e803"));
        QCOMPARE(adapter->radioState(), sim::RadioState::Idle);
        // The count belongs to a receiver test only.
        QCOMPARE(exchange(hex("0a30"
                              "011f2000"),
                          11),
                 hex("0a30"
                     "040e06011f20000000"));
    }

    void readRssiCarriesSetValues() {
        // Each two-byte value must come back low byte first, 0x3F10 as 103f. All bytes differ, so
        // swapped fields would show.
        adapter->setRssi(0x3F10, 0x0102, 0x0304, 0x05);
        QCOMPARE(exchange(hex("0a30"
                              "01caff00"),
                          16),
                 hex("0a30"
                     "040e0b01caff00"
                     "103f"
                     "0201"
                     "0403"
                     "05"));
    }

    // A packet count sent before the transmitter test gives the test an end of its own: the
    // adapter then sends the test end event without the 011f2000 request.
    void countedLeTransmissionEndsUnasked() {
        // 1000 packets of 37 bytes on 1M PHY: 1000 x (80 + 8 x 37) us = 376 ms of air time.
        QCOMPARE(exchange(hex("0a30"
                              "01d1ff040000e803"),
                          9),
                 hex("0a30"
                     "040e0401d1ff00"));
        // Taken before the command is written, so it cannot be later than the real start;
        // otherwise the due time could fall short of sent + 376 ms.
        const auto sent = sim::Clock::now();
        QCOMPARE(exchange(hex("0a30"
                              "0134200413250001"),
                          9),
                 hex("0a30"
                     "040e0401342000"));
        // Asked after the command's own reply has been read, so the next queued report is the test
        // end.
        expectDueAfter(sent, std::chrono::milliseconds(376));
        QCOMPARE(readReply(11, REPORT_WAIT_MS), hex("0a30"
                                                    "040e06011f20000000"));
        QVERIFY(sim::Clock::now() >= sent + std::chrono::milliseconds(376));  // not while on the air
    }

    // Starts a counted transmission of 10 packets with 255 bytes each on PHY 3, then resets the
    // adapter while the end is still to come.
    void resetCancelsThePendingEnd() {
        QCOMPARE(exchange(hex("0a30"
                              "01d1ff0400000a00"),
                          9),
                 hex("0a30"
                     "040e0401d1ff00"));
        QCOMPARE(exchange(hex("0a30"
                              "0134200413ff0003"),
                          9),
                 hex("0a30"
                     "040e0401342000"));  // 10 x 17 ms
        QCOMPARE(exchange(hex("0a30"
                              "01030c00"),
                          9),
                 hex("0a30"
                     "040e0401030c00"));
        // The transmission would last 170 ms, so a wait of 300 ms would catch an end that the
        // reset had left in the queue.
        QCOMPARE(readReply(11, 300), QByteArray());
    }

    void rf24gEcho_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // A reply repeats the request with the closing 01 replaced by a result: 00 for accepted,
        // 01 for refused.
        QTest::newRow("start") << hex("0a311a0101") << hex("0a311a0100");
        // A channel is sent as its frequency in MHz, low byte first: 8a09 is 0x098A, or 2442,
        // which is 2402 + 40.
        QTest::newRow("carrier ch 40, 0 dBm") << hex("0a311b8a090001") << hex("0a311b8a090000");
        // The upper end of the range goes first: b009 is 2480 MHz, channel 78, and 6209 is 2402
        // MHz, channel 0.
        QTest::newRow("hop 0..78, +7 dBm, 2M, 3 s")
            << hex("0a311cb0096209070203000001") << hex("0a311cb0096209070203000000");
        QTest::newRow("rx ch 2, 1M") << hex("0a311d64090101") << hex("0a311d64090100");
        // A packet count of 0000 means no end of its own, and fb is -5 as a signed byte.
        QTest::newRow("tx ch 0, keep sending, -5 dBm")
            << hex("0a311e62090000fb0101") << hex("0a311e62090000fb0100");
        // The test end is the exception in length: a two-byte received count follows the result,
        // and it is 0 when no receiver test ran.
        QTest::newRow("test end, idle") << hex("0a311a0001") << hex("0a311a00000000");
        // b109 is 2481, one above the 2480 MHz accepted in the hopping row.
        QTest::newRow("carrier 2481 MHz") << hex("0a311bb1090001") << hex("0a311bb1090001");
        QTest::newRow("carrier +8 dBm") << hex("0a311b62090801") << hex("0a311b62090801");
        QTest::newRow("rx, PHY 3") << hex("0a311d62090301") << hex("0a311d62090301");
        QTest::newRow("hop time 11") << hex("0a311cb009620907020b000001")
                                     << hex("0a311cb009620907020b000001");
        // Only the closing byte differs from the start request above, and that is enough for a
        // refusal.
        QTest::newRow("no closing 01") << hex("0a311a0100") << hex("0a311a0101");
    }
    void rf24gEcho() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QCOMPARE(exchange(request, reply.size()), reply);
    }

    void rf24gTestEndCarriesReceivedCount() {
        // As with the LE count, the number is set beforehand and handed out by the end of a
        // receiver test, here as e803.
        adapter->setRf24gRxCount(1000);
        QCOMPARE(exchange(hex("0a311a0101"), 5), hex("0a311a0100"));
        QCOMPARE(exchange(hex("0a311d64090101"), 7), hex("0a311d64090100"));
        QCOMPARE(exchange(hex("0a311a0001"), 7), hex("0a311a0000e803"));
    }

    void countedRf24gTransmissionEndsUnasked() {
        adapter->setRf24gPacketTimeUs(200, 100);
        // 1000 packets on 1M: 200 ms.
        const auto sent = sim::Clock::now();
        // The count e803 asks for 1000 packets; at the 200 us set above for 1M they take 200 ms.
        QCOMPARE(exchange(hex("0a311e6209e803fb0101"), 10), hex("0a311e6209e803fb0100"));
        expectDueAfter(sent, std::chrono::milliseconds(200));
        // Has the same form as the reply to a test end request. Only the first five bytes are
        // read, so the count behind the result is not compared.
        QCOMPARE(readReply(5, REPORT_WAIT_MS), hex("0a311a0000"));
        QVERIFY(sim::Clock::now() >= sent + std::chrono::milliseconds(200));
    }

    void faultNoReply() {
        adapter->setNoReply(true);
        // The write itself still succeeds; only the answer stays away, and the read runs into its
        // time-out.
        QVERIFY(write(hex("0a35")));
        QCOMPARE(readReply(8, 100), QByteArray());
    }

    void faultLateReply() {
        adapter->setReplyDelayMs(200);
        const auto sent = sim::Clock::now();
        QVERIFY(write(hex("0a35")));
        // A delayed reply is queued at once with the time it is due, so the delay can be checked
        // before the reply can be read.
        expectDueAfter(sent, std::chrono::milliseconds(200));
        QCOMPARE(readReply(8, REPORT_WAIT_MS), hex("0a35112233445566"));
        QVERIFY(sim::Clock::now() >= sent + std::chrono::milliseconds(200));
    }

    void faultWrongByteAndGarbage() {
        // Positions count from 0: in 0a 35 11 22 33 the byte at 4 is 33, and it comes back as cc,
        // with all bits turned over.
        adapter->setWrongByte(true, 4);
        QCOMPARE(exchange(hex("0a35"), 8), hex("0a351122cc445566"));
        // Switched off first, so that the next reply shows the garbage fault alone.
        adapter->setWrongByte(false);
        adapter->setGarbage(true);
        const QByteArray junk = exchange(hex("0a35"), 64);
        // Garbage fills the whole report of 64 bytes, where a MAC reply has eight before its
        // padding.
        QCOMPARE(junk.size(), 64);
        QCOMPARE(junk.left(2), hex("0aee"));
        QVERIFY(junk != hex("0a35112233445566"));
    }

    void faultFailingWriteAndOpen() {
        adapter->setWriteFails(true);
        QVERIFY(!write(hex("0a35")));
        QVERIFY(hid_error(dev) != nullptr);
        adapter->setWriteFails(false);
        // The handle works again once the fault is gone, without being reopened.
        QVERIFY(write(hex("0a35")));

        adapter->setOpenFails(true);
        // The fault affects new opens only; they get a null handle, just like a path that does not
        // exist.
        QCOMPARE(hid_open_path("/dev/hidraw-a"), nullptr);
        QCOMPARE(hid_open_path("/dev/no-such-adapter"), nullptr);
    }

    void unplugInTheMiddleOfASequence() {
        // The second write from now on is the last one the adapter accepts.
        adapter->unplugAfterWrites(2);
        QCOMPARE(exchange(hex("0a0001"), 3), hex("0a0001"));
        QVERIFY(write(hex("0a35")));  // accepted, then the adapter is gone
        unsigned char buf[64];
        // -1 and not 0: a vanished adapter is an error, which a caller must be able to tell from a
        // time-out.
        QCOMPARE(hid_read_timeout(dev, buf, sizeof buf, 100), -1);
        QVERIFY(!write(hex("0a36")));
        QVERIFY(!adapter->isPlugged());
        QCOMPARE(sim::Bench::instance().find("/dev/hidraw-a"), nullptr);
    }

    void unplugWakesAWaitingRead() {
        QElapsedTimer clock;
        clock.start();
        // Unplugs the adapter from another thread while this one is waiting in the read below.
        std::thread puller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sim::Bench::instance().unplug("/dev/hidraw-a");
        });
        unsigned char buf[64];
        const int n = hid_read_timeout(dev, buf, sizeof buf, 2000);
        // Joined before the checks, since a failing QCOMPARE returns at once, and destroying a
        // thread that was not joined ends the program.
        puller.join();
        QCOMPARE(n, -1);
        // The read was allowed 2000 ms, so returning in under 1000 shows that the unplugging woke
        // it.
        QVERIFY(clock.elapsed() < 1000);
    }

    void twoThreadsInOneHandleAreCounted() {
        std::thread reader([this] {
            unsigned char buf[64];
            hid_read_timeout(dev, buf, sizeof buf, 300);
        });
        // Waits until the other thread is really inside its read; a write before that would not
        // overlap it and would not be counted.
        QTRY_COMPARE_WITH_TIMEOUT(adapter->waitingReaders(), 1, 1000);
        // The overlapping write still goes through; the bench only counts it as a misuse of the
        // handle.
        QVERIFY(write(hex("0a35")));
        reader.join();
        QCOMPARE(sim::Bench::instance().misuseCount(), 1);
    }
    // A row takes the places 1-1.1 ... each with a fresh path and its own MAC, set before the
    // row can be seen, and shows up whole in one change; a second row reports the places
    // already taken and fills the rest.
    void plugRowTakesOnePlacePerSlot() {
        sim::Bench& bench = sim::Bench::instance();
        QList<int> prepared;
        QList<int> plugged_at_change;
        // Notes how many adapters can be seen at each change. Adapter A and the row of three make
        // a single entry of 4; a row that appeared piece by piece would leave several.
        bench.setChangeListener([&] { plugged_at_change << static_cast<int>(bench.adapters().size()); });
        const auto row = bench.plugRow(3, [&](sim::Adapter& a, int slot) {
            // The callback gets slots from 0, while the places and the last byte of the MAC count
            // from 1.
            prepared << slot;
            a.setPairMac({0xA1, 0xB2, 0xC3, 0xD4, 0xE5, static_cast<uint8_t>(0xF0 + slot)});
        });
        // The listener above refers to variables of this slot, so it is replaced before they go
        // away, and the second row adds no entry.
        bench.setChangeListener([] { DeviceEvents::instance().notify(); });
        QCOMPARE(prepared, (QList<int>{0, 1, 2}));
        QCOMPARE(plugged_at_change, (QList<int>{4}));
        QCOMPARE(row.size(), size_t(3));
        QSet<QString> paths;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(row[i]);
            const std::string place = "1-1." + std::to_string(i + 1);
            QCOMPARE(row[i]->info().port_path, place);
            QCOMPARE(bench.portPathOf(row[i]->info().path), place);
            paths << QString::fromStdString(row[i]->info().path);
            hid_device* unit = hid_open_path(row[i]->info().path.c_str());
            QVERIFY(unit != nullptr);
            // write and readReply use the member `dev`, so the unit takes its place for two
            // exchanges. It is swapped back before any comparison, so that after a failure cleanup
            // still closes Adapter A.
            std::swap(dev, unit);
            const QByteArray mac = exchange(hex("0a35"), 8);
            const QByteArray pair_mac = exchange(hex("0a36"), 8);
            std::swap(dev, unit);
            hid_close(unit);
            // For slot 0 the expected reply is 0a35 11 22 33 44 55 01; the last byte is the number
            // of the place.
            QCOMPARE(mac, hex("0a351122334455") + char(i + 1));
            QCOMPARE(pair_mac, hex("0a36a1b2c3d4e5") + char(0xF0 + i));
        }
        QCOMPARE(paths.size(), 3);
        QVERIFY(!paths.contains("/dev/hidraw-a"));
        // The adapter plugged without a place got one of the bench's own.
        QVERIFY(QString::fromStdString(bench.portPathOf("/dev/hidraw-a")).startsWith("9-"));

        const auto wider = bench.plugRow(5);
        QCOMPARE(wider.size(), size_t(5));
        // A slot whose place is taken gives a null entry instead of shifting the others, so an
        // index keeps meaning the same place. The adapters already there stay plugged.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(wider[i], nullptr);
            QVERIFY(row[i]->isPlugged());
        }
        QCOMPARE(wider[3]->info().port_path, std::string("1-1.4"));
        QCOMPARE(wider[4]->info().port_path, std::string("1-1.5"));
        // Adapter A, the first three and the two new ones.
        QCOMPARE(bench.adapters().size(), size_t(6));
    }

    // Unplugged and plugged again into the same place: the place stays, the path is new; a
    // place holds one adapter at a time.
    void replugAtTheSamePlaceGetsANewPath() {
        sim::Bench& bench = sim::Bench::instance();
        // Index 1 is the place 1-1.2. The copied pointer keeps the adapter's info readable after
        // it is unplugged.
        const auto first = bench.plugRow(2)[1];
        const std::string old_path = first->info().path;
        QVERIFY(bench.unplug(old_path));
        // An unplugged path loses its place at once and reads like one that never existed.
        QCOMPARE(bench.portPathOf(old_path), std::string());
        QCOMPARE(bench.portPathOf("/dev/never-plugged"), std::string());

        sim::AdapterInfo again;
        // Only the place is given, so the bench has to find a path itself, and not the old one.
        again.port_path = "1-1.2";
        const auto second = bench.plug(again);
        QVERIFY(second);
        QCOMPARE(second->info().port_path, std::string("1-1.2"));
        QVERIFY(second->info().path != old_path);
        QCOMPARE(bench.portPathOf(second->info().path), std::string("1-1.2"));
        QCOMPARE(bench.portPathOf(old_path), std::string());

        sim::AdapterInfo intruder;
        intruder.port_path = "1-1.2";
        intruder.path = "/dev/hidraw-intruder";
        // The place is taken, so the plug is refused as a whole: no adapter is returned, its path
        // cannot be found, and the one already there keeps its place.
        QCOMPARE(bench.plug(intruder), nullptr);
        QCOMPARE(bench.find("/dev/hidraw-intruder"), nullptr);
        QCOMPARE(bench.portPathOf(second->info().path), std::string("1-1.2"));

        // A path given by hand is kept as given when free, also at a known place.
        QVERIFY(bench.unplug(second->info().path));
        sim::AdapterInfo by_hand;
        by_hand.port_path = "1-1.2";
        by_hand.path = old_path;
        QCOMPARE(bench.plug(by_hand)->info().path, old_path);
    }

    // The program's lookup: the bench's places once installed, the system's after a reset.
    void portPathOfFollowsTheInstalledResolver() {
        const auto row = sim::Bench::instance().plugRow(2);
        const QByteArray second = QByteArray::fromStdString(row[1]->info().path);
        installSimPortPaths();
        QCOMPARE(portPathOf(second), QStringLiteral("1-1.2"));
        QCOMPARE(portPathOf("/dev/hidraw-unplugged"), QString());
        // A later resolver replaces the earlier one completely, so the path it is asked about need
        // not be known to the bench.
        setPortPathResolver([](const QByteArray& path) { return QStringLiteral("place of ") + path; });
        QCOMPARE(portPathOf("/dev/hidraw3"), QStringLiteral("place of /dev/hidraw3"));
        setPortPathResolver(nullptr);
        // udev knows none of the bench's adapters.
        QCOMPARE(portPathOf(second), QString());
    }

    // Only "/dev/hidraw<digits>" reaches udev's lookup, as its sysname; anything else is no
    // place at all. No adapter exists here, so a well-formed path is empty too.
    void systemLookupTakesOnlyHidrawPaths_data() {
        QTest::addColumn<QByteArray>("path");
        // Empty where the path must be turned away before any lookup.
        QTest::addColumn<QByteArray>("sysname");
        QTest::newRow("hidraw") << QByteArray("/dev/hidraw0") << QByteArray("hidraw0");
        QTest::newRow("absent hidraw") << QByteArray("/dev/hidraw987654") << QByteArray("hidraw987654");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("no /dev") << QByteArray("hidraw0") << QByteArray();
        QTest::newRow("no number") << QByteArray("/dev/hidraw") << QByteArray();
        QTest::newRow("trailing text") << QByteArray("/dev/hidraw1x") << QByteArray();
        // Starts like a good path, so a check of the beginning alone would let it through.
        QTest::newRow("up and out") << QByteArray("/dev/hidraw0/../../sys/x") << QByteArray();
        QTest::newRow("from elsewhere") << QByteArray("/dev/../sys/class/hidraw/hidraw0") << QByteArray();
        QTest::newRow("double slash") << QByteArray("/dev//hidraw0") << QByteArray();
        // The length is given because the text would otherwise end at the nul and read as a good
        // /dev/hidraw1: 12 characters, the nul and two more make 15.
        QTest::newRow("nul inside") << QByteArray("/dev/hidraw1\0/x", 15) << QByteArray();
        QTest::newRow("other node") << QByteArray("/dev/sim-hidraw1") << QByteArray();
        QTest::newRow("sysfs path") << QByteArray("/sys/class/hidraw/hidraw0") << QByteArray();
    }
    void systemLookupTakesOnlyHidrawPaths() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, sysname);
        QCOMPARE(hidrawSysnameOf(path), sysname);
        // Holds for each row, whether the path was turned away or names a node that udev does not
        // know.
        QCOMPARE(portPathOf(path), QString());
    }

    // Workers ask while the resolver is replaced: each answer is one resolver's, whole.
    void portPathOfIsSafeWhileTheResolverChanges() {
        // Both are atomic, as the two workers and this thread use them without a lock.
        std::atomic<bool> stop{false};
        std::atomic<int> wrong{0};
        auto ask = [&] {
            while (!stop) {
                const QString place = portPathOf("/dev/hidraw-x");
                // Either resolver's text will do, since the moment of the change is open; anything
                // else, an empty text included, counts as wrong.
                if (place != QLatin1String("1-1.1") && place != QLatin1String("1-1.2")) {
                    ++wrong;
                }
            }
        };
        // Installed before the workers start; otherwise their first questions would go to the
        // system's lookup, whose empty answer counts as wrong.
        setPortPathResolver([](const QByteArray&) { return QStringLiteral("1-1.1"); });
        std::thread a(ask);
        std::thread b(ask);
        for (int i = 0; i < 2000; ++i) {
            const QString place = i % 2 ? QStringLiteral("1-1.1") : QStringLiteral("1-1.2");
            // The text is captured by value, because the resolver may still be asked after this
            // turn of the loop has ended.
            setPortPathResolver([place](const QByteArray&) { return place; });
        }
        stop = true;
        a.join();
        b.join();
        // Compared only here, after both joins: the workers just count, and no count can change
        // any more.
        QCOMPARE(wrong.load(), 0);
    }
};

RFTOOL_TEST_MAIN(TestSim)
#include "test_sim.moc"
