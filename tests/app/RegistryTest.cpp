// The registries modules contribute through.
#include "app/core/EndpointManager.h"
#include "app/core/MenusManager.h"
#include "app/core/ModuleManager.h"
#include "app/core/Provider.h"
#include "app/core/RouteManager.h"
#include "app/core/SectionManager.h"
#include <gtest/gtest.h>

using namespace zel;

namespace {

// Handler that ignores its parameter and returns a fixed string, so results and order can be
// compared as text.
EndpointHandler returning(const QString& text) {
    return [text](const std::any&) { return std::any(text); };
}

QStringList sids(const QList<EndpointPtr>& list) {
    QStringList out;
    for (const EndpointPtr& e : list) {
        out << e->sid;
    }
    return out;
}

QStringList texts(const std::vector<std::any>& results) {
    QStringList out;
    for (const std::any& r : results) {
        // std::any_cast throws std::bad_any_cast if a result holds anything but a QString, which
        // fails the test.
        out << std::any_cast<QString>(r);
    }
    return out;
}

// Within a category, endpoints run by ascending sort, and equal sorts keep registration order: a
// and d (sort 0) come before c and b (sort 10). Endpoints in another category or with none are
// left out of the list but can still be invoked by sid.
TEST(EndpointManagerTest, CategoryOrderIsSortThenRegistration) {
    EndpointManager m;
    m.setMethod("c", returning("c"), {"cat", 10});
    m.setMethod("a", returning("a"), {"cat", 0});
    m.setMethod("b", returning("b"), {"cat", 10});
    m.setMethod("d", returning("d"), {"cat", 0});
    m.setMethod("other", returning("x"), {"other", -5});
    m.setMethod("loose", returning("loose"));
    EXPECT_EQ(sids(m.getWithCategory("cat")), QStringList({"a", "d", "c", "b"}));
    EXPECT_EQ(texts(m.invokes("cat")), QStringList({"a", "d", "c", "b"}));
    EXPECT_TRUE(m.getWithCategory("nothing").isEmpty());
    EXPECT_EQ(std::any_cast<QString>(m.invoke("loose")), QStringLiteral("loose"));
}

// Registering an existing sid replaces its handler and moves it behind the others with the same
// sort, so registering a, b, a yields b, a2.
TEST(EndpointManagerTest, ReRegistrationReplacesAndMovesToTheEnd) {
    EndpointManager m;
    m.setMethod("a", returning("a1"), {"cat", 0});
    m.setMethod("b", returning("b"), {"cat", 0});
    m.setMethod("a", returning("a2"), {"cat", 0});
    EXPECT_EQ(texts(m.invokes("cat")), QStringList({"b", "a2"}));
    EXPECT_EQ(std::any_cast<QString>(m.invoke("a")), QStringLiteral("a2"));
    // A lower sort still wins over the move to the end.
    m.setMethod("b", returning("b2"), {"cat", -1});
    EXPECT_EQ(texts(m.invokes("cat")), QStringList({"b2", "a2"}));
}

// invokes hands the same parameter to every handler in the category and leaves out results whose
// std::any is empty. After removeMethod the sid is gone from get, from category lists and from
// invoke. Invoking an unknown sid gives an empty std::any instead of throwing.
TEST(EndpointManagerTest, InvokesDropsEmptyResultsAndRemoveTakesEverythingOut) {
    EndpointManager m;
    std::any seen;
    m.setMethod("hidden", [](const std::any&) { return std::any(); }, {"cat", 0});
    m.setMethod("shown",
                [&](const std::any& p) {
                    seen = p;
                    return std::any(1);
                },
                {"cat", 1});
    const std::vector<std::any> results = m.invokes("cat", std::any(QStringLiteral("param")));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::any_cast<int>(results[0]), 1);
    EXPECT_EQ(std::any_cast<QString>(seen), QStringLiteral("param"));

    m.removeMethod("shown");
    EXPECT_EQ(m.get("shown"), nullptr);
    EXPECT_TRUE(m.invokes("cat").empty());
    EXPECT_FALSE(m.invoke("shown").has_value());
    EXPECT_FALSE(m.invoke("never").has_value());
}

