/*
 * Checks a parsed vorb.toml record against its rules and builds the error values that report
 * failure. decode_project_config runs parse_project_config, which throws Syntax faults, then
 * validate_project_config, and throws Invalid carrying every broken rule at once. ConfigError
 * fixes its display text at construction, either from TomlError::display's line-and-caret
 * rendering or from the joined problem list. debug_config_error renders the same error as nested
 * variant-and-field text.
 */
#include "vorb-core/config.h"

#include <algorithm>

#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"
#include "vorb-core/relative_path.h"

namespace vorb::core {
namespace {

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// One leading backslash is allowed and dropped, and what remains must be one or more ASCII
// letters. So "\alpha" and "alpha" pass, while a lone backslash, "a1" and "$x" fail.
bool is_macro_name(std::string_view name) {
  if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool is_owner_name(std::string_view repo) {
  int pieces = 0;
  std::size_t start = 0;
  // Counts the non-empty pieces between slashes; the "<=" lets the piece after the last slash be
  // counted. For "a/b", "a" ends at 1, then find fails so slash is 3 and "b" counts, giving 2;
  // "a/b/c" gives 3.
  while (start <= repo.size()) {
    std::size_t slash = repo.find('/', start);
    if (slash == std::string_view::npos) slash = repo.size();
    if (slash > start) ++pieces;
    start = slash + 1;
  }
  return pieces == 2;
}

}  // namespace

std::string_view project_kind_name(ProjectKind kind) {
  // Any kind other than Blog is named "project".
  return kind == ProjectKind::Blog ? "blog" : "project";
}

std::string_view build_image_name(BuildImage image) {
  switch (image) {
    case BuildImage::Base:
      return "base";
    case BuildImage::Python:
      return "python";
    case BuildImage::Julia:
      return "julia";
    case BuildImage::PythonJulia:
      return "python-julia";
    case BuildImage::Cuda:
      return "cuda";
  }
  // Fallback for a value outside the five enumerators.
  return "base";
}

// The argument goes unnamed because the enumeration has one service.
std::string_view network_service_name(NetworkService) { return "mlflow"; }

bool is_valid_slug(std::string_view text) {
  // Unlike logins, uppercase is refused, the limit is 64, and an inner "--" is allowed.
  if (text.empty() || text.size() > 64) return false;
  if (text.front() == '-' || text.back() == '-') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::vector<std::string> validate_project_config(const ProjectConfig& config) {
  std::vector<std::string> problems;
  if (!is_valid_slug(config.project.slug)) {
    problems.push_back("project.slug `" + config.project.slug +
                       "` must be lowercase letters, digits and hyphens");
  }
  // A title of only white space counts as empty.
  if (base::trim_white_space(config.project.title).empty())
    problems.push_back("project.title is empty");
  // A timeout equal to the limit is allowed; only a longer one fails.
  if (config.build.timeout.seconds > Timeout::kLimitSeconds) {
    problems.push_back("build.timeout " + format_timeout(config.build.timeout) +
                       " is longer than the " + format_timeout({Timeout::kLimitSeconds}) +
                       " limit");
  }
  if (config.resources.repo && !is_owner_name(*config.resources.repo)) {
    problems.push_back("resources.repo `" + *config.resources.repo + "` must be `owner/name`");
  }
  // macros is a std::map, so refused names are reported in sorted name order.
  for (const auto& [name, definition] : config.math.macros) {
    if (!is_macro_name(name)) {
      problems.push_back("math.macros: `" + name + "` is not a macro name (letters only)");
    }
  }
  if (config.math.macros_file) {
    if (auto error = check_relative_path(*config.math.macros_file)) {
      problems.push_back("math.macros_file `" + *config.math.macros_file +
                         "`: " + std::string(format_relative_path_error(*error)));
    }
  }
  // Each grant problem keeps its own text behind the section prefix.
  for (const std::string& problem : validate_grants(config.access.grants)) {
    problems.push_back("access.grants: " + problem);
  }
  return problems;
}

std::string TomlError::display() const {
  std::size_t begin = span ? std::min(span->first, input.size()) : 0;
  std::size_t end = span ? std::min(std::max(span->second, begin), input.size()) : 0;
  std::size_t line_start = 0;
  if (begin > 0) {
    // Searching back from begin - 1 keeps a span that starts on a newline byte on the line that
    // newline ends.
    std::size_t newline = input.rfind('\n', begin - 1);
    if (newline != std::string::npos) line_start = newline + 1;
  }
  std::size_t line_end = input.find('\n', begin);
  if (line_end == std::string::npos) line_end = input.size();
  std::size_t line = 1 + std::count(input.begin(), input.begin() + line_start, '\n');
  // Columns count characters, not bytes.
  auto chars = [&](std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i)
      if ((static_cast<unsigned char>(input[i]) & 0xc0) != 0x80) ++n;
    return n;
  };
  std::string line_text = input.substr(line_start, line_end - line_start);
  // Drops the carriage return of a CRLF line so it is not printed into the excerpt.
  if (!line_text.empty() && line_text.back() == '\r') line_text.pop_back();
  std::size_t column = chars(line_start, begin) + 1;
  // The marker covers at least one column and stops at the line's end when the span runs past it.
  std::size_t width = std::max<std::size_t>(1, chars(begin, std::min(end, line_end)));
  std::string number = std::to_string(line);
  // The gutter is as wide as the line number so the bars line up.
  std::string gutter(number.size(), ' ');
  std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column) +
                    "\n" + gutter + " |\n" + number + " | " + line_text + "\n" + gutter + " | " +
                    std::string(column - 1, ' ') + std::string(width, '^') + "\n" + message;
  return out;
}

// The message is fixed here, so format_config_error and the error chain both see this same text.
ConfigError::ConfigError(Kind kind, std::optional<TomlError> syntax,
                         std::vector<std::string> problems)
    : base::ChainedError("vorb.toml: " + (syntax ? syntax->display() : join(problems, "; "))),
      kind_(kind),
      syntax_(std::move(syntax)),
      problems_(std::move(problems)) {}

ConfigError ConfigError::syntax(TomlError error) {
  return ConfigError(Kind::Syntax, std::move(error), {});
}

ConfigError ConfigError::invalid(std::vector<std::string> problems) {
  return ConfigError(Kind::Invalid, std::nullopt, std::move(problems));
}

std::string format_config_error(const ConfigError& error) { return error.message(); }

// Compact output is like Invalid(["a", "b"]) with each problem quoted by debug_quote, or
// Syntax(TomlError { message: ..., input: ..., keys: [...], span: Some(b..e) }) with span: None
// when unset. Pretty puts each item on its own line, indented four with fields indented eight,
// each ending in a comma.
std::string debug_config_error(const ConfigError& error, DebugStyle style) {
  bool pretty = style == DebugStyle::Pretty;
  std::vector<std::string> items;
  std::string name;
  if (error.kind() == ConfigError::Kind::Invalid) {
    name = "Invalid";
    std::vector<std::string> texts;
    for (const std::string& p : error.problems()) texts.push_back(base::debug_quote(p));
    if (pretty) {
      std::string list = "[\n";
      for (const std::string& t : texts) list += "        " + t + ",\n";
      items.push_back(list + "    ]");
    } else {
      items.push_back("[" + join(texts, ", ") + "]");
    }
  } else {
    name = "Syntax";
    // Only ConfigError::syntax makes a Syntax error, and it always stores the TomlError.
    const TomlError& e = *error.syntax_error();
    std::vector<std::string> keys;
    for (const std::string& k : e.keys) keys.push_back(base::debug_quote(k));
    std::string span = e.span ? "Some(" + std::to_string(e.span->first) + ".." +
                                    std::to_string(e.span->second) + ")"
                              : "None";
    std::vector<std::pair<std::string, std::string>> fields = {
        {"message", base::debug_quote(e.message)},
        {"input", base::debug_quote(e.input)},
        {"keys", "[" + join(keys, ", ") + "]"},
        {"span", span}};
    std::string record = "TomlError {";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (pretty) {
        record += "\n        " + fields[i].first + ": " + fields[i].second + ",";
      } else {
        record += (i == 0 ? " " : ", ") + fields[i].first + ": " + fields[i].second;
      }
    }
    record += pretty ? "\n    }" : " }";
    items.push_back(record);
  }
  // `items` holds exactly one entry in both branches.
  if (pretty) return name + "(\n    " + items.front() + ",\n)";
  return name + "(" + items.front() + ")";
}

ProjectConfig decode_project_config(std::string_view text) {
  // Validation runs only on a record that parsed; a syntax fault propagates before any rule is
  // checked.
  ProjectConfig config = parse_project_config(text);
  std::vector<std::string> problems = validate_project_config(config);
  if (!problems.empty()) throw ConfigError::invalid(std::move(problems));
  return config;
}

}  // namespace vorb::core
