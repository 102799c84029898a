// The chat page's hot paths with 10,000 conversations, each reported with a
// baseline timed in the same run:
// - rebuilding the list from a conversation sync and sorting it
//   (ratio_to_sort: over std::stable_sort of 10,000 plain keys);
// - one conversation update event: the row re-pointed, the list re-sorted,
//   the view told to redraw (same baseline);
// - painting one screen of rows into an image (ratio_to_text: over painting
//   the same number of rows of plain text).
// Goals: under 20 ms, 2 ms and 4 ms per operation.
#include "ChatBenchData.h"
#include "app/vm/ChatVM.h"
#include "bench/BenchMain.h"
#include "bench/BenchTiming.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/ConversationList.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

using namespace zel;
using namespace zel::bench;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConversations = 10000;

// Time per iteration with the baseline it is compared with.
void reportAgainst(benchmark::State& state, Clock::time_point start, const char* baselineName,
                   double baseline, const char* ratioName) {
    state.counters[baselineName] = baseline;
    state.counters[ratioName] = nsPerIteration<Clock>(state, start) / baseline;
}

double plainSortNs() {
    std::vector<std::int64_t> keys(kConversations);
    std::mt19937_64 rng(3);
    for (auto& k : keys) {
        k = std::int64_t(rng() % 40'000'000) + (rng() % 50 == 0 ? 1'000'000'000'000 : 0);
    }
    return bestNsPerCall<Clock>(50, [&] {
        std::vector<std::int64_t> copy = keys;
        std::stable_sort(copy.begin(), copy.end(), std::greater<>());
        benchmark::DoNotOptimize(copy.data());
    });
}

void BM_RebuildAndSort(benchmark::State& state) {
    ChatSession session(kConversations);
    std::shuffle(session.list.begin(), session.list.end(), std::mt19937(5));
    ChatVM vm(*session.app);
    const double baseline = plainSortNs();
    const auto start = Clock::now();
    for (auto _ : state) {
        vm.reloadRequestConversationList();
        benchmark::DoNotOptimize(vm.conversations().data());
    }
    reportAgainst(state, start, "sort_ns", baseline, "ratio_to_sort");
    state.counters["rows"] = double(vm.conversations().size());
}
BENCHMARK(BM_RebuildAndSort)->Unit(benchmark::kMillisecond);

void BM_UpdateEvent(benchmark::State& state) {
    ChatSession session(kConversations);
    QWidget window;
    window.resize(450, 800);
    auto* page = new ChatPage(*session.app, &window);
    page->setGeometry(window.rect());
    page->vm().reloadRequestConversationList();
    ConversationManager& manager = session.sdk->conversationManager();
    // Sync replaced the core's list: events now reach the page's model.
    std::int64_t ts = QDateTime::currentSecsSinceEpoch();
    std::mt19937 rng(9);
    std::vector<MessagePtr> messages;
    for (int i = 0; i < 4096; ++i) {
        const RecentConversationPtr& c = session.list.at(int(rng() % kConversations));
        messages.push_back(
                session.text(c->channel, QStringLiteral("新消息"), c->channel.channelID, ++ts));
    }
    const double baseline = plainSortNs();
    std::size_t next = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        manager.updateOrAddConversation(messages[next++ % messages.size()]);
    }
    reportAgainst(state, start, "sort_ns", baseline, "ratio_to_sort");
}
BENCHMARK(BM_UpdateEvent)->Unit(benchmark::kMillisecond);

void BM_PaintScreen(benchmark::State& state) {
    ChatSession session(kConversations);
    QWidget window;
    window.resize(450, 95 + 756); // nine rows in view
    auto* page = new ChatPage(*session.app, &window);
    page->setGeometry(window.rect());
    page->vm().reloadRequestConversationList();
    ConversationList* list = page->list();
    list->scrollToRow(120);
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    list->viewport()->render(&image); // asks for the avatars
    ChatSession::settle(800);
    list->viewport()->render(&image); // warms the avatar and glyph caches
    const int rows = list->lastPaintedRows();

    // The same number of rows of plain text: two lines and a fill each.
    const QFont title = Theme::font(16);
    const QFont line = Theme::font(14);
    QImage plain(image.size(), QImage::Format_ARGB32_Premultiplied);
    const double baseline = bestNsPerCall<Clock>(50, [&] {
        QPainter p(&plain);
        for (int i = 0; i < rows; ++i) {
            const QRect r(0, i * 84, plain.width(), 84);
            p.fillRect(r, Qt::white);
            p.setFont(title);
            p.setPen(Qt::black);
            p.drawText(r.adjusted(76, 17, -16, -43), QStringLiteral("会话 %1").arg(i));
            p.setFont(line);
            p.setPen(Qt::gray);
            p.drawText(r.adjusted(76, 45, -16, -17), QStringLiteral("第 %1 条消息").arg(i));
        }
    });

    const auto start = Clock::now();
    for (auto _ : state) {
        list->viewport()->render(&image);
    }
    reportAgainst(state, start, "text_ns", baseline, "ratio_to_text");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zel.*=false"));
    Theme::instance().apply(ThemeMode::light);
    return zel::bench::runBenchmarks(argc, argv);
}
