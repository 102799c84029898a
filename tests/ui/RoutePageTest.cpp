/*
 * Checks RoutePage: a page with a header and a root view built by a factory, onto which views are
 * pushed, each with a RouteContextConfig. The top config decides the header title and whether a
 * finish button shows, and popping brings back the title and button of the view below. The finish
 * button's disabled and loading state is held by the page, not by a config, so it carries over
 * between pushed views. The leading button closes the page at its root and goes back once a view
 * is pushed. Each test gets a fresh page from the fixture, sized 340×600 and shown.
 */
#include "ui/nav/RoutePage.h"
#include "UiTestUtil.h"
#include "ui/nav/VekViewQueue.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ZelButton.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

namespace {

// Builds a config with a title and, optionally, a finish button and its callback; most pushes need
// only the title.
RouteContextConfig titled(const QString& title, bool finish = false,
                          std::function<void()> onFinish = {}) {
    RouteContextConfig config;
    config.title = title;
    config.showFinishButton = finish;
    config.onFinish = std::move(onFinish);
    return config;
}

struct RoutePageFixture : ::testing::Test {
    // The close callback only counts, so a test can tell whether the leading button closed the
    // page or went back.
    RoutePageFixture()
        : page(
                  QStringLiteral("频道设置"), [this] { ++closed; },
                  [](RoutePage&) { return new QLabel(QStringLiteral("root")); }) {
        page.resize(340, 600);
        page.show();
    }

    // Declared before page, so it is constructed first and destroyed last, spanning the page's
    // whole life.
    InstantMotion instant;
    int closed = 0;
    RoutePage page;
};

} // namespace

TEST_F(RoutePageFixture, HeaderTitleFollowsTheTopView) {
    EXPECT_EQ(page.headerTitle(), QStringLiteral("频道设置"));
    page.push(new QLabel(), titled(QStringLiteral("群成员")));
    page.push(new QLabel(), titled(QStringLiteral("群管理")));
    EXPECT_EQ(page.headerTitle(), QStringLiteral("群管理"));
    // pushViewCount() leaves out the root view: two pushes give 2.
    EXPECT_EQ(page.pushViewCount(), 2);
    page.pop();
    EXPECT_EQ(page.headerTitle(), QStringLiteral("群成员"));
    EXPECT_EQ(page.pushViewCount(), 1);
    // The page's queue holds only pushed views, so its count matches pushViewCount() after the
    // pop.
    EXPECT_EQ(page.queue().viewCount(), 1);
    page.popToRoot();
    EXPECT_EQ(page.headerTitle(), QStringLiteral("频道设置"));
    EXPECT_EQ(page.pushViewCount(), 0);
    // Returning to the root drops every pushed config, not just the top one.
    EXPECT_TRUE(page.routeConfigs().isEmpty());
}

TEST_F(RoutePageFixture, FinishButtonShowsOnlyForTheTopConfigThatAsks) {
    int finished = 0;
    RouteContextConfig withFinish = titled(QStringLiteral("群名称"), true, [&] { ++finished; });
    page.push(new QLabel(), withFinish);
    EXPECT_TRUE(page.finishButtonVisible());
    click(page.finishButton());
    EXPECT_EQ(finished, 1);

    page.push(new QLabel(), titled(QStringLiteral("群公告")));
    // The top config has no finish button, so it is hidden even though a config below asks for
    // one. Popping shows it again.
    EXPECT_FALSE(page.finishButtonVisible());
    page.pop();
    EXPECT_TRUE(page.finishButtonVisible());
}

TEST_F(RoutePageFixture, FinishStateBelongsToThePage) {
    RoutePage* given = nullptr;
    RouteContextConfig config;
    config.title = QStringLiteral("备注");
    config.showFinishButton = true;
    // onFinishContext runs during push and receives the page itself. The assert right after push,
    // before any click, shows that.
    config.onFinishContext = [&](RoutePage& p) { given = &p; };
    page.push(new QLabel(), config);
    ASSERT_EQ(given, &page);

    // Setting disabled and loading through the page changes the finish button at once.
    given->disable(true);
    given->loading(true);
    EXPECT_TRUE(page.finishButtonDisable());
    EXPECT_FALSE(page.finishButton()->isEnabled());
    EXPECT_TRUE(page.finishButton()->isLoading());

    // A later view with a finish button sees the same state.
    page.push(new QLabel(), titled(QStringLiteral("下一步"), true));
    // The new config never touched these flags, yet the button stays disabled: the state lives on
    // the page.
    EXPECT_FALSE(page.finishButton()->isEnabled());
    given->disable(false);
    given->loading(false);
    EXPECT_TRUE(page.finishButton()->isEnabled());
    EXPECT_FALSE(page.finishButton()->isLoading());
}

// At the root the leading button shows "close" and calls the close callback. After a push it shows
// "back" and only pops, so closed stays 1.
TEST_F(RoutePageFixture, LeadingButtonClosesAtRootAndGoesBackWhenPushed) {
    click(page.leadingButton());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(page.leadingButton()->iconName(), QStringLiteral("close"));

    page.push(new QLabel(), titled(QStringLiteral("群成员")));
    EXPECT_TRUE(page.backButtonShown());
    EXPECT_EQ(page.leadingButton()->iconName(), QStringLiteral("back"));
    click(page.leadingButton());
    EXPECT_EQ(page.pushViewCount(), 0);
    EXPECT_EQ(closed, 1);
}

TEST_F(RoutePageFixture, RouteDataIsShared) {
    page.setRouteData(QStringLiteral("g1"));
    ASSERT_TRUE(page.routeData().has_value());
    EXPECT_EQ(std::any_cast<QString>(page.routeData()), QStringLiteral("g1"));
    // The header height is fixed at 56 pixels.
    EXPECT_EQ(RoutePage::kHeaderHeight, 56);
}
