/*
 * Collects JSON members and writes them as one line of text. The setters store into an ordered
 * nlohmann value and return the object, so calls can be chained; Text passes that value through
 * JsonText to the recursive Write. Write lays out objects, arrays and real numbers itself and
 * leaves the other values to the library's dump, so spacing and decimals are alike at any depth.
 */
#include "tools/kmaflash/json_writer.h"

#include <cstdio>

namespace kma::tool {
namespace {

using Json = nlohmann::ordered_json;

// Appends to out instead of returning text, so that nested values share one string.
void Write(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += JsonQuote(key) + ": ";
        Write(member, out);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ", ";
        first = false;
        Write(item, out);
      }
      out += ']';
      return;
    }
    case Json::value_t::number_float: {
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", value.get<double>());
      out += text;
      return;
    }
    default:
      // The replace handler matters: by default dump throws on invalid UTF-8.
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string JsonQuote(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonText(const Json& value) {
  std::string out;
  Write(value, out);
  return out;
}

std::string JsonObject::Text() const {
  return JsonText(value_);
}

JsonObject& JsonObject::Number(const std::string& key, std::int64_t value) {
  // A key set twice keeps its first position and takes the new value.
  value_[key] = value;
  return *this;
}

JsonObject& JsonObject::Real(const std::string& key, double value) {
  value_[key] = value;
  return *this;
}

JsonObject& JsonObject::String(const std::string& key, const std::string& value) {
  value_[key] = value;
  return *this;
}

JsonObject& JsonObject::Bool(const std::string& key, bool value) {
  value_[key] = value;
  return *this;
}

JsonObject& JsonObject::Object(const std::string& key, const JsonObject& value) {
  value_[key] = value.value_;
  return *this;
}

JsonObject& JsonObject::Array(const std::string& key, const std::vector<JsonObject>& items) {
  // Starting from an array makes an empty list print as [] and not as null.
  Json array = Json::array();
  for (const JsonObject& item : items) array.push_back(item.value_);
  value_[key] = std::move(array);
  return *this;
}

JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
  // The false turns off exceptions, so bad text comes back as a discarded value. Valid text is
  // stored parsed and is therefore printed with this writer's spacing, not its own.
  Json value = Json::parse(json, nullptr, false);
  value_[key] = value.is_discarded() ? Json(json) : std::move(value);
  return *this;
}

}  // namespace kma::tool
