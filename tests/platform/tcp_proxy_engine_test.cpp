// The relay engine's share of work per turn of its loop, traced on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/tcp_proxy_engine.h"
#include "support/loopback_sockets.h"
#include "support/test_env.h"

using vigil::TcpProxyConfig;
using vigil::TcpProxyEngine;
using vigil::TcpProxyEvents;
using vigil::test::connectTo;
using vigil::test::LoopbackServer;
using vigil::test::recvAll;
using vigil::test::recvUntil;
using vigil::test::sendAll;
using vigil::test::Socket;

namespace {

struct TurnTrace {
    std::mutex mutex;
    std::vector<std::size_t> reads;  // bytes one connection read in one turn
};

}  // namespace

// A 20 MB download: between two waits of the loop, the connection reads no
// more than the turn's budget, whatever the ready list and the events of the
// turn give it.
TEST(TcpProxyEngineTurn, ABulkDownloadReadsNoMoreThanTheBudgetPerTurn) {
    constexpr std::size_t kAnswer = 20 * 1000 * 1000;
    const std::string request = "GET /big HTTP/1.1\r\nHost: localhost\r\n\r\n";
    LoopbackServer upstream([&](int fd) {
        recvUntil(fd, "\r\n\r\n");
        std::string block(1 << 20, 'x');
        for (std::size_t sent = 0; sent < kAnswer; sent += block.size())
            if (!sendAll(fd, block.data(), std::min(block.size(), kAnswer - sent))) return;
    });
    struct Case {
        std::size_t configured;  // 0: the built-in budget
        std::size_t perTurn;
    } cases[] = {{0, 65536}, {16384, 16384}};
    for (const Case& tc : cases) {
        auto trace = std::make_shared<TurnTrace>();
        TcpProxyConfig config;
        config.upstreamPort = upstream.port();
        if (tc.configured) config.turnBudget = tc.configured;
        TcpProxyEvents events;
        events.turnRead = [trace](std::size_t bytes) {
            std::lock_guard<std::mutex> lock(trace->mutex);
            trace->reads.push_back(bytes);
        };
        TcpProxyEngine engine(config, events);
        ASSERT_FALSE(engine.listen(0).has_value());
        Socket c = connectTo(engine.listeningPort());
        ASSERT_TRUE(c.valid());
        ASSERT_TRUE(sendAll(c.fd(), request));
        std::string got;
        got.reserve(kAnswer);
        char buf[65536];
        while (got.size() < kAnswer) {
            const ssize_t r = ::recv(c.fd(), buf, sizeof(buf), 0);
            if (r <= 0) break;
            got.append(buf, static_cast<std::size_t>(r));
        }
        ASSERT_EQ(got.size(), kAnswer);
        EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
        c.reset();
        ASSERT_TRUE(vigil::test::waitUntil([&] { return engine.openConnections() == 0; }));
        std::lock_guard<std::mutex> lock(trace->mutex);
        std::size_t total = 0;
        for (std::size_t n : trace->reads) total += n;
        EXPECT_EQ(total, kAnswer + request.size()) << "every byte read is traced";
        const std::size_t most = *std::max_element(trace->reads.begin(), trace->reads.end());
        EXPECT_LE(most, tc.perTurn) << "budget " << tc.configured;
        // Reads are not cut smaller than they need to be: a turn of a bulk
        // transfer fills its budget.
        EXPECT_EQ(most, tc.perTurn) << "budget " << tc.configured;
    }
}
