// Start-up: from starting the process to the first paint of its shown window, the window
// as the program builds it (settings file, probe and firmware check against the
// in-process simulator), beside a bare Qt start of an empty QMainWindow measured the same
// way. Each run starts this program anew as a child, which does what the program's main
// does and reports its stages on the system-wide steady clock.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/environment.h"
#include "app/mainwindow.h"
#include "bench/benchsupport.h"
#include "sim/server.h"

extern char** environ;

using namespace orvr;

namespace {

using Clock = std::chrono::steady_clock;

long long Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The child's report: one "stage nanoseconds" line per stage, on standard output.
void Report(const char* stage, long long at) {
    std::printf("%s %lld\n", stage, at);
}

// Quits once the window has painted for the first time.
class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            Report("painted", Now());
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

// As the program's main, with the settings file and the port of the benchmark's simulator.
int Child(int argc, char** argv, bool bare) {
    Report("main", Now());
    QApplication app(argc, argv);
    Report("application", Now());
    FirstPaint painted;
    if (bare) {
        QMainWindow window;
        window.installEventFilter(&painted);
        window.show();
        return app.exec();
    }
    Environment env = Environment::Real();
    env.exeDir = QString::fromLocal8Bit(argv[2]);
    env.port = static_cast<uint16_t>(std::atoi(argv[3]));
    TForm1 form(env);
    Report("built", Now());
    form.Create();
    Report("created", Now());
    form.installEventFilter(&painted);
    form.show();
    return app.exec();
}

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<sim::Server> server;
    std::string self;
    std::mutex mutex;
    std::vector<long long> requests;  // when each request arrived

    Setup() {
        server = std::make_unique<sim::Server>();
        server->setRequestHook([this](const std::string&) {
            const long long at = Now();
            const std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(at);
        });
        server->listen("127.0.0.1", 0);
        QFile ini(dir.filePath(QStringLiteral("OrvR.ini")));
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write("[System]\r\nIP=127.0.0.1\r\n");
        }
    }

    // Starts the child and reads its stages, in ms after the start; empty on failure.
    std::map<std::string, double> run(bool bare) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            requests.clear();
        }
        const std::string port = std::to_string(server->port());
        const std::string exeDir = dir.path().toStdString();
        std::vector<std::string> args{self, bare ? "--child-bare" : "--child-window", exeDir, port};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) {
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const long long start = Now();
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        int status = 0;
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return {};
        }
        std::map<std::string, double> stages;
        char name[32];
        long long at = 0;
        for (const char* line = text.c_str(); std::sscanf(line, "%31s %lld", name, &at) == 2;) {
            stages[name] = static_cast<double>(at - start) / 1e6;
            line = std::strchr(line, '\n');
            if (line == nullptr) {
                break;
            }
            ++line;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (!requests.empty()) {
            stages["first_request"] = static_cast<double>(requests.front() - start) / 1e6;
            stages["last_request"] = static_cast<double>(requests.back() - start) / 1e6;
        }
        stages["requests"] = static_cast<double>(requests.size());
        return stages.count("painted") ? stages : std::map<std::string, double>{};
    }
};

Setup* setup = nullptr;

// Stages as counters: the time from the start to each, averaged over the iterations.
void Measure(benchmark::State& state, bool bare, const std::vector<const char*>& names) {
    std::map<std::string, double> sums;
    for (auto _ : state) {
        const std::map<std::string, double> stages = setup->run(bare);
        if (stages.empty()) {
            state.SkipWithError("the child did not show its window");
            return;
        }
        state.SetIterationTime(stages.at("painted") / 1000.0);
        for (const char* n : names) {
            sums[n] += stages.count(n) ? stages.at(n) : 0;
        }
    }
    for (const auto& [name, sum] : sums) {
        state.counters[name + "_ms"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
    }
}

void BM_WindowStart(benchmark::State& state) {
    Measure(state, false,
            {"main", "application", "built", "first_request", "last_request", "requests", "created",
             "painted"});
}
BENCHMARK(BM_WindowStart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareQtStart(benchmark::State& state) {
    Measure(state, true, {"main", "application", "painted"});
}
BENCHMARK(BM_BareQtStart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::PreferOffscreen();
    if (argc >= 2 && std::strcmp(argv[1], "--child-bare") == 0) {
        return Child(argc, argv, true);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--child-window") == 0) {
        return Child(argc, argv, false);
    }
    // The simulator runs on a thread of its own; no Qt application is needed here.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    Setup built;
    built.self = QCoreApplication::applicationFilePath().toStdString();
    setup = &built;
    bench::MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const auto* window = recorder.find("BM_WindowStart");
    const auto* bare = recorder.find("BM_BareQtStart");
    if (window != nullptr && bare != nullptr) {
        auto c = [](const benchmark::BenchmarkReporter::Run* run, const char* name) {
            const auto it = run->counters.find(name);
            return it == run->counters.end() ? 0.0 : double(it->second);
        };
        std::printf(
            "start to first paint: the window %.1f ms (in main at %.1f, application %.1f, "
            "window built %.1f, %.0f requests from %.1f to %.1f, settings and probe done "
            "%.1f); a bare QMainWindow %.1f ms (in main at %.1f, application %.1f)\n",
            window->GetAdjustedRealTime(), c(window, "main_ms"), c(window, "application_ms"),
            c(window, "built_ms"), c(window, "requests_ms"), c(window, "first_request_ms"),
            c(window, "last_request_ms"), c(window, "created_ms"), bare->GetAdjustedRealTime(),
            c(bare, "main_ms"), c(bare, "application_ms"));
    }
    benchmark::Shutdown();
    setup = nullptr;
    return 0;
}
