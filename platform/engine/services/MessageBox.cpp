/*
 * Keeps every message box in a list, adding it before the backend runs, so the record exists even
 * without a backend.
 */
#include "platform/engine/services/MessageBox.h"

namespace engine {

void messageBox(const std::string& text, const std::string& title) {
  MessageBoxLog::shared().show(text, title);
}

MessageBoxLog& MessageBoxLog::shared() {
  static MessageBoxLog log;
  return log;
}

void MessageBoxLog::show(const std::string& text, const std::string& title) {
  shown_.push_back({text, title});
  if (backend_)
    backend_(text, title);
}

}  // namespace engine
