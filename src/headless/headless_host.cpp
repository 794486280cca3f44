#include "headless/headless_host.h"

#include <QThread>

HeadlessHost::HeadlessHost(TestLog::Sink log_sink, int language) : log(std::move(log_sink)) {
    log.setLanguage(language);
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::setTestOverHandler(std::function<void(ChannelBand band)> handler) {
    test_over_handler = std::move(handler);
}

std::optional<TestResult> HeadlessHost::takeRecord() {
    std::optional<TestResult> taken;
    taken.swap(record);
    return taken;
}

void HeadlessHost::sendRunRecord(const TestResult& result) {
    // Records are finished on this thread (the end of a hand run), so no lock is needed; a record
    // finished elsewhere is brought here first.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                record = result;
                emit stateChanged();
            },
            Qt::QueuedConnection);
        return;
    }
    record = result;
    emit stateChanged();
}

void HeadlessHost::sendTestOver(ChannelBand band) {
    // As a queued signal would: the run ends on this thread, after the worker's current step.
    QMetaObject::invokeMethod(
        this,
        [this, band] {
            if (test_over_handler) {
                test_over_handler(band);
            }
        },
        Qt::QueuedConnection);
}

void HeadlessHost::askStop(std::function<void(bool stop)> answer) {
    QMetaObject::invokeMethod(
        this, [answer = std::move(answer)] { answer(true); }, Qt::QueuedConnection);
}
