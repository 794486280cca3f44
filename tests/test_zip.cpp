/*
 * Checks how gol.fun unpacks and packs zip archives, using real files in a temporary folder.
 * Archives to unpack are built by writeTestZip from short member texts, where "name/" is a folder
 * and "name=content" a file, or are damaged or written by hand. unpackZip returns a pair, success
 * and the path of the program found, and the tests check both together with what lies on disk.
 * Archives made by packZip are read back through unpackZip or through Python's zipfile. Functions
 * ending in _data supply the rows for the test of the same name.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "fun/fun.h"
#include "gol/gol.h"
#include "test_main.h"
#include "zip_fixture.h"

namespace {

// A file that cannot be opened reads as empty. Where an empty file is expected, its existence has
// to be checked separately, as packFolderRoundTrip does.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first because QFile does not create them. A short write counts as
// failure, and the file is closed on return, so callers can read it back at once.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// bounded(256) gives 0 to 255, so any byte value can occur. Such data hardly compresses, which
// makes it a counterpart to the long runs of one letter used elsewhere.
QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

}  // namespace

// The class is declared in a .cpp file, so the moc output has to be included at the end of this
// file for Q_OBJECT to link.
class ZipTest : public QObject {
    Q_OBJECT

private:
    // Owns the temporary folder of the running test. Giving it a new value deletes the previous
    // folder with its contents.
    std::unique_ptr<QTemporaryDir> root;
    QString rootPath(const QString& rel) const { return root->filePath(rel); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so fixed names
    // such as "out" start from an empty folder every time.
    void init() {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
    }

    // An empty program column means that unpackZip has to return an empty path.
    void unpackFindsProgram_data() {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("program");

        QTest::newRow("program one folder deep")
            << QStringList{"tool/", "tool/tool.exe=MZ tool", "tool/lib/x.dll=library"} << true
            << "tool/tool.exe";
        // The same kind of file one level further down is still extracted but does not count as
        // the program.
        QTest::newRow("program two folders deep only") << QStringList{"a/b/c.exe=MZ deep"} << false << "";
        // deep.exe comes last but lies two folders down, so second.Exe wins over first.EXE. The
        // returned path keeps the spelling used in the archive.
        QTest::newRow("last program wins, any case")
            << QStringList{"first.EXE=1", "z/second.Exe=2", "z/y/deep.exe=3", "notes.txt=4"} << true
            << "z/second.Exe";
        QTest::newRow("no program") << QStringList{"readme.txt=hello", "doc/"} << false << "";
        // The name ends in .exe, but the member is a folder, and the file inside has no such
        // ending.
        QTest::newRow("folder named like a program")
            << QStringList{"bin.exe/", "bin.exe/data=1"} << false << "";
    }

    // Damage that the reader only warns about, or that a member's header hides, fails the
    // whole unpacking; nothing on disk grows past the data the archive really holds.
    void unpackRefusesDamagedMembers_data() {
        // The damage column says what is done to the finished archive: "flip" changes one content
        // byte, "size" falsifies the sizes, and empty leaves the bytes alone. Only the row about
        // the limit sets max_bytes to something other than -1.
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<qint64>("max_bytes");
        const QStringList good{"tool/tool.exe=MZ program", "tool/data.bin=0123456789abcdef"};
        QTest::newRow("bad CRC") << good << "flip" << qint64(-1);
        QTest::newRow("declared size larger than the data") << good << "size" << qint64(-1);
        // The members hold 10 and 16 bytes. Each fits into 20 alone but their sum of 26 does not,
        // so the limit has to count the whole archive.
        QTest::newRow("more data than allowed") << good << "" << qint64(20);
        QTest::newRow("name repeated") << (good + QStringList{"tool/data.bin=other"}) << "" << qint64(-1);
        QTest::newRow("program turned into a folder")
            << QStringList{"tool.exe=MZ", "tool.exe/", "tool.exe/x=1"} << "" << qint64(-1);
    }
    void unpackRefusesDamagedMembers() {
        QFETCH(QStringList, members);
        QFETCH(QString, damage);
        QFETCH(qint64, max_bytes);
        const QString zip = rootPath("damaged.zip");
        QVERIFY(writeTestZip(zip, members, true));
        QByteArray bytes = readAll(zip);
        if (damage == "flip") {
            // The content is searched for as plain bytes, so this member must be stored
            // uncompressed. The flip turns '3' (0x33) into '2' (0x32): lengths and headers stay
            // right and only the CRC no longer matches.
            const int at = bytes.indexOf("0123456789abcdef");
            bytes[at + 3] = static_cast<char>(bytes[at + 3] ^ 0x01);
        } else if (damage == "size") {
            // Both sizes of the member in the central directory: about 1.75 GiB.
            const int entry = bytes.lastIndexOf("PK\x01\x02", bytes.lastIndexOf("tool/data.bin"));
            // In a central directory entry, offset 20 holds the compressed size and 24 the
            // uncompressed one. The bytes 00 00 00 70 are little-endian for 0x70000000. The entry
            // was found by going back from the last occurrence of the name, because the central
            // directory follows the members' local headers.
            for (const int field : {20, 24}) {
                bytes.replace(entry + field, 4, QByteArray("\x00\x00\x00\x70", 4));
            }
        }
        QVERIFY(writeFile(zip, bytes));
        const QString out = rootPath("out");

        const auto result = gol.fun->unpackZip(zip, out, max_bytes);

        QCOMPARE(result.first, false);
        QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // 16 bytes is the longest real content in the rows, so a file enlarged to its declared
        // size would be caught here.
        while (it.hasNext()) {
            QVERIFY2(QFileInfo(it.next()).size() <= 16, qPrintable(it.filePath()));
        }
        // A program extracted before the failure may still be named, but the path must then lead
        // to a file and not to a folder that took its place.
        QVERIFY(result.second.isEmpty() || QFileInfo(result.second).isFile());
    }
    void unpackFindsProgram() {
        QFETCH(QStringList, members);
        QFETCH(bool, ok);
        QFETCH(QString, program);
        const QString zip = rootPath("update.zip");
        QVERIFY(writeTestZip(zip, members));
        const QString out = rootPath("out");

        const auto result = gol.fun->unpackZip(zip, out);

        QCOMPARE(result.first, ok);
        QCOMPARE(result.second, program.isEmpty() ? QString() : out + "/" + program);
        // Every member is extracted, whether or not a program was found.
        for (const QString& member_text : members) {
            if (member_text.endsWith('/')) {
                QVERIFY2(QFileInfo(out + "/" + member_text).isDir(), qPrintable(member_text));
            } else {
                // The text is split at the first '=' only: "notes.txt=4" gives the name notes.txt
                // and the content 4, and any later '=' would belong to the content.
                QCOMPARE(readAll(out + "/" + member_text.section('=', 0, 0)),
                         member_text.section('=', 1).toUtf8());
            }
        }
    }

    // Without an output folder, members land next to the archive. The upper-case extension shows
    // that the spelling of .zip does not matter.
    void unpackIntoArchiveFolderByDefault() {
        const QString zip = rootPath("pack/new.ZIP");
        QDir().mkpath(rootPath("pack"));
        QVERIFY(writeTestZip(zip, {"app/app.exe=MZ"}));
        const auto result = gol.fun->unpackZip(zip);
        QVERIFY(result.first);
        QCOMPARE(result.second, rootPath("pack/app/app.exe"));
        QCOMPARE(readAll(result.second), QByteArray("MZ"));
    }

    // A member that would land outside the output folder stops the extraction: nothing is
    // written outside, the program found before it is still named, and the result is a failure.
    void unpackRefusesEscapingMembers_data() {
        // Qt Test runs this function before init, so the temporary path is not available yet. The
        // rows write @outside@ instead, and the test replaces it.
        QTest::addColumn<QString>("hostile");
        QTest::addColumn<bool>("existing_link");
        QTest::newRow("parent step") << "../evil=x" << false;
        // One step into sub and two steps up end beside the output folder, at the same place as
        // "../evil".
        QTest::newRow("parent step inside") << "sub/../../evil=x" << false;
        QTest::newRow("absolute path") << "@outside@/evil=x" << false;
        QTest::newRow("symbolic link member") << "link->@outside@" << false;
        QTest::newRow("through a link already on disk") << "link/evil=x" << true;
        QTest::newRow("the output folder itself") << "./=x" << false;
        QTest::newRow("the output folder itself, as a dot") << ".=x" << false;
    }
    void unpackRefusesEscapingMembers() {
        QFETCH(QString, hostile);
        QFETCH(bool, existing_link);
        const QString outside = rootPath("outside");
        const QString out = rootPath("out");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(out));
        if (existing_link) {
            // Here the link is on disk before unpacking starts, so checking the archive's members
            // alone would not reveal that link/evil leads outside.
            QVERIFY(QFile::link(outside, out + "/link"));
        }
        hostile.replace("@outside@", outside);
        const QString zip = rootPath("hostile.zip");
        // The link member is followed by a file through it, as an attack would do.
        QVERIFY(writeTestZip(zip, {"good.exe=MZ", hostile, "link/evil=x", "after.txt=late"}));

        const auto result = gol.fun->unpackZip(zip, out);

        QCOMPARE(result.first, false);
        // good.exe precedes the hostile member, so it is extracted and named although the result
        // is a failure.
        QCOMPARE(result.second, out + "/good.exe");
        // Matters for the rows that name the output folder itself: it must not be replaced by a
        // file.
        QVERIFY(QFileInfo(out).isDir());
        QCOMPARE(readAll(out + "/good.exe"), QByteArray("MZ"));
        QVERIFY(!QFileInfo::exists(rootPath("evil")));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // This member comes after the hostile one, so its absence shows that extraction stops
        // there instead of skipping one member and going on.
        QVERIFY(!QFileInfo::exists(out + "/after.txt"));
        // In the row with an existing link, the link was made by the test and may stay. In the
        // others none may have been created.
        if (!existing_link) {
            QVERIFY(!QFileInfo(out + "/link").isSymLink());
        }
    }

    void unpackRejectsNonArchives_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("version=8\nfileurl=x\n");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the data contains a zero byte, at which a plain C string
        // would end. Only the signature and the first two header bytes are there.
        QTest::newRow("truncated zip header") << QByteArray("PK\x03\x04\x14\x00", 6);
    }
    void unpackRejectsNonArchives() {
        QFETCH(QByteArray, content);
        const QString file = rootPath("download.zip");
        QVERIFY(writeFile(file, content));
        QCOMPARE(gol.fun->unpackZip(file, rootPath("out")), std::make_pair(false, QString()));
        // A missing archive gives the same result as an unreadable one: failure and an empty path.
        QCOMPARE(gol.fun->unpackZip(rootPath("missing.zip"), rootPath("out")),
                 std::make_pair(false, QString()));
    }

    void packFolderRoundTrip() {
        const QString dist = rootPath("src/dist");
        // 350,002 bytes in all: a long run that compresses very well, followed by data that hardly
        // compresses, so both cases occur within one member.
        const QByteArray program =
            QByteArray("MZ").append(QByteArray(200000, 'a')).append(randomBytes(150000));
        QVERIFY(writeFile(dist + "/x.exe", program));
        // A newly written file normally lacks the execute permission. It is set here so that the
        // check after unpacking shows that it survives the archive.
        QVERIFY(
            QFile::setPermissions(dist + "/x.exe", QFile::permissions(dist + "/x.exe") | QFile::ExeOwner));
        QVERIFY(writeFile(dist + "/sub/y.txt", "text in a sub-folder"));
        QVERIFY(writeFile(dist + "/empty.txt", QByteArray()));
        // No file path implies this folder, so it survives only if it gets a member of its own.
        QVERIFY(QDir().mkpath(dist + "/empty_dir"));
        const QString zip = rootPath("dist.zip");

        QVERIFY(gol.fun->packZip(dist, zip));

        const QString out = rootPath("unpacked");
        const auto result = gol.fun->unpackZip(zip, out);
        QVERIFY(result.first);
        // Members are stored below the packed folder's own name, which puts x.exe one folder deep,
        // where unpackZip still finds it.
        QCOMPARE(result.second, out + "/dist/x.exe");
        QCOMPARE(readAll(result.second), program);
        QVERIFY(QFileInfo(result.second).isExecutable());
        QCOMPARE(readAll(out + "/dist/sub/y.txt"), QByteArray("text in a sub-folder"));
        // Comparing contents would not tell an empty file from a missing one, hence the separate
        // checks of existence and size.
        QVERIFY(QFileInfo(out + "/dist/empty.txt").isFile());
        QCOMPARE(QFileInfo(out + "/dist/empty.txt").size(), 0);
        QVERIFY(QFileInfo(out + "/dist/empty_dir").isDir());
    }

    // A second, independent reader checks the member layout byte by byte: method 14 with the
    // 9.20 header and the end marker announced and present, empty files stored.
    void packReadByPythonZipfile() {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty()) {
            QSKIP("python3 is not installed");
        }
        const QString dist = rootPath("src/dist");
        QVERIFY(writeFile(dist + "/x.exe", QByteArray("MZ").append(randomBytes(100000))));
        QVERIFY(writeFile(dist + "/sub/readme.txt", QByteArray(5000, 'r')));
        QVERIFY(writeFile(dist + "/empty.txt", QByteArray()));
        QVERIFY(writeFile(dist + QString::fromUtf8("/说明.txt"), "utf-8 name"));
        const QString zip = rootPath("dist.zip");
        QVERIFY(gol.fun->packZip(dist, zip));

        const char* script = R"(
import lzma, os, struct, sys, zipfile
path, root = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
z = zipfile.ZipFile(path)
assert z.testzip() is None
for info in z.infolist():
    if info.is_dir():
        assert info.compress_type == 0
        continue
    data = z.read(info)
    assert data == open(os.path.join(root, info.filename), 'rb').read(), info.filename
    if info.file_size == 0:
        assert info.compress_type == 0, info.filename
        continue
    assert info.compress_type == 14 and info.extract_version == 63 and info.flag_bits & 2, info.filename
    name_len, extra_len = struct.unpack('<HH', raw[info.header_offset + 26:info.header_offset + 30])
    start = info.header_offset + 30 + name_len + extra_len
    body = raw[start:start + info.compress_size]
    assert body[:4] == bytes([9, 20, 5, 0]), body[:4]
    props = lzma._decode_filter_properties(lzma.FILTER_LZMA1, body[4:9])
    decoder = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[props])
    assert decoder.decompress(body[9:]) == data and decoder.eof, 'end marker ' + info.filename
print('\n'.join(z.namelist()))
)";
        QProcess process;
        // With -c, sys.argv[0] is "-c" itself, so the archive and the source root arrive as
        // argv[1] and argv[2]. The root is src because member names already begin with "dist/".
        process.start(python, {"-c", script, zip, rootPath("src")});
        QVERIFY(process.waitForFinished(30000));
        // A failed assert ends Python with a non-zero code, and its traceback on stderr becomes
        // the failure message.
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QStringList names =
            QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Sorting keeps the order of members in the archive out of the comparison.
        names.sort();
        QCOMPARE(names, (QStringList{"dist/", "dist/empty.txt", "dist/sub/", "dist/sub/readme.txt",
                                     "dist/x.exe", QString::fromUtf8("dist/说明.txt")}));
    }

    void packSingleFileUnderItsPath() {
        const QString file = rootPath("one/tool.exe");
        QVERIFY(writeFile(file, "MZ single"));
        const QString zip = rootPath("single.zip");
        QVERIFY(gol.fun->packZip(file, zip));
        // Stored under the absolute path without its leading separator.
        const QString out = rootPath("out");
        // The result is not compared: the absolute path puts the program at least two folders
        // deep, where unpackZip does not look for it.
        gol.fun->unpackZip(zip, out);
        QCOMPARE(readAll(out + "/" + file.mid(1)), QByteArray("MZ single"));

        // A relative name stays relative.
        QDir::setCurrent(rootPath("one"));
        QVERIFY(gol.fun->packZip("tool.exe", rootPath("relative.zip")));
        const auto result = gol.fun->unpackZip(rootPath("relative.zip"), rootPath("out2"));
        // The member is just tool.exe, without the current folder's name, so it lies at the top
        // level and counts as the program.
        QCOMPARE(result, std::make_pair(true, rootPath("out2/tool.exe")));
    }

    void packFailures() {
        const QString zip = rootPath("keep.zip");
        QVERIFY(writeFile(zip, "old archive"));
        // A missing source has to be noticed before the target is touched, because the old archive
        // must keep its content.
        QCOMPARE(gol.fun->packZip(rootPath("missing"), zip), false);
        QCOMPARE(readAll(zip), QByteArray("old archive"));
        QVERIFY(writeFile(rootPath("a.txt"), "a"));
        // packZip does not create the target's folders: it fails and leaves no part of the path
        // behind.
        QCOMPARE(gol.fun->packZip(rootPath("a.txt"), rootPath("no/such/folder/a.zip")), false);
        QVERIFY(!QFileInfo::exists(rootPath("no")));
    }
};

RFTOOL_TEST_MAIN(ZipTest)
#include "test_zip.moc"
