/*
 * Builds the text of manifest.json in two passes. Helper functions turn each part of a Manifest
 * into a small Json tree of finished scalar tokens, arrays and keyed members. write then prints
 * that tree with two-space indentation. Members keep the order in which add was called, so the
 * sequence of add calls fixes the output's member order. Optional members are left out by testing
 * an optional before add, or through add_if on an emptiness check.
 */
#include "vorb-render/manifest_json.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "vorb-base/json_text.h"

namespace vorb::render {

using namespace core;

namespace {

// A value already rendered as a scalar token, or a container of values.
struct Json {
  // Token holds finished JSON text. Array uses only items and Object only members; the other
  // vectors stay empty.
  enum class Kind { Token, Array, Object };
  Kind kind = Kind::Token;
  // write prints this verbatim, so it must already be valid JSON: str quotes its input, while num
  // takes text the caller has already formatted.
  std::string token;
  std::vector<Json> items;
  // A vector rather than a map, so members print in insertion order; a repeated key would be
  // printed twice.
  std::vector<std::pair<std::string, Json>> members;

  static Json str(std::string_view s) { return Json{Kind::Token, base::json_quote(s), {}, {}}; }
  static Json num(std::string s) { return Json{Kind::Token, std::move(s), {}, {}}; }
  static Json array() { return Json{Kind::Array, {}, {}, {}}; }
  static Json object() { return Json{Kind::Object, {}, {}, {}}; }

