// The record reader of vorb.toml over toml++. This is the one translation unit that compiles
// toml++.
#define TOML_EXCEPTIONS 0
// toml++'s debug assertions abort on input that its parser otherwise refuses with an ordinary
// error (a table header such as "[.a]"), so they stay off whatever the build type.
#ifndef NDEBUG
#define NDEBUG
#define VORB_RESTORE_DEBUG
#endif
#include <toml++/toml.h>
#ifdef VORB_RESTORE_DEBUG
#undef NDEBUG
#undef VORB_RESTORE_DEBUG
#endif

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>
#include <sstream>

#include "vorb-core/config.h"

namespace vorb::core {
namespace {

// A date-time given where a record or a macro table is expected reads as a table with this one
// key. The "$" keeps it from ever passing the macro-name rule.
constexpr std::string_view kDateTimeKey = "$__toml_private_datetime";

constexpr std::array<std::string_view, 5> kRootFields = {"project", "access", "build", "resources",
                                                         "math"};
// Each list's index order follows its enum's declaration order, because read_enum's index is cast
// straight to the enum.
constexpr std::array<std::string_view, 2> kKindNames = {"project", "blog"};
constexpr std::array<std::string_view, 5> kImageNames = {"base", "python", "julia", "python-julia",
                                                         "cuda"};
constexpr std::array<std::string_view, 1> kNetworkNames = {"mlflow"};
constexpr std::array<std::string_view, 3> kTierNames = {"public", "internal", "private"};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names) {
  // One name, two names, or more select the three forms of the expected-value text in error
  // messages.
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) {
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// A quoted literal with backslash escapes for quotes, backslashes and control characters.
std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    char hex[16];
    // Each named case appends its escape and continues, skipping the generic byte handling below.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\u{%x}", c);
      out += hex;
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // The two-byte UTF-8 form of code points U+0080 to U+009F becomes one escape of the second
      // byte's value, which equals the code point, and ++i consumes both bytes.
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
      out += hex;
      ++i;
    } else {
      // Every other byte is copied as is, including the bytes of other multi-byte characters.
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The shortest digits that read back as `value`, written out without an exponent, ".0" on whole
// numbers.
std::string shortest_float(double value) {
  // NaN and infinities have no digits to shift, so they are named directly.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Scientific to_chars without a precision gives the shortest digits that round-trip; the rest
  // only moves the decimal point.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, result.ptr - buffer);
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // std::stoi accepts the "+" sign of an exponent such as "e+02".
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  // The decimal point stands after digit number exponent + 1.
  int point = exponent + 1;
  std::string text;
  // Worked examples: 1.5 gives "1.5e+00", digits "15", point 1, so "1.5"; 100 gives "1e+02", point
  // 3, so "100.0"; 0.001 gives "1e-03", point -2, so "0.001".
  if (point <= 0) {
    text = "0." + std::string(-point, '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    text = digits + std::string(point - digits.size(), '0') + ".0";
  } else {
    text = digits.substr(0, point) + "." + digits.substr(point);
  }
  return sign + text;
}

bool is_date_time(const toml::node& node) {
  return node.is_date() || node.is_time() || node.is_date_time();
}

std::string date_time_text(const toml::node& node) {
  std::ostringstream out;
  // Only date and time kinds are streamed; any other node yields empty text.
  node.visit([&](auto&& value) {
    if constexpr (toml::is_date<decltype(value)> || toml::is_time<decltype(value)> ||
                  toml::is_date_time<decltype(value)>) {
      out << value;
    }
  });
  return out.str();
}

// The found value of an "invalid type" message.
std::string describe(const toml::node& node) {
  // Tables and date-times both fall through to "map", in line with date-times reading as a one-key
  // table.
  if (auto s = node.as_string()) return "string " + quoted_literal(s->get());
  if (auto i = node.as_integer()) return "integer `" + std::to_string(i->get()) + "`";
  if (auto f = node.as_floating_point()) return "floating point `" + shortest_float(f->get()) + "`";
  if (auto b = node.as_boolean()) return std::string("boolean `") + (b->get() ? "true" : "false") + "`";
  if (node.is_array()) return "sequence";
  return "map";
}

std::string_view kind_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    default:
      // Date, time and date-time nodes, and any other type, are named "datetime".
      return "datetime";
  }
}

// Thrown within RecordReader and turned into ConfigError Syntax by parse_project_config. `keys` is
// the path at the throw, and whole_document makes the span cover the whole text instead of
// `region`.
struct Fault {
  std::string message;
  toml::source_region region;
  std::vector<std::string> keys;
  bool whole_document = false;
};

// One field of a record: its name and the reader that stores its value.
struct Field {
  std::string_view name;
  // The reader closes over an output member by reference, so a field list is only used while its
  // record is being filled.
  std::function<void(const toml::node&)> read;
};

class RecordReader {
 public:
  // The closures point into `config`, which is returned only after read_table has finished with
  // them.
  ProjectConfig read_root(const toml::table& root) {
    ProjectConfig config;
    std::vector<Field> fields = {
        {"project", [&](const toml::node& n) { read_project(n, config.project); }},
        {"access", [&](const toml::node& n) { read_access(n, config.access); }},
        {"build", [&](const toml::node& n) { read_build(n, config.build); }},
        {"resources", [&](const toml::node& n) { read_resources(n, config.resources); }},
        {"math", [&](const toml::node& n) { read_math(n, config.math); }},
    };
    // Only the first root field, "project", is required. root=true reports its absence against the
    // whole document.
    read_table(root, fields, 1, /*root=*/true);
    return config;
  }

