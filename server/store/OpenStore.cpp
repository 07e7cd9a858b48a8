#include <stdexcept>

#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"
#include "server/store/Store.h"

namespace ludo::server {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::unique_ptr<Store> openStore(const std::string& location) {
  if (startsWith(location, "postgresql://") || startsWith(location, "postgres://"))
    return std::make_unique<PostgresStore>(location);
  if (location.empty())
    throw std::runtime_error("no store location given");
  return std::make_unique<SqliteStore>(location);
}

}  // namespace ludo::server
