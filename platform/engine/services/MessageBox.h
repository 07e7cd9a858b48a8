// The native message box: a text and a title shown to the player.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

// Records the box and hands it to the backend when one is set (the desktop shows a window).
void messageBox(const std::string& text, const std::string& title);

// What message boxes were shown, for tests, and where they go. Engine thread only.
class MessageBoxLog {
 public:
  static MessageBoxLog& shared();

  struct Shown {
    std::string text, title;
  };
  const std::vector<Shown>& shown() const { return shown_; }
  void clear() { shown_.clear(); }
  // Empty = headless (records only).
  void setBackend(std::function<void(const std::string& text, const std::string& title)> b) {
    backend_ = std::move(b);
  }

  void show(const std::string& text, const std::string& title);

 private:
  std::vector<Shown> shown_;
  std::function<void(const std::string&, const std::string&)> backend_;
};

}  // namespace engine
