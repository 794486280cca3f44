// HidDeviceControl against the simulated bench: enumeration with ids and filter, names and
// indices, opening, send and read, and a close or unplug that meets a pending read.

#include <QElapsedTimer>
#include <QtTest>
#include <atomic>
#include <future>
#include <thread>

#include "hid_access/device_events.h"
#include "hid_access/hid_device_control.h"
#include "hid_access/udev_hotplug.h"
#include "rf_test/protocol/rf24g_command.h"
#include "sim_bench.h"
#include "test_main.h"

namespace {

// A frame typed as byte values.
QByteArray frame(std::initializer_list<int> bytes) {
    QByteArray out;
    for (const int b : bytes) {
        out.append(static_cast<char>(b));
    }
    return out;
}

constexpr uint16_t VID = 0x046D;
constexpr uint16_t PID = 0xC077;

std::shared_ptr<sim::Adapter> plug(const std::string& path, int interface_number = 2,
                                   const std::wstring& product = L"RF Adapter", uint16_t vid = VID) {
    return sim::Bench::instance().plug({vid, PID, interface_number, path, product});
}

// Enumerates and opens the first adapter found.
bool openFirst(HidDeviceControl& ctrl) {
    ctrl.findUsbDevice();
    return ctrl.open_index_device(0);
}

QStringList paths(const HidDeviceListCtrl& list) {
    QStringList out;
    for (int i = 0; i < list.getFindDeviceNum(); ++i) {
        out << QString::fromLatin1(list.getIndexDevicePath(i));
    }
    return out;
}

}  // namespace

class TestHidDeviceControl : public QObject {
    Q_OBJECT

private slots:
    void init() {
        sim::Bench::instance().unplugAll();
        sim::Bench::instance().resetMisuseCount();
    }
    void cleanup() {
        QCOMPARE(sim::Bench::instance().misuseCount(), 0);
        sim::Bench::instance().unplugAll();
    }

    void filterPicksInterfaces_data() {
        QTest::addColumn<int>("vid");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = {"/dev/usb1/hidraw0", "/dev/usb1/hidraw1", "/dev/usb1/hidraw2"};
        QTest::newRow("empty passes all") << int(VID) << "" << all;
        QTest::newRow("default &MI_02") << int(VID) << "&MI_02" << QStringList{"/dev/usb1/hidraw2"};
        QTest::newRow("case is ignored") << int(VID) << "&mi_00" << QStringList{"/dev/usb1/hidraw0"};
        QTest::newRow("whole identity")
            << int(VID) << "vid_046d&pid_c077&mi_01" << QStringList{"/dev/usb1/hidraw1"};
        QTest::newRow("part of the path") << int(VID) << "HIDRAW1" << QStringList{"/dev/usb1/hidraw1"};
        QTest::newRow("no match") << int(VID) << "&MI_03" << QStringList{};
        QTest::newRow("other vendor") << 0x1234 << "" << QStringList{"/dev/usb2/hidraw9"};
        QTest::newRow("vendor 0 is no wildcard") << 0 << "" << QStringList{};
    }
    void filterPicksInterfaces() {
        QFETCH(int, vid);
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        plug("/dev/usb1/hidraw0", 0);
        plug("/dev/usb1/hidraw1", 1);
        plug("/dev/usb1/hidraw2", 2);
        plug("/dev/usb2/hidraw9", 2, L"Other", 0x1234);
        HidDeviceControl ctrl;
        QVERIFY(ctrl.setHidDeviceId(vid, PID, filter));
        QCOMPARE(ctrl.findDevice(), expected.size());
        QCOMPARE(ctrl.list().getFindDeviceNum(), expected.size());
        QCOMPARE(paths(ctrl.list()), expected);
    }

    void idsOutOfRangeAreRefused() {
        plug("/dev/hidraw2");
        HidDeviceListCtrl list;
        QVERIFY(list.setHidDeviceId(VID, PID, ""));
        QVERIFY(!list.setHidDeviceId(-1, PID, "x"));
        QVERIFY(!list.setHidDeviceId(VID, 0x10000, "x"));
        QCOMPARE(list.findDevice(), 1);  // the earlier choice stands
    }

