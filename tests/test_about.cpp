/*
 * Checks the About dialog once in English and once in Chinese. Each data row sets the language,
 * builds the dialog, compares its texts and logo, and closes it through the OK button.
 */
#include "about/about_dlg.h"
#include "gol/gol.h"
#include "language/languge.h"
#include "test_main.h"

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void texts_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("date_line");
        QTest::newRow("English") << LGM_EN << "About ZEL417xMouseRFTool"
                                 << "OK"
                                 << "Release Date: 2024-04-28 10:16:17";
        QTest::newRow("Chinese") << LGM_CN << "关于 ZEL417xMouseRFTool"
                                 << "确定"
                                 << "发布日期: 2024-04-28 10:16:17";
    }

    void texts() {
        QFETCH(int, language);
        // The language is set before the dialog is built, because nothing later in the test asks
        // it to translate again.
        gol.language->setModel(language);
        auto* about = new AboutDlg;
        about->show();
        QTEST(about->windowTitle(), "title");
        QTEST(about->okButton->text(), "ok");
        QCOMPARE(about->windowModality(), Qt::ApplicationModal);
        const QString text = about->imageLabel->text();
        QVERIFY(
            text.startsWith("<b><font color=#0000ff size=5>ZEL417xMouseRFTool_V0.0.007</font></b><br><br>"));
        QVERIFY(text.contains(gol.language->getStr("COPYRIGHT")));
        QFETCH(QString, date_line);
        QVERIFY(text.endsWith("<br><br>" + date_line));
        QVERIFY(!about->logoLabel->pixmap(Qt::ReturnByValue).isNull());
        QTest::mouseClick(about->okButton, Qt::LeftButton);
        // Polls while events are processed, so the dialog need not hide within the click.
        QTRY_VERIFY(!about->isVisible());
    }
};

RFTOOL_TEST_MAIN(TestAbout)
#include "test_about.moc"
