#include "ControlCommands.h"

#include "BenchSupport.h"
#include "VirtualPad.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace vpad {

namespace {

constexpr int kWaitSliceMs = 100;

using Reply = QByteArray;
using Handler = std::function<Reply(VirtualPad&, const QString& args, const std::atomic<bool>& stopping)>;

struct Command
{
    const char* name;
    const char* usage;
    Handler handler;
};

Reply ok(const QByteArray& text = {})
{
    return text.isEmpty() ? QByteArrayLiteral("ok") : "ok " + text;
}

Reply error(const QString& text)
{
    return "error " + text.toUtf8();
}

QStringList words(const QString& args)
{
    return args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

std::optional<int> parseInt(const QString& text, int base = 10)
{
    bool valid = false;
    const int value = text.toInt(&valid, base);
    return valid ? std::optional<int>(value) : std::nullopt;
}

std::optional<uint8_t> parseHexByte(QString text)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    const std::optional<int> value = parseInt(text, 16);
    if (!value || *value < 0 || *value > 0xFF)
        return std::nullopt;
    return uint8_t(*value);
}

std::optional<int> singleCount(const QString& args)
{
    const QStringList parts = words(args);
    if (parts.size() != 1)
        return std::nullopt;
    const std::optional<int> value = parseInt(parts.first());
    return value && *value >= 0 ? value : std::nullopt;
}

QByteArray hexCode(uint8_t code)
{
    return QByteArray(1, char(code)).toHex();
}

Reply status(VirtualPad& pad)
{
    return ok(QStringLiteral("attached=%1 open=%2 opens=%3 closes=%4 exits=%5 reads=%6 pending=%7 commands=%8 "
                             "errors=%9")
                  .arg(int(pad.isAttached()))
                  .arg(int(pad.isOpen()))
                  .arg(pad.openCount())
                  .arg(pad.closeCount())
                  .arg(pad.exitCount())
                  .arg(pad.readCount())
                  .arg(pad.pendingInputReports())
                  .arg(pad.commands().size())
                  .arg(pad.protocolErrors().size())
                  .toUtf8());
}

std::optional<VirtualPad::Stroke> parseStroke(const QString& args)
{
    VirtualPad::Stroke stroke;
    for (const QString& word : words(args)) {
        const QStringList fields = word.split(QLatin1Char(','));
        if (fields.size() != 3)
            return std::nullopt;
        int values[3];
        for (int i = 0; i < 3; ++i) {
            const std::optional<int> value = parseInt(fields[i]);
            if (!value || *value < 0 || *value > 0xFFFF)
                return std::nullopt;
            values[i] = *value;
        }
        stroke.push_back({values[0], values[1], values[2]});
    }
    if (stroke.empty())
        return std::nullopt;
    return stroke;
}

Reply stroke(VirtualPad& pad, const QString& args)
{
    const std::optional<VirtualPad::Stroke> points = parseStroke(args);
    if (!points)
        return error(QStringLiteral("usage: stroke x,y,p x,y,p ... (each 0..65535)"));
    pad.playStrokes({*points});
    return ok(QByteArray::number(int(points->size())));
}

Reply frame(VirtualPad& pad, const QString& args)
{
    const QStringList parts = words(args);
    if (parts.size() != 1 && parts.size() != 5)
        return error(QStringLiteral("usage: frame <code> [<p1> <p2> <p3> <p4>] (hex)"));
    QVector<uint8_t> bytes{0, pad::kDefaultParams[0], pad::kDefaultParams[1], pad::kDefaultParams[2],
                           pad::kDefaultParams[3]};
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<uint8_t> value = parseHexByte(parts[i]);
        if (!value)
            return error(QStringLiteral("not a hex byte: ") + parts[i]);
        bytes[i] = *value;
    }
    pad.sendFrame(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]);
    return ok();
}

