/*
 * Checks the schema text from schema_for_name for each listed name: its framing and that it is the
 * same on every call, then, per schema, key order, required lists, defaults and selected
 * definitions. The text is parsed as ordered_json, which keeps keys in the order they appear, so
 * keys() compares that order and not just the set of keys. The manifest test also parses the
 * config schema to check that the definitions both schemas share are identical.
 */
#include "vorb-core/schema.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorb::core {
namespace {

using nlohmann::ordered_json;

// Parses with ordered_json so that later key-order checks see the order written in the text.
ordered_json parsed(std::string_view name) {
  auto text = schema_for_name(name);
  EXPECT_TRUE(text);
  return ordered_json::parse(*text);
}

// Lists an object's keys in their stored order, e.g. {"b":1,"a":2} gives {"b","a"}.
std::vector<std::string> keys(const ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

using Names = std::vector<std::string>;

TEST(SchemaForName, NamesAreExact) {
  for (std::string_view name : kSchemaNames) {
    auto text = schema_for_name(name);
    ASSERT_TRUE(text) << name;
    // Exactly one line feed after the closing brace: "}\n" passes, "}\n\n" fails.
    EXPECT_TRUE(text->ends_with("}\n") && !text->ends_with("\n\n"));
    EXPECT_EQ(schema_for_name(name), text);  // identical across calls
    // Pins the pretty-print layout, with two-space indent and "$schema" then "title" as the first
    // keys.
    EXPECT_TRUE(text->starts_with(
        "{\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n  \"title\": "));
  }
  // Matching is exact: a different case, a trailing space and the empty name all give no schema.
  EXPECT_FALSE(schema_for_name("Config"));
  EXPECT_FALSE(schema_for_name("config "));
  EXPECT_FALSE(schema_for_name(""));
}

TEST(ConfigSchema, Layout) {
  ordered_json s = parsed("config");
  // Top-level keys keep a fixed order that is not alphabetical, while the lists of properties and
  // $defs below are alphabetical.
  EXPECT_EQ(keys(s), (Names{"$schema", "title", "type", "properties", "additionalProperties",
                            "required", "$defs"}));
  EXPECT_EQ(s["title"], "ProjectConfig");
  EXPECT_EQ(keys(s["properties"]), (Names{"access", "build", "math", "project", "resources"}));
  EXPECT_EQ(s["required"], ordered_json::array({"project"}));
  EXPECT_EQ(keys(s["$defs"]), (Names{"AccessConfig", "BuildConfig", "BuildImage", "Grants",
                                     "MathConfig", "NetworkService", "ProjectKind",
                                     "ProjectSection", "Resources", "Tier", "Timeout"}));
  const auto& defs = s["$defs"];
  // Key order inside each definition, e.g. "description" comes before "type" wherever both appear.
  const std::pair<const char*, Names> orders[] = {
      {"AccessConfig", {"description", "type", "properties", "additionalProperties"}},
      {"BuildConfig", {"type", "properties", "additionalProperties"}},
      {"BuildImage", {"description", "type", "enum"}},
      {"NetworkService", {"type", "enum"}},
      {"ProjectSection", {"type", "properties", "additionalProperties", "required"}},
      {"Tier", {"description", "oneOf"}},
      {"Timeout", {"description", "type", "pattern"}},
  };
  for (const auto& [name, order] : orders) EXPECT_EQ(keys(defs[name]), order) << name;
  EXPECT_EQ(keys(s["properties"]["resources"]), (Names{"description", "$ref", "default"}));
  EXPECT_EQ(s["properties"]["resources"]["default"], ordered_json::object());
  EXPECT_EQ(s["properties"]["access"]["default"], (ordered_json{{"tier", "private"}}));
  // dump() gives compact text, so this one comparison checks the default's key order and values
  // together.
  EXPECT_EQ(s["properties"]["build"]["default"].dump(),
            R"({"gpu":false,"image":"base","timeout":"30m"})");
  EXPECT_EQ(keys(defs["BuildConfig"]["properties"]["gpu"]),
            (Names{"description", "type", "default"}));
  EXPECT_EQ(keys(defs["BuildConfig"]["properties"]["network"]),
            (Names{"description", "type", "items"}));
  EXPECT_EQ(defs["ProjectSection"]["required"], ordered_json::array({"slug", "title"}));
  EXPECT_EQ(defs["Tier"]["oneOf"][1],
            (ordered_json{{"description", "The Vorb team plus everyone in `private`."},
                          {"type", "string"},
                          {"const", "internal"}}));
  // A nullable string is written as a type array, not with anyOf.
  EXPECT_EQ(defs["ProjectSection"]["properties"]["description"]["type"],
            ordered_json::array({"string", "null"}));
}

TEST(ConfigSchema, EscapesAndCharacters) {
  std::string text = *schema_for_name("config");
  EXPECT_NE(text.find("\"Name (with or without the backslash) → definition; `#1`, `#2`… are "
                      "arguments. Use TOML\\nliteral strings: `R = '\\\\mathbb{R}'`.\""),
            std::string::npos);
  EXPECT_NE(text.find("(redesign.md §5.4.1)"), std::string::npos);
}

TEST(ManifestSchema, Layout) {
  ordered_json s = parsed("manifest");
  EXPECT_EQ(keys(s), (Names{"$schema", "title", "type", "properties", "required", "$defs"}));
  EXPECT_EQ(s["properties"].size(), 15u);
  EXPECT_EQ(s["required"],
            ordered_json::array({"schema", "project", "title", "kind", "access", "renderer",
                                 "vorb_version", "nav", "pages", "assets"}));
  EXPECT_EQ(keys(s["$defs"]), (Names{"AccessConfig", "Asset", "Crossref", "GlossaryTerm", "Grants",
                                     "NavItem", "PageAccess", "PageEntry", "ProjectKind",
                                     "RendererInfo", "Resources", "Section", "Tier"}));
  const auto& defs = s["$defs"];
  // Shared types match the settings schema's.
  ordered_json config = parsed("config");
  // Each shared definition must match the config schema's copy exactly, down to descriptions and
  // key order.
  for (const char* name : {"AccessConfig", "Resources", "Tier", "Grants", "ProjectKind"}) {
    EXPECT_EQ(defs[name], config["$defs"][name]) << name;
  }
  const auto& page = defs["PageEntry"];
  EXPECT_EQ(page["properties"].size(), 20u);
  EXPECT_EQ(page["required"], ordered_json::array({"path", "file", "source", "content_hash"}));
  EXPECT_EQ(page["description"],
            "Per-page facts collected by the post-Quarto filter, after Quarto has numbered "
            "everything.");
  EXPECT_EQ(page["properties"]["access"]["default"], ordered_json::object());
  EXPECT_EQ(page["properties"]["authors"]["default"], ordered_json::array());
  // Not every array property has a default: "links" has none, while "authors" defaults to an empty
  // array.
  EXPECT_FALSE(page["properties"]["links"].contains("default"));
  EXPECT_EQ(page["properties"]["order"]["type"], ordered_json::array({"number", "null"}));
  EXPECT_EQ(defs["PageAccess"]["additionalProperties"], false);
  EXPECT_FALSE(defs["PageAccess"].contains("required"));
  // A nullable reference uses anyOf with a null branch, unlike the type arrays used for plain
  // types.
  EXPECT_EQ(defs["PageAccess"]["properties"]["tier"]["anyOf"],
            ordered_json::parse(R"([{"$ref": "#/$defs/Tier"}, {"type": "null"}])"));
  // These definitions leave extra properties allowed, unlike PageAccess above.
  for (const char* name :
       {"Asset", "Crossref", "GlossaryTerm", "NavItem", "PageEntry", "RendererInfo", "Section"}) {
    EXPECT_FALSE(defs[name].contains("additionalProperties")) << name;
  }
  // NavItem refers to itself, so navigation trees can nest to any depth.
  EXPECT_EQ(defs["NavItem"]["properties"]["children"]["items"]["$ref"], "#/$defs/NavItem");
  // A uint8 field carries both bounds, 0 and 255; the uint32 width below has only a minimum and is
  // nullable.
  EXPECT_EQ(defs["Section"]["properties"]["level"],
            ordered_json::parse(R"({"description": "1 for `#`, 2 for `##`, …", "type": "integer",
                                    "format": "uint8", "maximum": 255, "minimum": 0})"));
  EXPECT_EQ(defs["Asset"]["properties"]["width"],
            ordered_json::parse(R"({"description": "Pixel size, for images.",
                                    "type": ["integer", "null"], "format": "uint32",
                                    "minimum": 0})"));
  EXPECT_EQ(s["properties"]["resources"]["default"], ordered_json::object());
  EXPECT_FALSE(s["properties"]["glossary"].contains("default"));
}

TEST(GlossarySchema, Layout) {
  ordered_json s = parsed("glossary");
  EXPECT_EQ(keys(s),
            (Names{"$schema", "title", "description", "type", "additionalProperties", "$defs"}));
  // The glossary's top level is a map: each key is free and each value must be a GlossaryEntry.
  EXPECT_EQ(s["additionalProperties"], (ordered_json{{"$ref", "#/$defs/GlossaryEntry"}}));
  EXPECT_EQ(keys(s["$defs"]), (Names{"GlossaryEntry"}));
  const auto& entry = s["$defs"]["GlossaryEntry"];
  EXPECT_EQ(keys(entry), (Names{"type", "properties", "additionalProperties", "required"}));
  EXPECT_EQ(keys(entry["properties"]), (Names{"aliases", "definition", "term"}));
  EXPECT_EQ(entry["required"], ordered_json::array({"definition"}));
  EXPECT_EQ(keys(entry["properties"]["aliases"]), (Names{"description", "type", "items"}));
}

}  // namespace
}  // namespace vorb::core
