/*
 * Writes event texts with RapidJSON's writer and reads single members back without asserting on a
 * wrong type.
 */
#include "server/match/Json.h"

namespace ludo::match {

// The payload is written as a string, so its quotes are escaped and the receiver parses twice:
// once for the envelope, once for data.
std::string envelope(std::string_view event, std::string_view payload) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  w.StartObject();
  key(w, "event");
  text(w, event);
  key(w, "data");
  text(w, payload);
  w.EndObject();
  return {b.GetString(), b.GetSize()};
}

std::string bareEvent(std::string_view event) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  w.StartObject();
  key(w, "event");
  text(w, event);
  w.EndObject();
  return {b.GetString(), b.GetSize()};
}

std::string errorEvent(std::string_view reason) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  w.StartObject();
  key(w, "event");
  text(w, "Error");
  key(w, "error");
  text(w, reason);
  w.EndObject();
  return {b.GetString(), b.GetSize()};
}

std::string textMember(const rapidjson::Value& obj, const char* k, const std::string& fallback) {
  if (!obj.IsObject())
    return fallback;
  auto it = obj.FindMember(k);
  if (it == obj.MemberEnd() || !it->value.IsString())
    return fallback;
  // Taking the stored length keeps any zero character inside the text.
  return {it->value.GetString(), it->value.GetStringLength()};
}

// On false, out is left untouched, so a default set by the caller survives. Numbers such as 3.0 or
// 3000000000 do not count as int.
bool intMember(const rapidjson::Value& obj, const char* k, int& out) {
  if (!obj.IsObject())
    return false;
  auto it = obj.FindMember(k);
  if (it == obj.MemberEnd() || !it->value.IsInt())
    return false;
  out = it->value.GetInt();
  return true;
}

}  // namespace ludo::match
