#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSaveFile>
#include <QString>
#include <cstdint>
#include <vector>

// Writes a ZIP archive whose file members are LZMA-compressed (method 14), which no library at
// hand can write. Each member's data is the 4-byte LZMA header (version 9.20, properties size
// 5), the 5 property bytes, then the raw LZMA1 stream with its end marker; general-purpose bit
// 1 announces that marker (readers such as 7-Zip report a header error without it). Empty
// files and folders are stored (method 0). No ZIP64: anything beyond 4 GiB or 65535 members
// fails. The archive replaces `out_file` only when finish() succeeds; on failure the old file
// is left as it was.
class ZipWriter {
public:
    explicit ZipWriter(const QString& out_file);

    bool open();
    // `member_name` uses "/" between folders, as the format requires.
    bool addFile(const QString& member_name, const QString& source_path);
    bool addDirectory(const QString& member_name, const QDateTime& modified, uint32_t unix_mode);
    // Writes the central directory and puts the archive in place.
    bool finish();

private:
    struct CentralEntry {
        QByteArray name;
        uint16_t version_needed = 0;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint16_t dos_time = 0;
        uint16_t dos_date = 0;
        uint32_t crc = 0;
        uint32_t compressed_size = 0;
        uint32_t uncompressed_size = 0;
        uint32_t external_attributes = 0;
        uint32_t local_header_offset = 0;
    };

    static void putSharedFields(QByteArray& out, const CentralEntry& entry);
    bool writeLocalHeader(CentralEntry& entry);
    bool patchSizes(const CentralEntry& entry);
    bool writeLzmaData(QIODevice& source, CentralEntry& entry);
    bool fail();

    QSaveFile out;
    std::vector<CentralEntry> entries;
    bool failed = false;
};
