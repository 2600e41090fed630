#include "sync/json_value.h"

#include <nlohmann/json.hpp>

namespace km::sync {

nlohmann::json to_sorted_json(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [key, member] : value.items()) object[key] = to_sorted_json(member);
      return object;
    }
    case nlohmann::json::value_t::array: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& element : value) array.push_back(to_sorted_json(element));
      return array;
    }
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return value.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned:
      return value.get<uint64_t>();
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    default:
      return nullptr;
  }
}

}  // namespace km::sync
