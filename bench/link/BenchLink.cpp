// Figures for the pad link: pen-report intake, signature image assembly and
// saving, and what an idle poll tick costs the link thread.
#include "PadReports.h"
#include "ProcessValues.h"
#include "USBHIDData.h"
#include "VirtualPad.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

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
    QDir::setCurrent(dir.filePath("work"));
    auto engine = openEngine();
    vpad::VirtualPad& pad = vpad::VirtualPad::instance();
    pad.playSignature();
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

void idlePollTickOpen(benchmark::State& state)
{
    auto engine = openEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->pollRead());
}
BENCHMARK(idlePollTickOpen);

void idlePollTickClosed(benchmark::State& state)
{
    vpad::VirtualPad::instance().reset();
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
