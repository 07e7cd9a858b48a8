// The local date, for what the game keys by day. It is the system's, unless a test or a tool has
// set the date, which then stays until cleared. Engine thread only.
#pragma once

#include <optional>

namespace engine {

struct Date {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

class Calendar {
 public:
  static Calendar& shared();

  // Nothing when the system cannot tell the local date.
  std::optional<Date> today() const;

  void setToday(const Date& date) { set_ = date; }
  // Back to the system's date.
  void clearToday() { set_.reset(); }

 private:
  Calendar() = default;

  std::optional<Date> set_;
};

}  // namespace engine
