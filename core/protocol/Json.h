// Reading the JSON objects that come from outside (match messages, the match server's frames,
// game server answers): one parse with the same safeguards everywhere, and members looked up by
// name and type; and a compact writer.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ludo::protocol {

// Parses `text` as one JSON object: iteratively, so deep nesting stays off the call stack, and
// with UTF-8 checked, so no string that is not UTF-8 reaches a label or a comparison. Null for
// anything else, and for a text holding a zero byte (which would end the parse early and hide
// what follows it).
std::shared_ptr<rapidjson::Document> parseJsonObject(std::string_view text);

// The member `name` of an object; null when it is missing or `object` is no object.
const rapidjson::Value* jsonMember(const rapidjson::Value& object, const char* name);

// A text member: its UTF-8 text; none when missing or not a string.
std::optional<std::string> readText(const rapidjson::Value& object, const char* name);
// A number: 0 when missing; none when present but not a 32-bit integer.
std::optional<int> readInt(const rapidjson::Value& object, const char* name);
// A flag: true only for the JSON literal true.
bool readBool(const rapidjson::Value& object, const char* name);

// One compact JSON object, members in the order they are added.
class ObjectWriter {
 public:
  ObjectWriter() : writer_(buffer_) { writer_.StartObject(); }
  ObjectWriter& text(const char* key, std::string_view value) {
    writer_.Key(key);
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    return *this;
  }
  ObjectWriter& number(const char* key, long long value) {
    writer_.Key(key);
    writer_.Int64(value);
    return *this;
  }
  ObjectWriter& flag(const char* key, bool value) {
    writer_.Key(key);
    writer_.Bool(value);
    return *this;
  }
  // The writer itself, for arrays and nested objects: add a Key first.
  rapidjson::Writer<rapidjson::StringBuffer>& raw() { return writer_; }
  std::string done() {
    writer_.EndObject();
    return std::string(buffer_.GetString(), buffer_.GetSize());
  }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

}  // namespace ludo::protocol
