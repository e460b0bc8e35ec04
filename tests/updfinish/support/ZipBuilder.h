#pragma once
// Builds ZIP archives byte by byte, for what no archiver writes: odd names,
// damaged headers, wrong checksums, chosen extra fields.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace updtest {

constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
constexpr quint16 kHostDos = 0;
constexpr quint16 kHostUnix = 3;
constexpr quint32 kUnixRegularFile = 0100644u << 16;

quint16 dosDate(int year, int month, int day);
quint16 dosTime(int hour, int minute, int second);

struct ZipEntrySpec
{
    QByteArray name;
    QByteArray data;
    quint16 method = kDeflated;
    quint16 hostSystem = kHostUnix;
    quint32 externalAttributes = kUnixRegularFile;
    quint16 date = dosDate(2021, 7, 1);
    quint16 time = dosTime(12, 0, 0);
    quint16 flags = 0;
    QByteArray localExtra;
    QByteArray centralExtra;
    std::optional<quint32> crc;              // the right one when empty
    std::optional<quint32> uncompressedSize; // the right one when empty
    std::optional<QByteArray> payload;       // bytes written in place of the (compressed) data
    bool damagedLocalHeader = false;
};

ZipEntrySpec fileEntry(const QByteArray& name, const QByteArray& data = QByteArray());
// Two central records for one local entry, so that its data unpacks twice.
QByteArray overlappingArchive();

class ZipBuilder
{
public:
    ZipBuilder& add(const ZipEntrySpec& entry);
    // Number of entries the end record claims, when it must lie.
    ZipBuilder& claimEntries(quint16 count);
    QByteArray build() const;
    bool writeTo(const QString& path) const;

    static QByteArray extraBlock(quint16 id, const QByteArray& data);
    static QByteArray timestampBlock(quint8 flags, const QList<qint32>& unixTimes);

private:
    QList<ZipEntrySpec> m_entries;
    std::optional<quint16> m_claimedEntries;
};

} // namespace updtest
