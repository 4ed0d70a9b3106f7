#pragma once
// Just enough JSON for the summaries kmaflash prints: objects of numbers, strings, booleans and
// nested objects, written in insertion order.

#include <cstdint>
#include <string>

namespace kma::tool {

class JsonObject {
 public:
  JsonObject& Number(const std::string& key, std::int64_t value);
  JsonObject& Real(const std::string& key, double value);
  JsonObject& String(const std::string& key, const std::string& value);
  JsonObject& Bool(const std::string& key, bool value);
  JsonObject& Object(const std::string& key, const JsonObject& value);
  JsonObject& Raw(const std::string& key, const std::string& json);
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  void Key(const std::string& key);
  std::string body_;
};

std::string JsonQuote(const std::string& text);

}  // namespace kma::tool
