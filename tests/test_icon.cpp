/*
 * Checks the icon store reached through gol.icon: named icons load in the sizes 16, 32, 48 and
 * 256, drawn ones have visible pixels, an unknown key gives empty results, and paths come out in
 * their expected forms. QtTest runs iconsLoadInEverySize once for each row of its _data slot, with
 * the key as the row's one value. The class has no fields, so the slots hand nothing to each
 * other.
 */
#include <QIcon>
#include <QImage>

#include "gol/gol.h"
#include "res/icon.h"
#include "res/resource_dir.h"
#include "test_main.h"

class TestIcon : public QObject {
    Q_OBJECT

private slots:
    void iconsLoadInEverySize_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("logo") << QString(ICON_LOGO);
        QTest::newRow("help file") << QString(ICON_HELP_FILE);
        QTest::newRow("select") << QString(ICON_SELECT);
        QTest::newRow("language") << QString(ICON_LANGUAGE);
        QTest::newRow("blank") << QString(ICON_BLANK);
    }

    // The drawn .ico files are found under the resource directory and Qt reads every size.
    void iconsLoadInEverySize() {
        QFETCH(QString, key);
        const QIcon icon = gol.icon->getIcon(key);
        QVERIFY(!icon.isNull());
        // The list is checked rather than a requested pixmap, because QIcon scales a larger
        // picture down and would hide a missing size.
        const QList<QSize> sizes = icon.availableSizes();
        for (const int px : {16, 32, 48, 256}) {
            QVERIFY2(sizes.contains(QSize(px, px)), qPrintable(QStringLiteral("missing %1 px").arg(px)));
        }
        const auto pixmap = gol.icon->getPixMap(key);
        QVERIFY(pixmap.has_value());
        QVERIFY(!pixmap->isNull());
        const auto image = gol.icon->getImage(key);
        QVERIFY(image.has_value());
        QVERIFY(!image->isNull());
    }

    // Drawn icons show something; the blank one shows nothing at any size.
    void opaquePixelsOnlyWhereDrawn() {
        for (const char* key : {ICON_LOGO, ICON_HELP_FILE, ICON_SELECT, ICON_LANGUAGE, ICON_BLANK}) {
            const QIcon icon = gol.icon->getIcon(QLatin1String(key));
            for (const int px : {16, 256}) {
                const QImage image = icon.pixmap(px, px).toImage().convertToFormat(QImage::Format_ARGB32);
                int opaque = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        // Counts a pixel with any alpha above 0, so faint edges count as drawn
                        // too.
                        opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
                    }
                }
                if (QLatin1String(key) == QLatin1String(ICON_BLANK)) {
                    QCOMPARE(opaque, 0);
                } else {
                    // For a 16 by 16 image the limit is 256 / 20 = 12, so at least 13 pixels must
                    // show; for 256 by 256 it is 3276.
                    QVERIFY2(opaque > image.width() * image.height() / 20, key);
                }
            }
        }
    }

    void unknownKeyGivesNothing() {
        QVERIFY(gol.icon->getIcon(QStringLiteral("ICON_NONE")).isNull());
        QVERIFY(!gol.icon->getPixMap(QStringLiteral("ICON_NONE")).has_value());
        QVERIFY(!gol.icon->getImage(QStringLiteral("ICON_NONE")).has_value());
        QCOMPARE(gol.icon->getIconPath(QStringLiteral("ICON_NONE")), QString());
    }

    void iconPathForms() {
        // The default form joins the parts with backslashes around the folder's own forward slash;
        // passing true gives forward slashes throughout.
        QCOMPARE(gol.icon->getIconPath(ICON_SELECT), QStringLiteral("\\res/image\\sel.ico"));
        QCOMPARE(gol.icon->getIconPath(ICON_SELECT, true), QStringLiteral("/res/image/sel.ico"));
        QCOMPARE(gol.icon->getImagePath(), QStringLiteral("res/image"));
    }
};

RFTOOL_TEST_MAIN(TestIcon)
#include "test_icon.moc"
