/*
 * Tests VekViewQueue, a stack of views above a root widget that slide in on push and out on pop.
 * Each change of the stack tells the route listeners. A pop drops the view count and sets the
 * status at once, keeps the view as a leaving one until its slide ends, and then removes it as a
 * second change. Timings come from the shared Motion settings, which tests either make instant or
 * set per test and restore afterwards.
 */
#include "UiTestUtil.h"
#include "ui/nav/VekViewQueue.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

using namespace zel;
using namespace zel::test;

namespace {

struct QueueFixture : ::testing::Test {
    void SetUp() override {
        // The queue takes the root label; the unique_ptr destroys the queue, and with it its
        // children, at teardown.
        queue = std::make_unique<VekViewQueue>(new QLabel(QStringLiteral("root")));
        queue->resize(400, 300);
        queue->show();
        // The token from addRouteListener is kept so RemovedListenerIsNotTold can unregister this
        // listener.
        token = queue->addRouteListener([this] { ++told; });
    }

    std::unique_ptr<VekViewQueue> queue;
    ListenerToken token = 0;
    int told = 0;
};

} // namespace

TEST_F(QueueFixture, PushAndPopCountViewsAndTellListeners) {
    InstantMotion instant;
    auto* a = new QLabel(QStringLiteral("a"));
    auto* b = new QLabel(QStringLiteral("b"));
    queue->push(a);
    queue->push(b);
    EXPECT_EQ(queue->viewCount(), 2);
    EXPECT_EQ(queue->topView(), b);
    EXPECT_EQ(told, 2);
    // Pushed views fill the queue; those below stay alive.
    EXPECT_EQ(b->geometry(), queue->rect());
    EXPECT_EQ(a->parent(), queue.get());

    QPointer<QLabel> popped(b);
    queue->pop();
    EXPECT_EQ(queue->viewCount(), 1);
    // Told once for the pop and once for the removal.
    EXPECT_EQ(told, 4);
    drainEvents();
    EXPECT_TRUE(popped.isNull());
    EXPECT_EQ(queue->topView(), a);
    EXPECT_EQ(queue->status(), VekViewQueue::Status::Normal);
}

// A pop on an empty queue changes nothing: the count stays 0, no listener is called and the status
// stays Normal.
TEST_F(QueueFixture, PopOnEmptyQueueChangesNothingAndTellsNobody) {
    queue->pop();
    EXPECT_EQ(queue->viewCount(), 0);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(queue->status(), VekViewQueue::Status::Normal);
}

TEST_F(QueueFixture, ViewCountDropsBeforeTheSlideOutEnds) {
    Motion saved = Motion::current();
    // Push is instant so only the 150 ms pop slide is under test.
    Motion::current().viewPush = 0;
    Motion::current().viewPop = 150;
    auto* view = new QLabel(QStringLiteral("v"));
    queue->push(view);
    QPointer<QLabel> guard(view);
    told = 0;

    queue->pop();
    // At once: the count, the status and one route event; the view still slides.
    EXPECT_EQ(queue->viewCount(), 0);
    EXPECT_EQ(queue->status(), VekViewQueue::Status::Pop);
    EXPECT_EQ(queue->leavingCount(), 1);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(guard.isNull());

    // The removal at the end of the movement is a change of its own.
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(told, 2);
    EXPECT_EQ(queue->leavingCount(), 0);
    EXPECT_EQ(queue->status(), VekViewQueue::Status::Normal);
    Motion::current() = saved;
}