Reply rawReport(VirtualPad& pad, const QString& args)
{
    const QByteArray hex = args.trimmed().toLatin1();
    const QByteArray report = QByteArray::fromHex(hex);
    if (report.isEmpty() || report.toHex() != hex.toLower())
        return error(QStringLiteral("usage: report <hex bytes without spaces>"));
    pad.pushInputReport(report);
    return ok(QByteArray::number(report.size()));
}

Reply waitFor(VirtualPad& pad, const QString& args, const std::atomic<bool>& stopping)
{
    const QStringList parts = words(args);
    const std::optional<uint8_t> code = parts.size() == 2 ? parseHexByte(parts[0]) : std::nullopt;
    const std::optional<int> timeoutMs = parts.size() == 2 ? parseInt(parts[1]) : std::nullopt;
    if (!code || !timeoutMs || *timeoutMs < 0)
        return error(QStringLiteral("usage: wait <command-hex> <timeout-ms>"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*timeoutMs);
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (pad.waitForCommand(*code, int(std::clamp<qint64>(left.count(), 0, kWaitSliceMs))))
            return ok(hexCode(*code));
    } while (!stopping && std::chrono::steady_clock::now() < deadline);
    return error("timeout waiting for " + QString::fromLatin1(hexCode(*code)));
}

Reply commandList(VirtualPad& pad)
{
    const QList<QByteArray> frames = pad.commands();
    QByteArrayList hex;
    for (const QByteArray& frame : frames)
        hex << frame.toHex();
    return ok(QByteArray::number(frames.size()) + (hex.isEmpty() ? QByteArray() : ' ' + hex.join(' ')));
}

Reply errorList(VirtualPad& pad)
{
    const QStringList errors = pad.protocolErrors();
    const QByteArray count = QByteArray::number(errors.size());
    return ok(errors.isEmpty() ? count : count + ": " + errors.join(QLatin1String(" | ")).toUtf8());
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

Reply fingerprint(VirtualPad& pad, const QString& args)
{
    const std::optional<QByteArray> file = readFile(args.trimmed());
    if (!file || file->isEmpty())
        return error(QStringLiteral("cannot read a non-empty file at ") + args.trimmed());
    pad.announceFingerprintImage(*file);
    return ok(QByteArray::number(file->size()));
}

Reply signatureImage(VirtualPad& pad, const QString& args)
{
    if (args.trimmed().isEmpty()) {
        pad.setSignatureImage({});
        return ok(QByteArrayLiteral("rendered from strokes"));
    }
    const std::optional<QByteArray> file = readFile(args.trimmed());
    if (!file || file->isEmpty())
        return error(QStringLiteral("cannot read a non-empty file at ") + args.trimmed());
    pad.setSignatureImage(*file);
    return ok(QByteArray::number(file->size()));
}

std::optional<Reply> writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return error(QStringLiteral("cannot write ") + path);
    return std::nullopt;
}

Reply lastUpload(VirtualPad& pad, const QString& args)
{
    const QByteArray data = pad.lastUpload();
    const QString path = args.trimmed();
    if (!path.isEmpty()) {
        if (const std::optional<Reply> failed = writeFile(path, data))
            return *failed;
    }
    return ok(hexCode(pad.lastUploadCommand()) + ' ' + QByteArray::number(data.size()));
}

Reply uploadList(VirtualPad& pad)
{
    const QList<VirtualPad::UploadedFile> files = pad.uploads();
    QByteArray reply = QByteArray::number(files.size());
    for (const VirtualPad::UploadedFile& file : files)
        reply += ' ' + hexCode(file.command) + ':' + QByteArray::number(file.data.size());
    return ok(reply);
}