// The first round still returns two results although its first handler removes the second
// endpoint; the removal takes effect from the next round, which returns one.
TEST(EndpointManagerTest, AHandlerMayRemoveEndpointsWhileTheCategoryRuns) {
    EndpointManager m;
    m.setMethod("first",
                [&](const std::any&) {
                    m.removeMethod("second");
                    return std::any(1);
                },
                {"cat", 0});
    m.setMethod("second", returning("2"), {"cat", 1});
    EXPECT_EQ(m.invokes("cat").size(), 2u); // the round works on its copy
    EXPECT_EQ(m.invokes("cat").size(), 1u);
}

// menusList calls every registered builder each time, so a changed captured badge shows up without
// registering again. Builders returning an empty optional are dropped, and entries order by the
// third argument, 1000 before 2000. Each menu is also stored as an endpoint with sid menus:<id>.
TEST(MenusManagerTest, TabsAreBuiltAfreshInSortOrder) {
    EndpointManager endpoints;
    MenusManager menus(endpoints);
    int badge = 1;
    menus.registerMenus(
            "contacts",
            [&](const std::any&) {
                Menus m("contacts", "/contacts", "通讯录", "contacts", "contacts-on");
                m.badge = badge;
                return std::optional<Menus>(m);
            },
            2000);
    menus.registerMenus(
            "chat", [](const std::any&) { return Menus("chat", "/", "会话", "chat", "chat-on"); },
            1000);
    menus.registerMenus(
            "hidden", [](const std::any&) { return std::optional<Menus>(); }, 0);
    EXPECT_TRUE(endpoints.get("menus:chat"));

    QList<Menus> list = menus.menusList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "chat");
    EXPECT_EQ(list[1].title, "通讯录");
    EXPECT_EQ(list[1].badge, 1);
    badge = 5;
    EXPECT_EQ(menus.menusList()[1].badge, 5);

    // refresh before setRefresh does nothing rather than failing; once installed, the callback
    // runs once per refresh call.
    int refreshed = 0;
    menus.refresh(); // nothing installed yet
    menus.setRefresh([&] { ++refreshed; });
    menus.refresh();
    EXPECT_EQ(refreshed, 1);
}

// sections calls every builder in the category with the given parameter, drops empty results and
// orders by sort: first (0) before second (10), with self left out. sortRows orders rows by their
// third field, ties kept in original order, so b(5), a(1), c(5) gives a, b, c. A single section
// can be built by id and is stored as endpoint section-<id>.
TEST(SectionManagerTest, SectionsByCategoryAndById) {
    EndpointManager endpoints;
    SectionManager sections(endpoints);
    sections.registerSection(
            "userInfo", "second",
            [](const std::any& p) {
                Section s;
                s.title = std::any_cast<QString>(p);
                s.rows = {Row{"b", {}, 5}, Row{"a", {}, 1}, Row{"c", {}, 5}};
                return std::optional<Section>(s);
            },
            10);
    sections.registerSection(
            "userInfo", "first", [](const std::any&) { return std::optional<Section>(Section{}); },
            0);
    sections.registerSection("userInfo", "self",
                             [](const std::any&) { return std::optional<Section>(); });

    const QList<Section> list = sections.sections("userInfo", QStringLiteral("u1"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].title, "u1");
    QStringList order;
    for (const Row& row : list[1].sortRows()) {
        order << row.cell;
    }
    EXPECT_EQ(order, QStringList({"a", "b", "c"}));
    EXPECT_TRUE(endpoints.get("section-second"));
    EXPECT_EQ(sections.section("second", QStringLiteral("x"))->title, "x");
    EXPECT_FALSE(sections.section("self").has_value());
    EXPECT_FALSE(sections.section("missing").has_value());
}

