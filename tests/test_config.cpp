/*
 * Checks how settings are written to and read from a text file of KEY=value lines, and how a
 * single line is split. The tests share one FaceConfig and one temporary folder, and init() puts
 * the tables back to their defaults before each test function and data row, so values set by one
 * test do not reach the next. Most checks write a file, load it and then read values back or save
 * again and compare bytes. Loading merges into the current values, so a test that wants to prove a
 * value came from the file has to reset or know the tables first.
 */
#include <QFile>
#include <QTemporaryDir>

#include "config/config.h"
#include "test_main.h"

namespace {

// The file is closed when the function returns, so its content is on disk before the test loads
// it. A failed QVERIFY leaves just this helper; the failure is recorded, but the calling test goes
// on.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// An unreadable file gives an empty array, and two of those would compare equal. The tests
// therefore verify that saveConfig() succeeded before they compare contents.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The exact bytes of a save with default values: 39 integer settings, then the two text settings.
// Order matters, because the comparison is byte for byte. One key, FACE_I_RF_24G_HOP_TX_COUNT, has
// the FACE_I_ prefix in the file itself, unlike its neighbours.
const QByteArray DEFAULT_FILE =
    "LANGUAGE=0\nUSB_VID=1133\nUSB_PID=49271\nAUTO_OPEN=0\nDEV_MODE=0\nBLUETOOTH_T_MODE=0\n"
    "BLUETOOTH_TX_CH=0\nBLUETOOTH_TX_D_LEN=37\nBLUETOOTH_TX_PLD=0\nBLUETOOTH_TX_PHY=0\nBLUETOOTH_TX_POW=0\n"
    "BLUETOOTH_TX_PK_N=1000\nBLUETOOTH_TX_CONT=1\nBLUETOOTH_RX_CH=0\nBLUETOOTH_RX_PHY=0\nBLUETOOTH_RX_MODU="
    "0\n"
    "BLUETOOTH_RX_RSSI=1\nBLUETOOTH_RX_V_MD=1\nBLUETOOTH_CAR_CH=0\nBLUETOOTH_CAR_POW=0\nRF_24G_T_MODE=0\n"
    "RF_24G_CAR_CH=0\nRF_24G_CAR_POW=0\nRF_24G_HOP_MIN_CH=0\nRF_24G_HOP_MAX_CH=78\nRF_24G_HOP_POW=0\n"
    "RF_24G_HOP_PHY=0\nRF_24G_HOP_TIME=0\nRF_24G_RX_CH=0\nRF_24G_RX_PHY=0\nRF_24G_RX_WAIT=5\n"
    "FACE_I_RF_24G_HOP_TX_COUNT=0\nRF_24G_TX_CH=0\nRF_24G_TX_POW=0\nRF_24G_TX_PHY=0\nRF_24G_TX_COUNT=0\n"
    "RF_24G_TX_WAIT=10\nRF_24G_RX_OBJ=1000\nRF_24G_RX_V_MD=1\nUSB_FILTER=&MI_02\nUSB_DEV=\n";

}  // namespace

class TestConfig : public QObject {
    Q_OBJECT

    FaceConfig cfg;
    // Lives as long as the test object, so files stay between tests. Names differ from test to
    // test, and set.ini is truncated each time a row writes it.
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    // Static, yet it resets what cfg returns: the tables belong to the class and not to one
    // object.
    void init() { FaceConfig::resetToDefaults(); }

    void freshFileHoldsTheDefaultsInFileOrder() {
        QVERIFY(cfg.saveConfig(path("a.temp")));
        QCOMPARE(readFile(path("a.temp")), DEFAULT_FILE);
        QCOMPARE(DEFAULT_FILE.count('\n'), 41);
    }

    void saveLoadSaveIsIdentical() {
        // The values cover a changed number, a negative one, and text with non-ASCII letters, a
        // space and an equals sign.
        cfg.setIntCfg(FACE_I_RF_24G_HOP_TX_COUNT, 500);
        cfg.setIntCfg(FACE_I_USB_VID, -5);
        cfg.setStrCfg(FACE_S_USB_DEV, QStringLiteral("设备 A=1"));
        QVERIFY(cfg.saveConfig(path("first")));
        // Without this reset the values would still be in the tables, and the checks would pass
        // even if loading did nothing.
        FaceConfig::resetToDefaults();
        QVERIFY(cfg.loadConfig(path("first")));
        QCOMPARE(cfg.getIntCfg(FACE_I_RF_24G_HOP_TX_COUNT), std::optional<int>(500));
        QCOMPARE(cfg.getStrCfg(FACE_S_USB_DEV), std::optional<QString>(QStringLiteral("设备 A=1")));
        QVERIFY(cfg.saveConfig(path("second")));
        QCOMPARE(readFile(path("second")), readFile(path("first")));
    }

