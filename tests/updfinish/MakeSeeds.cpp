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
    return madeByTools(folder) ? 0 : 1;
}
