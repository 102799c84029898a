// Hot paths of the application core, each reported with a baseline timed in
// the same run:
// - the "conversation/sync" reply of 1,000 conversations made into the core's
//   objects (ratio_to_parse: time over a plain JSON parse of the same text);
// - emoji recognition over a long message (ratio_to_scan: time over a plain
//   scan of the same QString for surrogate pairs).
#include "app/datasource/ModelConvert.h"
#include "app/services/DefaultEmojiService.h"
#include "bench/BenchMain.h"
#include "bench/BenchTiming.h"
#include "sdk/model/MessageContentManager.h"
#include <QCoreApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

using namespace zel;

namespace {

using Clock = std::chrono::steady_clock;
using zel::bench::bestNsPerCall;
using zel::bench::nsPerIteration;

// prefix followed by the number (appending sidesteps a GCC 12 -Wrestrict
// false positive on "literal" + std::string).
std::string cat(const char* prefix, long long n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

// Builds one conversation per index, and every fourth one (i = 0, 4, 8, ...) is a group with
// channel_type 2. So 1,000 conversations give 250 group entries and 750 user entries. Each
// conversation carries exactly one recent message, which the benchmark's loss check relies on.
std::string syncReply(int conversations) {
    Json reply = Json::object();
    Json list = Json::array();
    Json users = Json::array();
    Json groups = Json::array();
    for (int i = 0; i < conversations; ++i) {
        const bool group = i % 4 == 0;
        const std::string id = cat(group ? "g" : "u", i);
        // Message ids start at 2^53+1, the first integer a double cannot hold exactly, and the
        // string field carries the same number.
        Json message = {{"header", {{"red_dot", 1}}},
                        {"setting", 0},
                        {"message_id", 9007199254740993ULL + std::uint64_t(i)},
                        {"message_idstr", std::to_string(9007199254740993ULL + std::uint64_t(i))},
                        {"client_msg_no", cat("c", i)},
                        {"message_seq", 100 + i},
                        {"from_uid", cat("u", i + 1)},
                        {"channel_id", id},
                        {"channel_type", group ? 2 : 1},
                        {"timestamp", 1700000000 + i},
                        {"payload",
                         {{"type", 1},
                          {"content", cat("今天下午三点开会，记得带上材料 ", i)},
                          {"mention", {{"uids", {"u1", "u2"}}}}}}};
        list.push_back({{"channel_id", id},
                        {"channel_type", group ? 2 : 1},
                        {"unread", i % 5},
                        {"timestamp", 1700000000 + i},
                        {"stick", i % 7 == 0 ? 1 : 0},
                        {"mute", 0},
                        {"recents", Json::array({message})},
                        {"extra",
                         {{"browse_to", 90 + i},
                          {"keep_message_seq", 95 + i},
                          {"keep_offset_y", 12},
                          {"draft", ""},
                          {"version", i}}}});
        if (group) {
            groups.push_back({{"group_no", id},
                              {"name", cat("群聊", i)},
                              {"notice", "公告"},
                              {"forbidden", 0},
                              {"invite", 1},
                              {"save", 1}});
        } else {
            users.push_back({{"uid", id},
                             {"name", cat("用户", i)},
                             {"remark", i % 3 == 0 ? "备注" : ""},
                             {"short_no", cat("s", i)},
                             {"online", 1},
                             {"last_offline", 1700000000},
                             {"category", i % 10 == 0 ? "system" : ""},
                             {"extra", {{"sex", 1}, {"source_desc", "搜索"}}}});
        }
    }
    reply["conversations"] = std::move(list);
    reply["users"] = std::move(users);
    reply["groups"] = std::move(groups);
    // Returned as text so that each timed iteration pays for parsing as well as conversion.
    return reply.dump();
}

void BM_ConversationSyncConvert(benchmark::State& state) {
    // Built once, outside the timed loop, so that only parsing and conversion are measured.
    const std::string text = syncReply(1000);
    MessageContentManager registry;
    // The baseline is the best of five rounds of five parses, taken with the same clock before the
    // loop starts.
    const double parseNs =
            bestNsPerCall<Clock>(5, [&] { benchmark::DoNotOptimize(JsonUtil::parse(text)); });
    std::size_t made = 0;
    // The whole loop is timed with steady_clock, the same clock as the baseline, so the two
    // figures are comparable.
    const auto start = Clock::now();
    for (auto _ : state) {
        const std::optional<Json> body = JsonUtil::parse(text);
        for (const Json& user : (*body)["users"]) {
            benchmark::DoNotOptimize(ModelConvert::userToChannelInfo(user));
        }
        for (const Json& group : (*body)["groups"]) {
            benchmark::DoNotOptimize(ModelConvert::groupToChannelInfo(group));
        }
        for (const Json& c : (*body)["conversations"]) {
            const RecentConversationPtr conversation = ModelConvert::toConversation(c, registry);
            // Counts conversations that kept their last message. With one recent message each, the
            // total must be 1,000 per iteration, e.g. 3,000 after 3 iterations.
            made += conversation->lastMessage ? 1 : 0;
        }
    }
    const double ns = nsPerIteration<Clock>(state, start);
    if (made != 1000 * std::size_t(state.iterations())) {
        state.SkipWithError("conversion lost conversations");
    }
    state.counters["parse_ns"] = parseNs;
    // Time per iteration includes the parse, so a ratio of 2.5 means that parse plus conversion
    // took two and a half bare parses.
    state.counters["ratio_to_parse"] = ns / parseNs;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ConversationSyncConvert)->Unit(benchmark::kMillisecond);

QString longText() {
    const QList<Emoji> all = DefaultEmojiService::shared().getAllEmoji();
    QString text;
    // Pieces are appended until the text reaches 20,000 UTF-16 units, so the last piece may
    // overshoot. Every third piece adds an emoji key, cycling through the service's list, and
    // every fifth adds U+263A.
    for (int i = 0; text.size() < 20000; ++i) {
        text += QStringLiteral("这是一段很长的聊天内容 with some ASCII words ");
        if (i % 3 == 0) {
            text += all[i % all.size()].key;
        }
        if (i % 5 == 0) {
            text += QChar(0x263A); // the one without its variation selector
        }
    }
    return text;
}

void BM_EmojiRecognition(benchmark::State& state) {
    const DefaultEmojiService& service = DefaultEmojiService::shared();
    const QString text = longText();
    const QRegularExpression& re = service.emojiRegExp();
    // The baseline is the best of five rounds of 200 plain passes that count high surrogates in
    // the same text.
    const double scanNs = bestNsPerCall<Clock>(200, [&] {
        int pairs = 0;
        for (const QChar c : text) {
            pairs += c.isHighSurrogate() ? 1 : 0;
        }
        benchmark::DoNotOptimize(pairs);
    });
    int found = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // Reset on each iteration so the counter reports the matches of a single pass.
        found = 0;
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // A match counts only if the service maps it to a non-empty image, so found can be
            // lower than the number of regex matches.
            found += service.getImage(m.captured()).isEmpty() ? 0 : 1;
        }
        benchmark::DoNotOptimize(found);
    }
    const double ns = nsPerIteration<Clock>(state, start);
    if (found == 0) {
        state.SkipWithError("no emoji recognised");
    }
    state.counters["emoji"] = found;
    state.counters["scan_ns"] = scanNs;
    state.counters["ratio_to_scan"] = ns / scanNs;
}
BENCHMARK(BM_EmojiRecognition)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Silences the application's logging categories so that log output is not timed with the
    // benchmarks.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.*=false"));
    return zel::bench::runBenchmarks(argc, argv);
}
