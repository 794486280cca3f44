/*
 * Exercises the helper object gol.fun with Qt Test: number parsing, hex and time texts, a
 * stopwatch, delays, icons, resource paths, file-in-use checks and file choosers. Table-driven
 * tests take their rows from the slot of the same name ending in _data. The delay tests read
 * per-thread counters, so that load from other programs does not decide the result. A chooser call
 * blocks until its dialog closes, so a timer-driven watcher must exist before the call and answers
 * from inside the dialog's event loop. The tests share one gol.fun, so its chooser guard is reset
 * after each test.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <functional>

#include "fun/fun.h"
#include "gol/gol.h"
#include "res/icon.h"
#include "res/resource_dir.h"
#include "test_main.h"

namespace {

constexpr int CHOOSER_POLL_MS = 10;
// Measured from the watcher's construction, not from the call that opens the chooser. A chooser
// that appears after the watcher has given up is no longer answered.
constexpr int CHOOSER_GIVE_UP_MS = 5000;

// topLevelWidgets() also lists hidden windows, so only dialogs that are on screen right now are
// counted.
QList<QFileDialog*> visibleChoosers() {
    QList<QFileDialog*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dlg = qobject_cast<QFileDialog*>(w); dlg && dlg->isVisible()) {
            found << dlg;
        }
    }
    return found;
}

// Waits (inside the chooser's own event loop) for a modal file chooser and hands it to
// `answer`, which must close it. If none shows up the watcher gives up; if `answer` leaves
// it open, the chooser is cancelled so that no test can hang on it.
class ChooserAnswer : public QObject {
public:
    // Construct it before the blocking call: the timer only fires once an event loop runs, which
    // is the one the modal chooser starts. Pass `ignore` when a chooser is already open, so that a
    // nested watcher does not answer that one.
    explicit ChooserAnswer(std::function<void(QFileDialog*)> answer, QFileDialog* ignore = nullptr)
        : answer_(std::move(answer)), ignore_(ignore) {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(CHOOSER_POLL_MS);
    }
    // Stays false when no chooser came up, so a test can prove either that one opened or that none
    // did.
    bool seen = false;

private:
    // One timer tick: answer the active modal chooser if there is one, otherwise keep waiting
    // until the time is up. An ignored chooser counts as none, so the give-up time still runs
    // while it is open.
    void poll() {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dlg && dlg != ignore_ && dlg->isVisible()) {
            seen = true;
            // Stopped before the answer runs, because the answer may start another event loop, in
            // which a running timer would call poll() again for the same dialog.
            timer_.stop();
            answer_(dlg);
            // Also catches an answer that returned early from a failed QVERIFY: the macro leaves
            // only the lambda, and the dialog would otherwise stay open and block the test.
            if (dlg->isVisible()) {
                dlg->reject();
            }
        } else if (clock_.elapsed() > CHOOSER_GIVE_UP_MS) {
            timer_.stop();
        }
    }
    std::function<void(QFileDialog*)> answer_;
    // Compared by address only and not owned; null means that no chooser is left out.
    QFileDialog* ignore_;
    QTimer timer_;
    QElapsedTimer clock_;
};

// What a user types into the chooser's name field (selectFile() leaves a focused field alone).
void typeFileName(QFileDialog* dlg, const QString& name) {
    // Looks the field up by the object name it has in Qt's own file dialog. If it is not found,
    // QVERIFY marks the test as failed but returns only from this helper, so the caller carries
    // on.
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
}

// Processor time used by the calling thread alone, in milliseconds: 2 s and 500000000 ns give 2000
// + 500 = 2500. Only differences between two readings are of use.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// How often this thread has given up the processor by itself (a sleep or a blocking wait). Unlike
// wall time, neither this nor the thread's processor time grows with the load of other programs.
long threadSleeps() {
    // RUSAGE_THREAD is specific to Linux and limits the count to the calling thread. ru_nvcsw
    // counts voluntary context switches only, so being preempted does not add to it.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test, apart from the
// _data slots and cleanup(), which it calls around them.
class TestFun : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every data row, failed ones included. Without it, a guard left set
    // by one test would make the next chooser request in another test return without opening
    // anything.
    void cleanup() {
        gol.fun->open_or_save_state = false;
        gol.fun->open_or_save_title.clear();
    }

    // --- numbers and texts ---

    void getStrData_data() {
        QTest::addColumn<QString>("txt");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("max_len");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        // Hex digits are accepted in either case: 1f is 1 * 16 + 15 = 31.
        QTest::newRow("hex lower") << "1f" << 0 << 65535 << 4 << true << true << 31;
        QTest::newRow("hex leading zeros") << "001F" << 0 << 65535 << 4 << true << true << 31;
        QTest::newRow("hex 00FF") << "00FF" << 0 << 65535 << 4 << true << true << 255;
        QTest::newRow("hex max") << "FFFF" << 0 << 65535 << 4 << true << true << 65535;
        QTest::newRow("hex prefix") << "0x1F" << 0 << 65535 << 4 << true << false << 0;
        // Refused on both counts: five characters against a limit of four, and 0x12345 = 74565 is
        // above 65535. The row "hex above max" allows five characters, so there the range alone
        // must refuse 0x10000 = 65536.
        QTest::newRow("too long") << "12345" << 0 << 65535 << 4 << true << false << 0;
        QTest::newRow("not hex") << "G1" << 0 << 65535 << 4 << true << false << 0;
        QTest::newRow("hex above max") << "10000" << 0 << 65535 << 5 << true << false << 0;
        QTest::newRow("hex below min") << "1" << 2 << 65535 << 4 << true << false << 0;
        // Empty text counts as valid and gives 0 although the minimum is 1, so a caller cannot
        // rely on an accepted value lying within the range.
        QTest::newRow("empty ignores min") << "" << 1 << 99999 << 5 << false << true << 0;
        QTest::newRow("dec") << "10" << 1 << 99999 << 5 << false << true << 10;
        QTest::newRow("dec leading zeros") << "007" << 1 << 99999 << 5 << false << true << 7;
        // A refused text reports 0 as its value, so the flag and not the number tells a refusal
        // from a real zero.
        QTest::newRow("dec below min") << "0" << 1 << 99999 << 5 << false << false << 0;
        QTest::newRow("dec plus") << "+5" << 1 << 99999 << 5 << false << false << 0;
        QTest::newRow("dec minus") << "-5" << 1 << 99999 << 5 << false << false << 0;
        QTest::newRow("dec blank") << " 5" << 1 << 99999 << 5 << false << false << 0;
        QTest::newRow("dec rejects hex letter") << "1A" << 0 << 99999 << 5 << false << false << 0;
        QTest::newRow("dec max inclusive") << "99999" << 1 << 99999 << 5 << false << true << 99999;
        // This character is a digit to Unicode-aware tests such as QChar::isDigit(), and both its
        // length and its value would fit. Only ASCII digits may pass.
        QTest::newRow("full-width digit")
            << QString::fromUtf8("\xef\xbc\x95") << 0 << 9 << 1 << false << false << 0;
        // Forty nines fit no built-in integer type, while the length limit of 50 lets them
        // through, so the conversion itself must notice the overflow instead of wrapping into the
        // range.
        QTest::newRow("overflowing digits")
            << QString(40, QLatin1Char('9')) << 0 << 65535 << 50 << false << false << 0;
    }
    void getStrData() {
        QFETCH(QString, txt);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, max_len);
        QFETCH(bool, hex);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const auto result = gol.fun->getStrData(txt, min, max, max_len, hex);
        QCOMPARE(result.first, ok);
        QCOMPARE(result.second, value);
    }

    void getHexStr_data() {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        const QVariantList bytes{10, 27, 255};
        // Each value becomes at least two upper-case digits: 10 gives 0A, and 27 = 1 * 16 + 11
        // gives 1B. The mode changes only the prefix and the separator.
        QTest::newRow("mode 0") << QVariant(bytes) << 0 << "0A 1B FF";
        QTest::newRow("mode 1") << QVariant(bytes) << 1 << "0x0A 0x1B 0xFF";
        QTest::newRow("mode 2") << QVariant(bytes) << 2 << "0x0A, 0x1B, 0xFF";
        QTest::newRow("other mode is 0") << QVariant(bytes) << 7 << "0A 1B FF";
        // The explicit length makes the array exactly two bytes. 0xFF is negative where char is
        // signed, yet must come out as FF.
        QTest::newRow("byte string") << QVariant(QByteArray("\x0a\xff", 2)) << 2 << "0x0A, 0xFF";
        QTest::newRow("empty list") << QVariant(QVariantList{}) << 0 << "";
        QTest::newRow("empty bytes") << QVariant(QByteArray()) << 1 << "";
        // Two digits are a minimum and not a limit: 256 prints as 0x100 and nothing is cut to a
        // byte.
        QTest::newRow("above 255") << QVariant(QVariantList{256, 0x12345}) << 1 << "0x100 0x12345";
        // The value needs 33 bits, so going through a 32-bit int would lose the leading 1.
        QTest::newRow("wide integer") << QVariant(QVariantList{qlonglong(0x1FFFFFFFFLL)}) << 0 << "1FFFFFFFF";
        QTest::newRow("single number") << QVariant(5) << 0 << "";
        QTest::newRow("text") << QVariant(QStringLiteral("0A")) << 0 << "";
        // One element that is not an integer empties the whole result; it is neither skipped nor
        // converted, even when the text would read as a number.
        QTest::newRow("list with text") << QVariant(QVariantList{1, QStringLiteral("2")}) << 0 << "";
        QTest::newRow("list with real") << QVariant(QVariantList{1, 2.5}) << 0 << "";
        QTest::newRow("invalid") << QVariant() << 0 << "";
    }
    void getHexStr() {
        QFETCH(QVariant, data);
        QFETCH(int, mode);
        QFETCH(QString, text);
        QCOMPARE(gol.fun->getHexStr(data, mode), text);
    }

    void getHexStrOfTypedLists() {
        QCOMPARE(gol.fun->getHexStr(std::vector<int>{0, 1, 0xAB}), QStringLiteral("00 01 AB"));
        QCOMPARE(gol.fun->getHexStr(QByteArray("\x80\x7f", 2), 1), QStringLiteral("0x80 0x7F"));
    }

    void decToHexStr_data() {
        QTest::addColumn<qlonglong>("data");
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("head");
        QTest::addColumn<QString>("text");
        // The width counts the digits without the prefix: 10 at width 4 is 000A, and 0x is then
        // put in front.
        QTest::newRow("padded with head") << 10LL << 4 << int(HAVE_HEAD) << "0x000A";
        QTest::newRow("no head") << 255LL << 2 << int(NO_HEAD) << "FF";
        // The width only pads. Five digits at width 2 are kept in full.
        QTest::newRow("longer than width") << 0x12345LL << 2 << 1 << "0x12345";
        QTest::newRow("zero width") << 0LL << 0 << 0 << "0";
        // Only the value 1 is shown to add the prefix; 2 is treated as no head, not as "true".
        QTest::newRow("head value other than 1") << 10LL << 2 << 2 << "0A";
    }
    void decToHexStr() {
        QFETCH(qlonglong, data);
        QFETCH(int, num);
        QFETCH(int, head);
        QFETCH(QString, text);
        QCOMPARE(gol.fun->decToHexStr(data, num, head), text);
    }

    // Each text has its shape and shows the current time.
    void timeTexts() {
        // The two seconds of slack on either side absorb the fraction of a second that the texts
        // drop: a time read at 12:00:00.9 is printed as 12:00:00, which lies before the moment of
        // the call.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        const QString now = gol.fun->getNowTimeStr();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"))
                     .match(now)
                     .hasMatch(),
                 qPrintable(now));
        // The first 19 characters are the date and time down to the second; the point and the six
        // decimals after them are left out of the parsing.
        const QDateTime parsed = QDateTime::fromString(now.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(parsed >= before && parsed <= QDateTime::currentDateTime().addSecs(2));

        // Mode 9 stands for a number without a format of its own and must give the same shape as
        // mode 0.
        const struct {
            int mode;
            const char* pattern;
            const char* qt_format;
        } cases[] = {
            {0, "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$", "yyyy-MM-dd HH:mm:ss"},
            {1, "^\\d{14}$", "yyyyMMddHHmmss"},
            {2, "^\\d{12}$", "yyMMddHHmmss"},
            {4, "^\\d{4}年\\d\\d月\\d\\d日 \\d\\d:\\d\\d:\\d\\d$", "yyyy年MM月dd日 HH:mm:ss"},
            {9, "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$", "yyyy-MM-dd HH:mm:ss"},
        };
        for (const auto& c : cases) {
            const QString text = gol.fun->getLocalTime(c.mode);
            QVERIFY2(QRegularExpression(QString::fromUtf8(c.pattern)).match(text).hasMatch(),
                     qPrintable(text));
            QDateTime t = QDateTime::fromString(text, QString::fromUtf8(c.qt_format));
            if (c.mode == 2) {
                // Qt may read a two-digit year as 19xx, so the century is corrected by rounding
                // the gap to whole hundreds. With 2025 read as 1925, (100 + 50) / 100 = 1 adds one
                // century; with a gap of 0, 50 / 100 = 0 changes nothing.
                t = t.addYears(100 * ((before.date().year() - t.date().year() + 50) / 100));
            }
            QVERIFY2(t >= before && t <= QDateTime::currentDateTime().addSecs(2), qPrintable(text));
        }
        // Mode 3 is checked only for giving some visible text, because no fixed pattern is assumed
        // for it.
        QVERIFY(!gol.fun->getLocalTime(3).trimmed().isEmpty());
    }

    // --- stopwatch and delays ---

    void stopwatch() {
        // Mode 0 restarts the stopwatch and returns 0; modes 1 and 2 read it without restarting
        // it.
        QCOMPARE(gol.fun->getUsedTime(0), QVariant(0));
        QElapsedTimer clock;
        clock.start();
        gol.fun->delayMsNoSleep(30);
        const qint64 ms = gol.fun->getUsedTime(1).toLongLong();
        // Read after the stopwatch, so it should not be smaller. The extra 1 ms below allows for
        // the stopwatch having started slightly earlier and for both being cut to whole
        // milliseconds.
        const qint64 wall_ms = clock.elapsed();
        QVERIFY2(ms >= 30 && ms <= wall_ms + 1, qPrintable(QString::number(ms)));
        // Mode 2 gives seconds as text with three decimals, so 30 ms reads as 0.030.
        const QString seconds = gol.fun->getUsedTime(2).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(seconds).hasMatch(),
                 qPrintable(seconds));
        QVERIFY(seconds.toDouble() >= 0.030);
        // A restart brings it back near zero.
        QCOMPARE(gol.fun->getUsedTime(0), QVariant(0));
        QVERIFY(gol.fun->getUsedTime(1).toLongLong() < ms);
    }

    void delayMs_data() {
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -50;
        QTest::newRow("short spin") << 10;
        QTest::newRow("sleeping") << 100;
    }
    // At least nine tenths of the request. Below 20 ms the wait spins; from 20 ms on it sleeps in
    // slices of 10 ms instead, never more of them than the wait needs. Nothing for zero or less.
    void delayMs() {
        QFETCH(int, ms);
        QElapsedTimer clock;
        // The counters are read outside the timed stretch, so that the wall time covers little
        // more than the delay itself.
        const long sleeps_before = threadSleeps();
        const double cpu_before = threadCpuMs();
        clock.start();
        gol.fun->delayMs(ms);
        const double wall = clock.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs() - cpu_before;
        const long sleeps = threadSleeps() - sleeps_before;
        if (ms <= 0) {
            // A return at once is judged by no sleeps and little processor time, not by wall time,
            // which a busy machine could stretch.
            QCOMPARE(sleeps, 0L);
            QVERIFY2(cpu < 5, qPrintable(QString::number(cpu)));
            return;
        }
        QVERIFY2(wall >= ms * 0.9, qPrintable(QString::number(wall)));
        if (ms >= 20) {
            // For 100 ms this allows 1 to 10 sleeps. More would mean slices shorter than 10 ms,
            // and none would mean that it spun.
            QVERIFY2(sleeps >= 1 && sleeps <= ms / 10, qPrintable(QString::number(sleeps)));
            // A spinning wait uses about as much processor time as wall time, so staying below
            // half shows that the thread really slept.
            QVERIFY2(cpu < wall / 2, qPrintable(QStringLiteral("cpu %1 ms of %2 ms").arg(cpu).arg(wall)));
        } else {
            QCOMPARE(sleeps, 0L);
        }
    }

    // Returns at once for zero or less; otherwise spins out the whole wait without sleeping.
    void delayMsNoSleep() {
        // Taken before the calls with 0 and -1 as well, so the last check covers the sleeps of all
        // three calls.
        const long sleeps_before = threadSleeps();
        const double cpu_before = threadCpuMs();
        gol.fun->delayMsNoSleep(0);
        gol.fun->delayMsNoSleep(-1);
        const double cpu = threadCpuMs() - cpu_before;
        QVERIFY2(cpu < 5, qPrintable(QString::number(cpu)));
        QElapsedTimer clock;
        clock.start();
        gol.fun->delayMsNoSleep(15);
        // 15 ms in nanoseconds, with no tolerance: unlike delayMs(), this wait may not end early.
        QVERIFY(clock.nsecsElapsed() >= 15'000'000);
        QCOMPARE(threadSleeps() - sleeps_before, 0L);
    }

    // --- icons, paths, program mode ---

    void getStyleIcon() {
        QVERIFY(!gol.fun->getStyleIcon(QStyle::SP_MediaPlay).isNull());
        QVERIFY(!gol.fun->getStyleIcon(QVariant(43)).isNull());
        // The type decides here, not whether the value could be converted: the text "43" and the
        // real number 43.0 are refused although the integer 43 gives an icon.
        QVERIFY(gol.fun->getStyleIcon(QVariant(QStringLiteral("43"))).isNull());
        QVERIFY(gol.fun->getStyleIcon(QVariant(43.0)).isNull());
        QVERIFY(gol.fun->getStyleIcon(QVariant()).isNull());
        // Numbers outside the style's range must give a null icon.
        QVERIFY(gol.fun->getStyleIcon(-1).isNull());
        QVERIFY(gol.fun->getStyleIcon(100000).isNull());
    }

    void getRealPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("under_res_dir");
        // Backslashes become slashes, and a leading slash or dot is not taken as the file system
        // root or the working folder. Each spelling ends up under the program's folder.
        QTest::newRow("leading backslash") << "\\res/image\\logo.ico"
                                           << "/res/image/logo.ico";
        QTest::newRow("dot backslash") << ".\\res\\file"
                                       << "/res/file";
        QTest::newRow("dot slash") << "./res/file"
                                   << "/res/file";
        QTest::newRow("relative") << "res/file"
                                  << "/res/file";
        QTest::newRow("leading slash") << "/res/file"
                                       << "/res/file";
    }
    // Fun and Icon resolve alike, under the program's folder, where the build puts res/.
    void getRealPath() {
        QFETCH(QString, path);
        QFETCH(QString, under_res_dir);
        const QString app_dir = QCoreApplication::applicationDirPath();
        QCOMPARE(gol.fun->getRealPath(path), app_dir + under_res_dir);
        QCOMPARE(gol.icon->getRealPath(path), app_dir + under_res_dir);
    }

    void resourcesAreBesideTheProgram() {
        QVERIFY(QFileInfo(gol.fun->getRealPath(QStringLiteral("res/image/logo.ico"))).isFile());
    }

    // The working folder's res/file wins in a development run; otherwise the program's.
    void getResFilePath() {
        // Must come before the folder is created, and it needs a working folder that has no
        // res/file yet.
        QCOMPARE(gol.fun->getResFilePath(), gol.fun->getRealPath(QStringLiteral("res/file")));
        QVERIFY(QDir().mkpath(QStringLiteral("res/file")));
        // The working folder's copy is returned as a relative path, so it holds only while the
        // working folder stays the same.
        QCOMPARE(gol.fun->getResFilePath(), QStringLiteral("res/file"));
        // Removes the whole res folder from the working folder, so that later tests resolve to the
        // program's own files again. The test therefore has to run in a scratch folder.
        QVERIFY(QDir(QStringLiteral("res")).removeRecursively());
    }

    void programModeOfTestRun() {
        QVERIFY(!gol.fun->checkMyProgramExe());
        QCOMPARE(gol.fun->checkSelfMode(), 0);
    }

    // --- files in use ---

    void is_usdOnNewFileCreatesItEmpty() {
        const QString path = QDir::current().filePath(QStringLiteral("new.bin"));
        // False means that the file is free. The check has a side effect: a file that did not
        // exist is there afterwards, with zero length.
        QVERIFY(!gol.fun->is_usd(path));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void is_usdKeepsContents() {
        QFile file(QStringLiteral("kept.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        // Closing writes out the buffered text and releases the handle before the check opens the
        // file itself.
        file.close();
        QVERIFY(!gol.fun->is_usd(file.fileName()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }

    void is_usdWhenUnwritable_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << QDir::current().filePath(QStringLiteral("no/such/dir/x.bin"));
        QTest::newRow("a folder") << QDir::currentPath();
        QTest::newRow("empty name") << QString();
        // Linux refuses to open a running executable for writing, so this row gives an existing
        // file that cannot be written.
        QTest::newRow("running program file") << QCoreApplication::applicationFilePath();
    }
    void is_usdWhenUnwritable() {
        QFETCH(QString, path);
        QVERIFY(gol.fun->is_usd(path));
        // The check may create a file but not the folders leading to it.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("no"))));
    }

    void is_usdWhenLockedByAnotherHolder() {
        const QByteArray path = QFile::encodeName(QDir::current().filePath(QStringLiteral("locked.bin")));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        QVERIFY(fd >= 0);
        // An flock() lock belongs to the open file description, so a second open of the same file
        // conflicts with it even within one process. That lets the test play the other holder.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const bool in_use = gol.fun->is_usd(QFile::decodeName(path));
        ::flock(fd, LOCK_UN);
        // The descriptor is still open here, which shows that the lock and not the open handle
        // makes a file count as in use.
        const bool after = gol.fun->is_usd(QFile::decodeName(path));
        ::close(fd);
        // Checked only after close(), because a failing QVERIFY returns from the test at once and
        // would leave the descriptor open.
        QVERIFY(in_use);
        QVERIFY(!after);
    }

    // --- windows and file choosers ---

    void findAndSetDlgTopView() {
        QVERIFY(!gol.fun->findAndSetDlgTopView(QString()));
        QWidget window;
        window.setWindowTitle(QStringLiteral("Raise me"));
        QVERIFY(!gol.fun->findAndSetDlgTopView(QStringLiteral("Raise me")));  // not shown
        // A minimized window still counts as visible to Qt, so it can be found, and it must also
        // be restored.
        window.showMinimized();
        QVERIFY(!gol.fun->findAndSetDlgTopView(QStringLiteral("Raise")));  // exact title only
        QVERIFY(gol.fun->findAndSetDlgTopView(QStringLiteral("Raise me")));
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    void cancelledChooserGivesEmpty() {
        QString title_seen;
        // The guard can only be seen set from in here, while getOpenFile() is still blocked in the
        // chooser.
        ChooserAnswer answer([&](QFileDialog* dlg) {
            title_seen = dlg->windowTitle();
            QVERIFY(gol.fun->open_or_save_state);
            dlg->reject();
        });
        QCOMPARE(gol.fun->getOpenFile(), QString());
        QVERIFY(answer.seen);
        // Without a title the chooser's own one is what the guard looks for.
        QVERIFY(!title_seen.isEmpty());
        // Closing the chooser clears the flag but leaves the title as it was; cleanup() empties
        // it.
        QCOMPARE(gol.fun->open_or_save_title, title_seen);
        QVERIFY(!gol.fun->open_or_save_state);
    }

    // ".ini" filters *.ini files; the chosen file comes back with its full path.
    void openChooserWithExtensionFilter() {
        QTemporaryDir dir;
        // The temporary QFile closes at the end of the statement, leaving an empty file. An open
        // chooser accepts only existing files, so set.ini has to be there.
        QFile(dir.filePath(QStringLiteral("set.ini"))).open(QIODevice::WriteOnly);
        QFile(dir.filePath(QStringLiteral("other.txt"))).open(QIODevice::WriteOnly);
        QStringList filters;
        QString title;
        QString start_dir;
        ChooserAnswer answer([&](QFileDialog* dlg) {
            filters = dlg->nameFilters();
            title = dlg->windowTitle();
            start_dir = dlg->directory().absolutePath();
            typeFileName(dlg, QStringLiteral("set.ini"));
            // accept() is protected in QFileDialog but public in QDialog. Since it is virtual, the
            // call through the base class still runs the file dialog's own version.
            static_cast<QDialog*>(dlg)->accept();  // QFileDialog::accept, as its OK button does
        });
        // A file given as the start folder means its folder.
        const QString chosen = gol.fun->getOpenFile({{QStringLiteral("Parameters"), QStringLiteral(".ini")}},
                                                    QStringLiteral("Load parameters"),
                                                    dir.filePath(QStringLiteral("other.txt")));
        QVERIFY(answer.seen);
        QCOMPARE(filters, QStringList{QStringLiteral("Parameters (*.ini)")});
        // Takes the pattern out of the filter text: "Parameters (*.ini)" is cut after the bracket
        // to "*.ini)", and dropping the last character leaves "*.ini".
        QVERIFY(QDir::match(filters.first().section('(', 1).chopped(1), QStringLiteral("set.ini")));
        QVERIFY(!QDir::match(filters.first().section('(', 1).chopped(1), QStringLiteral("other.txt")));
        QCOMPARE(title, QStringLiteral("Load parameters"));
        QCOMPARE(start_dir, QDir(dir.path()).absolutePath());
        QCOMPARE(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("set.ini")));
    }

    // Save-as proposes the name, adds no extension and creates nothing itself.
    void saveChooserProposesName() {
        QTemporaryDir dir;
        QString proposed;
        ChooserAnswer answer([&](QFileDialog* dlg) {
            // Read before the typed name replaces the proposal.
            proposed = dlg->selectedFiles().value(0);
            typeFileName(dlg, QStringLiteral("mylog"));
            static_cast<QDialog*>(dlg)->accept();  // QFileDialog::accept, as its OK button does
        });
        const QString chosen = gol.fun->getSaveFile({{QStringLiteral("Text"), QStringLiteral(".txt")}},
                                                    QStringLiteral("log.txt"), QString(), dir.path());
        QVERIFY(answer.seen);
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("log.txt"));
        QCOMPARE(chosen, QDir(dir.path()).absoluteFilePath(QStringLiteral("mylog")));
        // The caller has to create the file; the chooser only returns a path.
        QVERIFY(!QFileInfo::exists(chosen));
    }

    void folderChooser() {
        QTemporaryDir dir;
        ChooserAnswer answer([&](QFileDialog* dlg) {
            QVERIFY(dlg->testOption(QFileDialog::ShowDirsOnly));
            // Accepted without choosing anything, so the result has to be the start folder itself.
            static_cast<QDialog*>(dlg)->accept();  // QFileDialog::accept, as its OK button does
        });
        QCOMPARE(gol.fun->getDirPath(QStringLiteral("Pick"), dir.path()), QDir(dir.path()).absolutePath());
        QVERIFY(answer.seen);
    }

    // A second request while a chooser is open opens nothing and gives "".
    void secondRequestWhileOpen() {
        // A start value other than "" makes sure that the empty result came from the second call.
        QString second = QStringLiteral("unset");
        int choosers_during = 0;
        bool still_guarded = false;
        bool opened_second = false;
        // The inner watcher is told to ignore this dialog, which is still the active modal one;
        // otherwise a running event loop could let it cancel the first chooser.
        ChooserAnswer answer([&](QFileDialog* dlg) {
            // Should a second chooser open after all, it is cancelled rather than left blocking.
            ChooserAnswer second_answer([](QFileDialog* other) { other->reject(); }, dlg);
            second = gol.fun->getSaveFile();
            opened_second = second_answer.seen;
            // Counted while the first chooser is still open, so exactly one is expected.
            choosers_during = visibleChoosers().size();
            still_guarded = gol.fun->open_or_save_state;
            dlg->reject();
        });
        QCOMPARE(gol.fun->getOpenFile({}, QStringLiteral("First chooser")), QString());
        QVERIFY(answer.seen);
        QCOMPARE(second, QString());
        QCOMPARE(choosers_during, 1);
        QVERIFY(!opened_second);
        QVERIFY(still_guarded);
        QVERIFY(!gol.fun->open_or_save_state);
    }

    // A guard left set with no chooser on screen is cleared by the next request, and the one
    // after that opens a chooser again.
    void staleGuardIsCleared() {
        // Imitates a guard whose chooser has gone: the flag is set, but no window bears the title.
        gol.fun->open_or_save_state = true;
        gol.fun->open_or_save_title = QStringLiteral("Gone chooser");
        {
            ChooserAnswer watch([](QFileDialog* dlg) { dlg->reject(); });
            // This request only clears the guard and returns an empty text. It opens nothing
            // itself, as the watcher confirms.
            QCOMPARE(gol.fun->getOpenFile(), QString());
            QVERIFY(!watch.seen);
        }
        QVERIFY(!gol.fun->open_or_save_state);
        // The earlier watcher has already gone with its block. Were it still polling, it could
        // answer this chooser first and leave `seen` false here.
        ChooserAnswer answer([](QFileDialog* dlg) { dlg->reject(); });
        QCOMPARE(gol.fun->getOpenFile(), QString());
        QVERIFY(answer.seen);
    }
};

// Q_OBJECT is used in a source file here, so the moc output has to be included after the class
// definition, as is done below.
RFTOOL_TEST_MAIN(TestFun)
#include "test_fun.moc"
