// Extraction speed and peak memory of updfinish's archive layer against
// Info-ZIP unzip on the same generated archives. Each round runs one tool as a
// child process into a fresh folder on the same disk; the child's wall time
// and peak resident memory are recorded. A smaller archive beside the large
// one shows whether memory grows with the archive. System calls per entry of
// both tools come from strace -c on two smaller archives of small files: the
// difference of their totals over the difference of their entry counts, so
// that start-up is left out. The shipped updfinish is also run whole, its
// question answered after a moment (AnsweredRun.h), timed from the answer key
// to the first entry created and to its exit.
//
//   bench_updfinish [Google Benchmark flags, e.g. --benchmark_filter=200MB]

#include "AnsweredRun.h"
#include "core/Extraction.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtractFlag = "--extract-child";
constexpr int kRounds = 5;
constexpr std::size_t kChunk = 1 << 16;
constexpr double kKilobytesPerMegabyte = 1024.0;
// How long the question stays open before the answer: a person reads it.
constexpr double kReadingSeconds = 1.0;

struct ArchiveShape
{
    std::string label;
    int smallFiles;
    std::size_t smallMinBytes;
    std::size_t smallSpanBytes;
    int folders;
    int largeFiles;
    std::size_t largeFileBytes;
};

// About 200 MB and about 50 MB of deflated archive, and 20,000 files of 0.3
// to 6 KB in 300 folders.
const std::vector<ArchiveShape> kShapes = {
    {"200MB", 3000, 1024, 15360, 30, 4, 90u << 20},
    {"50MB", 750, 1024, 15360, 30, 4, 22u << 20},
    {"20k-small", 20000, 300, 5700, 300, 0, 0},
};

// Two small-file archives for counting system calls per entry.
const std::vector<ArchiveShape> kTraceShapes = {
    {"trace-500", 500, 300, 5700, 30, 0, 0},
    {"trace-2500", 2500, 300, 5700, 30, 0, 0},
};

struct Sample
{
    double seconds;
    long peakKilobytes;
};

std::map<std::string, std::vector<Sample>> g_samples;
std::map<std::string, std::vector<bench::AnsweredRun>> g_answered;
std::unique_ptr<bench::AnswerBench> g_answerBench;

// Text-like bytes; the noisy kind mixes in stretches of random bytes so that
// it deflates only about two to one.
class Filler
{
public:
    void fill(std::vector<char>& buffer, bool noisy)
    {
        static const char* const words[] = {"update ", "record ", "signature ", "pad ",  "archive ", "entry ",
                                            "folder ", "notary ", "file ",      "time ", "\n",       "0123 "};
        std::size_t at = 0;
        while (at < buffer.size()) {
            if (noisy && m_random() % kNoiseOneIn == 0) {
                for (int i = 0; i < kNoiseLength && at < buffer.size(); ++i)
                    buffer[at++] = char(m_random());
                continue;
            }
            const char* word = words[m_random() % (sizeof words / sizeof *words)];
            for (std::size_t i = 0; word[i] && at < buffer.size(); ++i)
                buffer[at++] = word[i];
        }
    }

private:
    static constexpr unsigned kNoiseOneIn = 16;
    static constexpr int kNoiseLength = 64;
    std::mt19937 m_random{12345};
};

bool addEntry(zipFile archive, const std::string& name, std::size_t size, bool noisy, Filler& filler)
{
    zip_fileinfo info{};
    info.tmz_date = {0, 30, 10, 15, 5, 2023};
    if (zipOpenNewFileInZip64(archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0)
        != ZIP_OK)
        return false;
    std::vector<char> buffer(std::min(size, kChunk));
    for (std::size_t written = 0; written < size; written += buffer.size()) {
        buffer.resize(std::min(kChunk, size - written));
        filler.fill(buffer, noisy);
        if (zipWriteInFileInZip(archive, buffer.data(), unsigned(buffer.size())) != ZIP_OK)
            return false;
    }
    return zipCloseFileInZip(archive) == ZIP_OK;
}

bool generateArchive(const fs::path& path, const ArchiveShape& shape)
{
    zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!archive)
        return false;
    Filler filler;
    bool ok = true;
    for (int i = 0; ok && i < shape.smallFiles; ++i) {
        const std::string name = "data/part" + std::to_string(i % shape.folders) + "/file" + std::to_string(i) + ".txt";
        ok = addEntry(archive, name, shape.smallMinBytes + std::size_t(i * 7919) % shape.smallSpanBytes, false, filler);
    }
    for (int i = 0; ok && i < shape.largeFiles; ++i)
        ok = addEntry(archive, "bin/large" + std::to_string(i) + ".dat", shape.largeFileBytes, true, filler);
    return zipClose(archive, nullptr) == ZIP_OK && ok;
}

