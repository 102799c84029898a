// Start-up of zelchat to its first painted frame (offscreen platform) and its
// peak resident memory, next to the same figures of a minimal Qt Widgets
// program measured in the same run. Whole processes: each iteration spawns the
// program, waits for its "first-frame" line and reaps it with wait4() for its
// peak RSS. Goals: zelchat within 1.5x of the baseline's time, under 60 MB.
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

// Runs `program` until it prints its first-frame line; nothing on failure.
bool runOnce(const char* program, Sample& sample) {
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
    env.emplace_back("ZELCHAT_EXIT_AFTER_FIRST_FRAME=1");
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
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while (text.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    const auto frame = std::chrono::steady_clock::now();
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (text.rfind("first-frame", 0) != 0)
        return false;
    sample.ms = std::chrono::duration<double, std::milli>(frame - start).count();
    sample.peakMb = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return true;
}

void BM_StartToFirstFrame(benchmark::State& state, const char* name, const char* program) {
    for (auto _ : state) {
        Sample s;
        if (!runOnce(program, s)) {
            state.SkipWithError("the program did not report its first frame");
            return;
        }
        state.SetIterationTime(s.ms / 1000.0);
        state.counters["peak_rss_MB"] = s.peakMb;
        g_samples[name].push_back(s);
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
    runOnce(ZEL_MINIMAL_BINARY, warm);
    runOnce(ZELCHAT_BINARY, warm);

    for (const char* name : {"minimal", "zelchat"}) {
        benchmark::RegisterBenchmark(
                (std::string("StartToFirstFrame/") + name).c_str(), BM_StartToFirstFrame, name,
                std::string(name) == "zelchat" ? ZELCHAT_BINARY : ZEL_MINIMAL_BINARY)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(9)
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
        std::printf("%-8s median %.1f ms to first frame, median peak RSS %.1f MB (%zu runs)\n",
                    name.c_str(), m[name].first, m[name].second, samples.size());
    }
    if (m.count("minimal") && m.count("zelchat") && m["minimal"].first > 0) {
        const double ratio = m["zelchat"].first / m["minimal"].first;
        std::printf("zelchat/minimal start-up time ratio %.2f (goal <= 1.5): %s\n", ratio,
                    ratio <= 1.5 ? "met" : "NOT met");
        std::printf("zelchat peak RSS %.1f MB (goal < 60 MB): %s\n", m["zelchat"].second,
                    m["zelchat"].second < 60 ? "met" : "NOT met");
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
    return 0;
}
