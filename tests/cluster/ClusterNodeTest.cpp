// A match-server process's part in the cluster, against a real Redis server: its snapshot
// writer, and the leases it keeps, loses to another process, or gives up when Redis is gone.
#include "server/cluster/ClusterNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/RedisServer.h"

namespace {

using ludo::cluster::ClusterNode;
using ludo::cluster::ClusterState;
using ludo::cluster::Millis;
using ludo::cluster::RedisAddress;
using ludo::cluster::RedisPool;
using Clock = std::chrono::steady_clock;

// The tables a node reported lost, for a test to wait on.
class LostTables {
 public:
  ClusterNode::LeaseLost callback() {
    return [this](const std::string& table) {
      std::lock_guard<std::mutex> guard(lock_);
      tables_.push_back(table);
      at_ = Clock::now();
      changed_.notify_all();
    };
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10),
                             [&] { return tables_.size() >= count; });
  }
  std::vector<std::string> tables() {
    std::lock_guard<std::mutex> guard(lock_);
    return tables_;
  }
  Clock::time_point at() {
    std::lock_guard<std::mutex> guard(lock_);
    return at_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> tables_;
  Clock::time_point at_;
};

class ClusterNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& redis = testing_support::sharedRedis();
    if (redis.url.empty())
      GTEST_SKIP() << "Redis is not available: " << redis.problem;
    url_ = redis.url;
    std::random_device device;
    prefix_ = "node" + std::to_string(device()) + ":";
  }

  std::unique_ptr<RedisPool> pool(const std::string& url) {
    return std::make_unique<RedisPool>(RedisAddress::parse(url));
  }

  static ClusterNode::Options quick(const std::string& name) {
    ClusterNode::Options options;
    options.node = name;
    options.address = "ws://front/?node=" + name;
    options.renewEvery = Millis(20);
    options.leaseTtl = Millis(1000);
    options.safetyMargin = Millis(400);
    return options;
  }

  std::string url_;
  std::string prefix_;
};

TEST_F(ClusterNodeTest, TablesHandTheirStatesOverAndTheNewestIsWritten) {
  auto redis = pool(url_);
  ClusterState state(*redis, prefix_);
  LostTables lost;
  ClusterNode node(state, quick("m1"), lost.callback());
  node.start();
  EXPECT_EQ(state.liveNodes(), (std::map<std::string, std::string>{{"m1", "ws://front/?node=m1"}}));

  constexpr int kTables = 24;
  constexpr int kVersions = 60;
  for (int t = 0; t < kTables; ++t)
    ASSERT_TRUE(node.adopt("t" + std::to_string(t)));
  // Four table threads, each handing over one state per event as fast as it can.
  std::vector<std::thread> tables;
  for (int w = 0; w < 4; ++w) {
    tables.emplace_back([&, w] {
      for (int v = 1; v <= kVersions; ++v) {
        for (int t = w; t < kTables; t += 4)
          node.saveSnapshot("t" + std::to_string(t), v,
                            "t" + std::to_string(t) + " at " + std::to_string(v));
      }
    });
  }
  for (auto& thread : tables)
    thread.join();
  ASSERT_TRUE(node.flush(Millis(10000)));
  for (int t = 0; t < kTables; ++t) {
    auto snapshot = state.loadSnapshot("t" + std::to_string(t));
    ASSERT_TRUE(snapshot) << t;
    EXPECT_EQ(snapshot->version, static_cast<std::uint64_t>(kVersions));
    EXPECT_EQ(snapshot->state, "t" + std::to_string(t) + " at " + std::to_string(kVersions));
  }
  const auto counts = node.counts();
  EXPECT_EQ(counts.refused, 0u);
  EXPECT_EQ(counts.written + counts.superseded, static_cast<std::uint64_t>(kTables * kVersions));
  EXPECT_TRUE(node.holds("t0"));

  // A finished table lets its lease and state go; another process may open it.
  node.release("t0");
  EXPECT_FALSE(node.holds("t0"));
  EXPECT_FALSE(state.leaseHolder("t0"));
  EXPECT_FALSE(state.loadSnapshot("t0"));

  node.stop();
  EXPECT_FALSE(state.isAlive("m1"));
  EXPECT_TRUE(lost.tables().empty());
}

