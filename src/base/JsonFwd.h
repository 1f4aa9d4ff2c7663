#pragma once
// The JSON value type by name only, for headers that declare encoders and decoders;
// their sources include base/Json.h for the helpers.
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>

namespace quillon {

using Json = nlohmann::json;

// A document that does not have the shape its decoder requires.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quillon