  Json& add(std::string key, Json value) {
    members.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  // Leaves the object unchanged when present is false, but the caller has still built value
  // beforehand.
  Json& add_if(bool present, std::string key, Json value) {
    if (present) add(std::move(key), std::move(value));
    return *this;
  }
};

Json strings(const std::vector<std::string>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.items.push_back(Json::str(s));
  return a;
}

// Appends v without a trailing line break, indenting two spaces per level. A page's members print
// after six spaces: root object (0), then the pages array (1), then the page object (2), then its
// members at indent 3.
void write(const Json& v, int depth, std::string& out) {
  auto indent = [&](int d) { out.append(2 * static_cast<std::size_t>(d), ' '); };
  switch (v.kind) {
    case Json::Kind::Token:
      out += v.token;
      return;
    case Json::Kind::Array:
      // Empty containers stay on one line, with no inner line break.
      if (v.items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        indent(depth + 1);
        write(v.items[i], depth + 1, out);
        // Only the last element goes without a comma, so the output never has a trailing comma.
        out += i + 1 < v.items.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += ']';
      return;
    case Json::Kind::Object:
      if (v.members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        indent(depth + 1);
        out += base::json_quote(v.members[i].first);
        out += ": ";
        write(v.members[i].second, depth + 1, out);
        out += i + 1 < v.members.size() ? ",\n" : "\n";
      }
      indent(depth);
      out += '}';
      return;
  }
}

// Each list appears only when non-empty. With both empty the result is {}, which callers skip
// through add_if.
Json grants_json(const Grants& g) {
  Json o = Json::object();
  o.add_if(!g.users.empty(), "users", strings(g.users));
  o.add_if(!g.teams.empty(), "teams", strings(g.teams));
  return o;
}

Json nav_json(const NavItem& item) {
  Json o = Json::object();
  o.add("title", Json::str(item.title));
  // An engaged empty path still prints as "path": ""; only an absent one is left out.
  if (item.path) o.add("path", Json::str(*item.path));
  if (!item.children.empty()) {
    Json children = Json::array();
    for (const auto& c : item.children) children.items.push_back(nav_json(c));
    o.add("children", std::move(children));
  }
  return o;
}

Json page_json(const PageEntry& p) {
  const PageInfo& info = p.info;
  Json o = Json::object();
  o.add("path", Json::str(p.path))
      .add("file", Json::str(p.file))
      .add("source", Json::str(p.source));
  if (info.title) o.add("title", Json::str(*info.title));
  if (info.subtitle) o.add("subtitle", Json::str(*info.subtitle));
  // authors, tags, sections, crossrefs, terms, refs, islands, assets and includes always appear,
  // as [] when empty. links appears only when non-empty.
  o.add("authors", strings(info.authors));
  if (info.date) o.add("date", Json::str(*info.date));
  o.add("tags", strings(info.tags));
  if (info.description) o.add("description", Json::str(*info.description));
  // order goes through json_number, so the whole value 2 prints as 2.0. By contrast, level and the
  // asset numbers use std::to_string and print as integers.
  if (info.order) o.add("order", Json::num(base::json_number(*info.order)));
  // A page's access object always appears, as {} when it has neither a tier nor grants.
  Json access = Json::object();
  if (info.access.tier) access.add("tier", Json::str(format_tier(*info.access.tier)));
  access.add_if(!info.access.grants.empty(), "grants", grants_json(info.access.grants));
  o.add("access", std::move(access));
  Json sections = Json::array();
  for (const auto& s : info.sections) {
    Json so = Json::object();
    so.add("id", Json::str(s.id)).add("title", Json::str(s.title));
    so.add("level", Json::num(std::to_string(s.level)));
    if (s.number) so.add("number", Json::str(*s.number));
    sections.items.push_back(std::move(so));
  }
  o.add("sections", std::move(sections));
  Json crossrefs = Json::array();
  for (const auto& c : info.crossrefs) {
    Json co = Json::object();
    co.add("id", Json::str(c.id)).add("kind", Json::str(c.kind)).add("text", Json::str(c.text));
    crossrefs.items.push_back(std::move(co));
  }
  o.add("crossrefs", std::move(crossrefs));
  o.add("terms", strings(info.terms)).add("refs", strings(info.refs));
  o.add("islands", strings(info.islands));
  o.add("assets", strings(p.assets)).add("includes", strings(p.includes));
  o.add_if(!p.links.empty(), "links", strings(p.links));
  o.add("content_hash", Json::str(p.content_hash));
  return o;
}

}  // namespace

std::string write_manifest_json(const Manifest& m) {
  Json root = Json::object();
  root.add("schema", Json::num(std::to_string(m.schema)));
  root.add("project", Json::str(m.project)).add("title", Json::str(m.title));
  root.add("kind", Json::str(project_kind_name(m.kind)));
  if (m.description) root.add("description", Json::str(*m.description));

  Json access = Json::object();
  // Unlike a page's tier, the manifest's tier is always written.
  access.add("tier", Json::str(format_tier(m.access.tier)));
  access.add_if(!m.access.grants.empty(), "grants", grants_json(m.access.grants));
  root.add("access", std::move(access));

  // resources always appears, as {} when it has no repo, experiments or packages.
  Json resources = Json::object();
  if (m.resources.repo) resources.add("repo", Json::str(*m.resources.repo));
  resources.add_if(!m.resources.mlflow_experiments.empty(), "mlflow_experiments",
                   strings(m.resources.mlflow_experiments));
  resources.add_if(!m.resources.packages.empty(), "packages", strings(m.resources.packages));
  root.add("resources", std::move(resources));

  if (m.git_sha) root.add("git_sha", Json::str(*m.git_sha));
  Json renderer = Json::object();
  renderer.add("name", Json::str(m.renderer.name)).add("version", Json::str(m.renderer.version));
  renderer.add("extension", Json::str(m.renderer.extension));
  root.add("renderer", std::move(renderer));
  root.add("vorb_version", Json::str(m.vorb_version));
  if (m.image_digest) root.add("image_digest", Json::str(*m.image_digest));

  Json nav = Json::array();
  for (const auto& item : m.nav) nav.items.push_back(nav_json(item));
  root.add("nav", std::move(nav));
  Json pages = Json::array();
  for (const auto& p : m.pages) pages.items.push_back(page_json(p));
  root.add("pages", std::move(pages));
  Json assets = Json::array();
  for (const auto& a : m.assets) {
    Json ao = Json::object();
    ao.add("path", Json::str(a.path)).add("size", Json::num(std::to_string(a.size)));
    ao.add("hash", Json::str(a.hash));
    if (a.width) ao.add("width", Json::num(std::to_string(*a.width)));
    if (a.height) ao.add("height", Json::num(std::to_string(*a.height)));
    assets.items.push_back(std::move(ao));
  }
  root.add("assets", std::move(assets));
  // glossary is the only top-level array that is left out when empty.
  if (!m.glossary.empty()) {
    Json glossary = Json::array();
    for (const auto& t : m.glossary) {
      Json to = Json::object();
      to.add("key", Json::str(t.key)).add("term", Json::str(t.term));
      to.add_if(!t.aliases.empty(), "aliases", strings(t.aliases));
      to.add("html", Json::str(t.html));
      glossary.items.push_back(std::move(to));
    }
    root.add("glossary", std::move(glossary));
  }
  std::string out;
  // write adds nothing after the root's closing brace, so the text ends with "}" and no line
  // break.
  write(root, 0, out);
  return out;
}

}  // namespace vorb::render
