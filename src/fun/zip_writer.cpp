/*
 * Streams a ZIP archive into a QSaveFile member by member and ends it with the central directory.
 * open() comes first, then addFile() and addDirectory() in the order the members shall have, then
 * finish(). Each add fills a CentralEntry, writes the local header from it and appends it to
 * `entries` once the member is complete; finish() turns `entries` into the central directory. An
 * error goes through fail(), which sets `failed` and cancels the save file, so later adds and
 * finish() return false too.
 */
#include "fun/zip_writer.h"

#include <lzma.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <limits>

namespace {

constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr uint32_t END_OF_CENTRAL_SIGNATURE = 0x06054b50;
// Signature 4 bytes, then version, flags, method, time and date at 2 each: 4 + 5 * 2 = 14. It must
// follow any change in putSharedFields().
constexpr int LOCAL_HEADER_CRC_OFFSET = 14;

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_LZMA = 14;
constexpr uint16_t VERSION_NEEDED_STORED = 10;
constexpr uint16_t VERSION_NEEDED_FOLDER = 20;
constexpr uint16_t VERSION_NEEDED_LZMA = 63;
// Made by a Unix host at format version 6.3, so readers keep the permission bits.
constexpr uint16_t VERSION_MADE_BY = (3 << 8) | 63;
constexpr uint16_t FLAG_LZMA_END_MARKER = 1 << 1;
constexpr uint16_t FLAG_UTF8_NAME = 1 << 11;
constexpr uint32_t MSDOS_FOLDER_ATTRIBUTE = 0x10;
constexpr uint32_t UNIX_FILE_TYPE_REGULAR = 0100000;
constexpr uint32_t UNIX_FILE_TYPE_FOLDER = 0040000;

// The LZMA header in a ZIP member: the LZMA SDK version that wrote it, then the size of the
// property block that follows.
constexpr uint8_t LZMA_SDK_VERSION_MAJOR = 9;
constexpr uint8_t LZMA_SDK_VERSION_MINOR = 20;
constexpr uint16_t LZMA_PROPERTIES_SIZE = 5;

constexpr qint64 COPY_CHUNK_BYTES = 64 * 1024;
// Sizes and offsets sit in 32-bit fields and the member count in a 16-bit one; these limits keep
// the narrowing casts below lossless.
constexpr uint64_t ZIP32_LIMIT = std::numeric_limits<uint32_t>::max();
constexpr size_t ZIP32_MAX_ENTRIES = std::numeric_limits<uint16_t>::max();

// Low byte first, by shifts, so the result doesn't depend on the host's byte order.
void putU16(QByteArray& out, uint16_t value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

// Low half first as well: 0x04034b50 comes out as the bytes 50 4b 03 04.
void putU32(QByteArray& out, uint32_t value) {
    putU16(out, static_cast<uint16_t>(value & 0xffff));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

// Packs local time into two 16-bit fields with a resolution of two seconds. 2024-03-15 10:30:45
// gives the date (44 << 9) | (3 << 5) | 15 = 0x586F and the time (10 << 11) | (30 << 5) | 22 =
// 0x53D6, which reads back as 10:30:44.
void toDosTime(const QDateTime& modified, uint16_t* dos_time, uint16_t* dos_date) {
    QDateTime local = modified.isValid() ? modified.toLocalTime() : QDateTime::currentDateTime();
    // The format counts years from 1980; older times are clamped to its first day.
    if (local.date().year() < 1980) {
        local = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    }
    const QDate date = local.date();
    const QTime time = local.time();
    *dos_date = static_cast<uint16_t>(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    *dos_time = static_cast<uint16_t>((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
}

// Qt's permission flags use one hex digit per class, not the octal triples of a Unix mode, so each
// bit is mapped on its own: rw-r--r-- gives 0400 | 0200 | 0040 | 0004 = 0644.
uint32_t unixPermissions(QFileDevice::Permissions permissions) {
    uint32_t mode = 0;
    mode |= permissions.testFlag(QFileDevice::ReadOwner) ? 0400 : 0;
    mode |= permissions.testFlag(QFileDevice::WriteOwner) ? 0200 : 0;
    mode |= permissions.testFlag(QFileDevice::ExeOwner) ? 0100 : 0;
    mode |= permissions.testFlag(QFileDevice::ReadGroup) ? 0040 : 0;
    mode |= permissions.testFlag(QFileDevice::WriteGroup) ? 0020 : 0;
    mode |= permissions.testFlag(QFileDevice::ExeGroup) ? 0010 : 0;
    mode |= permissions.testFlag(QFileDevice::ReadOther) ? 0004 : 0;
    mode |= permissions.testFlag(QFileDevice::WriteOther) ? 0002 : 0;
    mode |= permissions.testFlag(QFileDevice::ExeOther) ? 0001 : 0;
    return mode;
}

bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

ZipWriter::ZipWriter(const QString& out_file) : out(out_file) {}

bool ZipWriter::open() {
    return out.open(QIODevice::WriteOnly) || fail();
}

// Returns false in every case so that callers can write `return fail()`. After cancelWriting() a
// commit can't replace the target file.
bool ZipWriter::fail() {
    failed = true;
    out.cancelWriting();
    return false;
}

// The fields a local header and its central directory record have in common, in their order:
// version needed, flags, method, time, date, CRC-32, sizes and the name's length.
void ZipWriter::putSharedFields(QByteArray& out, const CentralEntry& entry) {
    putU16(out, entry.version_needed);
    putU16(out, entry.flags);
    putU16(out, entry.method);
    putU16(out, entry.dos_time);
    putU16(out, entry.dos_date);
    putU32(out, entry.crc);
    putU32(out, entry.compressed_size);
    putU32(out, entry.uncompressed_size);
    putU16(out, static_cast<uint16_t>(entry.name.size()));
}

// CRC and sizes are still zero in `entry` here. That is already right for empty files and folders;
// for compressed members patchSizes() fills them in later.
bool ZipWriter::writeLocalHeader(CentralEntry& entry) {
    // With 65535 members present the next one is refused, so finish() can store the count in 16
    // bits.
    if (entries.size() >= ZIP32_MAX_ENTRIES || static_cast<uint64_t>(out.pos()) > ZIP32_LIMIT) {
        return false;
    }
    // Taken before the write: the central directory and patchSizes() both need the position of the
    // header's first byte.
    entry.local_header_offset = static_cast<uint32_t>(out.pos());
    QByteArray header;
    putU32(header, LOCAL_HEADER_SIGNATURE);
    putSharedFields(header, entry);
    // Length of the extra field; with none, the name follows at once and then the data.
    putU16(header, 0);
    header.append(entry.name);
    return out.write(header) == header.size();
}

// The sizes and CRC are known only after the data is written; the output is a plain file, so
// they are filled into the local header afterwards instead of a trailing data descriptor.
bool ZipWriter::patchSizes(const CentralEntry& entry) {
    // CRC and the two sizes are adjacent in the header, so one 12-byte write covers them. For a
    // header at 1000 it goes to 1014. The position must then return to `end`, or the next member
    // would overwrite this one's data.
    const qint64 end = out.pos();
    QByteArray fields;
    putU32(fields, entry.crc);
    putU32(fields, entry.compressed_size);
    putU32(fields, entry.uncompressed_size);
    return out.seek(entry.local_header_offset + LOCAL_HEADER_CRC_OFFSET) &&
           out.write(fields) == fields.size() && out.seek(end);
}

// Compresses in chunks, so memory use doesn't grow with the file. `entry` gets its CRC and sizes
// only when the whole stream has succeeded.
bool ZipWriter::writeLzmaData(QIODevice& source, CentralEntry& entry) {
    lzma_options_lzma options;
    // This call returns true on failure, unlike the lzma_ret functions below.
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) {
        return false;
    }
    // The same filter feeds the property bytes and the encoder, so a reader sets up its decoder
    // with the values the stream was made with. The second element ends the list.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t properties[LZMA_PROPERTIES_SIZE] = {};
    uint32_t properties_size = 0;
    // The size is checked before encoding, because `properties` has room for exactly five bytes.
    if (lzma_properties_size(&properties_size, &filters[0]) != LZMA_OK ||
        properties_size != LZMA_PROPERTIES_SIZE ||
        lzma_properties_encode(&filters[0], properties) != LZMA_OK) {
        return false;
    }
    QByteArray lzma_header;
    lzma_header.append(static_cast<char>(LZMA_SDK_VERSION_MAJOR));
    lzma_header.append(static_cast<char>(LZMA_SDK_VERSION_MINOR));
    putU16(lzma_header, LZMA_PROPERTIES_SIZE);
    lzma_header.append(reinterpret_cast<const char*>(properties), LZMA_PROPERTIES_SIZE);
    if (out.write(lzma_header) != lzma_header.size()) {
        return false;
    }

    // The raw LZMA1 encoder always ends its stream with the end-of-payload marker.
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
        return false;
    }
    // The member's compressed size includes its LZMA header: 4 + 5 = 9 bytes before the first byte
    // of the stream.
    uint64_t compressed = static_cast<uint64_t>(lzma_header.size());
    uint64_t uncompressed = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray in_buffer;
    QByteArray out_buffer(static_cast<int>(COPY_CHUNK_BYTES), '\0');
    bool ok = true;
    bool input_done = false;
    while (ok) {
        // `stream.next_in` points into `in_buffer`, so the buffer may be refilled only after the
        // encoder has consumed it. Once `input_done` is set, no input may be added.
        if (stream.avail_in == 0 && !input_done) {
            in_buffer = source.read(COPY_CHUNK_BYTES);
            if (in_buffer.isEmpty()) {
                // read() gives an empty array at the end and on errors; only the end is fine.
                ok = source.atEnd();
                input_done = true;
            }
            // The CRC covers the uncompressed data. An empty read leaves it unchanged, as
            // constData() isn't null even then; a null buffer would make crc32() return its start
            // value.
            crc = crc32(crc, reinterpret_cast<const Bytef*>(in_buffer.constData()),
                        static_cast<uInt>(in_buffer.size()));
            uncompressed += static_cast<uint64_t>(in_buffer.size());
            stream.next_in = reinterpret_cast<const uint8_t*>(in_buffer.constData());
            stream.avail_in = static_cast<size_t>(in_buffer.size());
        }
        stream.next_out = reinterpret_cast<uint8_t*>(out_buffer.data());
        stream.avail_out = static_cast<size_t>(out_buffer.size());
        // LZMA_FINISH flushes what the encoder still holds. That can take several passes when it
        // exceeds one output buffer, so the loop runs on until LZMA_STREAM_END.
        const lzma_ret ret = lzma_code(&stream, input_done ? LZMA_FINISH : LZMA_RUN);
        const qint64 produced = out_buffer.size() - static_cast<qint64>(stream.avail_out);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
            ok = false;
        } else if (produced > 0 && out.write(out_buffer.constData(), produced) != produced) {
            ok = false;
        }
        compressed += static_cast<uint64_t>(produced);
        if (ret == LZMA_STREAM_END) {
            break;
        }
    }
    // Errors inside the loop clear `ok` instead of returning, so that the encoder's memory is
    // released here on each way out.
    lzma_end(&stream);
    // Both totals were counted in 64 bits, so a size beyond the limit is seen here and not wrapped
    // by the casts below.
    if (!ok || compressed > ZIP32_LIMIT || uncompressed > ZIP32_LIMIT) {
        return false;
    }
    entry.crc = static_cast<uint32_t>(crc);
    entry.compressed_size = static_cast<uint32_t>(compressed);
    entry.uncompressed_size = static_cast<uint32_t>(uncompressed);
    return true;
}

// A member that can't be added fails the whole archive, not just itself: fail() cancels the
// output.
bool ZipWriter::addFile(const QString& member_name, const QString& source_path) {
    if (failed || member_name.isEmpty()) {
        return fail();
    }
    QFile source(source_path);
    if (!source.open(QIODevice::ReadOnly)) {
        return fail();
    }
    const QFileInfo info(source_path);
    CentralEntry entry;
    entry.name = member_name.toUtf8();
    entry.flags = isAscii(member_name) ? 0 : FLAG_UTF8_NAME;
    // The Unix mode goes in the upper 16 bits: 0100644 is 0x81A4, giving 0x81A40000.
    entry.external_attributes = (UNIX_FILE_TYPE_REGULAR | unixPermissions(info.permissions())) << 16;
    toDosTime(info.lastModified(), &entry.dos_time, &entry.dos_date);
    // The CRC-32 of no data is 0, so the zeros in the local header are final and need no patch.
    if (source.size() == 0) {
        entry.method = METHOD_STORED;
        entry.version_needed = VERSION_NEEDED_STORED;
        if (!writeLocalHeader(entry)) {
            return fail();
        }
    } else {
        entry.method = METHOD_LZMA;
        entry.version_needed = VERSION_NEEDED_LZMA;
        entry.flags |= FLAG_LZMA_END_MARKER;
        // The order matters: the header sets the offset that patchSizes() seeks to, and the data
        // sets the CRC and sizes it writes.
        if (!writeLocalHeader(entry) || !writeLzmaData(source, entry) || !patchSizes(entry)) {
            return fail();
        }
    }
    entries.push_back(entry);
    return true;
}

bool ZipWriter::addDirectory(const QString& member_name, const QDateTime& modified, uint32_t unix_mode) {
    // The trailing slash is what marks a member as a folder in the format; an empty name fails
    // this test too.
    if (failed || !member_name.endsWith(QLatin1Char('/'))) {
        return fail();
    }
    CentralEntry entry;
    entry.name = member_name.toUtf8();
    entry.flags = isAscii(member_name) ? 0 : FLAG_UTF8_NAME;
    entry.method = METHOD_STORED;
    entry.version_needed = VERSION_NEEDED_FOLDER;
    // The mask drops any file type bits in `unix_mode` and keeps the permission, setuid, setgid
    // and sticky bits. 0755 becomes 0040755 = 0x41ED, so the field is 0x41ED0010.
    entry.external_attributes =
        ((UNIX_FILE_TYPE_FOLDER | (unix_mode & 07777)) << 16) | MSDOS_FOLDER_ATTRIBUTE;
    toDosTime(modified, &entry.dos_time, &entry.dos_date);
    if (!writeLocalHeader(entry)) {
        return fail();
    }
    entries.push_back(entry);
    return true;
}

bool ZipWriter::finish() {
    if (failed) {
        return false;
    }
    // The directory starts where the last member ended. It is built in memory first, since the end
    // record needs its size.
    const qint64 central_offset = out.pos();
    QByteArray central;
    for (const CentralEntry& entry : entries) {
        putU32(central, CENTRAL_HEADER_SIGNATURE);
        putU16(central, VERSION_MADE_BY);
        putSharedFields(central, entry);
        putU16(central, 0);  // extra field
        putU16(central, 0);  // comment
        putU16(central, 0);  // disk number
        putU16(central, 0);  // internal attributes
        putU32(central, entry.external_attributes);
        putU32(central, entry.local_header_offset);
        central.append(entry.name);
    }
    // With the sum inside the limit, offset and size each fit their 32-bit fields.
    if (static_cast<uint64_t>(central_offset) + static_cast<uint64_t>(central.size()) > ZIP32_LIMIT) {
        return fail();
    }
    const auto count = static_cast<uint16_t>(entries.size());
    QByteArray end;
    putU32(end, END_OF_CENTRAL_SIGNATURE);
    putU16(end, 0);  // this disk
    putU16(end, 0);  // disk with the central directory
    // Members on this disk, then in total; equal because the archive is a single disk.
    putU16(end, count);
    putU16(end, count);
    putU32(end, static_cast<uint32_t>(central.size()));
    putU32(end, static_cast<uint32_t>(central_offset));
    putU16(end, 0);  // comment
    // commit() comes last and renames the finished file over the target; a short write before it
    // keeps the old file.
    if (out.write(central) != central.size() || out.write(end) != end.size() || !out.commit()) {
        return fail();
    }
    return true;
}