// The writer lets states gather before it writes them, but no longer than it is asked to: a flush
// and a full batch end the gathering, and a state nobody flushes is written once it is over.
TEST_F(ClusterNodeTest, GatheredStatesAreWrittenOnAFlushAFullBatchOrTheEndOfTheGathering) {
  auto redis = pool(url_);
  ClusterState state(*redis, prefix_);
  const auto writtenSoon = [&](const std::string& table) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!state.loadSnapshot(table)) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  struct Case {
    const char* what;
    Millis gatherFor;
    int batch;
    int tables;
    bool flush;
  };
  const Case cases[] = {
      {"a flush", Millis(600000), 256, 1, true},
      {"a full batch", Millis(600000), 3, 3, false},
      {"the gathering's end", Millis(30), 256, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClusterNode::Options options = quick("m1");
    options.gatherFor = c.gatherFor;
    options.batch = c.batch;
    ClusterNode node(state, options, nullptr);
    node.start();
    const std::string prefix = std::string("g") + c.what + ":";
    for (int t = 0; t < c.tables; ++t) {
      ASSERT_TRUE(node.adopt(prefix + std::to_string(t)));
      node.saveSnapshot(prefix + std::to_string(t), 1, "state");
    }
    if (c.flush) {
      EXPECT_TRUE(node.flush(Millis(10000)));
    }
    for (int t = 0; t < c.tables; ++t) {
      EXPECT_TRUE(writtenSoon(prefix + std::to_string(t))) << t;
    }
    node.stop();
  }
}

TEST_F(ClusterNodeTest, ATableWhoseLeaseAnotherProcessTookStops) {
  auto redisA = pool(url_), redisB = pool(url_);
  ClusterState stateA(*redisA, prefix_), stateB(*redisB, prefix_);
  LostTables lostA;
  ClusterNode a(stateA, quick("m1"), lostA.callback());
  ClusterNode b(stateB, quick("m2"), nullptr);
  a.start();
  b.start();
  ASSERT_TRUE(a.adopt("t"));
  ASSERT_TRUE(a.adopt("u"));
  EXPECT_FALSE(b.adopt("t")) << "held and renewed";

  // m1's lease on t lapses while it is stalled (as after a long pause), and m2 takes t over.
  ASSERT_TRUE(stateA.releaseLease("t", "m1"));
  ASSERT_TRUE(b.adopt("t"));
  b.saveSnapshot("t", 7, "m2's state");
  ASSERT_TRUE(b.flush(Millis(5000)));

  ASSERT_TRUE(lostA.waitFor(1));
  EXPECT_EQ(lostA.tables(), std::vector<std::string>{"t"});
  EXPECT_FALSE(a.holds("t"));
  EXPECT_TRUE(a.holds("u")) << "the other table goes on";
  a.saveSnapshot("t", 9, "m1's stale idea");
  ASSERT_TRUE(a.flush(Millis(5000)));
  EXPECT_EQ(a.counts().refused, 1u);
  EXPECT_EQ(stateB.loadSnapshot("t")->state, "m2's state");
  EXPECT_EQ(stateB.leaseHolder("t"), "m2");
  EXPECT_EQ(lostA.tables().size(), 1u) << "reported once";
}

TEST_F(ClusterNodeTest, WithoutRedisTablesStopBeforeTheirLeasesCouldLapse) {
  std::string problem;
  auto own = testing_support::RedisServer::start(problem);
  ASSERT_TRUE(own) << problem;
  auto redis = pool(own->url());
  ClusterState state(*redis, prefix_);
  LostTables lost;
  const ClusterNode::Options options = quick("m1");
  ClusterNode node(state, options, lost.callback());
  node.start();
  ASSERT_TRUE(node.adopt("t1"));
  ASSERT_TRUE(node.adopt("t2"));
  node.saveSnapshot("t1", 1, "before");
  ASSERT_TRUE(node.flush(Millis(5000)));

  const Clock::time_point killed = Clock::now();
  own->kill();
  node.saveSnapshot("t1", 2, "after");  // cannot be written; tried again until t1 stops
  ASSERT_TRUE(lost.waitFor(2));
  // The last renewal was before the kill, so each lease could lapse at `killed + leaseTtl` at
  // the earliest: both tables stopped before then.
  EXPECT_LT(lost.at(), killed + options.leaseTtl);
  EXPECT_FALSE(node.holds("t1"));
  EXPECT_FALSE(node.holds("t2"));
  EXPECT_GT(node.counts().failures, 0u);
  EXPECT_TRUE(node.flush(Millis(5000))) << "a stopped table's states are given up";
  node.stop();
}

}  // namespace
