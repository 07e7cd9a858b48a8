// Small helpers for the compact JSON texts of the match messages.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <string_view>

namespace ludo::match {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

inline void key(JsonWriter& w, std::string_view k) {
  w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
}
inline void text(JsonWriter& w, std::string_view v) {
  w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
}

// {"event":name,"data":payload}; the payload is a JSON text carried as a string.
std::string envelope(std::string_view event, std::string_view payload);
// {"event":name} with no data.
std::string bareEvent(std::string_view event);
// {"event":"Error","error":reason}: the frame that caused it changed nothing.
std::string errorEvent(std::string_view reason);

// Member readers that do not throw: the value, or the fallback when missing or of another type.
std::string textMember(const rapidjson::Value& obj, const char* k,
                       const std::string& fallback = {});
bool intMember(const rapidjson::Value& obj, const char* k, int& out);

}  // namespace ludo::match
