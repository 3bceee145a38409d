/*
 * Builds JSON Schema documents in the 2020-12 dialect for the settings file, the manifest and the
 * glossary, and prints them in a fixed text form. Each schema comes from builder functions that
 * take a SchemaContext: RecordSchema assembles object shapes, and named types pass through
 * field_schema, which defines each of them once under "$defs" and returns a reference wherever it
 * is used. print_schema runs one top-level builder with a fresh context, adds the title, dialect
 * and collected definitions, and writes the result with schema keywords ranked first and other
 * keys in byte order.
 */
#include "vorb-core/schema.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "vorb-core/config.h"
#include "vorb-core/manifest.h"

namespace vorb::core {
namespace {

// Objects are maps ordered by key in byte order, which is the print order of "properties", "$defs"
// and default values.
using Json = nlohmann::json;

// Written as the root's "$schema" member.
constexpr const char* kDialect = "https://json-schema.org/draft/2020-12/schema";

class SchemaContext;
using BuildSchema = Json (*)(SchemaContext&);

// A record or enumeration that is written once under "$defs" and referred to elsewhere.
struct NamedType {
  // The preferred key under "$defs"; a number is appended when another identity already holds it.
  const char* name;
  // Tells types apart: uses with the same identity share one definition, whatever their name.
  const char* identity;
  BuildSchema build;
};

// Collects the definitions of one printed schema; print_schema makes a new one per call, so names
// and definitions never carry over between schemas.
class SchemaContext {
 public:
  // An inline schema is used in place; a named type becomes a reference, its definition built on
  // first use. The definition is reserved before it is built, so a type that holds itself refers to
  // its own definition.
  Json field_schema(const NamedType& type) {
    auto known = names_by_identity_.find(type.identity);
    if (known != names_by_identity_.end()) return reference(known->second);
    std::string name = type.name;
    // The first free name of name, name2, name3 and so on is taken, so a second "Tier" with
    // another identity would become "Tier2".
    for (int n = 2; names_in_use_.contains(name); ++n) name = type.name + std::to_string(n);
    names_in_use_.insert(name);
    // Registering the identity before building lets a type that contains itself, such as NavItem
    // through its children, find its name and get a reference instead of recursing without end.
    names_by_identity_[type.identity] = name;
    // The placeholder false holds the name's slot while the body is built, and the finished body
    // then replaces it.
    definitions_[name] = false;
    definitions_[name] = type.build(*this);
    return reference(name);
  }

  const Json& definitions() const { return definitions_; }

 private:
  static Json reference(const std::string& name) { return Json{{"$ref", "#/$defs/" + name}}; }

