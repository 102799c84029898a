/*
 * Tests VekLayout's split between a narrow and a normal window and the placement of its tab column
 * and two view queues. The fixture's tab factory records every ScreenSize it is asked for, and its
 * callbacks capture the left and right queues. Most tests hold an InstantMotion and check geometry
 * right after each push or pop. One test sets Motion timings by hand to watch two slides overlap.
 */
#include "UiTestUtil.h"
#include "ui/nav/VekLayout.h"
#include "ui/nav/VekViewQueue.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

using namespace zel;
using namespace zel::test;

namespace {

struct LayoutFixture : ::testing::Test {
    // Each call to the tab factory returns a fresh label and appends the requested size to
    // rendered, so the list shows how often the tabs were rebuilt.
    std::unique_ptr<VekLayout> make(int width) {
        auto layout = std::make_unique<VekLayout>(
                [this](ScreenSize size) {
                    rendered.append(size);
                    return new QLabel(QStringLiteral("tabs"));
                },
                new QLabel(QStringLiteral("left")), new QLabel(QStringLiteral("empty")),
                [this](VekViewQueue& q) { left = &q; }, [this](VekViewQueue& q) { right = &q; });
        // The window is sized before show(), so the first layout pass already uses the given
        // width.
        layout->resize(width, 700);
        layout->show();
        return layout;
    }

    QList<ScreenSize> rendered;
    VekViewQueue* left = nullptr;
    VekViewQueue* right = nullptr;
};

} // namespace

// Widths up to and including 640 count as small; 641 is the first normal width.
TEST(VekLayoutSize, BreakpointIsSixHundredFortyPixels) {
    struct Case {
        int width;
        ScreenSize size;
    };
    for (const Case& c : {Case{320, ScreenSize::small}, Case{640, ScreenSize::small},
                          Case{641, ScreenSize::normal}, Case{1200, ScreenSize::normal}}) {
        EXPECT_EQ(VekLayout::screenSizeFor(c.width), c.size) << c.width;
    }
}

// At width 1200 the columns are 100 for the tabs, 450 for the left queue (x 100 to 550) and 1200 -
// 550 = 650 for the right queue. Pushing a view opens the pane without moving it.
TEST_F(LayoutFixture, NormalWindowShowsThreeColumns) {
    InstantMotion instant;
    auto layout = make(1200);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(layout->screenSize(), ScreenSize::normal);
    EXPECT_EQ(layout->tabs()->geometry(), QRect(0, 0, 100, 700));
    EXPECT_EQ(left->geometry(), QRect(100, 0, 450, 700));
    EXPECT_EQ(right->geometry(), QRect(550, 0, 650, 700));
    EXPECT_TRUE(right->isVisible());
    EXPECT_FALSE(layout->isOpen());
    right->push(new QLabel(QStringLiteral("conversation")));
    EXPECT_TRUE(layout->isOpen());
    EXPECT_EQ(right->geometry(), QRect(550, 0, 650, 700));
}

// At width 600 the left queue takes 600 - 100 = 500. The right pane is hidden until a push, then
// covers the whole window from x 0.
TEST_F(LayoutFixture, SmallWindowSlidesTheRightPaneOverEverything) {
    InstantMotion instant;
    auto layout = make(600);
    EXPECT_EQ(layout->screenSize(), ScreenSize::small);
    EXPECT_EQ(left->geometry(), QRect(100, 0, 500, 700));
    EXPECT_FALSE(right->isVisible());

    right->push(new QLabel(QStringLiteral("conversation")));
    EXPECT_TRUE(right->isVisible());
    EXPECT_EQ(right->geometry(), QRect(0, 0, 600, 700));

    right->pop();
    EXPECT_FALSE(layout->isOpen());
    EXPECT_FALSE(right->isVisible());
}

// Crossing 640 in either direction adds one more rendered entry. After widening to 900, the right
// queue gets 900 - 550 = 350.
TEST_F(LayoutFixture, ResizingAcrossTheBreakpointRendersTheTabsAgain) {
    InstantMotion instant;
    auto layout = make(1000);
    ASSERT_EQ(rendered, QList<ScreenSize>{ScreenSize::normal});
    layout->resize(500, 700);
    EXPECT_EQ(layout->screenSize(), ScreenSize::small);
    EXPECT_EQ(rendered.last(), ScreenSize::small);
    layout->resize(900, 700);
    EXPECT_EQ(rendered.last(), ScreenSize::normal);
    EXPECT_EQ(right->geometry(), QRect(550, 0, 350, 700));
}

// The pop lasts 2000 ms while the pane slide lasts 100 ms, so the pane finishes at x 600 while the
// popped view is still leaving.
TEST_F(LayoutFixture, PaneStartsClosingBeforeThePoppedViewHasSlidOut) {
    Motion saved = Motion::current();
    Motion::current().viewPush = 0;
    Motion::current().viewPop = 2000;
    Motion::current().paneSlide = 100;
    auto layout = make(600);
    right->push(new QLabel(QStringLiteral("conversation")));
    ASSERT_TRUE(waitUntil([&] { return !layout->sliding(); }));
    ASSERT_EQ(right->x(), 0);

    right->pop();
    // The view is still sliding out, yet the pane is already on its way.
    EXPECT_EQ(right->leavingCount(), 1);
    EXPECT_TRUE(layout->sliding());
    ASSERT_TRUE(waitUntil([&] { return !layout->sliding(); }));
    EXPECT_EQ(right->leavingCount(), 1);
    EXPECT_EQ(right->x(), 600);
    EXPECT_FALSE(right->isVisible());
    Motion::current() = saved;
}

// Checks both ends of the curve and that 30% of the time already covers more than 60% of the
// distance.
TEST(VekLayoutCurve, PaneEasingEndsAtRest) {
    const QEasingCurve curve = Motion::paneCurve();
    EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
    // Eases out: most of the way is covered early.
    EXPECT_GT(curve.valueForProgress(0.3), 0.6);
}