    void namesAreUniqueAndStable() {
        plug("/dev/a/hidraw1");
        plug("/dev/b/hidraw1");  // same product, same last path part
        plug("/dev/hidraw3", 2, L"");
        HidDeviceControl ctrl;
        const QStringList names = ctrl.findUsbDevice();
        QCOMPARE(names.size(), 3);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
        QCOMPARE(names[0], QString("RF Adapter (/dev/a/hidraw1)"));
        QCOMPARE(names[2], QString("VID_046D&PID_C077&MI_02 (hidraw3)"));
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(ctrl.list().getIndexDeviceName(i), names[i]);
            QCOMPARE(ctrl.list().getNameDeviceIndex(names[i]), i);
        }
        QVERIFY(ctrl.list().getNameDeviceIndex("nothing") < 0);
        QCOMPARE(ctrl.list().getIndexDeviceName(3), QString());
        QCOMPARE(ctrl.list().getIndexDevicePath(-1), QByteArray());

        // Another adapter coming and going leaves the others' names and paths alone.
        sim::Bench::instance().unplug("/dev/b/hidraw1");
        plug("/dev/hidraw7");
        const QStringList again = ctrl.findUsbDevice();
        QCOMPARE(again.size(), 3);
        QCOMPARE(again[1], names[2]);
        QCOMPARE(again[2], QString("RF Adapter (hidraw7)"));
        QCOMPARE(ctrl.list().getIndexDevicePath(1), QByteArray("/dev/hidraw3"));
    }

    void openReleasesTheDeviceOpenedBefore() {
        auto a = plug("/dev/hidraw1");
        auto b = plug("/dev/hidraw2");
        auto c = plug("/dev/hidraw3");
        c->setOpenFails(true);
        HidDeviceControl ctrl;
        QVERIFY(ctrl.setHidDeviceId(VID, PID, ""));
        QCOMPARE(ctrl.findUsbDevice().size(), 3);

        QVERIFY(ctrl.open_index_device(0));
        QCOMPARE(a->openHandles(), 1);
        QVERIFY(ctrl.openPath(ctrl.list().getIndexDevicePath(1)));
        QCOMPARE(a->openHandles(), 0);
        QCOMPARE(b->openHandles(), 1);
        QVERIFY(!ctrl.open_index_device(2));  // cannot be opened: the earlier one is released all the same
        QCOMPARE(b->openHandles(), 0);
        QVERIFY(!ctrl.isOpen());
        QVERIFY(!ctrl.open_index_device(5));

        QVERIFY(ctrl.open_index_device(0));
        ctrl.close_device();
        QCOMPARE(a->openHandles(), 0);
        QVERIFY(!ctrl.send(frame({0x0A, 0x35})));
        QCOMPARE(ctrl.read(50).first, 0);
    }

    void sendAndRead() {
        auto a = plug("/dev/hidraw1");
        a->setVersion(1, 2, 3, 4);
        HidDeviceControl ctrl;
        ctrl.findUsbDevice();
        QVERIFY(ctrl.open_index_device(0));

        QVERIFY(ctrl.send(frame({0x0A, 0x00, 0x01})));
        const auto [count, report] = ctrl.read(100);
        QVERIFY(count > 0);
        QCOMPARE(count, report.size());
        QVERIFY(report.size() >= 11);
        QCOMPARE(report.left(11), QByteArray::fromHex("0A000101020300040000 00"));
        QCOMPARE(a->requests().back(), (sim::Bytes{0x0A, 0x00, 0x01}));

        QVERIFY(ctrl.send(HidFrame(HID_REPORT_LEN_BYTES, 0x0A)));
        QVERIFY(!ctrl.send(HidFrame(HID_REPORT_LEN_BYTES + 1, 0x0A)));
        QVERIFY(!ctrl.send(frame({})));

        a->setWriteFails(true);
        QVERIFY(!ctrl.send(frame({0x0A, 0x35})));
    }

    // A read without a reply waits its whole time-out, in reads of the adapter no longer than
    // one slice (so a close is seen within one) that together ask for no more than the time-out.
    // Counted on the adapter, not timed: a loaded machine stretches every slice.
    void readTimesOutInSlices() {
        auto a = plug("/dev/hidraw1");
        a->setNoReply(true);
        HidDeviceControl ctrl;
        ctrl.findUsbDevice();
        QVERIFY(ctrl.open_index_device(0));
        QVERIFY(ctrl.send(frame({0x0A, 0x35})));
        a->clearReadTally();
        QElapsedTimer clock;
        clock.start();
        const auto [count, report] = ctrl.read(100);
        const qint64 took = clock.elapsed();
        QCOMPARE(count, 0);
        QVERIFY(report.isEmpty());
        QVERIFY2(took >= 100, qPrintable(QString::number(took)));
        const sim::ReadTally reads = a->readTally();
        QVERIFY(reads.reads > 0);
        QCOMPARE(reads.timed_out, reads.reads);
        QVERIFY2(reads.longest_wait_ms <= HID_READ_SLICE_MS,
                 qPrintable(QString::number(reads.longest_wait_ms)));
        QVERIFY2(reads.timed_out_wait_ms <= 100, qPrintable(QString::number(reads.timed_out_wait_ms)));

        // A reply later than one slice still arrives within the wait.
        a->setNoReply(false);
        a->setReplyDelayMs(60);
        QVERIFY(ctrl.send(frame({0x0A, 0x35})));
        QCOMPARE(ctrl.read(200).first > 0, true);
    }

    void pendingReadEndsWhenTheAdapterGoes_data() {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("closed from another thread") << false;
        QTest::newRow("unplugged") << true;
    }

    // A read pending on another thread ends as soon as the adapter is closed or unplugged: the
    // adapter sees at most the read under way at that moment, none after it. Repeated, so that
    // the end lands at different points of the read's slices.
    void pendingReadEndsWhenTheAdapterGoes() {
        QFETCH(bool, unplug);
        HidDeviceControl ctrl;
        for (int round = 0; round < 10; ++round) {
            sim::Bench::instance().unplugAll();
            auto a = plug("/dev/hidraw1");
            a->setNoReply(true);
            QVERIFY(openFirst(ctrl));
            auto pending = std::async(std::launch::async, [&] { return ctrl.read(5000); });
            QTRY_COMPARE_WITH_TIMEOUT(a->waitingReaders(), 1, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
            const int reads_before = a->readTally().reads;
            if (unplug) {
                sim::Bench::instance().unplug("/dev/hidraw1");
            } else {
                ctrl.close_device();
            }
            const auto [count, report] = pending.get();
            QCOMPARE(count, 0);
            QVERIFY(report.isEmpty());
            const int reads_after = a->readTally().reads - reads_before;
            QVERIFY2(reads_after <= 1, qPrintable(QString::number(reads_after)));
            if (unplug) {
                QVERIFY(!ctrl.send(frame({0x0A, 0x35})));
                QCOMPARE(ctrl.read(100).first, 0);
                QCOMPARE(ctrl.findUsbDevice().size(), 0);
                ctrl.close_device();
                QVERIFY(!ctrl.isOpen());
            }
            QCOMPARE(a->openHandles(), 0);
        }
    }

    void sendWhileAnotherThreadReads() {
        auto a = plug("/dev/hidraw1");
        HidDeviceControl ctrl;
        ctrl.findUsbDevice();
        QVERIFY(ctrl.open_index_device(0));
        auto pending = std::async(std::launch::async, [&] { return ctrl.read(2000); });
        QTRY_COMPARE_WITH_TIMEOUT(a->waitingReaders(), 1, 1000);
        QVERIFY(
            ctrl.send(frame({0x0A, 0x35})));  // waits for the reader's slice, then the reader gets the reply
        const auto [count, report] = pending.get();
        QVERIFY(count > 0);
        QCOMPARE(report.left(2), QByteArray::fromHex("0A35"));
    }

    // Two adapters wait for their replies at the same time instead of taking turns between read
    // slices; an enumeration and the close of one of them beside the other's wait end only the
    // closed one's read.
    void adaptersWaitAtOnce() {
        auto a = plug("/dev/hidraw1");
        auto b = plug("/dev/hidraw2");
        HidDeviceControl ctrl_a;
        HidDeviceControl ctrl_b;
        QVERIFY(ctrl_a.openPath("/dev/hidraw1"));
        QVERIFY(ctrl_b.openPath("/dev/hidraw2"));
        auto pending_a = std::async(std::launch::async, [&] { return ctrl_a.read(20000); });
        auto pending_b = std::async(std::launch::async, [&] { return ctrl_b.read(20000); });
        // Both inside a read of their own adapter at one moment: never, were reads serialised.
        QTRY_VERIFY_WITH_TIMEOUT(a->waitingReaders() == 1 && b->waitingReaders() == 1, 5000);

        QCOMPARE(ctrl_a.findUsbDevice().size(), 2);
        ctrl_b.close_device();
        QCOMPARE(pending_b.get().first, 0);
        QCOMPARE(b->openHandles(), 0);
        QCOMPARE(pending_a.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        QVERIFY(ctrl_a.send(frame({0x0A, 0x35})));
        const auto [count, report] = pending_a.get();
        QVERIFY(count > 0);
        QCOMPARE(report.left(2), QByteArray::fromHex("0A35"));
    }

    // A frame of another channel read by a waiter is kept for its own waiter, never taken as
    // the waiter's reply.
    void framesAreRoutedByChannel() {
        plug("/dev/hidraw1");
        HidDeviceControl ctrl;
        QVERIFY(openFirst(ctrl));
        // A 2.4 GHz request whose echo nobody reads yet.
        QVERIFY(ctrl.send(Rf24gCommand::getStartCmd()));
        const auto mac = ctrl.exchange(frame({0x0A, 0x35}), 200);
        QVERIFY(mac.sent);
        QCOMPARE(mac.reply.left(2), QByteArray::fromHex("0A35"));
        const HidFrame echo = ctrl.receive(0x31, 200);
        QCOMPARE(echo.left(2), QByteArray::fromHex("0A31"));
        QCOMPARE(ctrl.receive(0x31, 50), HidFrame());

        QCOMPARE(HidDeviceControl::routeOf(frame({0x0A, 0x30, 0x04})), 0x30);
        QCOMPARE(HidDeviceControl::routeOf(frame({0x0A, 0xCF})), -1);
        QCOMPARE(HidDeviceControl::routeOf(frame({0x0B, 0x30})), -1);
        QCOMPARE(HidDeviceControl::routeOf(frame({0x0A})), -1);
    }

    // The GUI thread and two workers at once: every request gets the reply of its own channel,
    // sequences of three never interleave, and hidapi never sees two calls at once.
    void sequencesOfThreeThreadsNeverInterleave() {
        auto a = plug("/dev/hidraw1");
        a->setReplyDelayMs(2);
        HidDeviceControl ctrl;
        QVERIFY(openFirst(ctrl));
        constexpr int SEQUENCES = 20;
        std::atomic<int> wrong_replies{0};
        const auto runSequence = [&](int channel) {
            for (int step = 0; step < 3; ++step) {
                const auto ex = ctrl.exchange(frame({0x0A, channel, 0x01}), 500);
                if (!ex.sent || ex.reply.size() < 2 || static_cast<quint8>(ex.reply.at(1)) != channel) {
                    ++wrong_replies;
                }
            }
        };
        const auto worker = [&](int channel) {
            for (int i = 0; i < SEQUENCES; ++i) {
                const SequenceGate::Hold sequence(ctrl.gate());
                runSequence(channel);
            }
        };
        std::thread version_worker(worker, 0x00);
        std::thread mac_worker(worker, 0x35);
        int gui_sequences = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < SEQUENCES && clock.elapsed() < 20000; ++i) {
            bool done = false;
            ctrl.runWhenFree([&] {
                runSequence(0x36);
                done = true;
            });
            // The GUI thread never blocks: a queued sequence runs from its event loop.
            QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
            ++gui_sequences;
        }
        version_worker.join();
        mac_worker.join();
        QCOMPARE(gui_sequences, SEQUENCES);
        QCOMPARE(wrong_replies.load(), 0);
        const auto requests = a->requests();
        QCOMPARE(int(requests.size()), 3 * 3 * SEQUENCES);
        for (size_t i = 0; i < requests.size(); i += 3) {
            QCOMPARE(requests[i + 1][1], requests[i][1]);
            QCOMPARE(requests[i + 2][1], requests[i][1]);
        }
    }

    // A queued GUI sequence goes before the next sequence of a worker that waits for the gate.
    void queuedGuiSequenceGoesFirst() {
        auto a = plug("/dev/hidraw1");
        HidDeviceControl ctrl;
        QVERIFY(openFirst(ctrl));
        std::atomic<bool> first_held{false};
        std::atomic<bool> gui_queued{false};
        std::thread worker([&] {
            for (int channel : {0x00, 0x35}) {
                const SequenceGate::Hold sequence(ctrl.gate());
                first_held = true;
                // The first sequence lasts until the GUI thread has queued its own.
                while (!gui_queued) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ctrl.exchange(frame({0x0A, channel, 0x01}), 500);
            }
        });
        QTRY_VERIFY(first_held.load());
        bool ran = false;
        ctrl.runWhenFree([&] {
            ctrl.exchange(frame({0x0A, 0x36}), 500);
            ran = true;
        });
        QVERIFY(!ran);  // the worker's sequence is still running
        gui_queued = true;
        QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
        worker.join();
        const auto requests = a->requests();
        QCOMPARE(int(requests.size()), 3);
        QCOMPARE(requests[0][1], uint8_t(0x00));
        QCOMPARE(requests[1][1], uint8_t(0x36));
        QCOMPARE(requests[2][1], uint8_t(0x35));
    }

    // An unplug is reported once, by whichever call saw it; a failing write of a plugged
    // adapter is no unplug.
    void unplugIsReportedOnce() {
        auto a = plug("/dev/hidraw1");
        HidDeviceControl ctrl;
        std::atomic<int> lost{0};
        ctrl.setLostHandler([&] { ++lost; });
        QVERIFY(openFirst(ctrl));
        a->setWriteFails(true);
        QVERIFY(!ctrl.exchange(frame({0x0A, 0x35}), 100).sent);
        QCOMPARE(lost.load(), 0);
        a->setWriteFails(false);
        sim::Bench::instance().unplug("/dev/hidraw1");
        QVERIFY(!ctrl.exchange(frame({0x0A, 0x35}), 100).sent);
        QCOMPARE(ctrl.receive(0x30, 100), HidFrame());
        QCOMPARE(lost.load(), 1);
        // A new open starts afresh.
        plug("/dev/hidraw1");
        QVERIFY(openFirst(ctrl));
        sim::Bench::instance().unplugAll();
        QCOMPARE(ctrl.read(100).first, 0);
        QCOMPARE(lost.load(), 2);
    }

    // A change wakes its waiter at once; a change before the wait (after the generation was
    // read) is not lost; without one the wait is the poll.
    void deviceEventsWakeTheWaiter() {
        DeviceEvents& events = DeviceEvents::instance();
        uint64_t seen = events.generation();
        events.notify();
        QVERIFY(events.waitForChange(seen, 0));

        seen = events.generation();
        QElapsedTimer clock;
        clock.start();
        std::thread source([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            DeviceEvents::instance().notify();
        });
        QVERIFY(events.waitForChange(seen, 5000));
        source.join();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

        seen = events.generation();
        QVERIFY(!events.waitForChange(seen, 30));
    }

    // The system's monitor starts where udev is reachable and always stops at once.
    void udevMonitorStops() {
        UdevHotplugMonitor monitor;
        if (!monitor.start()) {
            QSKIP("no udev netlink socket here");
        }
        QVERIFY(monitor.isRunning());
        QElapsedTimer clock;
        clock.start();
        monitor.stop();
        QVERIFY(!monitor.isRunning());
        QVERIFY(clock.elapsed() < 1000);
    }

    void unplugInTheMiddleOfASequence() {
        auto a = plug("/dev/hidraw1");
        a->unplugAfterWrites(2);
        HidDeviceControl ctrl;
        ctrl.findUsbDevice();
        QVERIFY(ctrl.open_index_device(0));
        QVERIFY(ctrl.send(frame({0x0A, 0x00, 0x01})));
        QVERIFY(ctrl.read(100).first > 0);
        QVERIFY(ctrl.send(frame({0x0A, 0x35})));
        QCOMPARE(ctrl.read(100).first, 0);
        QVERIFY(!ctrl.send(frame({0x0A, 0x36})));
    }
};

RFTOOL_TEST_MAIN(TestHidDeviceControl)
#include "test_hid_device_control.moc"
