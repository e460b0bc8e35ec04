/*
 * Assembles a ZIP archive in memory, field by field, so that a test can set values that contradict
 * the data. For each added entry, build() appends a local header and the entry's bytes to the
 * archive and a matching central record to a second buffer, then joins the two and closes with the
 * end record. Both headers take their shared fields from one helper, so an overridden checksum or
 * size appears the same in both. The overlapping archive is made differently, by patching the
 * bytes of a finished one.
 */
#include "ZipBuilder.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

namespace updtest {

namespace {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint16 kVersionNeeded = 20;
constexpr quint16 kTimestampId = 0x5455;

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Negative window bits make zlib emit bare deflate data without its own header and trailer, which
// is the form ZIP stores. deflateBound() gives room for the worst case, so one deflate() call with
// Z_FINISH is enough, and the buffer is then cut to total_out.
QByteArray rawDeflate(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// An explicit payload wins over the method, so an entry can claim deflate and carry bytes that do
// not unpack.
QByteArray payload(const ZipEntrySpec& entry)
{
    if (entry.payload)
        return *entry.payload;
    return entry.method == kDeflated ? rawDeflate(entry.data) : entry.data;
}

// Taken over the unpacked data, as ZIP wants, even when a payload replaces the compressed bytes.
quint32 checksum(const ZipEntrySpec& entry)
{
    if (entry.crc)
        return *entry.crc;
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size())));
}

// The run of fields that local header and central record share, from the version to the name
// length. The extra-field length comes next in both, but differs between them, so the caller
// writes it.
void putCommonFields(QByteArray& out, const ZipEntrySpec& entry, quint32 compressedSize)
{
    put16(out, kVersionNeeded);
    put16(out, entry.flags);
    put16(out, entry.method);
    put16(out, entry.time);
    put16(out, entry.date);
    put32(out, checksum(entry));
    put32(out, compressedSize);
    put32(out, entry.uncompressedSize.value_or(quint32(entry.data.size())));
    put16(out, quint16(entry.name.size()));
}

} // namespace

// Years count from 1980 in seven bits. 2021-07-01 gives 41 << 9 | 7 << 5 | 1 = 0x52E1.
quint16 dosDate(int year, int month, int day)
{
    return quint16(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are kept in steps of two, so 59 is stored as 29 and reads back as 58.
quint16 dosTime(int hour, int minute, int second)
{
    return quint16((hour << 11) | (minute << 5) | (second / 2));
}

ZipEntrySpec fileEntry(const QByteArray& name, const QByteArray& data)
{
    ZipEntrySpec entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

ZipBuilder& ZipBuilder::add(const ZipEntrySpec& entry)
{
    m_entries.append(entry);
    return *this;
}

ZipBuilder& ZipBuilder::claimEntries(quint16 count)
{
    m_claimedEntries = count;
    return *this;
}

QByteArray ZipBuilder::build() const
{
    QByteArray archive;
    QByteArray central;
    for (const ZipEntrySpec& entry : m_entries) {
        const QByteArray data = payload(entry);
        // Taken before the header is appended, because the central record must point at the
        // header's first byte.
        const auto offset = quint32(archive.size());
        // Only the lowest signature byte changes, from 0x50 to 0x00. The central record still
        // points here.
        put32(archive, entry.damagedLocalHeader ? 0x04034b00u : kLocalSignature);
        putCommonFields(archive, entry, quint32(data.size()));
        put16(archive, quint16(entry.localExtra.size()));
        archive += entry.name + entry.localExtra + data;

        put32(central, kCentralSignature);
        put16(central, quint16((entry.hostSystem << 8) | kVersionNeeded));
        putCommonFields(central, entry, quint32(data.size()));
        put16(central, quint16(entry.centralExtra.size()));
        put16(central, 0); // comment length
        put16(central, 0); // disk number
        put16(central, 0); // internal attributes
        put32(central, entry.externalAttributes);
        put32(central, offset);
        central += entry.name + entry.centralExtra;
    }
    const auto centralOffset = quint32(archive.size());
    archive += central;
    const quint16 count = m_claimedEntries.value_or(quint16(m_entries.size()));
    put32(archive, kEndSignature);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, count);
    put16(archive, count);
    put32(archive, quint32(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    return archive;
}

bool ZipBuilder::writeTo(const QString& path) const
{
    QFile file(path);
    const QByteArray archive = build();
    return file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size();
}

QByteArray ZipBuilder::extraBlock(quint16 id, const QByteArray& data)
{
    QByteArray block;
    put16(block, id);
    put16(block, quint16(data.size()));
    return block + data;
}

QByteArray ZipBuilder::timestampBlock(quint8 flags, const QList<qint32>& unixTimes)
{
    QByteArray data(1, char(flags));
    for (qint32 time : unixTimes)
        put32(data, quint32(time));
    return extraBlock(kTimestampId, data);
}

QByteArray overlappingArchive()
{
    const QByteArray single = ZipBuilder().add(fileEntry("a.bin", QByteArray(100000, 'a'))).build();
    constexpr int kEndRecordSize = 22;
    const int central = single.indexOf("PK\x01\x02");
    QByteArray record = single.mid(central, single.size() - kEndRecordSize - central);
    // The name follows the 46 fixed bytes of a central record. The new name is as long as the old,
    // so no length field changes, and the record's offset still points at the entry of a.bin.
    record.replace(46, 5, "b.bin");
    QByteArray end = single.right(kEndRecordSize);
    // Both entry counts and the directory size grow. The directory's offset stays, since the
    // second record goes behind the first.
    qToLittleEndian(quint16(2), end.data() + 8);
    qToLittleEndian(quint16(2), end.data() + 10);
    qToLittleEndian(quint32(2 * record.size()), end.data() + 12);
    return single.left(single.size() - kEndRecordSize) + record + end;
}

} // namespace updtest
