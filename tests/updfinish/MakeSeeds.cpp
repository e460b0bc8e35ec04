// Writes the kinds of archive the tests use into a folder, as the seed corpus
// of the archive fuzzer.
//   updfinish_seeds FOLDER

#include "support/ArchiveTools.h"
#include "support/Sandbox.h"
#include "support/ZipBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace updtest;

namespace {

QList<QPair<QString, ZipBuilder>> handBuilt()
{
    QList<QPair<QString, ZipBuilder>> archives;
    auto single = [&archives](const QString& name, const ZipEntrySpec& entry) {
        archives.append({name, ZipBuilder().add(entry)});
    };
    for (const QByteArray& name :
         {QByteArray("../evil.exe"), QByteArray("C:\\Windows\\x.dll"), QByteArray("\\\\server\\share\\f"),
          QByteArray("/x/../../etc/f"), QByteArray("a/b/c/d.txt"), QByteArray(".."), QByteArray("./.."), QByteArray(),
          QByteArray("x/"), QByteArray("bin/a.dll"), QByteArray(259, 'n'), QByteArray(260, 'n')})
        single(QStringLiteral("name-%1.zip").arg(archives.size()), fileEntry(name, "payload"));

    ZipEntrySpec wrongCrc = fileEntry("crc.txt", "checksum");
    wrongCrc.crc = 0xDEADBEEF;
    single(QStringLiteral("wrong-crc.zip"), wrongCrc);
    ZipEntrySpec damaged = fileEntry("local.txt", "local");
    damaged.damagedLocalHeader = true;
    single(QStringLiteral("damaged-local-header.zip"), damaged);
    ZipEntrySpec shortData = fileEntry("short.txt", "short data");
    shortData.uncompressedSize = 5000;
    single(QStringLiteral("short-data.zip"), shortData);
    ZipEntrySpec stamped = fileEntry("stamp.txt", "stamp");
    stamped.localExtra = ZipBuilder::timestampBlock(1, {1000000000});
    single(QStringLiteral("timestamp-modification.zip"), stamped);
    ZipEntrySpec stampedLater = fileEntry("stamp.txt", "stamp");
    stampedLater.localExtra =
        ZipBuilder::extraBlock(0x000a, QByteArray(32, 'x')) + ZipBuilder::timestampBlock(7, {1, 2, 3});
    single(QStringLiteral("timestamp-after-other.zip"), stampedLater);
    ZipEntrySpec folder = fileEntry("d/");
    folder.externalAttributes = 040755u << 16;
    archives.append({QStringLiteral("folders.zip"),
                     ZipBuilder().add(folder).add(fileEntry("d/f.txt", "f")).add(fileEntry("d/e/g.txt", "g"))});
    archives.append(
        {QStringLiteral("claims-more.zip"), ZipBuilder().add(fileEntry("one.txt", "one")).claimEntries(40)});

    // Names in Chinese, flagged as UTF-8 and in the ANSI code page (GBK).
    ZipEntrySpec utf8Name = fileEntry("\xE5\x8D\x87\xE7\xBA\xA7/\xE6\x8A\xA5\xE5\x91\x8A.txt", "utf-8");
    utf8Name.flags = 0x800;
    single(QStringLiteral("names-utf8.zip"), utf8Name);
    single(QStringLiteral("names-gbk.zip"), fileEntry("\xC9\xFD\xBC\xB6/\xB1\xA8\xB8\xE6.txt", "gbk"));
    ZipEntrySpec readOnly = fileEntry("config/locked.ini", "locked");
    readOnly.externalAttributes = 0100444u << 16;
    ZipEntrySpec executable = fileEntry("bin/run.sh", "#!/bin/sh\n");
    executable.externalAttributes = 0100755u << 16;
    ZipEntrySpec dosReadOnly = fileEntry("dos/readonly.txt", "r");
    dosReadOnly.hostSystem = kHostDos;
    dosReadOnly.externalAttributes = 0x21;
    ZipEntrySpec dosHidden = fileEntry("dos/hidden.txt", "h");
    dosHidden.hostSystem = kHostDos;
    dosHidden.externalAttributes = 0x06;
    dosHidden.date = dosDate(2021, 1, 15);
    archives.append(
        {QStringLiteral("attributes.zip"), ZipBuilder().add(readOnly).add(executable).add(dosReadOnly).add(dosHidden)});
    return archives;
}

bool madeByTools(const QString& folder)
{
    QTemporaryDir work;
    const QString src = work.filePath(QStringLiteral("src"));
    QDir().mkpath(src + QStringLiteral("/bin"));
    writeFile(src + QStringLiteral("/bin/a.dll"), QByteArray(3000, 'a'));
    writeFile(src + QStringLiteral("/readme.txt"), "read me\n");
    QFile::link(QStringLiteral("readme.txt"), src + QStringLiteral("/link"));
    const QStringList members{QStringLiteral("bin"), QStringLiteral("readme.txt"), QStringLiteral("link")};
    const QString r = QStringLiteral("-r");
    return zipFolder(folder + QStringLiteral("/zip.zip"), src, {r, QStringLiteral("-y")}, members).ok()
           && zipFolder(folder + QStringLiteral("/zip-X.zip"), src, {r, QStringLiteral("-X")}, members).ok()
           && zipFolder(folder + QStringLiteral("/zip-D.zip"), src, {r, QStringLiteral("-D")}, members).ok()
           && zipFolder(folder + QStringLiteral("/zip-P.zip"), src, {r, QStringLiteral("-P"), QStringLiteral("pw")},
                        members)
                  .ok()
           && pythonZip(folder + QStringLiteral("/python-zip64.zip"), {[] {
                            PythonEntry entry = pythonEntry(QStringLiteral("big/z.bin"), QByteArray(5000, 'z'), true, 3,
                                                            0100644u << 16);
                            entry.zip64 = true;
                            return entry;
                        }()})
                  .ok()
           && pythonZip(folder + QStringLiteral("/python-dos.zip"),
                        {pythonEntry(QStringLiteral("bin/"), {}, false, 0, 0x10),
                         pythonEntry(QStringLiteral("bin/a.dll"), QByteArray(2000, 'b'), true, 0, 0x21),
                         pythonEntry(QStringLiteral("hidden.txt"), "h", false, 0, 0x06)})
                  .ok();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: updfinish_seeds FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    for (const auto& archive : handBuilt()) {
        if (!archive.second.writeTo(folder + QLatin1Char('/') + archive.first))
            return 1;
    }
    if (!writeFile(folder + QStringLiteral("/overlapping.zip"), overlappingArchive())
        || !writeFile(folder + QStringLiteral("/not-a-zip.zip"), "MZ not a zip"))
        return 1;
    return madeByTools(folder) ? 0 : 1;
}