// Counts from 1, in the order `uploads` lists them.
Reply uploadedFile(VirtualPad& pad, const QString& args)
{
    const QStringList parts = words(args);
    const std::optional<int> number = parts.size() == 2 ? parseInt(parts[0]) : std::nullopt;
    if (!number)
        return error(QStringLiteral("usage: uploaded <n> <path>"));
    const QList<VirtualPad::UploadedFile> files = pad.uploads();
    if (*number < 1 || *number > files.size())
        return error(QStringLiteral("no upload number %1 (%2 uploads)").arg(*number).arg(files.size()));
    const VirtualPad::UploadedFile& file = files.at(*number - 1);
    if (const std::optional<Reply> failed = writeFile(parts[1], file.data))
        return *failed;
    return ok(hexCode(file.command) + ' ' + QByteArray::number(file.data.size()));
}

// What the signer sees, as a PNG an integrator can open anywhere.
Reply shownPicture(VirtualPad& pad, const QString& args)
{
    const QByteArray file = pad.shownPicture();
    if (file.isEmpty())
        return error(QStringLiteral("no picture shown"));
    const QImage picture = QImage::fromData(file);
    if (picture.isNull())
        return error(QStringLiteral("the shown file (%1 bytes) is no picture").arg(file.size()));
    const QString path = args.trimmed();
    if (!path.isEmpty() && !picture.save(path, "PNG"))
        return error(QStringLiteral("cannot write ") + path);
    return ok(QByteArray::number(file.size()) + ' ' + QByteArray::number(picture.width()) + 'x'
              + QByteArray::number(picture.height()));
}

Reply unplugAtUploadPacket(VirtualPad& pad, const QString& args)
{
    const QString packet = args.trimmed();
    if (packet == QLatin1String("last")) {
        pad.unplugAtUploadPacket(VirtualPad::kLastUploadPacket);
        return ok();
    }
    const std::optional<int> number = singleCount(packet);
    if (!number || *number < 1)
        return error(QStringLiteral("usage: unplug-at-upload-packet <n>|last (n from 1)"));
    pad.unplugAtUploadPacket(*number);
    return ok();
}

template <typename Setter>
Handler countSetter(const char* usage, Setter setter)
{
    return [usage, setter](VirtualPad& pad, const QString& args, const std::atomic<bool>&) {
        const std::optional<int> count = singleCount(args);
        if (!count)
            return error(QStringLiteral("usage: ") + QLatin1String(usage));
        setter(pad, *count);
        return ok();
    };
}

Handler simple(std::function<void(VirtualPad&)> action)
{
    return [action](VirtualPad& pad, const QString&, const std::atomic<bool>&) {
        action(pad);
        return ok();
    };
}

Handler argsOnly(std::function<Reply(VirtualPad&, const QString&)> action)
{
    return [action](VirtualPad& pad, const QString& args, const std::atomic<bool>&) { return action(pad, args); };
}

Handler padOnly(std::function<Reply(VirtualPad&)> action)
{
    return [action](VirtualPad& pad, const QString&, const std::atomic<bool>&) { return action(pad); };
}

