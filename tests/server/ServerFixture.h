#pragma once

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace zel::test {

// One real server per test suite; tests make their own users on it.
class ServerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server() = std::make_unique<ServerProcess>();
        ASSERT_TRUE(server()->start()) << server()->stderrText().toStdString();
    }
    static void TearDownTestSuite() {
        if (!server()->running()) {
            // A server that died takes its reason with it unless it is shown here.
            std::fprintf(stderr, "server exited early:\n%s\n",
                         server()->stderrText().right(6000).constData());
        }
        server().reset();
    }
    static std::unique_ptr<ServerProcess>& server() {
        static std::unique_ptr<ServerProcess> s;
        return s;
    }
    static ServerProcess& srv() { return *server(); }

    static QByteArray body(const nlohmann::json& j) { return QByteArray::fromStdString(j.dump()); }
};

} // namespace zel::test