TEST_F(QueueFixture, APushCompletesAPendingRemovalFirst) {
    Motion saved = Motion::current();
    Motion::current().viewPush = 0;
    // A 10000 ms pop slide would not end on its own during the test; the push must finish the
    // removal itself.
    Motion::current().viewPop = 10000;
    auto* first = new QLabel(QStringLiteral("first"));
    queue->push(first);
    QPointer<QLabel> leaving(first);
    queue->pop();
    ASSERT_EQ(queue->leavingCount(), 1);

    auto* second = new QLabel(QStringLiteral("second"));
    queue->push(second);
    EXPECT_EQ(queue->leavingCount(), 0);
    // The old view is either deleted already or hidden, and is gone after deferred deletes run.
    EXPECT_TRUE(leaving.isNull() || leaving->isHidden());
    drainEvents();
    EXPECT_TRUE(leaving.isNull());
    EXPECT_EQ(queue->viewCount(), 1);
    EXPECT_EQ(queue->topView(), second);
    // The new view sits at the origin, so the second push itself did not slide.
    EXPECT_EQ(second->pos(), QPoint(0, 0));
    Motion::current() = saved;
}

TEST_F(QueueFixture, PushSlidesInFromTheRightEdge) {
    Motion saved = Motion::current();
    Motion::current().viewPush = 200;
    auto* view = new QLabel(QStringLiteral("v"));
    queue->push(view);
    EXPECT_EQ(queue->status(), VekViewQueue::Status::Push);
    // While pushing, the view starts to the right of its resting place and reaches (0, 0) once the
    // status returns to Normal.
    EXPECT_GT(view->x(), 0);
    ASSERT_TRUE(waitUntil([&] { return queue->status() == VekViewQueue::Status::Normal; }));
    EXPECT_EQ(view->pos(), QPoint(0, 0));
    Motion::current() = saved;
}

TEST_F(QueueFixture, ReplaceAndPopToRootRemoveAtOnce) {
    InstantMotion instant;
    QPointer<QLabel> a(new QLabel(QStringLiteral("a")));
    QPointer<QLabel> b(new QLabel(QStringLiteral("b")));
    queue->push(a);
    queue->push(b);
    told = 0;

    auto* c = new QLabel(QStringLiteral("c"));
    // replaceToRoot swaps every pushed view for one new view and tells listeners once.
    queue->replaceToRoot(c);
    EXPECT_EQ(queue->viewCount(), 1);
    EXPECT_EQ(queue->topView(), c);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(a.isNull() || a->isHidden());
    drainEvents();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());

    QPointer<QLabel> cGuard(c);
    // popToRoot removes the remaining view without a slide and counts as one more change (told
    // goes from 1 to 2).
    queue->popToRoot();
    EXPECT_EQ(queue->viewCount(), 0);
    EXPECT_EQ(told, 2);
    drainEvents();
    EXPECT_TRUE(cGuard.isNull());
    // The root stays.
    ASSERT_NE(queue->root(), nullptr);
    EXPECT_FALSE(queue->root()->isHidden());
}

TEST_F(QueueFixture, RemovedListenerIsNotTold) {
    InstantMotion instant;
    int other = 0;
    const ListenerToken second = queue->addRouteListener([&] { ++other; });
    queue->removeRouteListener(token);
    queue->push(new QLabel());
    EXPECT_EQ(told, 0);
    EXPECT_EQ(other, 1);
    queue->removeRouteListener(second);
}

TEST_F(QueueFixture, PushToFirstIsNotSupported) {
    QLabel view;
    // pushToFirst fails with an error text and leaves the stack untouched; the view is a stack
    // object because the queue never takes it.
    const Result<void> result = queue->pushToFirst(&view);
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.error(), QStringLiteral("Method not implemented."));
    EXPECT_EQ(queue->viewCount(), 0);
}

TEST_F(QueueFixture, AViewMayPopItselfFromItsOwnButton) {
    InstantMotion instant;
    auto* view = new QPushButton(QStringLiteral("back"));
    QPointer<QPushButton> guard(view);
    // The pop runs inside the view's own clicked handler; deletion is checked only after
    // drainEvents, so it may wait until the handler has returned.
    QObject::connect(view, &QPushButton::clicked, queue.get(), [this] { queue->pop(); });
    queue->push(view);
    click(view);
    EXPECT_EQ(queue->viewCount(), 0);
    drainEvents();
    EXPECT_TRUE(guard.isNull());
}