const QVector<Command>& commandTable()
{
    static const QVector<Command> table = {
        {"status", "status", padOnly(status)},
        {"reset", "reset", simple([](VirtualPad& pad) { pad.reset(); })},
        {"clear", "clear", simple([](VirtualPad& pad) { pad.clearRecords(); })},
        {"sign", "sign", simple([](VirtualPad& pad) { pad.playSignature(); })},
        {"stroke", "stroke x,y,p ...", argsOnly(stroke)},
        {"confirm", "confirm", simple([](VirtualPad& pad) { pad.pressConfirm(); })},
        {"cancel", "cancel", simple([](VirtualPad& pad) { pad.pressCancel(); })},
        {"resign", "resign", simple([](VirtualPad& pad) { pad.pressResign(); })},
        {"frame", "frame <code> [<p1> <p2> <p3> <p4>]", argsOnly(frame)},
        {"report", "report <hex>", argsOnly(rawReport)},
        {"unplug", "unplug", simple([](VirtualPad& pad) { pad.setAttached(false); })},
        {"plug", "plug", simple([](VirtualPad& pad) { pad.setAttached(true); })},
        {"unplug-after-reads", "unplug-after-reads <n>",
         countSetter("unplug-after-reads <n>", [](VirtualPad& pad, int n) { pad.unplugAfterReads(n); })},
        {"unplug-after-writes", "unplug-after-writes <n>",
         countSetter("unplug-after-writes <n>", [](VirtualPad& pad, int n) { pad.unplugAfterWrites(n); })},
        {"unplug-at-upload-packet", "unplug-at-upload-packet <n>|last", argsOnly(unplugAtUploadPacket)},
        {"fail-write", "fail-write", simple([](VirtualPad& pad) { pad.failNextWrite(); })},
        {"open-error", "open-error <errno>",
         countSetter("open-error <errno>", [](VirtualPad& pad, int n) { pad.setOpenError(n); })},
        {"corrupt", "corrupt <n>",
         countSetter("corrupt <n>", [](VirtualPad& pad, int n) { pad.corruptNextCheckBytes(n); })},
        {"skip-sn", "skip-sn <n>",
         countSetter("skip-sn <n>", [](VirtualPad& pad, int n) { pad.skipSequenceNumbers(n); })},
        {"pace", "pace <ms>", countSetter("pace <ms>", [](VirtualPad& pad, int ms) { pad.setReportPacing(ms); })},
        {"truncate-image", "truncate-image <bytes>",
         countSetter("truncate-image <bytes>", [](VirtualPad& pad, int n) { pad.truncateNextImage(n); })},
        {"auto-reply", "auto-reply on|off", argsOnly([](VirtualPad& pad, const QString& args) {
             const QString mode = args.trimmed();
             if (mode != QLatin1String("on") && mode != QLatin1String("off"))
                 return error(QStringLiteral("usage: auto-reply on|off"));
             pad.setAutoReply(mode == QLatin1String("on"));
             return ok();
         })},
        {"wait", "wait <command-hex> <timeout-ms>", waitFor},
        {"commands", "commands", padOnly(commandList)},
        {"errors", "errors", padOnly(errorList)},
        {"fingerprint", "fingerprint <path>", argsOnly(fingerprint)},
        {"signature-image", "signature-image [<path>]", argsOnly(signatureImage)},
        {"upload", "upload [<path>]", argsOnly(lastUpload)},
        {"uploads", "uploads", padOnly(uploadList)},
        {"uploaded", "uploaded <n> <path>", argsOnly(uploadedFile)},
        {"shown", "shown [<path>]", argsOnly(shownPicture)},
        {"stamps", "stamps", padOnly([](VirtualPad&) { return ok(BenchSupport::instance().stamps()); })},
        {"flood", "flood <ms>",
         countSetter("flood <ms>", [](VirtualPad&, int ms) { BenchSupport::instance().startFlood(ms); })},
        {"flood-status", "flood-status",
         padOnly([](VirtualPad&) { return ok(BenchSupport::instance().floodStatus()); })},
        {"pen-stamps", "pen-stamps", padOnly([](VirtualPad&) { return ok(BenchSupport::instance().penStamps()); })},
    };
    return table;
}

Reply help()
{
    QByteArrayList usages;
    for (const Command& command : commandTable())
        usages << command.usage;
    return ok(usages.join(QByteArrayLiteral("; ")));
}

} // namespace

QByteArray controlReply(VirtualPad& pad, const QByteArray& line, const std::atomic<bool>& stopping)
{
    const QString text = QString::fromUtf8(line).trimmed();
    const int space = text.indexOf(QLatin1Char(' '));
    const QString name = space < 0 ? text : text.left(space);
    const QString args = space < 0 ? QString() : text.mid(space + 1);
    if (name == QLatin1String("help"))
        return help();
    for (const Command& command : commandTable()) {
        if (name == QLatin1String(command.name))
            return command.handler(pad, args, stopping);
    }
    return error(QStringLiteral("unknown command '%1' (try help)").arg(name));
}

} // namespace vpad
