// zelchat-server-load: end-to-end messaging load against a real
// zelchat-server on loopback. Prints a JSON summary on stdout and one line
// per run on stderr; exits 1 when a run fails, 2 when a goal is missed.
#include "LoadPlan.h"
#include "LoadRun.h"

#include <nlohmann/json.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

#ifndef ZEL_SERVER_BINARY
// With no build-time default, --server must be given; otherwise main prints a message and exits 1.
#define ZEL_SERVER_BINARY ""
#endif

namespace {

// Defaults match the goal options' defaults and are overwritten from the command line.
struct Goals {
    double recvsPerSecond = 20000; // as-fast-as-possible runs
    double p99Ms = 50;             // runs at an offered rate
    double peakRssMiB = 100;       // every run
};

// A run whose offered_rate is a string is judged on RECV throughput; any other run is judged on
// p99 latency. Peak memory counts as met only when the run holds a number for it, so a run without
// that measurement misses the goal. Only boolean entries are verdicts; the numeric entries record
// the threshold used.
nlohmann::ordered_json judge(const nlohmann::ordered_json& run, const Goals& goals) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    bool fast = run["offered_rate"].is_string();
    if (fast) {
        out["recvs_per_s_at_least"] = goals.recvsPerSecond;
        out["recvs_per_s_met"] = run["recvs_per_s"].get<double>() >= goals.recvsPerSecond;
    } else {
        out["p99_ms_under"] = goals.p99Ms;
        out["p99_met"] = run["latency_ms"]["p99"].get<double>() < goals.p99Ms;
    }
    out["peak_rss_mib_under"] = goals.peakRssMiB;
    out["peak_rss_met"] = run["server_peak_rss_mib"].is_number() &&
                          run["server_peak_rss_mib"].get<double>() < goals.peakRssMiB;
    // Everything sent must have arrived, whatever the speed.
    out["all_delivered"] = run["totals"]["undelivered"].get<std::int64_t>() == 0 &&
                           run["totals"]["recv_failures"].get<std::int64_t>() == 0 &&
                           run["totals"]["send_refusals"].get<std::int64_t>() == 0;
    return out;
}