 private:
  [[noreturn]] void fail(std::string message, const toml::source_region& region) {
    // path_ is copied into the Fault at the throw, giving the key path down to the faulty node.
    throw Fault{std::move(message), region, path_};
  }

  [[noreturn]] void invalid_type(const toml::node& node, std::string_view expected) {
    fail("invalid type: " + describe(node) + ", expected " + std::string(expected), node.source());
  }

  // Reads `node` into a record of `fields`, by its TOML kind; the first `required` fields must be
  // present.
  void read_record(const toml::node& node, std::string_view struct_name, std::span<Field> fields,
                   std::size_t required = 0) {
    // A table is matched field by key, an array field by position.
    if (auto table = node.as_table()) {
      read_table(*table, fields, required, false);
    } else if (auto array = node.as_array()) {
      // Element i fills field i, and elements past the last field are not read.
      for (std::size_t i = 0; i < array->size() && i < fields.size(); ++i) {
        path_.push_back(std::to_string(i));
        fields[i].read(*array->get(i));
        path_.pop_back();
      }
      // The length check runs after reading, so a faulty element is reported before a short array.
      if (array->size() < required) {
        fail("invalid length " + std::to_string(array->size()) + ", expected struct " +
                 std::string(struct_name) + " with " + std::to_string(fields.size()) + " elements",
             node.source());
      }
    } else if (is_date_time(node)) {
      // A date-time reads like a table whose single key, kDateTimeKey, is never a field, so it
      // fails as an unknown field with that key on the path.
      path_.emplace_back(kDateTimeKey);
      fail("unknown field `" + std::string(kDateTimeKey) + "`, expected " + names_of(fields),
           node.source());
    } else {
      invalid_type(node, "struct " + std::string(struct_name));
    }
  }

  static std::string names_of(std::span<Field> fields) {
    std::vector<std::string_view> names;
    for (const Field& f : fields) names.push_back(f.name);
    return expected_list(names);
  }

