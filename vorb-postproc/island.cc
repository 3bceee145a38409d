#include "vorb-postproc/island.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "vorb-postproc/rewrite_url.h"
#include "vorb-postproc/text.h"

namespace vorb::postproc {
namespace {

bool is_data_file(std::string_view value) {
  static constexpr std::array<std::string_view, 14> kExtensions = {
      "csv",  "tsv",  "ipc",  "png",  "jpg",   "svg",     "gif",
      "json", "jpeg", "webp", "avif", "arrow", "feather", "parquet"};
  const std::size_t dot = value.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = ascii_lower(value.substr(dot + 1));
  for (std::string_view known : kExtensions) {
    if (extension == known) return true;
  }
  return false;
}

void check_member(const std::string& name, nlohmann::json& member, IngestState& state) {
  const std::string value = member.get<std::string>();
  const UrlTarget target = classify_url(value, state.options.page, UrlKind::File);
  const auto* relative = std::get_if<UrlTarget::Relative>(&target.value);
  if (relative == nullptr) return;
  if (state.options.links.lookup_asset(relative->path)) {
    if (auto rewritten = rewrite_url(state, value, UrlKind::File)) member = *rewritten;
  } else if (is_data_file(value)) {
    state.warn("island attribute `" + name + "` names `" + value +
               "`, which isn't in the build; list it under `resources` in _quarto.yml so Quarto "
               "copies it");
  }
}

// Arrays and objects nest at most this deep in props: the JSON value is written back and freed
// recursively, so a deeper one would exhaust the stack.
constexpr int kMaxPropsDepth = 128;

// The props as JSON; discarded (a null value) when they are not valid JSON or nest too deeply.
nlohmann::json parse_props(std::string_view text) {
  struct TooDeep {};
  try {
    return nlohmann::json::parse(
        text,
        [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
          if (depth >= kMaxPropsDepth && (event == nlohmann::json::parse_event_t::object_start ||
                                          event == nlohmann::json::parse_event_t::array_start)) {
            throw TooDeep{};
          }
          return true;
        },
        /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    return nullptr;
  }
}

std::string checked_props(std::string_view text, IngestState& state) {
  nlohmann::json props = parse_props(text);
  if (!props.is_object()) {
    state.warn("island props are not a JSON object; replaced with {}");
    return "{}";
  }
  // The object keeps its members sorted by name, so they are visited and written in that order.
  for (auto& [name, member] : props.items()) {
    if (member.is_string()) check_member(name, member, state);
  }
  return props.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void mark_island_props(html::Element& element) { element.set_attribute(kIslandPropsMark, ""); }

void check_island_props(html::TextChunk& chunk, std::string& island_text, IngestState& state) {
  island_text.append(chunk.text());
  if (!chunk.last_in_text_node()) {
    chunk.remove();
    return;
  }
  const std::string text = std::exchange(island_text, std::string());
  std::string safe = checked_props(text, state);
  safe = replace_all(safe, "<", "\\u003c");
  safe = replace_all(safe, ">", "\\u003e");
  safe = replace_all(safe, "&", "\\u0026");
  chunk.replace(safe, html::ContentType::kHtml);
}

}  // namespace vorb::postproc
