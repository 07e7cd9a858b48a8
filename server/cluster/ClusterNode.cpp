#include "server/cluster/ClusterNode.h"

#include <algorithm>
#include <vector>

namespace ludo::cluster {

namespace {
// How long the writer waits before trying a failed round trip again.
constexpr Millis kRetryAfter{100};
}  // namespace

ClusterNode::ClusterNode(ClusterState& state, Options options, LeaseLost lost)
    : state_(state), options_(std::move(options)), lost_(std::move(lost)) {}

ClusterNode::~ClusterNode() {
  stop();
}

void ClusterNode::start() {
  state_.heartbeat(options_.node, options_.address, options_.presenceTtl);
  std::lock_guard<std::mutex> guard(lock_);
  if (running_)
    return;
  running_ = true;
  keeper_ = std::thread([this] { keep(); });
  writer_ = std::thread([this] { write(); });
}

void ClusterNode::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_)
      return;
  }
  flush(options_.leaseTtl);
  {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = false;
  }
  keeperWake_.notify_all();
  writerWake_.notify_all();
  keeper_.join();
  writer_.join();
  try {
    state_.leave(options_.node);
  } catch (const RedisError&) {
    // Its presence lapses on its own.
  }
}

void ClusterNode::leave() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    present_ = false;
  }
  try {
    state_.leave(options_.node);
  } catch (const RedisError&) {
    // Its presence lapses on its own, with no heartbeat to renew it.
  }
}

bool ClusterNode::adopt(const std::string& table) {
  const Clock::time_point sentAt = Clock::now();
  if (!state_.acquireLease(table, options_.node, options_.leaseTtl))
    return false;
  std::lock_guard<std::mutex> guard(lock_);
  held_[table] = sentAt + options_.leaseTtl - options_.safetyMargin;
  return true;
}

void ClusterNode::release(const std::string& table) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    held_.erase(table);
    if (pending_.erase(table))
      ++counts_.superseded;
    // A write of it under way could land after the removal below and bring it back.
    settled_.wait_for(guard, options_.leaseTtl, [&] { return inFlight_.count(table) == 0; });
  }
  try {
    state_.dropSnapshot(table, options_.node);
    state_.releaseLease(table, options_.node);
  } catch (const RedisError&) {
    // The lease lapses on its own, and the state a while later.
  }
}

void ClusterNode::letGo(const std::string& table) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    held_.erase(table);
  }
  try {
    state_.releaseLease(table, options_.node);
  } catch (const RedisError&) {
    // It lapses on its own.
  }
}

bool ClusterNode::holds(const std::string& table) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = held_.find(table);
  return it != held_.end() && Clock::now() < it->second;
}

void ClusterNode::saveSnapshot(const std::string& table, std::uint64_t version, std::string state) {
  bool wake;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The writer is woken when there is work and when a batch is full, not for every state.
    wake = pending_.empty();
    const std::uint64_t seq = ++handedIn_;
    auto it = pending_.find(table);
    if (it == pending_.end()) {
      pending_.emplace(table, Pending{version, std::move(state), seq});
      wake = wake || static_cast<int>(pending_.size()) == options_.batch;
    } else {
      // One of the two is never written: the newer holds all that the older one did.
      ++counts_.superseded;
      if (version > it->second.version) {
        it->second.version = version;
        it->second.state = std::move(state);
      }
    }
  }
  if (wake)
    writerWake_.notify_one();
}

bool ClusterNode::flush(Millis timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  const std::uint64_t target = handedIn_;
  ++flushing_;
  writerWake_.notify_one();
  const bool done = settled_.wait_for(guard, timeout, [&] {
    for (const auto& [table, pending] : pending_) {
      if (pending.firstSeq <= target)
        return false;
    }
    for (const auto& [table, firstSeq] : inFlight_) {
      if (firstSeq <= target)
        return false;
    }
    return true;
  });
  --flushing_;
  return done;
}

ClusterNode::Counts ClusterNode::counts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return counts_;
}

void ClusterNode::forget(const std::string& table) {
  held_.erase(table);
  if (pending_.erase(table))
    ++counts_.refused;
}

void ClusterNode::report(const std::vector<std::string>& lost) {
  if (!lost_)
    return;
  for (const std::string& table : lost)
    lost_(table);
}