// The child side of a round: extract into the working directory.
int extractChild(const char* archive, const char* destination)
{
    if (::chdir(destination) != 0)
        return 3;
    updfinish::platform::initialise();
    const auto summary = updfinish::extractArchive(archive, [](const updfinish::EntryReport&) {});
    return summary.complete() ? 0 : 1;
}

Sample runChild(const std::vector<std::string>& command, bool mustSucceed = true)
{
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (mustSucceed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        std::fprintf(stderr, "%s failed with status %d\n", command.front().c_str(), status);
        std::exit(1);
    }
    return {elapsed.count(), usage.ru_maxrss};
}

std::vector<std::string> commandFor(const std::string& tool, const fs::path& archive, const fs::path& destination)
{
    if (tool == "unzip")
        return {"unzip", "-o", "-q", archive.string(), "-d", destination.string()};
    return {fs::read_symlink("/proc/self/exe").string(), kExtractFlag, archive.string(), destination.string()};
}

void registerRound(const std::string& tool, const ArchiveShape& shape, const fs::path& archive, const fs::path& work)
{
    const std::string name = "extract/" + tool + "/" + shape.label;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const fs::path destination = work / ("out-" + tool);
                                         fs::remove_all(destination);
                                         fs::create_directories(destination);
                                         ::sync(); // earlier rounds' writes must not be paid for by this one
                                         const Sample sample = runChild(commandFor(tool, archive, destination));
                                         state.SetIterationTime(sample.seconds);
                                         state.counters["peak_MB"] =
                                             double(sample.peakKilobytes) / kKilobytesPerMegabyte;
                                         g_samples[name].push_back(sample);
                                         fs::remove_all(destination);
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// The shipped program in a program folder of its own beside a link to the
// archive, which it deletes.
void registerAnsweredRound(const ArchiveShape& shape, const fs::path& archive, const fs::path& work)
{
    const std::string name = "answer/updfinish/" + shape.label;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     for (auto _ : state) {
                                         const fs::path folder = work / "out-answered";
                                         fs::remove_all(folder);
                                         fs::create_directories(folder);
                                         fs::copy_file(UPDFINISH_BINARY, folder / "updfinish");
                                         fs::create_hard_link(archive, folder / "update.zip");
                                         ::sync();
                                         const bench::AnsweredRun run = g_answerBench->run(
                                             folder / "updfinish", folder, "update.zip", kReadingSeconds);
                                         if (run.exitCode != 0 || run.firstCreatedMs < 0)
                                             state.SkipWithError("updfinish did not finish the update");
                                         state.SetIterationTime(run.exitMs / 1000);
                                         state.counters["first_created_ms"] = run.firstCreatedMs;
                                         state.counters["created_before_answer"] = run.createdBeforeTheAnswer;
                                         g_answered[shape.label].push_back(run);
                                         fs::remove_all(folder);
                                     }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// Rounds of the two tools alternate, so that a busy spell of the machine
// falls on both.
void registerAlternatingRounds(const ArchiveShape& shape, const fs::path& archive, const fs::path& work)
{
    for (int round = 0; round < kRounds; ++round) {
        registerRound("updfinish", shape, archive, work);
        registerRound("unzip", shape, archive, work);
        if (g_answerBench)
            registerAnsweredRound(shape, archive, work);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Peak memory of an updfinish child that finds no archive: what loading the
// program and its libraries costs before any extraction.
double idleChildMegabytes(const fs::path& work)
{
    const Sample idle = runChild(commandFor("updfinish", work / "missing.zip", work), false);
    return double(idle.peakKilobytes) / kKilobytesPerMegabyte;
}

// Total system calls of one run under strace -f -c.
long tracedCalls(const std::vector<std::string>& command, const fs::path& work)
{
    const fs::path report = work / "strace.txt";
    std::vector<std::string> traced{"strace", "-f", "-c", "-o", report.string()};
    traced.insert(traced.end(), command.begin(), command.end());
    runChild(traced);
    std::ifstream in(report);
    std::string line;
    long calls = -1;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(fields),
                                       std::istream_iterator<std::string>()};
        if (!words.empty() && words.back() == "total" && words.size() >= 5)
            calls = std::stol(words[3]);
    }
    return calls;
}

struct CallsPerEntry
{
    double updfinish = 0;
    double unzip = 0;
};

CallsPerEntry callsPerEntry(const fs::path& work)
{
    std::map<std::string, std::vector<long>> totals;
    for (const ArchiveShape& shape : kTraceShapes) {
        const fs::path archive = work / (shape.label + ".zip");
        if (!generateArchive(archive, shape))
            return {};
        for (const std::string tool : {"updfinish", "unzip"}) {
            const fs::path destination = work / ("trace-" + tool);
            fs::remove_all(destination);
            fs::create_directories(destination);
            totals[tool].push_back(tracedCalls(commandFor(tool, archive, destination), work));
            fs::remove_all(destination);
        }
        fs::remove(archive);
    }
    const double entries = kTraceShapes[1].smallFiles - kTraceShapes[0].smallFiles;
    auto perEntry = [&](const std::string& tool) { return double(totals[tool][1] - totals[tool][0]) / entries; };
    return {perEntry("updfinish"), perEntry("unzip")};
}

// The whole program from the answer key, against unzip's whole job.
void printAnswered()
{
    std::printf("\n%-10s %22s %14s %14s %7s %16s\n", "answered", "first created [ms]", "exit [ms]", "unzip [ms]",
                "ratio", "before answer");
    for (const ArchiveShape& shape : kShapes) {
        const auto& runs = g_answered[shape.label];
        const auto& theirs = g_samples["extract/unzip/" + shape.label];
        if (runs.empty() || theirs.empty())
            continue;
        std::vector<double> first;
        std::vector<double> exit;
        std::vector<double> unzip;
        int createdBefore = 0;
        for (const bench::AnsweredRun& run : runs) {
            first.push_back(run.firstCreatedMs);
            exit.push_back(run.exitMs);
            createdBefore += run.createdBeforeTheAnswer;
        }
        for (const Sample& sample : theirs)
            unzip.push_back(sample.seconds * 1000);
        std::printf("%-10s %22.1f %14.0f %14.0f %7.2f %16d\n", shape.label.c_str(), median(first), median(exit),
                    median(unzip), median(exit) / median(unzip), createdBefore);
    }
}

void printSummary(double idleMegabytes, const CallsPerEntry& calls)
{
    std::printf("\n%-10s %14s %14s %7s %16s %16s\n", "archive", "updfinish [ms]", "unzip [ms]", "ratio",
                "updfinish peak", "unzip peak");
    for (const ArchiveShape& shape : kShapes) {
        const auto& ours = g_samples["extract/updfinish/" + shape.label];
        const auto& theirs = g_samples["extract/unzip/" + shape.label];
        if (ours.empty() || theirs.empty())
            continue;
        auto seconds = [](const std::vector<Sample>& samples) {
            std::vector<double> values;
            for (const Sample& sample : samples)
                values.push_back(sample.seconds);
            return median(values);
        };
        auto peak = [](const std::vector<Sample>& samples) {
            long most = 0;
            for (const Sample& sample : samples)
                most = std::max(most, sample.peakKilobytes);
            return double(most) / kKilobytesPerMegabyte;
        };
        const double oursMs = seconds(ours) * 1000;
        const double theirsMs = seconds(theirs) * 1000;
        std::printf("%-10s %14.0f %14.0f %7.2f %13.1f MB %13.1f MB\n", shape.label.c_str(), oursMs, theirsMs,
                    oursMs / theirsMs, peak(ours), peak(theirs));
    }
    printAnswered();
    std::printf("updfinish child without an archive (program and libraries loaded): %.1f MB\n", idleMegabytes);
    std::printf("system calls per entry (strace -c, small files): updfinish %.1f, unzip %.1f\n", calls.updfinish,
                calls.unzip);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kExtractFlag) == 0)
        return extractChild(argv[2], argv[3]);

    benchmark::Initialize(&argc, argv);
    std::string pattern = (fs::temp_directory_path() / "bench-updfinish-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path work = pattern;
    g_answerBench = std::make_unique<bench::AnswerBench>();
    if (!g_answerBench->ready()) {
        std::fprintf(stderr, "no Xvfb: the answered rounds are left out\n");
        g_answerBench.reset();
    }
    for (const ArchiveShape& shape : kShapes) {
        const fs::path archive = work / ("update-" + shape.label + ".zip");
        if (!generateArchive(archive, shape)) {
            std::fprintf(stderr, "cannot generate %s\n", archive.c_str());
            fs::remove_all(work);
            return 1;
        }
        std::printf("%s: %.1f MB archive, %d entries\n", archive.filename().c_str(),
                    double(fs::file_size(archive)) / (1 << 20), shape.smallFiles + shape.largeFiles);
        registerAlternatingRounds(shape, archive, work);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(idleChildMegabytes(work), callsPerEntry(work));
    fs::remove_all(work);
    return 0;
}
