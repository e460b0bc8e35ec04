// Figures for the pad link: pen-report intake, signature image assembly and
// saving, and what an idle poll tick costs the link thread.
#include "BenchImages.h"
#include "HostRequest.h"
#include "PadReports.h"
#include "SignatureFile.h"
#include "StreamingWhitener.h"
#include "USBHIDData.h"
#include "VirtualPad.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Two kinds of benchmark share this program. The link ones open a USBHIDData against the
// process-wide VirtualPad, which keeps its state between benchmarks, so it is reset before an
// engine is opened or built. The image ones leave the pad out and hand images from
// signatureImageOfSize to the signatureimage functions or to StreamingWhitener. main never enters
// the event loop, so each step is driven by direct calls such as onReadyRead and pollRead. Qt
// messages are dropped here so that logging does not weigh on the timings.
void quietMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The order matters: the reset drops what an earlier benchmark left on the shared pad, and
// clearing the records after connecting keeps the traffic of opening out of them.
std::unique_ptr<USBHIDData> openEngine()
{
    vpad::VirtualPad::instance().reset();
    auto engine = std::make_unique<USBHIDData>();
    engine->connectUSBHID();
    vpad::VirtualPad::instance().clearRecords();
    return engine;
}

void penReportIntake(benchmark::State& state)
{
    auto engine = openEngine();
    long long points = 0;
    QObject::connect(engine.get(), &USBHIDData::signatureData, [&points](int, int, int, int) { ++points; });
    const QByteArray report = penReport(0, 1000);
    int sequence = 0;
    for (auto _ : state) {
        // The copy shares its bytes with report until the write below detaches it, so each timed
        // pass includes one buffer copy. The sequence byte wraps from 255 to 0.
        QByteArray next = report;
        next[pad::kPenSequenceIndex] = char(sequence++ & 0xFF);
        engine->onReadyRead(next);
    }
    state.counters["reports/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["points/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(penReportIntake);

// Fetch, acknowledge, 512-byte packets, decode, whiten and save as PNG.
void signatureImageReceiveAndSave(benchmark::State& state)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("work");
    const QString previous = QDir::currentPath();
    // Paths relative to the working directory, even one level up, now fall inside the temporary
    // directory. The old directory is restored at the end, before dir is destroyed and removes its
    // tree.
    QDir::setCurrent(dir.filePath("work"));
    auto engine = openEngine();
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    pad.playSignature();
    // Drains what playing the signature queued, so that the timed loop starts with no report
    // pending and pays only for its own fetch.
    while (pad.pendingInputReports() > 0)
        engine->pollRead();
    const qint64 imageSize = pad.signatureImage().size();

    for (auto _ : state) {
        engine->sendCommand(pad::FetchSignatureImage, 0, QString(), QByteArray());
        while (pad.pendingInputReports() > 0)
            engine->pollRead();
    }
    state.SetBytesProcessed(state.iterations() * imageSize);
    state.counters["image bytes"] = double(imageSize);
    QDir::setCurrent(previous);
}
BENCHMARK(signatureImageReceiveAndSave)->Unit(benchmark::kMillisecond);

// The stages between an image's last packet and its file, one benchmark each,
// on the three image sizes of the round-trip figure.
void finishingStages(benchmark::internal::Benchmark* benchmark)
{
    for (int size : benchImageSizes())
        benchmark->Arg(size);
    benchmark->Unit(benchmark::kMillisecond);
}

void imageDecode(benchmark::State& state)
{
    const QByteArray file = signatureImageOfSize(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(signatureimage::decode(file));
}
BENCHMARK(imageDecode)->Apply(finishingStages);

void imageWhiten(benchmark::State& state)
{
    const QImage decoded = signatureimage::decode(signatureImageOfSize(int(state.range(0))));
    for (auto _ : state) {
        // Whitening changes the image in place, so each pass needs an unwhitened one. copy() is
        // deep and runs off the clock; a plain assignment would move the pixel copy into the timed
        // call, at its first write.
        state.PauseTiming();
        QImage image = decoded.copy();
        state.ResumeTiming();
        signatureimage::whitenBackground(image);
    }
}
BENCHMARK(imageWhiten)->Apply(finishingStages);

void imageEncode(benchmark::State& state)
{
    QImage image = signatureimage::decode(signatureImageOfSize(int(state.range(0))));
    signatureimage::whitenBackground(image);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = signatureimage::encodeFor(QStringLiteral("x.png"), image).size();
    state.counters["file bytes"] = double(bytes);
}
BENCHMARK(imageEncode)->Apply(finishingStages);

void imageWrite(benchmark::State& state)
{
    QImage image = signatureimage::decode(signatureImageOfSize(int(state.range(0))));
    signatureimage::whitenBackground(image);
    const QByteArray file = signatureimage::encodeFor(QStringLiteral("x.png"), image);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x_sig.png"));
    for (auto _ : state)
        benchmark::DoNotOptimize(signatureimage::write(path, file));
}
BENCHMARK(imageWrite)->Apply(finishingStages);

// The streamed path: every packet is decoded, whitened and encoded as it
// arrives, on the whitener's own thread; the whole image, and the file it gives.
void imageStreamed(benchmark::State& state)
{
    const QByteArray file = signatureImageOfSize(int(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        StreamingWhitener streamed;
        streamed.start();
        // The last packet may be short: with a payload of 500, a file of 1200 bytes goes in as
        // 500, 500 and 200.
        for (int at = 0; at < file.size(); at += pad::kPayloadSize)
            streamed.feed(file.constData() + at, qMin(pad::kPayloadSize, file.size() - at));
        bytes = streamed.finish().size();
    }
    state.counters["file bytes"] = double(bytes);
}
// Real time is needed because the work runs on the whitener's thread, which the benchmark thread's
// CPU time would leave out.
BENCHMARK(imageStreamed)->Apply(finishingStages)->UseRealTime();

// What is left after the last packet has been read, once the whitener has
// caught up with the packets before it (one poll tick apart on the wire).
void imageStreamedLastPacket(benchmark::State& state)
{
    constexpr auto kCatchUp = std::chrono::milliseconds(30);
    const QByteArray file = signatureImageOfSize(int(state.range(0)));
    // Offset of the last packet. Subtracting 1 keeps that packet from being empty when the size is
    // an exact multiple: with a payload of 500, 1000 bytes give 999 / 500 * 500 = 500, leaving a
    // full packet, and 1001 bytes give 1000, leaving one byte.
    const int lastPacket = (file.size() - 1) / pad::kPayloadSize * pad::kPayloadSize;
    for (auto _ : state) {
        state.PauseTiming();
        StreamingWhitener streamed;
        streamed.start();
        for (int at = 0; at < lastPacket; at += pad::kPayloadSize)
            streamed.feed(file.constData() + at, pad::kPayloadSize);
        std::this_thread::sleep_for(kCatchUp);
        state.ResumeTiming();
        streamed.feed(file.constData() + lastPacket, file.size() - lastPacket);
        benchmark::DoNotOptimize(streamed.finish());
    }
}
// The count is fixed because the library would otherwise choose it from the short timed part
// alone, while each pass also sleeps 30 ms off the clock. 100 passes sleep about 3 seconds per
// image size.
BENCHMARK(imageStreamedLastPacket)->Apply(finishingStages)->UseRealTime()->Iterations(100);

void idlePollTickOpen(benchmark::State& state)
{
    // Nothing is played on the pad after opening, so this times a poll without a signature to
    // deliver.
    auto engine = openEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->pollRead());
}
BENCHMARK(idlePollTickOpen);

void idlePollTickClosed(benchmark::State& state)
{
    vpad::VirtualPad::instance().reset();
    // This engine is never connected, so the tick measured here is just the isOpen check.
    USBHIDData engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.isOpen());
}
BENCHMARK(idlePollTickClosed);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
