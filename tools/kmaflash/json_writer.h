#pragma once
// The JSON objects kmaflash prints: members in insertion order, written on one line as
// {"key": value, ...}. Built on nlohmann-json, which does the escaping (invalid UTF-8 becomes
// U+FFFD rather than broken JSON); real numbers are written with three decimals.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kma::tool {

class JsonObject {
 public:
  JsonObject& Number(const std::string& key, std::int64_t value);
  JsonObject& Real(const std::string& key, double value);
  JsonObject& String(const std::string& key, const std::string& value);
  JsonObject& Bool(const std::string& key, bool value);
  JsonObject& Object(const std::string& key, const JsonObject& value);
  JsonObject& Array(const std::string& key, const std::vector<JsonObject>& items);
  // A value already written as JSON text; text that is not JSON is kept as a string.
  JsonObject& Raw(const std::string& key, const std::string& json);
  std::string Text() const;

  const nlohmann::ordered_json& Value() const { return value_; }

 private:
  nlohmann::ordered_json value_ = nlohmann::ordered_json::object();
};

// A JSON string literal for `text`.
std::string JsonQuote(const std::string& text);

// `value` written as JsonObject::Text writes it.
std::string JsonText(const nlohmann::ordered_json& value);

}  // namespace kma::tool