  // Definitions keyed by name; "$defs" therefore prints in byte order of the names.
  Json definitions_ = Json::object();
  // Every name handed out so far, checked when choosing a free one.
  std::set<std::string> names_in_use_;
  std::map<std::string, std::string> names_by_identity_;
};

Json text() { return Json{{"type", "string"}}; }
Json boolean() { return Json{{"type", "boolean"}}; }
// Bounds match the range of std::uint8_t, as used for Section::level.
Json uint8() {
  return Json{{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}};
}
Json uint32() { return Json{{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
Json uint64() { return Json{{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}}; }
Json float64() { return Json{{"type", "number"}, {"format", "double"}}; }
Json list_of(Json items) { return Json{{"type", "array"}, {"items", std::move(items)}}; }
Json map_of(Json values) {
  return Json{{"type", "object"}, {"additionalProperties", std::move(values)}};
}

// Makes a schema also accept null. A schema built from a combination keyword or a reference has no
// single type to extend, so it is wrapped in anyOf with a null schema, e.g.
// {"anyOf":[{"$ref":"#/$defs/Tier"},{"type":"null"}]}.
Json nullable(Json schema) {
  for (const char* keyword : {"if", "allOf", "anyOf", "oneOf", "$ref"}) {
    if (schema.contains(keyword)) return Json{{"anyOf", Json::array({schema, {{"type", "null"}}})}};
  }
  Json& type = schema["type"];
  // A string type becomes a pair, e.g. "string" becomes ["string","null"]; a type array gets
  // "null" appended only if absent, and a type that is already "null" is left alone.
  if (type.is_string() && type != "null") {
    type = Json::array({type, "null"});
  } else if (type.is_array() && std::find(type.begin(), type.end(), Json("null")) == type.end()) {
    type.push_back("null");
  }
  return schema;
}

// Unknown decides whether keys outside "properties" are refused; Presence decides whether a key is
// listed under "required".
enum class Unknown { Allowed, Refused };
enum class Presence { Required, Optional };

// A record schema under construction: properties in declaration order.
class RecordSchema {
 public:
  explicit RecordSchema(Unknown unknown = Unknown::Allowed) {
    // A refusing record says so with additionalProperties false; an allowing record simply leaves
    // the keyword out.
    if (unknown == Unknown::Refused) schema_["additionalProperties"] = false;
  }

  // Adds the description and default to the property's own schema and stores it under
  // "properties". Required keys are appended to "required" in call order, and the array is created
  // on first use; adding a key again replaces its property.
  RecordSchema& field(const char* key, Json schema, Presence presence,
                      const char* description = nullptr, std::optional<Json> fallback = {}) {
    if (description) schema["description"] = description;
    if (fallback) schema["default"] = std::move(*fallback);
    schema_["properties"][key] = std::move(schema);
    if (presence == Presence::Required) schema_["required"].push_back(key);
    return *this;
  }

  // Adds the members of another record schema: its properties and required keys, and the keys
  // that this schema lacks.
  RecordSchema& merge(const Json& other) {
    // Properties from the other schema overwrite ones of the same name here, its required names
    // are appended after this schema's, and any other keyword, such as "type", is copied only if
    // this schema lacks it.
    for (const auto& [key, value] : other.items()) {
      if (key == "properties") {
        for (const auto& [name, property] : value.items()) schema_["properties"][name] = property;
      } else if (key == "required") {
        for (const auto& name : value) schema_["required"].push_back(name);
      } else if (!schema_.contains(key)) {
        schema_[key] = value;
      }
    }
    return *this;
  }

  Json done(const char* description = nullptr) {
    if (description) schema_["description"] = description;
    // Moves the schema out and leaves the builder empty, so each RecordSchema yields a single
    // schema.
    return std::move(schema_);
  }

 private:
  Json schema_ = Json{{"type", "object"}};
};

// A string schema whose "enum" lists the names in the given order.
Json plain_enum(std::initializer_list<std::string_view> names, const char* description = nullptr) {
  Json schema{{"type", "string"}, {"enum", Json::array()}};
  for (std::string_view name : names) schema["enum"].push_back(name);
  if (description) schema["description"] = description;
  return schema;
}

// The settings file.

Json project_kind_schema(SchemaContext&) {
  return plain_enum(
      {project_kind_name(ProjectKind::Project), project_kind_name(ProjectKind::Blog)});
}

Json tier_schema(SchemaContext&) {
  // Each tier becomes a const alternative under oneOf so that it can carry its own description,
  // which a plain enum list cannot.
  const std::pair<Tier, const char*> values[] = {
      {Tier::Public, "Everyone, including people who aren't signed in."},
      {Tier::Internal, "The Vorb team plus everyone in `private`."},
      {Tier::Private, "GitHub users with read access to the project's repo."},
  };
  Json one_of = Json::array();
  for (const auto& [tier, description] : values) {
    one_of.push_back(
        {{"type", "string"}, {"const", format_tier(tier)}, {"description", description}});
  }
  return Json{{"oneOf", one_of},
              {"description",
               "Who can read a resource before custom grants are added (redesign.md §5.4.1)."}};
}

Json grants_schema(SchemaContext&) {
  return RecordSchema(Unknown::Refused)
      .field("users", list_of(text()), Presence::Optional, "GitHub logins.")
      .field("teams", list_of(text()), Presence::Optional, "GitHub teams as `org/team-slug`.")
      .done("Additive read access for named GitHub users and teams, on top of the tier.");
}

Json build_image_schema(SchemaContext&) {
  return plain_enum({build_image_name(BuildImage::Base), build_image_name(BuildImage::Python),
                     build_image_name(BuildImage::Julia), build_image_name(BuildImage::PythonJulia),
                     build_image_name(BuildImage::Cuda)},
                    "Build container image (redesign.md §5.2.3).");
}

Json timeout_schema(SchemaContext&) {
  return Json{{"type", "string"},
              {"pattern", "^[0-9]+[smh]$"},
              {"description", "A number with a unit: `90s`, `30m`, `2h`."}};
}

Json network_service_schema(SchemaContext&) {
  return plain_enum({network_service_name(NetworkService::Mlflow)});
}

// Identities take the form of qualified type names and must differ between types; the first string
// is only the preferred "$defs" key.
const NamedType kProjectKind{"ProjectKind", "vorb_core::config::ProjectKind", project_kind_schema};
const NamedType kTier{"Tier", "vorb_core::access::Tier", tier_schema};
const NamedType kGrants{"Grants", "vorb_core::access::Grants", grants_schema};
const NamedType kBuildImage{"BuildImage", "vorb_core::config::BuildImage", build_image_schema};
const NamedType kTimeout{"Timeout", "vorb_core::config::Timeout", timeout_schema};
const NamedType kNetworkService{"NetworkService", "vorb_core::config::NetworkService",
                                network_service_schema};

Json project_section_schema(SchemaContext& cx) {
  // The kind default is read from a default-constructed ProjectSection, so the schema's default
  // follows the code's own.
  return RecordSchema(Unknown::Refused)
      .field("slug", text(), Presence::Required,
             "URL name: `/p/{slug}/`. Lowercase letters, digits and hyphens.")
      .field("title", text(), Presence::Required)
      .field("kind", cx.field_schema(kProjectKind), Presence::Optional, nullptr,
             Json(project_kind_name(ProjectSection{}.kind)))
      .field("description", nullable(text()), Presence::Optional,
             "One or two sentences for project lists and the landing page.")
      .done();
}

Json access_config_schema(SchemaContext& cx) {
  return RecordSchema(Unknown::Refused)
      .field("tier", cx.field_schema(kTier), Presence::Optional, nullptr,
             Json(format_tier(AccessConfig{}.tier)))
      .field("grants", cx.field_schema(kGrants), Presence::Optional)
      .done("Defaults for every page in the project. Pages can override them in front-matter.");
}

Json build_config_schema(SchemaContext& cx) {
  // Every default below comes from this default-constructed BuildConfig rather than from literals.
  BuildConfig defaults;
  return RecordSchema(Unknown::Refused)
      .field("image", cx.field_schema(kBuildImage), Presence::Optional, nullptr,
             Json(build_image_name(defaults.image)))
      .field("gpu", boolean(), Presence::Optional, "Only GPU workers pick up the build.",
             Json(defaults.gpu))
      .field("timeout", cx.field_schema(kTimeout), Presence::Optional, nullptr,
             Json(format_timeout(defaults.timeout)))
      .field("network", list_of(cx.field_schema(kNetworkService)), Presence::Optional,
             "Hub-proxied services the render phase may reach. Rendering has no network "
             "otherwise.")
      .done();
}

Json resources_schema(SchemaContext&) {
  return RecordSchema(Unknown::Refused)
      .field("repo", nullable(text()), Presence::Optional, "GitHub repo as `owner/name`.")
      .field("mlflow_experiments", list_of(text()), Presence::Optional,
             "MLflow experiment names; `*` matches any suffix.")
      .field("packages", list_of(text()), Presence::Optional, "Packages on the team's PyPI index.")
      .done();
}

Json math_config_schema(SchemaContext&) {
  return RecordSchema(Unknown::Refused)
      .field("macros", map_of(text()), Presence::Optional,
             "Name (with or without the backslash) → definition; `#1`, `#2`… are arguments. Use "
             "TOML\nliteral strings: `R = '\\mathbb{R}'`.")
      .field("macros_file", nullable(text()), Presence::Optional,
             "A `.tex` file of `\\newcommand`, `\\def` and `\\DeclareMathOperator` lines, relative "
             "to the\nproject root. Handy for sharing macros with LaTeX papers.")
      .done("LaTeX macros available in every page's maths.");
}

const NamedType kProjectSection{"ProjectSection", "vorb_core::config::ProjectSection",
                                project_section_schema};
const NamedType kAccessConfig{"AccessConfig", "vorb_core::config::AccessConfig",
                              access_config_schema};
const NamedType kBuildConfig{"BuildConfig", "vorb_core::config::BuildConfig", build_config_schema};
const NamedType kResources{"Resources", "vorb_core::config::Resources", resources_schema};
const NamedType kMathConfig{"MathConfig", "vorb_core::config::MathConfig", math_config_schema};

// The JSON forms of the default sections, as the records write them.
Json access_default_json(const AccessConfig& access) {
  // The tier is always written; grants appear only when some are set.
  Json out{{"tier", format_tier(access.tier)}};
  if (!access.grants.empty())
    out["grants"] = {{"users", access.grants.users}, {"teams", access.grants.teams}};
  return out;
}

Json build_default_json(const BuildConfig& build) {
  Json out{{"image", build_image_name(build.image)},
           {"gpu", build.gpu},
           {"timeout", format_timeout(build.timeout)}};
  if (!build.network.empty()) out["network"] = Json::array();
  return out;
}

Json resources_default_json(const Resources& resources) {
  // Starts from an empty object so that an all-default Resources gives {} rather than null.
  Json out = Json::object();
  if (resources.repo) out["repo"] = *resources.repo;
  if (!resources.mlflow_experiments.empty())
    out["mlflow_experiments"] = resources.mlflow_experiments;
  if (!resources.packages.empty()) out["packages"] = resources.packages;
  return out;
}

Json project_config_schema(SchemaContext& cx) {
  // Only "project" is required; every other section may be left out and takes its default.
  return RecordSchema(Unknown::Refused)
      .field("project", cx.field_schema(kProjectSection), Presence::Required)
      .field("access", cx.field_schema(kAccessConfig), Presence::Optional, nullptr,
             access_default_json(AccessConfig{}))
      .field("build", cx.field_schema(kBuildConfig), Presence::Optional, nullptr,
             build_default_json(BuildConfig{}))
      .field("resources", cx.field_schema(kResources), Presence::Optional,
             "Links shown in the project sidebar.", resources_default_json(Resources{}))
      .field("math", cx.field_schema(kMathConfig), Presence::Optional)
      .done();
}

// The manifest.

Json page_access_schema(SchemaContext& cx) {
  // The tier is a nullable reference, so it prints as an anyOf of the Tier reference and null.
  return RecordSchema(Unknown::Refused)
      .field("tier", nullable(cx.field_schema(kTier)), Presence::Optional,
             "Replaces the inherited tier when set; may narrow or widen it.")
      .field("grants", cx.field_schema(kGrants), Presence::Optional,
             "Added to the grants inherited from the project.")
      .done("Page-level overrides of the project's access settings.");
}

Json section_schema(SchemaContext&) {
  // Built without refusing unknown keys, like the other manifest records, whereas every
  // settings-file section refuses them.
  return RecordSchema()
      .field("id", text(), Presence::Required)
      .field("title", text(), Presence::Required)
      .field("level", uint8(), Presence::Required, "1 for `#`, 2 for `##`, …")
      .field("number", nullable(text()), Presence::Optional,
             "Quarto's section number when `number-sections` is on.")
      .done("A heading with an id.");
}

Json crossref_schema(SchemaContext&) {
  return RecordSchema()
      .field("id", text(), Presence::Required)
      .field("kind", text(), Presence::Required, "The id prefix: `fig`, `tbl`, `eq`, `thm`, …")
      .field("text", text(), Presence::Required,
             "Quarto's link text, e.g. \"Figure 1\". Empty when nothing on the page refers to it.")
      .done("Something Quarto numbers and other pages can link to.");
}

const NamedType kPageAccess{"PageAccess", "vorb_core::page::PageAccess", page_access_schema};
const NamedType kSection{"Section", "vorb_core::page::Section", section_schema};
const NamedType kCrossref{"Crossref", "vorb_core::page::Crossref", crossref_schema};

Json page_info_schema(SchemaContext& cx) {
  Json empty_list = Json::array();
  // List fields default to empty arrays and access to an empty object, matching an empty PageInfo.
  return RecordSchema()
      .field("title", nullable(text()), Presence::Optional)
      .field("subtitle", nullable(text()), Presence::Optional)
      .field("authors", list_of(text()), Presence::Optional,
             "Display names, in front-matter order.", empty_list)
      .field("date", nullable(text()), Presence::Optional,
             "As written in front-matter; usually `YYYY-MM-DD`.")
      .field("tags", list_of(text()), Presence::Optional,
             "Front-matter `categories` (Quarto's name) and `tags`.", empty_list)
      .field("description", nullable(text()), Presence::Optional,
             "Front-matter `description`, used in lists and link previews.")
      .field("order", nullable(float64()), Presence::Optional,
             "Front-matter `order`, used to sort generated navigation.")
      .field("access", cx.field_schema(kPageAccess), Presence::Optional,
             "Front-matter `vorb.access` and `vorb.grants`.", Json::object())
      .field("sections", list_of(cx.field_schema(kSection)), Presence::Optional, nullptr,
             empty_list)
      .field("crossrefs", list_of(cx.field_schema(kCrossref)), Presence::Optional,
             "Figures, tables, theorems, callouts and equations that Quarto cross-referenced.",
             empty_list)
      .field("terms", list_of(text()), Presence::Optional, "Glossary keys used on the page.",
             empty_list)
      .field("refs", list_of(text()), Presence::Optional,
             "`vorb:` link targets, without the scheme.", empty_list)
      .field("islands", list_of(text()), Presence::Optional, "Island types used on the page.",
             empty_list)
      .done(
          "Per-page facts collected by the post-Quarto filter, after Quarto has numbered "
          "everything.");
}

Json page_entry_schema(SchemaContext& cx) {
  Json empty_list = Json::array();
  // Merging page_info_schema adds every page fact to the entry, so the required keys become path,
  // file, source and content_hash in that order.
  return RecordSchema()
      .field("path", text(), Presence::Required,
             "URL path inside the project without extension: `\"\"` for the root index,\n"
             "`methods` for `methods/index.qmd`, `methods/sampling` for `methods/sampling.qmd`.")
      .field("file", text(), Presence::Required, "Fragment file under `pages/`.")
      .field("source", text(), Presence::Required, "Source file relative to the project root.")
      .merge(page_info_schema(cx))
      .field(
          "assets", list_of(text()), Presence::Optional,
          "Assets the page references, relative to `assets/`. Readers of the page can read them.",
          empty_list)
      .field("includes", list_of(text()), Presence::Optional,
             "Files pulled in with `{{< include >}}`, relative to the project root.", empty_list)
      .field("links", list_of(text()), Presence::Optional,
             "Other pages of this project the page links to, by page path. Found by the ingest "
             "pass\n(the hub recomputes it); feeds \"what links here\".")
      .field("content_hash", text(), Presence::Required,
             "`blake3:` hash of the fragment; widened-page approvals are pinned to it.")
      .done();
}

// Declared ahead so that kNavItem can point to it; the self-reference through "children" is
// settled by field_schema's early registration.
Json nav_item_schema(SchemaContext& cx);
const NamedType kNavItem{"NavItem", "vorb_core::manifest::NavItem", nav_item_schema};

Json nav_item_schema(SchemaContext& cx) {
  return RecordSchema()
      .field("title", text(), Presence::Required)
      .field("path", nullable(text()), Presence::Optional)
      .field("children", list_of(cx.field_schema(kNavItem)), Presence::Optional)
      .done(
          "A node in the project navigation. Sections without a `path` only group their "
          "children.");
}

Json asset_schema(SchemaContext&) {
  return RecordSchema()
      .field("path", text(), Presence::Required)
      .field("size", uint64(), Presence::Required)
      .field("hash", text(), Presence::Required, "`blake3:` hash of the file.")
      .field("width", nullable(uint32()), Presence::Optional, "Pixel size, for images.")
      .field("height", nullable(uint32()), Presence::Optional)
      .done();
}

Json renderer_info_schema(SchemaContext&) {
  return RecordSchema()
      .field("name", text(), Presence::Required, "`quarto` today; `q2` later.")
      .field("version", text(), Presence::Required)
      .field("extension", text(), Presence::Required,
             "The Quarto extension the project was rendered with, as `vorb-html@x.y.z`.")
      .done();
}

Json glossary_term_schema(SchemaContext&) {
  return RecordSchema()
      .field("key", text(), Presence::Required)
      .field("term", text(), Presence::Required, "Display name.")
      .field("aliases", list_of(text()), Presence::Optional)
      .field("html", text(), Presence::Required,
             "The definition as HTML. The hub sanitises it on ingest, like pages.")
      .done(
          "A glossary entry as a build ships it in the manifest, with its definition already "
          "rendered,\nso the hub can show it on `/glossary` pages and merge it into the site "
          "glossary.");
}

const NamedType kPageEntry{"PageEntry", "vorb_core::manifest::PageEntry", page_entry_schema};
const NamedType kAsset{"Asset", "vorb_core::manifest::Asset", asset_schema};
const NamedType kRendererInfo{"RendererInfo", "vorb_core::manifest::RendererInfo",
                              renderer_info_schema};
const NamedType kGlossaryTerm{"GlossaryTerm", "vorb_core::glossary::GlossaryTerm",
                              glossary_term_schema};

Json manifest_schema(SchemaContext& cx) {
  // Manifest records are referenced here through the same context as the settings sections, so
  // AccessConfig, Resources and ProjectKind are each defined once under "$defs".
  return RecordSchema()
      .field("schema", uint32(), Presence::Required)
      .field("project", text(), Presence::Required, "Project slug.")
      .field("title", text(), Presence::Required)
      .field("kind", cx.field_schema(kProjectKind), Presence::Required)
      .field("description", nullable(text()), Presence::Optional)
      .field("access", cx.field_schema(kAccessConfig), Presence::Required,
             "Project defaults from `vorb.toml`.")
      .field("resources", cx.field_schema(kResources), Presence::Optional, nullptr,
             resources_default_json(Resources{}))
      .field("git_sha", nullable(text()), Presence::Optional)
      .field("renderer", cx.field_schema(kRendererInfo), Presence::Required)
      .field("vorb_version", text(), Presence::Required, "Version of `vorb` that ran the build.")
      .field("image_digest", nullable(text()), Presence::Optional,
             "Build image digest; absent for local builds.")
      .field("nav", list_of(cx.field_schema(kNavItem)), Presence::Required)
      .field("pages", list_of(cx.field_schema(kPageEntry)), Presence::Required)
      .field("assets", list_of(cx.field_schema(kAsset)), Presence::Required,
             "Every file under `assets/`.")
      .field("glossary", list_of(cx.field_schema(kGlossaryTerm)), Presence::Optional,
             "The project's `glossary.yml`, with rendered definitions.")
      .done();
}

// The glossary.

Json glossary_entry_schema(SchemaContext&) {
  // Unlike the manifest's GlossaryTerm, a glossary entry refuses unknown keys, since it is written
  // by hand.
  return RecordSchema(Unknown::Refused)
      .field("term", nullable(text()), Presence::Optional,
             "Display name, e.g. \"KL divergence\". Defaults to the key.")
      .field("definition", text(), Presence::Required, "Markdown.")
      .field("aliases", list_of(text()), Presence::Optional,
             "Other spellings that match `[text]{.term}` without a `key`, compared "
             "case-insensitively.")
      .done();
}

const NamedType kGlossaryEntry{"GlossaryEntry", "vorb_core::glossary::GlossaryEntry",
                               glossary_entry_schema};

Json glossary_schema(SchemaContext& cx) {
  // The root is a map rather than a record: each key is a glossary key and each value refers to
  // the GlossaryEntry definition.
  Json schema = map_of(cx.field_schema(kGlossaryEntry));
  schema["description"] =
      "Keys are glossary keys (`kl-divergence`); entries are kept sorted by key.";
  return schema;
}

// Text form: schema keywords in a fixed order, everything else as plain data.

enum class Shape { Schema, SchemaMap, SchemaList, Data };

// Tells write which members of a schema hold further schemas, so that nested schemas also get
// keyword ordering, while members such as "enum", "required" or "default" print as plain data.
Shape shape_of_member(const std::string& key) {
  if (key == "properties" || key == "$defs") return Shape::SchemaMap;
  if (key == "items" || key == "additionalProperties") return Shape::Schema;
  if (key == "anyOf" || key == "oneOf" || key == "allOf") return Shape::SchemaList;
  return Shape::Data;
}

// Ranks, for example, a record root as $schema, title, description, type, properties, then
// additionalProperties and required in byte order (both rank 7), with $defs last at rank 8.
int keyword_rank(const std::string& key) {
  static const char* const first[] = {"$schema", "title",  "description",
                                      "type",    "format", "properties"};
  for (int i = 0; i < 6; ++i)
    if (key == first[i]) return i;
  return key == "$defs" ? 8 : 7;
}

// Declared ahead because write and write_members call each other.
void write(std::string& out, const Json& value, Shape shape, int depth);

// Writes "{}" for no members; otherwise one member per line, indented two spaces per level, with
// the closing brace at the parent's indent.
void write_members(std::string& out,
                   const std::vector<std::pair<std::string, const Json*>>& members,
                   const std::function<Shape(const std::string&)>& shape_of, int depth) {
  if (members.empty()) {
    out += "{}";
    return;
  }
  std::string indent(2 * (depth + 1), ' ');
  out += "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The key is dumped as a JSON string, so any quote or control character in it is escaped.
    out += indent + Json(members[i].first).dump() + ": ";
    write(out, *members[i].second, shape_of(members[i].first), depth + 1);
    out += i + 1 < members.size() ? ",\n" : "\n";
  }
  out += std::string(2 * depth, ' ') + "}";
}

void write(std::string& out, const Json& value, Shape shape, int depth) {
  if (value.is_object()) {
    std::vector<std::pair<std::string, const Json*>> members;
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    // Only objects known to be schemas are reordered by rank; maps of schemas and data objects
    // keep byte order.
    if (shape == Shape::Schema) {
      // Stable: keys of equal rank keep their byte order.
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return keyword_rank(a.first) < keyword_rank(b.first);
      });
      write_members(out, members, shape_of_member, depth);
    } else if (shape == Shape::SchemaMap) {
      // Under "properties" or "$defs" the keys are names chosen by the schema, and every value is
      // itself a schema.
      write_members(
          out, members, [](const std::string&) { return Shape::Schema; }, depth);
    } else {
      write_members(
          out, members, [](const std::string&) { return Shape::Data; }, depth);
    }
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    std::string indent(2 * (depth + 1), ' ');
    out += "[\n";
    for (std::size_t i = 0; i < value.size(); ++i) {
      out += indent;
      // Only the entries of anyOf, oneOf and allOf are schemas; other arrays, such as "enum" or
      // "required", print as data.
      write(out, value[i], shape == Shape::SchemaList ? Shape::Schema : Shape::Data, depth + 1);
      out += i + 1 < value.size() ? ",\n" : "\n";
    }
    out += std::string(2 * depth, ' ') + "]";
  } else {
    // Strings, numbers, booleans and null print in nlohmann's compact form.
    out += value.dump();
  }
}

std::string print_schema(const char* title, BuildSchema build) {
  SchemaContext cx;
  Json root = build(cx);
  // A title set by the builder is kept; otherwise the given title is used.
  if (!root.contains("title")) root["title"] = title;
  root["$schema"] = kDialect;
  // "$defs" is left out entirely when no named type was used.
  if (!cx.definitions().empty()) root["$defs"] = cx.definitions();
  std::string out;
  write(out, root, Shape::Schema, 0);
  // The printed text always ends with a newline.
  return out + "\n";
}

}  // namespace

// Maps "config", "manifest" and "glossary" to their printed schemas; any other name gives nullopt.
std::optional<std::string> schema_for_name(std::string_view name) {
  if (name == "config") return print_schema("ProjectConfig", project_config_schema);
  if (name == "manifest") return print_schema("Manifest", manifest_schema);
  if (name == "glossary") return print_schema("Glossary", glossary_schema);
  return std::nullopt;
}

}  // namespace vorb::core
