#include "core/protocol/Json.h"

namespace ludo::protocol {

std::shared_ptr<rapidjson::Document> parseJsonObject(std::string_view text) {
  if (text.find('\0') != std::string_view::npos)
    return nullptr;
  auto document = std::make_shared<rapidjson::Document>();
  document->Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
      text.data(), text.size());
  if (document->HasParseError() || !document->IsObject())
    return nullptr;
  return document;
}

const rapidjson::Value* jsonMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject())
    return nullptr;
  auto member = object.FindMember(name);
  return member == object.MemberEnd() ? nullptr : &member->value;
}

std::optional<std::string> readText(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* value = jsonMember(object, name);
  if (!value || !value->IsString())
    return std::nullopt;
  return std::string(value->GetString(), value->GetStringLength());
}

std::optional<int> readInt(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* value = jsonMember(object, name);
  if (!value)
    return 0;
  if (!value->IsInt())
    return std::nullopt;
  return value->GetInt();
}

bool readBool(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* value = jsonMember(object, name);
  return value && value->IsTrue();
}

}  // namespace ludo::protocol
