// Content type to cell kind.
#include "app/services/MessageManager.h"
#include <gtest/gtest.h>

using namespace zel;

namespace {

// The test shows the lookup order: an exact registration for the type, then the factor function,
// then the cell registered under type 0. Until type 0 is registered, an unmatched type yields
// nullopt. For example, 1002 falls in the factor's 1000–2000 range and gives system until 1002 is
// registered directly.
TEST(MessageManagerTest, RegisteredThenFallbackThenUnknown) {
    MessageManager manager;
    EXPECT_EQ(manager.getCell(1), std::nullopt);

    manager.registerCell(1, CellKind(CellKinds::text));
    manager.registerMessageFactor([](int type) -> std::optional<CellKind> {
        if (type == 1014) {
            return CellKind(CellKinds::screenshot);
        }
        if (type >= 1000 && type <= 2000) {
            return CellKind(CellKinds::system);
        }
        return std::nullopt;
    });
    EXPECT_EQ(manager.getCell(1), CellKind(CellKinds::text));
    EXPECT_EQ(manager.getCell(1014), CellKind(CellKinds::screenshot));
    EXPECT_EQ(manager.getCell(1002), CellKind(CellKinds::system));
    EXPECT_EQ(manager.getCell(8), std::nullopt); // no unknown cell yet

    manager.registerCell(0, CellKind(CellKinds::unknown));
    EXPECT_EQ(manager.getCell(8), CellKind(CellKinds::unknown));
    // A registration wins over the fallback.
    manager.registerCell(1002, CellKind(CellKinds::text));
    EXPECT_EQ(manager.getCell(1002), CellKind(CellKinds::text));
}

} // namespace
