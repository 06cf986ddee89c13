// Strict JSON reading shared by the trigger and the profile decoders. Private
// to the engine's .cpp files: nlohmann stays out of the public headers.
//
// nlohmann converts silently on get<T>() (70000 becomes 4464 as a 16-bit
// code, -1 becomes 2^64 - 1 as an unsigned word, 23.7 becomes 23): every
// member's JSON type and range is checked here before it is converted.
#pragma once

#include "shortcuts/InputTrigger.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrane::json_detail {

// Raised inside a decoder and turned into its Result at the decoder's edge;
// never leaves the engine.
struct DecodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where in the document a value sits, for the error text ("bindings[3].trigger").
std::string memberPath(const std::string& parent, const std::string& member);

// Parses bytes that must hold one JSON value: bounded in size and nesting.
nlohmann::json parseDocument(const QByteArray& bytes);

const nlohmann::json& member(const nlohmann::json& object, const char* name, const std::string& path);
const nlohmann::json& objectMember(const nlohmann::json& object, const char* name, const std::string& path);
const nlohmann::json& arrayMember(const nlohmann::json& object, const char* name, const std::string& path);
QString stringMember(const nlohmann::json& object, const char* name, const std::string& path);
std::int64_t signedMember(const nlohmann::json& object, const char* name, const std::string& path);
std::uint64_t unsignedMember(const nlohmann::json& object, const char* name, const std::string& path,
                             std::uint64_t maximum);

void requireObject(const nlohmann::json& value, const std::string& path);

InputTrigger decodeTrigger(const nlohmann::json& object, const std::string& path);
nlohmann::ordered_json encodeTrigger(const InputTrigger& trigger);

// The decoder's refusal as the engine reports it: "No se pudo leer el perfil de
// atajos[ de <source>]: <text>"; `source` names where the document came from.
EngineError decodeError(const std::string& text, const QString& source = {});

} // namespace kestrane::json_detail
