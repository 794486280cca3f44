/*
 * Checks the Chinese and English text tables, the lookup LanguageControl does on them, and the
 * style sheet that gives message box buttons their labels in the chosen language. The lookup and
 * button tests run once for each row of their _data slots. Most slots build their own
 * LanguageControl and so start from a known language; the message box sheet is the one piece of
 * state set outside those objects, and its test clears it at the end.
 */
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "language/cn.h"
#include "language/en.h"
#include "language/languge.h"
#include "language/message_box_labels.h"
#include "language/view_str.h"
#include "test_main.h"

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void bothTablesHoldTheSameIdsInOrder() {
        const auto& cn = cnTable();
        const auto& en = enTable();
        QCOMPARE(cn.size(), size_t(260));
        QCOMPARE(en.size(), size_t(260));
        // The two size checks above leave the slot on a mismatch, which keeps en[i] in range here.
        for (size_t i = 0; i < cn.size(); ++i) {
            QCOMPARE(QString(cn[i].first), QString(en[i].first));
            // An empty string compares equal to QString(), so this demands a non-empty text for
            // the id.
            QVERIFY2(QString(cn[i].second) != QString(), cn[i].first);
            QVERIFY2(QString(en[i].second) != QString(), en[i].first);
        }
    }

    // In these rows a model of -1 means the current language, 1 asks for English whatever is
    // current, and another value such as 5 reads Chinese even while English is current. An id that
    // is not found gives an empty text.
    void lookup_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("text");
        QTest::newRow("English asked") << LGM_CN << DEV_NO_OPEN_STR << 1 << "Device not connected!";
        QTest::newRow("other value reads Chinese") << LGM_EN << DEV_NO_OPEN_STR << 5 << "设备未连接！";
        QTest::newRow("current language") << LGM_EN << STOP_TEST_STR << -1 << "Stop";
        QTest::newRow("current Chinese") << LGM_CN << STOP_TEST_STR << -1 << "停止测试";
        QTest::newRow("READ_STR empty cn") << LGM_CN << READ_STR << -1 << "";
        QTest::newRow("READ_STR empty en") << LGM_EN << READ_STR << -1 << "";
        QTest::newRow("unknown id") << LGM_EN << "NO_SUCH_STR" << -1 << "";
        QTest::newRow("line break") << LGM_EN << DEL_OLD_V_ASK_STR << -1
                                    << "Version update succeeded\nDo you want to delete the old version?";
        QTest::newRow("version placeholder")
            << LGM_CN << V_UPDATE_ASK_STR << -1 << "发现新版本 \"%s\"\n是否要更新？";
        QTest::newRow("typo kept") << LGM_EN << TEST_RUNING_STR << -1 << "Runing ...";
    }

    void lookup() {
        QFETCH(int, current);
        QFETCH(QString, key);
        QFETCH(int, model);
        const LanguageControl language(current);
        QTEST(language.getStr(key, model), "text");
    }

    // setModel tells whether the language changed: the first 1 returns true, the second false. The
    // value 7 is still stored, and then neither language test holds.
    void modelChanges() {
        LanguageControl language;
        QVERIFY(language.isChineseModel());
        QVERIFY(language.setModel(1));
        QVERIFY(!language.setModel(1));
        QVERIFY(language.isEnglishModel());
        QVERIFY(language.setModel(7));
        QVERIFY(!language.isChineseModel());
        QVERIFY(!language.isEnglishModel());
        // Any value but English gets the Chinese button labels.
        QVERIFY(language.getLanguageMegBoxType().contains(QStringLiteral("是(Y)")));
    }

    void styleSheetRulesInOrder() {
        const QString sheet = LanguageControl(LGM_EN).getLanguageMegBoxType();
        const QStringList rules = sheet.split('\n', Qt::SkipEmptyParts);
        // The tool's 19 rules first; rules for Qt's own translated texts (when loaded) follow.
        QVERIFY(rules.size() >= 19);
        QCOMPARE(rules.first(),
                 QStringLiteral("QMessageBox QPushButton[text=\"OK\"] { qproperty-text: \"OK\"; }"));
        // The selector has to repeat Qt's own button text exactly, including the & that marks the
        // shortcut letter.
        QCOMPARE(
            rules.at(15),
            QStringLiteral("QMessageBox QPushButton[text=\"N&o to All\"] { qproperty-text: \"No to\"; }"));
        QCOMPARE(rules.at(18),
                 QStringLiteral("QMessageBox QPushButton[text=\"Ignore\"] { qproperty-text: \"Ignore\"; }"));
    }

    void messageBoxButtonsAreRelabelled_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::newRow("English") << LGM_EN << "Yes"
                                 << "No";
        QTest::newRow("Chinese") << LGM_CN << "是(Y)"
                                 << "否(N)";
    }

    // Message boxes, and only they, carry the relabelling sheet: the rest of the window keeps
    // the plain style.
    void messageBoxButtonsAreRelabelled() {
        QFETCH(int, model);
        applyMessageBoxSheet(LanguageControl(model).getLanguageMegBoxType());
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        QWidget other;
        // Qt applies qproperty rules when a widget is polished, which happens at the latest on
        // showing, so the labels are read after this.
        box.show();
        other.show();
        QTEST(box.button(QMessageBox::Yes)->text(), "yes");
        QTEST(box.button(QMessageBox::No)->text(), "no");
        QCOMPARE(box.styleSheet(), LanguageControl(model).getLanguageMegBoxType());
        QVERIFY(qApp->styleSheet().isEmpty());
        QVERIFY(other.styleSheet().isEmpty());
        // Qt wraps a widget's style in QStyleSheetStyle once a sheet reaches it, so this also
        // catches a sheet inherited from elsewhere, which the widget's own styleSheet() would not
        // show.
        QVERIFY(!other.style()->inherits("QStyleSheetStyle"));
        // A box built after the earlier call picks the sheet up, so it is kept beyond that call;
        // the empty one stops it carrying over to the next row.
        applyMessageBoxSheet(QString());
    }
};

RFTOOL_TEST_MAIN(TestLanguage)
#include "test_language.moc"
