// orvctl read of six curves at the longest line a reply may carry, beside its floor in
// the same run: the seven bare loopback exchanges with the same replies (six curves and
// the chart details) plus the seven fixed 50 ms waits. Measured twice: the real program
// started as a process (its start-up included), and the same command in-process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "bench/fullcurve.h"
#include "cli/orvctl.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "sim/server.h"

// The child started by posix_spawn inherits this environment.
extern char** environ;

using namespace orvr;

namespace {

using Clock = std::chrono::steady_clock;
// Six curve reads plus the chart details.
constexpr int kExchanges = 7;
constexpr int kWaitMs = 50;

// Converts to fractional milliseconds, so sub-millisecond exchanges are not rounded away.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs a simulated server on loopback with its store in a temporary directory. replyBytes holds
// the expected reply length of each exchange, in the order floorMs sends them.
struct Setup {
    QTemporaryDir store;
    std::unique_ptr<sim::Server> server;
    std::vector<int> replyBytes;

    Setup() {
        sim::Options options;
        options.busyMs = 0;
        options.points = sim::Model::kMaxPoints;
        options.storeDir = store.path().toStdString();
        server = std::make_unique<sim::Server>(options);
        // Port 0 lets the system choose a free port; server->port() reads it afterwards.
        server->listen("127.0.0.1", 0);
        sim::Model& model = server->model();
        for (int channel = 1; channel <= 6; ++channel) {
            model.respond(cmd::Channel(channel).toStdString());
            model.respond(cmd::Measure().toStdString());
            const std::string line = bench::FullLengthLine(channel);
            // The length is taken before "\r\n" is appended, and floorMs compares each reply's
            // size against it.
            replyBytes.push_back(static_cast<int>(line.size()));
            server->setOverride(cmd::Meas(channel).toStdString(), line + "\r\n");
        }
        // The seventh entry, for the chart details request.
        replyBytes.push_back(static_cast<int>(model.chartDetailsLine().size()));
    }

    // The floor: the same seven requests without the wait, plus seven waits.
    double floorMs() const {
        Bounds bounds;
        // With no wait, only the bare exchanges are timed; the waits are then added as a fixed
        // sum.
        bounds.waitMs = 0;
        double total = 0;
        for (int i = 0; i < kExchanges; ++i) {
            // i = 0 … 5 sends Meas(1 … 6) and i = 6 sends ChartDetails, matching the order of
            // replyBytes.
            const QString command = i < 6 ? cmd::Meas(i + 1) : cmd::ChartDetails();
            const auto start = Clock::now();
            const ExchangeResult r = Exchange("127.0.0.1", server->port(), command, bounds);
            total += Ms(Clock::now() - start);
            if (r.failure != Failure::None ||
                r.reply.size() != replyBytes[static_cast<std::size_t>(i)]) {
                // Any failure or length mismatch returns −1, and both benchmarks then stop with an
                // error.
                return -1;
            }
        }
        // For example, seven exchanges of 1.2 ms each give 8.4 + 7 × 50 = 358.4 ms.
        return total + kExchanges * kWaitMs;
    }

    std::vector<std::string> arguments() const {
        // The first element is the program name, as both argv for posix_spawn and cli::Run's
        // argument list expect.
        return {"orvctl", "--host", "127.0.0.1", "--port", std::to_string(server->port()), "read"};
    }
};

Setup* setup = nullptr;

std::string besideMe(const char* name) {
    char self[4096];
    // readlink does not null-terminate, so only n bytes are used. On failure the path is empty and
    // the result is `name` alone.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    // With no slash, rfind gives npos, npos + 1 wraps to 0, and the prefix is empty.
    return path.substr(0, path.rfind('/') + 1) + name;
}

// The program's exit code, its standard output in `out`; -1 when it could not run.
int Spawn(const std::string& program, const std::vector<std::string>& args, const char* out) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        // The pointers point into `args`, which must outlive the spawn.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the child's standard output (descriptor 1) on `out`, truncated each time, so the CSV
    // stays out of the benchmark console.
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so `program` must be a path.
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // waitpid blocks until the child ends. A child ended by a signal counts as −1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Report(benchmark::State& state, double totalMs, double floorMs) {
    using C = benchmark::Counter;
    // kAvgIterations divides by the iteration count; with one iteration per repetition, that is
    // the value itself.
    state.counters["floor_ms"] = C(floorMs, C::kAvgIterations);
    state.counters["above_floor_ms"] = C(totalMs - floorMs, C::kAvgIterations);
}

// Each figure is the median of nine single reads: a stall of the shared machine spoils one
// read, not the figure.
void BM_OrvctlReadProgram(benchmark::State& state) {
    const std::string program = besideMe("orvctl");
    const std::string out = setup->store.filePath(QStringLiteral("out.csv")).toStdString();
    double total = 0;
    double floor = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int code = Spawn(program, setup->arguments(), out.c_str());
        const double ms = Ms(Clock::now() - start);
        // The floor is measured right after each read, so both see the same state of the machine.
        // It falls outside the manual time.
        const double f = setup->floorMs();
        if (code != 0 || f < 0) {
            state.SkipWithError("orvctl read or its floor failed");
            return;
        }
        // Manual time records only the read, so the floor's exchanges do not count toward it.
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        floor += f;
    }
    Report(state, total, floor);
}
BENCHMARK(BM_OrvctlReadProgram)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_OrvctlReadInProcess(benchmark::State& state) {
    // A fixed locale and clock keep the output the same from read to read. `out` only counts
    // bytes, and `err` is discarded.
    cli::Environment env;
    env.locale = QLocale::c();
    env.clock = [] { return QDateTime(QDate(2025, 12, 9), QTime(14, 3, 27)); };
    std::size_t bytes = 0;
    env.out = [&bytes](const QByteArray& b) {
        bytes += static_cast<std::size_t>(b.size());
        return true;
    };
    env.err = [](const QByteArray&) {};
    QStringList args;
    for (const std::string& a : setup->arguments()) {
        args << QString::fromStdString(a);
    }
    double total = 0;
    double floor = 0;
    for (auto _ : state) {
        // Reset each iteration, so csv_bytes reports the last read alone.
        bytes = 0;
        const auto start = Clock::now();
        const int code = cli::Run(args, env);
        const double ms = Ms(Clock::now() - start);
        const double f = setup->floorMs();
        // A read that wrote nothing counts as a failure, like a non-zero exit code.
        if (code != 0 || bytes == 0 || f < 0) {
            state.SkipWithError("orvctl read or its floor failed");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        floor += f;
    }
    Report(state, total, floor);
    state.counters["csv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OrvctlReadInProcess)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Stops on unknown flags before the server is started.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The server lives on the stack across every benchmark and is reached through `setup`.
    Setup s;
    setup = &s;
    bench::MedianRecorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printed after Shutdown; the reporter still holds the recorded runs.
    for (const char* name : {"BM_OrvctlReadProgram", "BM_OrvctlReadInProcess"}) {
        if (const auto* run = reporter.find(name)) {
            std::printf("%s: %.1f ms, floor %.1f ms, above the floor %.1f ms\n", name,
                        run->GetAdjustedRealTime(), run->counters.at("floor_ms").value,
                        run->counters.at("above_floor_ms").value);
        }
    }
    return 0;
}