// Only boolean entries are checked, so the threshold numbers beside them never fail a run; an
// empty object counts as met.
bool allMet(const nlohmann::ordered_json& goals) {
    for (const auto& [key, value] : goals.items()) {
        if (value.is_boolean() && !value.get<bool>()) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Per-packet framing notes of the codec would swamp the output.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.sdk.info=false"));

    QCommandLineParser p;
    p.setApplicationDescription(
            "Messaging load against a zelchat-server started in memory on loopback.");
    p.addHelpOption();
    zel::bench::LoadPlan d;
    // Each option takes one value, and its default comes from a default-built LoadPlan, so help
    // shows the real defaults.
    auto opt = [&p](const char* name, const char* help, const QString& def) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help),
                             QStringLiteral("value"), def);
        p.addOption(o);
        return o;
    };
    auto oServer = opt("server", "zelchat-server binary", QStringLiteral(ZEL_SERVER_BINARY));
    auto oRuns = opt("runs",
                     "comma-separated runs: 'max' (as fast as batching allows) or an offered "
                     "total rate in messages per second",
                     QStringLiteral("max,2000"));
    auto oUsers = opt("users", "clients, one user each", QString::number(d.users));
    auto oGroup = opt("group-size", "members per group", QString::number(d.groupSize));
    auto oBatch = opt("batch", "SENDs per WebSocket message", QString::number(d.batch));
    auto oInterval = opt("interval-ms", "batch interval per client", QString::number(d.intervalMs));
    auto oWindow = opt("window", "SENDs without SENDACK per client", QString::number(d.window));
    auto oPing = opt("ping-ms", "heartbeat interval", QString::number(d.pingMs));
    auto oWarmup =
            opt("warmup-ms", "sending before the measured window", QString::number(d.warmupMs));
    auto oDuration = opt("duration-ms", "measured window", QString::number(d.durationMs));
    auto oDrain = opt("drain-ms", "longest wait for late deliveries", QString::number(d.drainMs));
    auto oThreads = opt("threads", "generator threads", QString::number(d.threads));
    auto oGoalRecvs = opt("goal-recvs", "RECV/s goal of 'max' runs", QStringLiteral("20000"));
    auto oGoalP99 = opt("goal-p99-ms", "p99 goal of rate runs", QStringLiteral("50"));
    auto oGoalRss = opt("goal-rss-mib", "server peak memory goal", QStringLiteral("100"));
    QCommandLineOption oServerArg(QStringLiteral("server-arg"),
                                  QStringLiteral("extra server argument (repeatable)"),
                                  QStringLiteral("arg"));
    p.addOption(oServerArg);
    p.process(app);

    // A value that is not an integer ends the program with exit code 1, naming the option's first
    // name.
    auto num = [&p](const QCommandLineOption& o, int& out) {
        bool ok = false;
        int v = p.value(o).toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "bad value for --%s\n", qPrintable(o.names().first()));
            std::exit(1);
        }
        out = v;
    };
    zel::bench::LoadPlan base;
    base.serverBinary = p.value(oServer);
    // Password hashing is not what is measured; registering 100 users stays quick.
    base.serverArgs = QStringList{"--pbkdf2-iterations", "1000"} + p.values(oServerArg);
    num(oUsers, base.users);
    num(oGroup, base.groupSize);
    num(oBatch, base.batch);
    num(oInterval, base.intervalMs);
    num(oWindow, base.window);
    num(oPing, base.pingMs);
    num(oWarmup, base.warmupMs);
    num(oDuration, base.durationMs);
    num(oDrain, base.drainMs);
    num(oThreads, base.threads);
    Goals goals;
    goals.recvsPerSecond = p.value(oGoalRecvs).toDouble();
    goals.p99Ms = p.value(oGoalP99).toDouble();
    goals.peakRssMiB = p.value(oGoalRss).toDouble();
    if (base.serverBinary.isEmpty()) {
        std::fprintf(stderr, "--server is needed\n");
        return 1;
    }

    nlohmann::ordered_json summary{{"runs", nlohmann::ordered_json::array()}};
    bool failed = false;
    bool missed = false;
    // Example: "max,2000" gives a run named "max", then "rate-2000" with rate 2000. Each run
    // starts from a copy of base, so no run's plan leaks into the next.
    for (const QString& spec : p.value(oRuns).split(',', Qt::SkipEmptyParts)) {
        zel::bench::LoadPlan plan = base;
        // A "max" run leaves plan.rate as it is in base.
        if (spec.trimmed() == QLatin1String("max")) {
            plan.name = QStringLiteral("max");
        } else {
            bool ok = false;
            plan.rate = spec.trimmed().toDouble(&ok);
            // A bad spec ends the program at once with code 1, and the summary of earlier runs is
            // not printed.
            if (!ok || plan.rate <= 0) {
                std::fprintf(stderr, "bad run '%s'\n", qPrintable(spec));
                return 1;
            }
            plan.name = QStringLiteral("rate-%1").arg(spec.trimmed());
        }
        zel::bench::LoadRun run(plan);
        // A failed run is kept in the summary with its error, and the remaining runs still go
        // ahead.
        if (auto err = run.run()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(plan.name), qPrintable(*err));
            summary["runs"].push_back(
                    {{"run", plan.name.toStdString()}, {"error", err->toStdString()}});
            failed = true;
            continue;
        }
        nlohmann::ordered_json result = run.result();
        result["goals"] = judge(result, goals);
        // Once any run misses a goal, missed stays set for the rest of the loop.
        missed = missed || !allMet(result["goals"]);
        summary["runs"].push_back(result);
        std::fprintf(stderr, "%s\n", qPrintable(run.humanLine()));
    }
    std::printf("%s\n", summary.dump(2).c_str());
    // A failed run outranks a missed goal: 1 beats 2, and 0 only when neither happened.
    return failed ? 1 : missed ? 2 : 0;
}
