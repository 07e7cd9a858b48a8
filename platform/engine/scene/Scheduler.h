// Timers in game time: keyed one-shot and repeating schedules and per-frame updates.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class Node;

class Scheduler {
 public:
  using Callback = std::function<void(float)>;
  static constexpr unsigned kRepeatForever = 0xffffffffu;

  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();

  // Due times are start + delay + n × interval (computed, never summed), so nothing drifts; with
  // no delay the first run comes one interval after the start. `repeat` is the number of extra
  // runs after the first. A second schedule under the same (target, key) replaces the first. A
  // repeating schedule with no interval runs once per frame, after the per-frame updates.
  // The callback receives the time since its previous run (or since it was scheduled).
  void schedule(Callback callback, Node* target, std::string_view key, float interval,
                unsigned repeat, float delay);
  void unschedule(Node* target, std::string_view key);
  void unscheduleAllForTarget(Node* target);
  // A one-shot counts as scheduled until its callback starts.
  bool isScheduled(Node* target, std::string_view key) const;
  void scheduleUpdate(Node* target);
  void unscheduleUpdate(Node* target);
  void unscheduleAll();

  // Driven by the director.
  double nextDueTime() const;  // +infinity when nothing is due
  // Fires every timer due at or before `now`, in (due time, schedule order); timers that the
  // callbacks schedule for `now` or earlier fire in the same call.
  void fireDue(double now);
  void runUpdates(float dt);  // per-frame updates, once per frame
  double now() const { return now_; }
  void setNow(double now) { now_ = now; }
  size_t timerCount() const { return active_; }

 private:
  struct Timer {
    Node* target = nullptr;
    const std::string* key = nullptr;  // the key as stored in byTarget_ (nodes there are stable)
    Callback callback;
    double start = 0;
    double first = 0;  // offset of the first run from the start
    double interval = 0;
    unsigned repeat = 0;
    unsigned fired = 0;
    double lastRun = 0;
    uint64_t order = 0;
    uint32_t stamp = 0;
    bool active = false;
    bool firing = false;
    bool everyFrame = false;
  };
  struct Due {
    double time;
    uint64_t order;
    uint32_t slot;
    uint32_t stamp;
  };
  // Heap order (a function object, so the heap operations inline it).
  struct Later {
    bool operator()(const Due& a, const Due& b) const {
      return a.time != b.time ? a.time > b.time : a.order > b.order;
    }
  };

  double dueTime(const Timer& t, unsigned run) const {
    return t.start + t.first + t.interval * static_cast<double>(run);
  }
  // Keys are looked up as they are given (a literal, a view), without making a string.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };
  using KeyIndex = std::unordered_map<std::string, uint32_t, KeyHash, std::equal_to<>>;

  void push(uint32_t slot);
  void dropStale() const;
  int findSlot(Node* target, std::string_view key) const;
  // Takes the timer out of every index and hands back its callback (empty while the callback
  // runs: it is destroyed after it returns), for the caller to destroy once the bookkeeping is
  // done, since captured objects may schedule or unschedule as they die.
  [[nodiscard]] Callback release(uint32_t slot);
  void freeSlot(uint32_t slot);
  void indexKey(KeyIndex& keys, std::string_view key, Timer& timer, uint32_t slot);

  std::deque<Timer> slots_;  // stable addresses: a running callback is never moved
  std::vector<uint32_t> freeSlots_;
  mutable std::vector<Due> queue_;  // min-heap by (time, order)
  mutable size_t stale_ = 0;
  // Each target's live timers by key: a screen with many keyed timers replaces one in O(1). A
  // target's entry stays (perhaps empty) until the target unschedules everything or dies, so
  // screens whose timers come and go do not rebuild it each time.
  std::unordered_map<Node*, KeyIndex> byTarget_;
  // Entries of keys that were released, kept for the next keys: screens that give every step a
  // key of its own then schedule without allocating.
  std::vector<KeyIndex::node_type> spareKeys_;
  std::vector<Due> everyFrame_;  // repeating schedules with no interval
  std::vector<Node*> updateTargets_;
  bool updatesRunning_ = false;
  bool updatesRemoved_ = false;
  uint64_t nextOrder_ = 0;
  size_t active_ = 0;
  double now_ = 0;
};

}  // namespace engine
