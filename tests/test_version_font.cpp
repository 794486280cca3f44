/*
 * Pins down exact texts: version numbers, program names, coloured HTML and button style sheets.
 * The data functions call the code and put its output beside the expected spelling, and the test
 * slots mostly just compare the two; the version rows carry the number and convert it in the slot.
 * Nothing is shared between tests and no order is needed.
 */
#include "res/font.h"
#include "res/palette.h"
#include "test_main.h"
#include "version/version.h"

class TestVersionFont : public QObject {
    Q_OBJECT

private slots:
    void versionText_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        // -1 stands for the program's own version. Otherwise the decimal digits are split from the
        // right into groups of 3, 3, 1 and 1: 12345678 gives 1.2.345.678. A last group of 000 is
        // left out, so 7000 gives 0.0.007, and a ninth digit is ignored.
        QTest::newRow("own") << -1 << "0.0.007";
        QTest::newRow("7000") << 7000 << "0.0.007";
        QTest::newRow("8000") << 8000 << "0.0.008";
        QTest::newRow("four groups") << 12345678 << "1.2.345.678";
        QTest::newRow("units zero") << 21000000 << "2.1.000";
        QTest::newRow("digits above dropped") << 912345678 << "1.2.345.678";
    }

    void versionText() {
        QFETCH(int, number);
        QTEST(Version().calcVersionStr(number), "text");
    }

    void names() {
        const Version version;
        QCOMPARE(version.getName(), version.tool_name);
        // The suffix is appended as given, so the caller supplies the dot.
        QCOMPARE(version.getName(8000, ".exe"), QStringLiteral("ZEL417xMouseRFTool_V0.0.008.exe"));
        QVERIFY(version.update_http_url.endsWith("/software/version.php?api=1&name=ZEL417xMRfTool&ini=1"));
    }

    void html_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        const Font font;
        QTest::newRow("defaults") << font.formatHtml("a") << "<font color=#000000 size=3>a</font>";
        QTest::newRow("bold ready") << font.formatHtml("Ready!", 4, Palette::Rgb{0, 200, 0}, true)
                                    << "<b><font color=#00c800 size=4>Ready!</font></b>";
        // The text goes in unescaped, so callers can pass markup and must escape plain text
        // themselves.
        QTest::newRow("not escaped") << font.formatHtml("<br>x", 2, Palette::Rgb{255, 100, 0})
                                     << "<font color=#ff6400 size=2><br>x</font>";
        QTest::newRow("colour") << font.formatColor("x", Palette::Rgb{200, 0, 0})
                                << "<font color=#c80000>x</font>";
        // Each channel is padded to two digits; without that, 1, 2, 3 would give #123, a different
        // colour.
        QTest::newRow("two digits each")
            << font.formatColor("x", Palette::Rgb{1, 2, 3}) << "<font color=#010203>x</font>";
        QTest::newRow("colour default") << font.formatColor("x") << "<font color=#000000>x</font>";
    }

    void html() {
        QFETCH(QString, html);
        QTEST(html, "expected");
    }

    // The buttons' looks as the panels build them from the palette; the panels' tests compare
    // against these spellings.
    void buttonSheets_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        const auto button = [](const Palette::Rgb& color) {
            return buttonColorSheet(Palette::textColorSheet(color));
        };
        // Starts with the brace that closes the rule left open in the rows below. The disabled
        // rule comes after the normal one, so a disabled button turns grey instead of keeping its
        // colour.
        const QString disabled = QStringLiteral(" }\nQPushButton:disabled { color: rgb(160, 160, 160); }");
        QTest::newRow("start") << button(Palette::SUCCESS)
                               << "QPushButton { color: rgb(0, 200, 0);" + disabled;
        QTest::newRow("running") << button(Palette::WARNING)
                                 << "QPushButton { color: rgb(255, 100, 0);" + disabled;
        QTest::newRow("stop") << button(Palette::FAILURE)
                              << "QPushButton { color: rgb(200, 0, 0);" + disabled;
        QTest::newRow("small values")
            << Palette::textColorSheet(Palette::Rgb{1, 2, 3}) << "color: rgb(1, 2, 3);";
    }

    void buttonSheets() {
        QFETCH(QString, sheet);
        QTEST(sheet, "expected");
    }
};

RFTOOL_TEST_MAIN(TestVersionFont)
#include "test_version_font.moc"
