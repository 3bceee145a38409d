#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorb::core {

// The names schema_for_name knows, in the order they are listed to users.
inline constexpr std::string_view kSchemaNames[] = {"config", "manifest", "glossary"};

// The JSON Schema (draft 2020-12) of a file format, pretty-printed and ending in one line feed:
// "config" (vorb.toml), "manifest" (manifest.json) or "glossary" (glossary.yml), matched exactly.
// None for any other name. Built anew on every call.
std::optional<std::string> schema_for_name(std::string_view name);

}  // namespace vorb::core