void ClusterNode::keep() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    keeperWake_.wait_for(guard, options_.renewEvery, [&] { return !running_; });
    if (!running_)
      return;
    std::vector<std::string> tables;
    for (const auto& [table, until] : held_)
      tables.push_back(table);
    const bool present = present_;
    guard.unlock();

    const Clock::time_point sentAt = Clock::now();
    std::vector<bool> renewed;
    bool reached = true;
    try {
      if (present)
        state_.heartbeat(options_.node, options_.address, options_.presenceTtl);
      if (!tables.empty())
        renewed = state_.renewLeases(tables, options_.node, options_.leaseTtl);
    } catch (const RedisError&) {
      reached = false;
    }

    guard.lock();
    if (!reached)
      ++counts_.failures;
    std::vector<std::string> lost;
    for (size_t i = 0; reached && i < tables.size(); ++i) {
      auto it = held_.find(tables[i]);
      if (it == held_.end())
        continue;  // released meanwhile
      if (renewed[i])
        it->second = sentAt + options_.leaseTtl - options_.safetyMargin;
      else
        lost.push_back(tables[i]);
    }
    // Unconfirmed for too long (Redis out of reach, or this process was too slow): the table
    // stops before its lease can lapse and another process take it.
    const Clock::time_point now = Clock::now();
    for (const auto& [table, until] : held_) {
      if (now >= until && std::find(lost.begin(), lost.end(), table) == lost.end())
        lost.push_back(table);
    }
    for (const std::string& table : lost)
      forget(table);
    if (!lost.empty()) {
      guard.unlock();
      report(lost);
      guard.lock();
    }
  }
}

void ClusterNode::write() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    writerWake_.wait(guard, [&] { return !pending_.empty() || !running_; });
    if (!running_)
      return;
    if (options_.gatherFor > Millis(0)) {
      writerWake_.wait_for(guard, options_.gatherFor, [&] {
        return !running_ || flushing_ > 0 || static_cast<int>(pending_.size()) >= options_.batch;
      });
    }
    std::vector<ClusterState::SnapshotSave> saves;
    std::vector<std::uint64_t> firstSeqs;
    while (!pending_.empty() && static_cast<int>(saves.size()) < options_.batch) {
      auto it = pending_.begin();
      saves.push_back({it->first, it->second.version, std::move(it->second.state)});
      firstSeqs.push_back(it->second.firstSeq);
      inFlight_[it->first] = it->second.firstSeq;
      pending_.erase(it);
    }
    guard.unlock();

    std::vector<ClusterState::SnapshotWrite> writes;
    bool reached = true;
    try {
      writes = state_.saveSnapshots(options_.node, saves, options_.snapshotTtl);
    } catch (const RedisError&) {
      reached = false;
    }

    guard.lock();
    for (const auto& save : saves)
      inFlight_.erase(save.table);
    std::vector<std::string> lost;
    if (reached) {
      for (size_t i = 0; i < saves.size(); ++i) {
        if (writes[i].outcome == ClusterState::Write::Written) {
          ++counts_.written;
          continue;
        }
        ++counts_.refused;
        if (writes[i].outcome == ClusterState::Write::NotHolder && held_.count(saves[i].table))
          lost.push_back(saves[i].table);
      }
    } else {
      ++counts_.failures;
      // Written again later, unless a newer state came meanwhile or the table is gone. A state
      // may be written twice that way: the version makes the second write change nothing.
      for (size_t i = 0; i < saves.size(); ++i) {
        auto it = pending_.find(saves[i].table);
        if (!held_.count(saves[i].table)) {
          ++counts_.refused;
        } else if (it == pending_.end()) {
          pending_.emplace(saves[i].table,
                           Pending{saves[i].version, std::move(saves[i].state), firstSeqs[i]});
        } else {
          ++counts_.superseded;
          it->second.firstSeq = std::min(it->second.firstSeq, firstSeqs[i]);
          if (saves[i].version > it->second.version) {
            it->second.version = saves[i].version;
            it->second.state = std::move(saves[i].state);
          }
        }
      }
    }
    for (const std::string& table : lost)
      forget(table);
    settled_.notify_all();
    if (!lost.empty()) {
      guard.unlock();
      report(lost);
      guard.lock();
    }
    if (!reached)
      writerWake_.wait_for(guard, kRetryAfter, [&] { return !running_; });
  }
}

}  // namespace ludo::cluster
