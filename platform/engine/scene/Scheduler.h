// Timers in game time: keyed one-shot and repeating schedules and per-frame updates.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

class Node;

class Scheduler {
 public:
  using Callback = std::function<void(float)>;
  static constexpr unsigned kRepeatForever = 0xffffffffu;

  // Due times are start + delay + n × interval (computed, never summed), so nothing drifts.
  // `repeat` is the number of extra runs after the first. A second schedule under the same
  // (target, key) replaces the first.
  void schedule(Callback callback, Node* target, const std::string& key, float interval,
                unsigned repeat, float delay);
  void unschedule(Node* target, const std::string& key);
  void unscheduleAllForTarget(Node* target);
  bool isScheduled(Node* target, const std::string& key) const;
  void scheduleUpdate(Node* target);
  void unscheduleUpdate(Node* target);
  void unscheduleAll();

  // Driven by the director.
  double nextDueTime() const;            // +infinity when nothing is due
  void fireDue(double now);              // fires every timer due at or before `now`, in due-time order
  void runUpdates(float dt);             // per-frame updates, once per frame
  double now() const { return now_; }
  void setNow(double now) { now_ = now; }
  size_t timerCount() const;

 private:
  struct Timer {
    Node* target = nullptr;
    std::string key;
    Callback callback;
    double start = 0;
    double delay = 0;
    double interval = 0;
    unsigned repeat = 0;
    unsigned fired = 0;
    double due = 0;
    unsigned long long order = 0;
    bool cancelled = false;
  };
  std::vector<Timer> timers_;
  std::vector<Node*> updateTargets_;
  unsigned long long nextOrder_ = 0;
  double now_ = 0;
};

}  // namespace engine
