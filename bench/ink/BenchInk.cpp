// Figures for the pen recording: what recording one point costs, what it adds
// to the pen's way through the signing session and the request service, the bytes a signature keeps
// while its request runs, and the time to write its InkML.
#include "InkRecording.h"
#include "PenClock.h"
#include "PenReports.h"
#include "RequestService.h"
#include "SignatureScript.h"
#include "SigningSession.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Points = std::vector<vpad::VirtualPad::Point>;

// The virtual pad's handwritten signature, as the pad streams it.
const Points& builtInPoints()
{
    static const Points points = vpad::penPoints(vpad::builtInSignature());
    return points;
}

// A long signature: the built-in one again and again, to the given number of reports.
Points pointsOfReports(int reports)
{
    Points points;
    const Points& signature = builtInPoints();
    while (int(points.size()) < reports * ink::InkRecording::kPointsPerReport)
        points.insert(points.end(), signature.begin(), signature.end());
    points.resize(size_t(reports) * ink::InkRecording::kPointsPerReport);
    return points;
}

Points pointsFor(const benchmark::State& state)
{
    return state.range(0) == 0 ? builtInPoints() : pointsOfReports(int(state.range(0)));
}

void record(ink::InkRecording& recording, const Points& points)
{
    recording.start();
    for (size_t index = 0; index < points.size(); ++index) {
        const int report = int(index) / ink::InkRecording::kPointsPerReport;
        recording.addPoint(points[index].x, points[index].y, points[index].pressure, report & 0xFF, 8 * (report + 1));
    }
}

void reportSize(benchmark::State& state, const ink::InkRecording& recording)
{
    state.counters["reports"] = recording.reportCount();
    state.counters["points"] = recording.pointCount();
    state.counters["bytes_kept"] = double(recording.bytesKept());
    state.counters["bytes_per_point"] = double(recording.bytesKept()) / recording.pointCount();
}

// Arg 0: the built-in signature; otherwise that many full reports.
void signatureSizes(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("reports")->Arg(0)->Arg(32)->Arg(256);
}

void recordSignature(benchmark::State& state)
{
    const Points points = pointsFor(state);
    ink::InkRecording recording;
    for (auto _ : state) {
        record(recording, points);
        benchmark::DoNotOptimize(recording.pointCount());
    }
    state.counters["time_per_point"] = benchmark::Counter(double(state.iterations()) * double(points.size()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    reportSize(state, recording);
}
BENCHMARK(recordSignature)->Apply(signatureSizes);

// The pen's way through the session and the service as the link drives it, per
// report: the read announced, then its 80 points, for a live request whose
// points go on to a listener (as to the web door), with and without its ink
// recorded. Arg 1: ink. The difference is what recording adds to every
// report's way to the page.
void penThroughTheService(benchmark::State& state)
{
    const bool ink = state.range(0) != 0;
    const Points points = pointsOfReports(256);
    requests::RequestService service;
    session::SigningSession session(&service);
    service.setPadConnected(true);
    qint64 passedOn = 0;
    QObject::connect(&service, &requests::RequestService::penMoved, [&passedOn] { ++passedOn; });
    requests::Request request;
    request.target.handBack = true;
    request.live = true;
    request.ink = ink;
    size_t index = 0;
    for (auto _ : state) {
        if (index == 0)
            service.submit(request); // a fresh recording every 256 reports, as a long signature
        const int sequence = int(index / ink::InkRecording::kPointsPerReport) & 0xFF;
        session.onPenRead(sequence, contract::penClockMs());
        for (int point = 0; point < ink::InkRecording::kPointsPerReport; ++point, ++index)
            session.onPen(points[index].x, points[index].y, points[index].pressure, sequence);
        index %= points.size();
    }
    benchmark::DoNotOptimize(passedOn);
    state.SetLabel(ink ? "live with ink" : "live");
    state.counters["time_per_report"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(penThroughTheService)->ArgName("ink")->Arg(0)->Arg(1);

void writeInkML(benchmark::State& state)
{
    ink::InkRecording recording;
    record(recording, pointsFor(state));
    const ink::InkDevice pad = ink::signingPad();
    for (auto _ : state) {
        const QString document = recording.toInkML(pad);
        benchmark::DoNotOptimize(document.constData());
    }
    state.counters["inkml_bytes"] = double(recording.toInkML(pad).toUtf8().size());
    reportSize(state, recording);
}
BENCHMARK(writeInkML)->Apply(signatureSizes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