    void filterCfg_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks around =") << "LANGUAGE = 1" << true << "LANGUAGE"
                                         << "1";
        QTest::newRow("blanks around line") << "  USB_FILTER=&MI_03 \t\r\n"
                                            << true << "USB_FILTER"
                                            << "&MI_03";
        // The split is at the first equals sign; later ones belong to the value.
        QTest::newRow("value holds =") << "USB_FILTER=a=b" << true << "USB_FILTER"
                                       << "a=b";
        QTest::newRow("empty value") << "USB_DEV=" << true << "USB_DEV"
                                     << "";
        QTest::newRow("= first") << "=5" << false << ""
                                 << "";
        QTest::newRow("no =") << "LANGUAGE" << false << ""
                              << "";
        QTest::newRow("empty line") << "" << false << ""
                                    << "";
        // A space before the equals sign is dropped, as in the first row, but a tab there stays
        // part of the key.
        QTest::newRow("tab inside key stays") << "A\t=1" << true << "A\t"
                                              << "1";
    }

    void filterCfg() {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        // The leading :: is needed because this slot has the same name and would otherwise be
        // found first.
        const auto entry = ::filterCfg(line);
        QCOMPARE(entry.has_value(), valid);
        // The optional may be opened only when it holds an entry, which the comparison above has
        // just confirmed for valid rows.
        if (valid) {
            QTEST(entry->first, "key");
            QTEST(entry->second, "value");
        }
    }

    void loadMergesValidLines_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("filter");
        QTest::newRow("hex vid skipped") << QByteArray("USB_VID=0x46D\n") << 1133 << 0 << "&MI_02";
        QTest::newRow("empty vid skipped") << QByteArray("USB_VID=\n") << 1133 << 0 << "&MI_02";
        QTest::newRow("12a skipped") << QByteArray("USB_VID=12a\n") << 1133 << 0 << "&MI_02";
        // 99999999999 is beyond the int maximum of 2147483647, so the line is skipped and the
        // default 1133 stays.
        QTest::newRow("too large skipped") << QByteArray("USB_VID=99999999999\n") << 1133 << 0 << "&MI_02";
        QTest::newRow("negative stored") << QByteArray("USB_VID=-5\n") << -5 << 0 << "&MI_02";
        QTest::newRow("keys match case") << QByteArray("language=1\n") << 1133 << 0 << "&MI_02";
        // A bad line does not undo an earlier good one: LANGUAGE becomes 1, and the later "x" is
        // ignored.
        QTest::newRow("last valid wins") << QByteArray("LANGUAGE=1\nLANGUAGE=x\n") << 1133 << 1 << "&MI_02";
        QTest::newRow("CR LF") << QByteArray("LANGUAGE=1\r\nUSB_FILTER=&MI_03\r\n") << 1133 << 1 << "&MI_03";
        QTest::newRow("CR only") << QByteArray("LANGUAGE=1\rUSB_VID=7\r") << 7 << 1 << "&MI_02";
        // The last line has no line break and must still be read.
        QTest::newRow("unknown keys ignored") << QByteArray("FOO=1\nUSB_VID=8") << 8 << 0 << "&MI_02";
        // An editor's byte-order mark must not swallow the first setting.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFLANGUAGE=1\n") << 1133 << 1 << "&MI_02";
    }

    void loadMergesValidLines() {
        QFETCH(QByteArray, content);
        writeFile(path("set.ini"), content);
        QVERIFY(cfg.loadConfig(path("set.ini")));
        QTEST(*cfg.getIntCfg(FACE_I_USB_VID), "vid");
        QTEST(*cfg.getIntCfg(FACE_I_LANGUAGE), "language");
        QTEST(*cfg.getStrCfg(FACE_S_USB_FILTER), "filter");
    }

    void loadChangesOnlyWhatTheFileMentions() {
        cfg.setIntCfg(FACE_I_USB_PID, 42);
        writeFile(path("one.ini"), "DEV_MODE=1\n");
        QVERIFY(cfg.loadConfig(path("one.ini")));
        QCOMPARE(cfg.getIntCfg(FACE_I_DEV_MODE), std::optional<int>(1));
        QCOMPARE(cfg.getIntCfg(FACE_I_USB_PID), std::optional<int>(42));
        // Puts DEV_MODE back to its default, leaving USB_PID as the sole difference from
        // DEFAULT_FILE in the saved file.
        cfg.setIntCfg(FACE_I_DEV_MODE, 0);
        QVERIFY(cfg.saveConfig(path("all")));
        // replace() edits in place, so it works on a copy of the constant.
        QCOMPARE(readFile(path("all")), QByteArray(DEFAULT_FILE).replace("USB_PID=49271", "USB_PID=42"));
    }

    void loadFailuresLeaveTheTables() {
        QVERIFY(!cfg.loadConfig(path("missing.ini")));
        QVERIFY(!cfg.loadConfig(dir.path()));
        // The bytes FF and FE never occur in valid UTF-8. The whole file is refused, including the
        // good first line, so LANGUAGE stays 0: the text must be decoded before any setting is
        // stored.
        writeFile(path("bad.ini"), "LANGUAGE=1\nUSB_DEV=\xff\xfe\n");
        QVERIFY(!cfg.loadConfig(path("bad.ini")));
        QCOMPARE(cfg.getIntCfg(FACE_I_LANGUAGE), std::optional<int>(0));
    }

    void unknownKeysGiveNoValue() {
        QVERIFY(!cfg.getIntCfg(QStringLiteral("NOPE")).has_value());
        // Integer and text settings are looked up separately, so a valid integer key has no value
        // as text.
        QVERIFY(!cfg.getStrCfg(FACE_I_LANGUAGE).has_value());
    }

    // Saving does not create missing folders.
    void saveIntoMissingFolderFails() { QVERIFY(!cfg.saveConfig(path("no/such/folder/x.ini"))); }
};

RFTOOL_TEST_MAIN(TestConfig)
#include "test_config.moc"
