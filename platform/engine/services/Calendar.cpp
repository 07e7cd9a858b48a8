/*
 * Gives the date that was set, otherwise the system's local date, read afresh on each call.
 */
#include "platform/engine/services/Calendar.h"

#include <ctime>

namespace engine {

Calendar& Calendar::shared() {
  static Calendar calendar;
  return calendar;
}

std::optional<Date> Calendar::today() const {
  if (set_)
    return set_;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local))
    return std::nullopt;
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace engine
