/*
 * Converts between the protocol's spellings and the values the game works with by scanning small
 * fixed tables; comparisons are exact, so a text differing in case or by one letter finds nothing.
 */
#include "core/protocol/Names.h"

#include <algorithm>

namespace ludo::protocol {

bool isTextEvent(std::string_view event) {
  return std::any_of(kTextEvents.begin(), kTextEvents.end(),
                     [&](const Method& m) { return event == m.name; });
}

const char* tokenName(int token) {
  return token >= 0 && token < rules::kTokens ? kTokenNames[token] : nullptr;
}

int tokenIndex(std::string_view name) {
  for (int k = 0; k < rules::kTokens; ++k)
    if (name == kTokenNames[k])
      return k;
  return -1;
}

const char* stateName(rules::Place place) {
  switch (place) {
    case rules::Place::Yard:
      return kInHouse;
    case rules::Place::Track:
      return kOutHouse;
    case rules::Place::Column:
      return kInOwnPath;
    case rules::Place::Home:
      return kReached;
  }
  // Reached only by a value outside the four places, which then reads as a yard token instead of
  // giving null.
  return kInHouse;
}

std::optional<rules::Place> placeOf(std::string_view state) {
  // Searching through stateName keeps both directions on one mapping; a new place must be added to
  // this list as well.
  for (rules::Place p :
       {rules::Place::Yard, rules::Place::Track, rules::Place::Column, rules::Place::Home})
    if (state == stateName(p))
      return p;
  return std::nullopt;
}

}  // namespace ludo::protocol