  void read_table(const toml::table& table, std::span<Field> fields, std::size_t required,
                  bool root) {
    std::vector<bool> seen(fields.size(), false);
    // toml++ keeps a table's entries ordered by key, so this visits them in byte order.
    for (auto&& [key, value] : table) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != key.str()) ++i;
      // The key is pushed before the unknown-field check so the error's key path ends at the
      // offending key.
      path_.emplace_back(key.str());
      if (i == fields.size()) {
        fail("unknown field `" + std::string(key.str()) + "`, expected " + names_of(fields),
             key.source());
      }
      fields[i].read(value);
      seen[i] = true;
      path_.pop_back();
    }
    // Missing fields are checked only after every present entry has been read, so a fault in an
    // entry is reported first.
    for (std::size_t i = 0; i < required; ++i) {
      if (seen[i]) continue;
      if (root) {
        // At the root there is no table region to point at, so whole_document stands in for one.
        throw Fault{"missing field `" + std::string(fields[i].name) + "`", {}, path_, true};
      }
      fail("missing field `" + std::string(fields[i].name) + "`", table.source());
    }
  }

  void read_text(const toml::node& node, std::string& out) {
    auto s = node.as_string();
    if (!s) invalid_type(node, "a string");
    out = s->get();
  }

  // Called only for a key that is present, so an absent key leaves the optional unset.
  void read_optional_text(const toml::node& node, std::optional<std::string>& out) {
    std::string text;
    read_text(node, text);
    out = std::move(text);
  }

  void read_bool(const toml::node& node, bool& out) {
    auto b = node.as_boolean();
    if (!b) invalid_type(node, "a boolean");
    out = b->get();
  }

  void read_texts(const toml::node& node, std::vector<std::string>& out) {
    auto array = node.as_array();
    if (!array) invalid_type(node, "a sequence");
    // Clears first so the array replaces the default instead of extending it.
    out.clear();
    for (std::size_t i = 0; i < array->size(); ++i) {
      path_.push_back(std::to_string(i));
      read_text(*array->get(i), out.emplace_back());
      path_.pop_back();
    }
  }

  // The index of the enumeration value that `node` names.
  std::size_t read_enum(const toml::node& node, std::span<const std::string_view> names) {
    // fail never returns, so match yields an index whenever it returns.
    auto match = [&](std::string_view text, const toml::source_region& region) {
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return i;
      fail("unknown variant `" + std::string(text) + "`, expected " + expected_list(names), region);
    };
    // Accepts a bare variant name, or a one-entry table whose key names the variant and whose
    // value is an empty table or array. For example, `image = { cuda = {} }` gives index 4.
    if (auto s = node.as_string()) return match(s->get(), node.source());
    auto table = node.as_table();
    if (!table) fail("wanted string or table", node.source());
    if (table->empty()) fail("wanted exactly 1 element, found 0 elements", node.source());
    if (table->size() > 1) fail("wanted exactly 1 element, more than 1 element", node.source());
    auto&& [key, value] = *table->begin();
    std::size_t index = match(key.str(), key.source());
    if (auto inner = value.as_table()) {
      if (!inner->empty()) fail("expected empty table", value.source());
    } else if (auto inner_array = value.as_array()) {
      if (!inner_array->empty()) fail("expected empty array", value.source());
    } else {
      // kind_name names the value's TOML type in the message.
      fail("expected table, found " + std::string(kind_name(value)), value.source());
    }
    return index;
  }

  void read_project(const toml::node& node, ProjectSection& out) {
    std::vector<Field> fields = {
        {"slug", [&](const toml::node& n) { read_text(n, out.slug); }},
        {"title", [&](const toml::node& n) { read_text(n, out.title); }},
        {"kind",
         [&](const toml::node& n) { out.kind = static_cast<ProjectKind>(read_enum(n, kKindNames)); }},
        {"description", [&](const toml::node& n) { read_optional_text(n, out.description); }},
    };
    // slug and title are the first two fields, so they are the required ones; kind and description
    // keep their defaults when absent.
    read_record(node, "ProjectSection", fields, 2);
  }

  void read_grants(const toml::node& node, Grants& out) {
    std::vector<Field> fields = {
        {"users", [&](const toml::node& n) { read_texts(n, out.users); }},
        {"teams", [&](const toml::node& n) { read_texts(n, out.teams); }},
    };
    // No field is required; absent ones keep the struct's defaults.
    read_record(node, "Grants", fields);
  }

  void read_access(const toml::node& node, AccessConfig& out) {
    std::vector<Field> fields = {
        {"tier", [&](const toml::node& n) { out.tier = static_cast<Tier>(read_enum(n, kTierNames)); }},
        {"grants", [&](const toml::node& n) { read_grants(n, out.grants); }},
    };
    read_record(node, "AccessConfig", fields);
  }

  void read_timeout(const toml::node& node, Timeout& out) {
    std::string text;
    read_text(node, text);
    auto result = parse_timeout(text);
    // parse_timeout's message is reported at the timeout value's location.
    if (auto* message = std::get_if<std::string>(&result)) fail(*message, node.source());
    out = std::get<Timeout>(result);
  }

  void read_network(const toml::node& node, std::vector<NetworkService>& out) {
    auto array = node.as_array();
    if (!array) invalid_type(node, "a sequence");
    out.clear();
    for (std::size_t i = 0; i < array->size(); ++i) {
      path_.push_back(std::to_string(i));
      // Each element is read as a kNetworkNames variant and its index cast to NetworkService.
      out.push_back(static_cast<NetworkService>(read_enum(*array->get(i), kNetworkNames)));
      path_.pop_back();
    }
  }

  void read_build(const toml::node& node, BuildConfig& out) {
    std::vector<Field> fields = {
        {"image",
         [&](const toml::node& n) { out.image = static_cast<BuildImage>(read_enum(n, kImageNames)); }},
        {"gpu", [&](const toml::node& n) { read_bool(n, out.gpu); }},
        {"timeout", [&](const toml::node& n) { read_timeout(n, out.timeout); }},
        {"network", [&](const toml::node& n) { read_network(n, out.network); }},
    };
    read_record(node, "BuildConfig", fields);
  }

  void read_resources(const toml::node& node, Resources& out) {
    std::vector<Field> fields = {
        {"repo", [&](const toml::node& n) { read_optional_text(n, out.repo); }},
        {"mlflow_experiments", [&](const toml::node& n) { read_texts(n, out.mlflow_experiments); }},
        {"packages", [&](const toml::node& n) { read_texts(n, out.packages); }},
    };
    read_record(node, "Resources", fields);
  }

  void read_macros(const toml::node& node, std::map<std::string, std::string>& out) {
    out.clear();
    if (is_date_time(node)) {
      // A date-time becomes one macro under kDateTimeKey holding its text. validate_project_config
      // then refuses that name, since "$" is no letter.
      out.emplace(kDateTimeKey, date_time_text(node));
      return;
    }
    auto table = node.as_table();
    if (!table) invalid_type(node, "a map");
    for (auto&& [key, value] : *table) {
      path_.emplace_back(key.str());
      // operator[] creates the entry and read_text fills it in place.
      read_text(value, out[std::string(key.str())]);
      path_.pop_back();
    }
  }

  void read_math(const toml::node& node, MathConfig& out) {
    std::vector<Field> fields = {
        {"macros", [&](const toml::node& n) { read_macros(n, out.macros); }},
        {"macros_file", [&](const toml::node& n) { read_optional_text(n, out.macros_file); }},
    };
    read_record(node, "MathConfig", fields);
  }

  // The keys and array indexes from the root down to the node being read. Each push is paired with
  // a pop on a normal return; a throw leaves it as it is, after copying it into the Fault.
  std::vector<std::string> path_;
};

