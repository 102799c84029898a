// Start-up of zelchat to its first painted frame (offscreen platform) and its
// peak resident memory, next to the same figures of a minimal Qt Widgets
// program measured in the same run. Whole processes: each iteration spawns the
// program, waits for its "first-frame" line and reaps it with wait4() for its
// peak RSS. Goals: zelchat within 1.5x of the baseline's time, under 60 MB.
// Also measured: the first frame with the client's content (the login page),
// "content-frame"; its peak RSS is the one held to the memory goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double ms = 0;
    double peakMb = 0;
};

std::map<std::string, std::vector<Sample>> g_samples;
std::string g_home;

struct Run {
    const char* name;
    const char* program;
    const char* exitVariable; // set to 1: the program exits after that frame
    const char* line;         // the line it prints then
};

const Run kRuns[] = {
        {"minimal", ZEL_MINIMAL_BINARY, "ZELCHAT_EXIT_AFTER_FIRST_FRAME", "first-frame"},
        {"zelchat", ZELCHAT_BINARY, "ZELCHAT_EXIT_AFTER_FIRST_FRAME", "first-frame"},
        {"content", ZELCHAT_BINARY, "ZELCHAT_EXIT_AFTER_CONTENT_FRAME", "content-frame"},
};

// Runs the program until it prints its frame line; nothing on failure.
bool runOnce(const Run& run, Sample& sample) {
    const char* program = run.program;
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) && std::strncmp(*e, "XDG_", 4))
            env.emplace_back(*e);
    }
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    env.emplace_back(std::string(run.exitVariable) + "=1");
    env.emplace_back("XDG_DATA_HOME=" + g_home + "/data");
    env.emplace_back("XDG_CACHE_HOME=" + g_home + "/cache");
    env.emplace_back("XDG_CONFIG_HOME=" + g_home + "/config");
    env.emplace_back("XDG_RUNTIME_DIR=" + g_home + "/run");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    // The frame line may follow other lines (the content's follows the
    // window's first frame).
    const std::string wanted = run.line;
    std::string text;
    char buf[256];
    ssize_t n = 0;
    auto seen = [&] {
        return text.rfind(wanted, 0) == 0 || text.find("\n" + wanted) != std::string::npos;
    };
    while (!(seen() && text.back() == '\n') && (n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    const auto frame = std::chrono::steady_clock::now();
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!seen())
        return false;
    sample.ms = std::chrono::duration<double, std::milli>(frame - start).count();
    sample.peakMb = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return true;
}

// The processes are started in interleaved rounds (minimal, zelchat,
// content, minimal, ...) before the benchmarks report them, so that a change
// of the machine's load during the run hits all three alike.
constexpr int kRounds = 15;
std::map<std::string, std::size_t> g_reported;

void BM_StartToFrame(benchmark::State& state, const Run* run) {
    const std::vector<Sample>& samples = g_samples[run->name];
    for (auto _ : state) {
        std::size_t& next = g_reported[run->name];
        if (next >= samples.size()) {
            state.SkipWithError("the program did not report its frame");
            return;
        }
        const Sample& s = samples[next++];
        state.SetIterationTime(s.ms / 1000.0);
        state.counters["peak_rss_MB"] = s.peakMb;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()
                   ? 0
                   : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/zel-startup-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    g_home = tmpl;

    // Warm the page cache so both programs start from the same state.
    Sample warm;
    for (const Run& run : kRuns)
        runOnce(run, warm);
    for (int round = 0; round < kRounds; ++round) {
        for (const Run& run : kRuns) {
            Sample s;
            if (runOnce(run, s))
                g_samples[run.name].push_back(s);
        }
    }

    for (const Run& run : kRuns) {
        benchmark::RegisterBenchmark((std::string("StartToFrame/") + run.name).c_str(),
                                     BM_StartToFrame, &run)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(kRounds)
                ->ComputeStatistics("max", [](const std::vector<double>& v) {
                    return *std::max_element(v.begin(), v.end());
                });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::map<std::string, std::pair<double, double>> m;
    for (auto& [name, samples] : g_samples) {
        std::vector<double> ms, mb;
        for (const Sample& s : samples) {
            ms.push_back(s.ms);
            mb.push_back(s.peakMb);
        }
        m[name] = {median(ms), median(mb)};
        std::printf("%-8s median %.1f ms to %s, median peak RSS %.1f MB (%zu runs)\n", name.c_str(),
                    m[name].first,
                    name == "content" ? "the first frame with the login page" : "first frame",
                    m[name].second, samples.size());
    }
    if (m.count("minimal") && m.count("zelchat") && m["minimal"].first > 0) {
        const double ratio = m["zelchat"].first / m["minimal"].first;
        std::printf("zelchat/minimal start-up time ratio %.2f (goal <= 1.5): %s\n", ratio,
                    ratio <= 1.5 ? "met" : "NOT met");
    }
    if (m.count("minimal") && m.count("content") && m["minimal"].first > 0) {
        std::printf("content/minimal time ratio %.2f (reported; no goal)\n",
                    m["content"].first / m["minimal"].first);
        std::printf("zelchat peak RSS with the login page %.1f MB (goal < 60 MB): %s\n",
                    m["content"].second, m["content"].second < 60 ? "met" : "NOT met");
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
    return 0;
}