// Each route is stored as an endpoint route:<path> in the category routes. push updates
// currentPath even when no route exists, but passes a screen to the show callback only when a
// route produced one.
TEST(RouteManagerTest, PushSetsThePathAndShowsOnlyProducedScreens) {
    EndpointManager endpoints;
    std::vector<QString> shown;
    RouteManager route(endpoints,
                       [&](std::any screen) { shown.push_back(std::any_cast<QString>(screen)); });
    EXPECT_EQ(route.currentPath, "/");
    route.registerRoute("/contacts", [](const std::any& p) {
        return std::any(QStringLiteral("contacts:") + std::any_cast<QString>(p));
    });
    ASSERT_EQ(endpoints.getWithCategory("routes").size(), 1);
    EXPECT_EQ(endpoints.getWithCategory("routes")[0]->sid, "route:/contacts");

    route.push("/contacts", QStringLiteral("p"));
    route.push("/missing");
    EXPECT_EQ(route.currentPath, "/missing");
    EXPECT_EQ(shown, std::vector<QString>({"contacts:p"}));
    EXPECT_FALSE(route.get("/missing").has_value());
}

// Each call goes to the callback installed for it, with the value unchanged and in call order.
TEST(ContextRouteManagerTest, ForwardsToWhatThePaneInstalled) {
    ContextRouteManager pane;
    pane.push(std::any(1)); // nothing installed: nothing happens
    QStringList calls;
    pane.setPush([&](const std::any& v) { calls << QString("push%1").arg(std::any_cast<int>(v)); });
    pane.setReplaceToRoot(
            [&](const std::any& v) { calls << QString("root%1").arg(std::any_cast<int>(v)); });
    pane.setPop([&] { calls << "pop"; });
    pane.setPopToRoot([&] { calls << "popToRoot"; });
    pane.push(std::any(1));
    pane.replaceToRoot(std::any(2));
    pane.pop();
    pane.popToRoot();
    EXPECT_EQ(calls, QStringList({"push1", "root2", "pop", "popToRoot"}));
}

// Logs its id from init, so the log shows when and how often ModuleManager initialises modules.
class RecordingModule : public Module {
public:
    // m_log is a reference, so the list passed in must outlive the module.
    RecordingModule(QString id, QStringList& log)
        : m_id(std::move(id))
        , m_log(log) {}
    QString id() const override { return m_id; }
    void init() override { m_log << m_id; }

private:
    QString m_id;
    QStringList& m_log;
};

// registerModule calls init right away, in registration order. A second module with the same id
// takes the first one's place in get, and an unknown id gives nullptr.
TEST(ModuleManagerTest, RegisteringInitialisesAtOnceAndReplacesById) {
    QStringList log;
    ModuleManager modules;
    auto base = std::make_shared<RecordingModule>("base", log);
    modules.registerModule(base);
    modules.registerModule(std::make_shared<RecordingModule>("DataSource", log));
    EXPECT_EQ(log, QStringList({"base", "DataSource"}));
    EXPECT_EQ(modules.get("base"), base);
    auto again = std::make_shared<RecordingModule>("base", log);
    modules.registerModule(again);
    EXPECT_EQ(modules.get("base"), again);
    EXPECT_EQ(modules.get("none"), nullptr);
}

// Counts the mount hooks so the test can check how often the provider calls each one.
class CountingModel : public ProviderListener {
public:
    void didMount() override { ++mounted; }
    void didUnMount() override { ++unmounted; }
    int mounted = 0;
    int unmounted = 0;
};

// Across two mounts the factory runs only once. A second mount swaps the observer without another
// didMount, so mounted stays 1. The callback passed to notifyListener sees redraws already at 1,
// so it runs after the observer. After unmount, notifyListener reaches no observer and redraws
// stays 11.
TEST(ProviderTest, OneObserverMountedWhileShown) {
    int created = 0;
    Provider<CountingModel> provider([&] {
        ++created;
        return std::make_unique<CountingModel>();
    });
    int redraws = 0;
    provider.mount([&] { ++redraws; });
    CountingModel& model = provider.model();
    bool done = false;
    model.notifyListener([&] { done = redraws == 1; });
    EXPECT_TRUE(done);
    provider.mount([&] { redraws += 10; }); // a new observer replaces the old one
    model.notifyListener();
    EXPECT_EQ(redraws, 11);
    provider.unmount();
    model.notifyListener();
    EXPECT_EQ(redraws, 11);
    EXPECT_EQ(model.mounted, 1);
    EXPECT_EQ(model.unmounted, 1);
    EXPECT_EQ(created, 1);
}

} // namespace
