#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "res/resource_dir.h"
#include "test_main.h"
#include "version/version.h"

namespace {

constexpr qint64 MIN_GUIDE_BYTES = 20 * 1024;
constexpr int GENERATOR_TIMEOUT_MS = 60000;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int pageCount(const QByteArray& pdf) {
    // Every page object carries "/Type /Page"; the page tree's "/Type /Pages" is not a page.
    return pdf.count("/Type /Page") - pdf.count("/Type /Pages");
}

}  // namespace

class TestGuides : public QObject {
    Q_OBJECT

private slots:
    void guideBesideProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("opened_by_help");
        const Version version;
        QTest::newRow("Chinese") << QStringLiteral("ZEL417x 鼠标 RF 测试工用户指南.pdf")
                                 << version.help_cn_file_name;
        QTest::newRow("English") << QStringLiteral("Zel417x Mouse Rf Test Tool user's guide.pdf")
                                 << version.help_en_file_name;
    }

    // The guide that Help opens lies beside the program, under its exact name.
    void guideBesideProgram() {
        QFETCH(QString, name);
        QFETCH(QString, opened_by_help);
        QCOMPARE(opened_by_help, name);
        const QString path = resolveResourcePath(Version().res_file_path + "/" + name);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path + " is missing"));

        const QByteArray pdf = readAll(path);
        QVERIFY2(pdf.size() > MIN_GUIDE_BYTES, qPrintable(QString::number(pdf.size())));
        QVERIFY(pdf.startsWith("%PDF-"));
        // A complete file, not one cut off by a failed run.
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        QVERIFY2(pageCount(pdf) >= 2, qPrintable(QString::number(pageCount(pdf))));
        // Both guides hold Chinese text (the English one names the language entry 简体中文):
        // without the CJK font embedded it would print as boxes.
        QVERIFY(pdf.contains("/BaseFont /WenQuanYiMicroHei"));
    }

    void generator_data() {
        QTest::addColumn<bool>("with_source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("missing screenshot is left out") << true << "out.pdf" << true;
        QTest::newRow("missing source") << false << "out.pdf" << false;
        QTest::newRow("missing target folder") << true << "no/such/folder/out.pdf" << false;
    }

    // The build step must fail loudly, and leave no PDF, when it cannot print a guide; a
    // screenshot not taken yet must not stop it.
    void generator() {
        QFETCH(bool, with_source);
        QFETCH(QString, target);
        QFETCH(bool, succeeds);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath("guide.html");
        if (with_source) {
            QFile html(source);
            QVERIFY(html.open(QIODevice::WriteOnly));
            html.write(
                "<html><head><title>T</title></head><body><h1>Guide</h1>"
                "<p><img src=\"images/none.png\"><br>caption</p><p>after the picture</p></body></html>");
        }
        const QString pdf_path = dir.filePath(target);

        QProcess generator;
        generator.start(QCoreApplication::applicationDirPath() + "/rftool_guide_pdf", {source, pdf_path});
        QVERIFY(generator.waitForFinished(GENERATOR_TIMEOUT_MS));
        QCOMPARE(generator.exitStatus(), QProcess::NormalExit);
        QCOMPARE(generator.exitCode() == 0, succeeds);
        QCOMPARE(QFileInfo(pdf_path).isFile(), succeeds);
        if (succeeds) {
            const QByteArray pdf = readAll(pdf_path);
            QVERIFY(pdf.startsWith("%PDF-"));
            QCOMPARE(pageCount(pdf), 1);
            QVERIFY(generator.readAllStandardError().contains("none.png"));
        }
    }
};

RFTOOL_TEST_MAIN(TestGuides)
#include "test_guides.moc"