// Byte offsets of toml++ positions (1-based lines, columns counted in code points).
class Offsets {
 public:
  explicit Offsets(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_starts_.push_back(i + 1);
  }

  std::size_t of(const toml::source_position& position) const {
    if (position.line == 0) return 0;
    // Lines past the end clamp to the last line.
    std::size_t line = std::min<std::size_t>(position.line, line_starts_.size()) - 1;
    std::size_t offset = line_starts_[line];
    for (std::size_t column = 1; column < position.column && offset < text_.size();) {
      ++offset;
      if (offset >= text_.size() || (static_cast<unsigned char>(text_[offset]) & 0xc0) != 0x80) {
        ++column;
      }
    }
    // The result never lies past the end of the text.
    return std::min(offset, text_.size());
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> line_starts_;
};

TomlError make_error(std::string message, std::string_view text, std::vector<std::string> keys,
                     const toml::source_region& region) {
  Offsets offsets(text);
  std::size_t begin = offsets.of(region.begin);
  // end is raised to begin so the span is never reversed.
  std::size_t end = std::max(begin, offsets.of(region.end));
  return TomlError{std::move(message), std::string(text), std::move(keys),
                   std::pair{begin, end}};
}

}  // namespace

ProjectConfig parse_project_config(std::string_view text) {
  // A byte order mark is no TOML; toml++ would skip it silently.
  if (text.starts_with("\xEF\xBB\xBF")) {
    // The span covers the mark's three bytes.
    throw ConfigError::syntax(
        TomlError{"invalid character: byte order mark", std::string(text), {}, std::pair{0, 3}});
  }
  // With TOML_EXCEPTIONS set to 0, parse returns a result to test instead of throwing.
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    // A parser fault has no key path, only its region.
    throw ConfigError::syntax(make_error(std::string(error.description()), text, {}, error.source()));
  }
  try {
    return RecordReader().read_root(parsed.table());
  } catch (Fault& fault) {
    if (fault.whole_document) {
      throw ConfigError::syntax(TomlError{std::move(fault.message), std::string(text),
                                          std::move(fault.keys), std::pair{std::size_t{0}, text.size()}});
    }
    throw ConfigError::syntax(make_error(std::move(fault.message), text, std::move(fault.keys),
                                         fault.region));
  }
}

}  // namespace vorb::core
