/*
 * Keeps the latest dice text in the settings store and passes the local player's roll and token
 * choice on to Ludo, after checking that their values are in range.
 */
#include "game/bridges/MatchMessages.h"

#include <cstring>

#include "game/bridges/Ludo.h"
#include "platform/engine/services/SettingsStore.h"

namespace online {

namespace {

constexpr int kMaxDieValue = ludo::rules::kDieFaces;

// Counting stops one byte past the limit, so an overlong text is not scanned to its end. A text of
// exactly kMaxMessageBytes passes; null does not.
bool withinBound(const char* text) {
  return text && strnlen(text, kMaxMessageBytes + 1) <= kMaxMessageBytes;
}

}  // namespace

std::optional<int> tokenIndex(std::string_view name) {
  const int k = ludo::protocol::tokenIndex(name);
  return k < 0 ? std::nullopt : std::optional<int>(k);
}

void rememberDiceText(const char* text) {
  engine::SettingsStore& store = engine::SettingsStore::shared();
  store.setStringForKey(kStoredDiceKey, withinBound(text) ? std::string(text) : std::string());
  store.flush();
}

std::string rememberedDiceText() {
  return engine::SettingsStore::shared().getStringForKey(kStoredDiceKey);
}

void sendDiceValue(int value) {
  if (value < 0 || value > kMaxDieValue)
    return;
  Ludo::getInstance()->sendDiceValue(value);
}

void sendTokenMove(int token, int diceValue) {
  const char* name = tokenName(token);
  if (!name || diceValue < 0 || diceValue > kMaxDieValue)
    return;
  Ludo::getInstance()->sendUserMoves(name, diceValue);
}

}  // namespace online
