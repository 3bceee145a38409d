/*
 * Implements a declarative command-line parser. Command and Arg are built with chained setters,
 * ValueParser turns each word into a std::any, and Parser walks the words one command level at a
 * time, recording values and descending into a chosen subcommand. At the end of each level it
 * applies conflicts, environment variables, defaults, required arguments and groups. Help, usage
 * and error texts come from HelpWriter, and similar-name tips from jaro_similarity. A subcommand
 * may be defined lazily by a callback that defined() runs on first use. Errors, help and version
 * all become a CliError, which try_parse returns and parse_or_exit prints before exiting.
 */
#include "vorb-base/cli_parser.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>

#include "vorb-base/unicode.h"
#include "vorb-base/url.h"

namespace vorb::base {
namespace {

// Invalid bytes become U+FFFD one byte at a time, so each bad byte counts as one column and as one
// character when comparing names.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto decoded = decode_utf8(s, i);
    out.push_back(decoded ? decoded->code_point : U'\uFFFD');
    i += decoded ? decoded->length : 1;
  }
  return out;
}

// Display width in terminal columns, counting code points (the texts here have no wide characters).
size_t width(std::string_view s) { return code_points(s).size(); }

// Pads by display width, not bytes, so non-ASCII names line up; a text already at or past `to` is
// returned unchanged.
std::string pad(std::string s, size_t to) {
  size_t w = width(s);
  if (w < to) s.append(to - w, ' ');
  return s;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string upper_id(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

template <typename T>
T parse_integer(std::string_view word) {
  std::string_view digits = word;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // The empty check is on the whole word, so a lone '+' or '-' gets the invalid-digit message
  // instead.
  if (word.empty()) throw InvalidValueReason("cannot parse integer from empty string");
  if (digits.empty()) throw InvalidValueReason("invalid digit found in string");
  // Checking every character first means words such as '12ab' or ' 5' fail with the invalid-digit
  // message before any conversion.
  for (char c : digits) {
    if (c < '0' || c > '9') throw InvalidValueReason("invalid digit found in string");
  }
  T value{};
  // from_chars takes no leading "+"; a "-" stays so the most negative value still fits.
  std::string_view text = negative ? word : digits;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // E.g. '-9223372036854775809' is out of range for int64_t and is reported as too small.
  if (ec == std::errc::result_out_of_range) {
    throw InvalidValueReason(negative ? "number too small to fit in target type"
                                      : "number too large to fit in target type");
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw InvalidValueReason("invalid digit found in string");
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Value parsers

ValueParser ValueParser::text() {
  return custom([](std::string_view word) { return std::any(std::string(word)); });
}

// Paths take raw bytes, not only UTF-8, and refuse an empty word with the same error as a missing
// value.
ValueParser ValueParser::path() {
  ValueParser p = custom(
      [](std::string_view word) { return std::any(std::filesystem::path(std::string(word))); },
      Input::RawBytes);
  p.refuse_empty_ = true;
  return p;
}

ValueParser ValueParser::int64() {
  return custom([](std::string_view word) { return std::any(parse_integer<int64_t>(word)); });
}

// The word is parsed as int64 first, so a negative or too-large number gets the range message,
// e.g. '70000 is not in 0..=65535'.
ValueParser ValueParser::uint16() {
  return custom([](std::string_view word) {
    int64_t value = parse_integer<int64_t>(word);
    if (value < 0 || value > 65535) {
      throw InvalidValueReason(std::to_string(value) + " is not in 0..=65535");
    }
    return std::any(static_cast<uint16_t>(value));
  });
}

ValueParser ValueParser::url() {
  return custom([](std::string_view word) {
    try {
      return std::any(Url::parse(word));
    } catch (const UrlError& e) {
      throw InvalidValueReason(e.what());
    }
  });
}

// The lambda holds its own copy of the values because p is returned by value. A word matches a
// name or alias exactly, and make receives its index. The empty reason thrown is never shown,
// since parse_value words choice errors itself.
ValueParser ValueParser::choice(std::vector<PossibleValue> values,
                                std::function<std::any(size_t)> make) {
  // Matching is done by the parser, which also words the refusal; this only maps the index.
  ValueParser p;
  p.values_ = std::move(values);
  p.parse_ = [values = p.values_, make = std::move(make)](std::string_view word) -> std::any {
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].name == word) return make(i);
      for (const auto& alias : values[i].aliases) {
        if (alias == word) return make(i);
      }
    }
    throw InvalidValueReason("");
  };
  return p;
}

ValueParser ValueParser::custom(ParseFn parse, Input input) {
  ValueParser p;
  p.parse_ = std::move(parse);
  p.input_ = input;
  return p;
}

// UTF-8 is checked before the parse function runs unless the parser takes raw bytes; parse_value
// recognises the reason text 'invalid UTF-8' to report its own error kind.
std::any ValueParser::parse(std::string_view word) const {
  if (input_ == Input::Utf8 && !is_valid_utf8(word)) throw InvalidValueReason("invalid UTF-8");
  return parse_(word);
}

// ---------------------------------------------------------------------------------------------
// Declarations

Arg::Arg(std::string id) : id_(std::move(id)) {
  // By default the long name is the id with '_' turned into '-', and the value name is the id
  // uppercased: id 'dry_run' gives '--dry-run' and 'DRY_RUN'.
  long_ = id_;
  std::replace(long_.begin(), long_.end(), '_', '-');
  value_name_ = upper_id(id_);
}

Arg Arg::positional(std::string id) {
  Arg a(std::move(id));
  a.positional_ = true;
  // Clearing the long name keeps positionals out of long-option matching and tips.
  a.long_.clear();
  return a;
}

Arg& Arg::long_name(std::string name) {
  long_ = std::move(name);
  return *this;
}
Arg& Arg::short_name(char name) {
  short_ = name;
  return *this;
}
Arg& Arg::value_name(std::string name) {
  value_name_ = std::move(name);
  return *this;
}
Arg& Arg::help(std::string text) {
  help_ = std::move(text);
  return *this;
}
Arg& Arg::action(ArgAction action) {
  action_ = action;
  return *this;
}
Arg& Arg::value_parser(ValueParser parser) {
  parser_ = std::move(parser);
  return *this;
}
Arg& Arg::default_value(std::string text) {
  default_ = std::move(text);
  return *this;
}
Arg& Arg::env(std::string variable) {
  env_ = std::move(variable);
  return *this;
}
Arg& Arg::hide_env_values() {
  hide_env_values_ = true;
  return *this;
}
Arg& Arg::hidden() {
  hidden_ = true;
  return *this;
}
Arg& Arg::required() {
  required_ = true;
  return *this;
}
Arg& Arg::value_delimiter(char delimiter) {
  delimiter_ = delimiter;
  return *this;
}
Arg& Arg::conflicts_with(std::string id) {
  conflicts_.push_back(std::move(id));
  return *this;
}

Command::Command(std::string name) : name_(std::move(name)) {}

Command& Command::about(std::string text) {
  about_ = std::move(text);
  return *this;
}
Command& Command::version(std::string text) {
  version_ = std::move(text);
  return *this;
}
Command& Command::arg(Arg arg) {
  args_.push_back(std::move(arg));
  return *this;
}
Command& Command::group(ArgGroup group) {
  groups_.push_back(std::move(group));
  return *this;
}
Command& Command::subcommand(Command command) {
  subcommands_.push_back(std::move(command));
  return *this;
}
// The define callback is stored, not run, so the subcommand's args and nested subcommands are
// built only when defined() is first called on it.
Command& Command::subcommand(std::string name, std::string about,
                             std::function<void(Command&)> define, bool hidden) {
  Command command(std::move(name));
  command.about_ = std::move(about);
  command.hidden_ = hidden;
  command.define_ = std::move(define);
  subcommands_.push_back(std::move(command));
  return *this;
}

// Runs the stored callback at most once. It is moved out and cleared before it runs, so a callback
// that reads the command, for example through find_arg, does not start itself again.
const Command& Command::defined() const {
  if (define_) {
    // Completing the definition does not change what the command is, only when its parts are
    // made; a command is never read from several threads while it is being defined.
    auto define = std::move(define_);
    define_ = nullptr;
    define(const_cast<Command&>(*this));
  }
  return *this;
}

Command& Command::subcommand_required() {
  subcommand_required_ = true;
  return *this;
}
Command& Command::arg_required_else_help() {
  arg_required_else_help_ = true;
  return *this;
}
Command& Command::hidden() {
  hidden_ = true;
  return *this;
}

// Goes through defined() so that a lazily defined command has its subcommands before the search;
// the first one with the name wins.
const Command* Command::find_subcommand(std::string_view name) const {
  for (const auto& c : defined().subcommands_) {
    if (c.name_ == name) return &c;
  }
  return nullptr;
}

const Arg* Command::find_arg(std::string_view id) const {
  for (const auto& a : defined().args_) {
    if (a.id_ == id) return &a;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Help and usage

class HelpWriter {
 public:
  // The command is taken through defined() so that a lazy subcommand has its args before any text
  // is made.
  HelpWriter(const Command& command, std::string path)
      : cmd_(command.defined()), path_(std::move(path)) {}

  // How an argument is named in usage lines and errors: "--port <PORT>", "--open", "[DIR]".
  static std::string display(const Arg& a) {
    if (a.positional_) {
      return a.required_ ? "<" + a.value_name_ + ">" : "[" + a.value_name_ + "]";
    }
    // An option with no long name is shown by its short letter, e.g. '-v'.
    std::string s = a.long_.empty() ? std::string("-") + a.short_ : "--" + a.long_;
    if (a.takes_value()) s += " <" + a.value_name_ + ">";
    return s;
  }

  std::string usage() const {
    std::string u = path_;
    bool options = false;
    // '[OPTIONS]' appears when there is any visible non-positional arg; hidden args leave usage as
    // if they were absent.
    for (const auto& a : cmd_.args_) options |= !a.positional_ && !a.hidden_;
    if (options) u += " [OPTIONS]";
    for (const auto& a : cmd_.args_) {
      if (a.positional_ && !a.hidden_) u += " " + display(a);
    }
    if (!cmd_.subcommands_.empty()) u += cmd_.subcommand_required_ ? " <COMMAND>" : " [COMMAND]";
    return u;
  }

  std::string help(Command::HelpKind kind) const {
    const bool long_form = kind == Command::HelpKind::Long;
    std::string out;
    if (!cmd_.about_.empty()) out += cmd_.about_ + "\n\n";
    out += "Usage: " + usage() + "\n";

    // Hidden subcommands are left out; the help subcommand, when has_help_subcommand allows it, is
    // listed last.
    std::vector<std::pair<std::string, std::string>> commands;
    for (const auto& c : cmd_.subcommands_) {
      if (!c.hidden_) commands.emplace_back(c.name_, c.about_);
    }
    if (cmd_.has_help_subcommand()) {
      commands.emplace_back("help", "Print this message or the help of the given subcommand(s)");
    }
    if (!commands.empty()) {
      size_t w = 0;
      for (const auto& [name, about] : commands) w = std::max(w, width(name));
      out += "\nCommands:\n";
      for (const auto& [name, about] : commands) {
        out += "  " + pad(name, w) + "  " + about;
        // Trimming drops the trailing spaces that padding leaves when the about text is empty.
        trim_line_end(out);
        out += "\n";
      }
    }

    struct Row {
      std::string spec;
      std::string text;                          // help, env, default, bracketed values
      const std::vector<PossibleValue>* values;  // the long help's value block, or null
    };
    std::vector<Row> positionals, options;
    // long_differs records whether any possible value has help text, since only then does --help
    // show more than -h; the built-in help row is worded by it.
    bool long_differs = false;
    for (const auto& a : cmd_.args_) {
      if (a.hidden_) continue;
      Row row{spec(a), "", nullptr};
      std::vector<std::string> parts;
      if (a.help_) parts.push_back(*a.help_);
      if (a.env_) {
        if (a.hide_env_values_) {
          parts.push_back("[env: " + *a.env_ + "]");
        } else {
          // The current value is shown, with invalid UTF-8 made readable; an unset variable shows
          // as empty after '='.
          const char* v = std::getenv(a.env_->c_str());
          parts.push_back("[env: " + *a.env_ + "=" + utf8_lossy(v ? v : "") + "]");
        }
      }
      if (a.default_) parts.push_back("[default: " + *a.default_ + "]");
      const auto* values = a.parser_ ? &a.parser_->possible_values() : nullptr;
      if (values && !values->empty()) {
        bool with_help = std::any_of(values->begin(), values->end(),
                                     [](const PossibleValue& v) { return v.help.has_value(); });
        long_differs |= with_help;
        // In the long help, values with help get their own block below the row; otherwise they are
        // listed inline.
        if (long_form && with_help) {
          row.values = values;
        } else {
          parts.push_back("[possible values: " + join(listed(*values), ", ") + "]");
        }
      }
      row.text = join(parts, " ");
      (a.positional_ ? positionals : options).push_back(std::move(row));
    }
    // The built-in help row, then the version row, come after every declared option.
    options.push_back({spec_builtin('h', "help"),
                       long_form
                           ? (long_differs ? "Print help (see a summary with '-h')" : "Print help")
                           : (long_differs ? "Print help (see more with '--help')" : "Print help"),
                       nullptr});
    if (cmd_.version_) options.push_back({spec_builtin('V', "version"), "Print version", nullptr});

    // One width serves both sections so their columns line up; only the short form pads to it.
    size_t w = 0;
    for (const auto* rows : {&positionals, &options}) {
      for (const auto& r : *rows) w = std::max(w, width(r.spec));
    }
    auto section = [&](const char* title, const std::vector<Row>& rows) {
      if (rows.empty()) return;
      out += "\n";
      out += title;
      out += ":\n";
      for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (!long_form) {
          out += "  " + pad(r.spec, w) + "  " + r.text;
          trim_line_end(out);
          out += "\n";
          continue;
        }
        if (i) out += "\n";
        out += "  " + r.spec + "\n";
        if (!r.text.empty()) out += "          " + r.text + "\n";
        if (r.values) {
          if (!r.text.empty()) out += "\n";
          out += "          Possible values:\n";
          size_t vw = 0;
          for (const auto& v : *r.values) {
            // vw includes the ':' appended to each name, so every help text starts in the same
            // column.
            if (!v.hidden) vw = std::max(vw, width(v.name) + 1);
          }
          for (const auto& v : *r.values) {
            if (v.hidden) continue;
            out += "          - " + (v.help ? pad(v.name + ":", vw) + " " + *v.help : v.name);
            trim_line_end(out);
            out += "\n";
          }
        }
      }
    };
    section("Arguments", positionals);
    section("Options", options);
    return out;
  }

  static std::vector<std::string> listed(const std::vector<PossibleValue>& values) {
    std::vector<std::string> names;
    for (const auto& v : values) {
      if (!v.hidden) names.push_back(v.name);
    }
    return names;
  }

 private:
  static void trim_line_end(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }

  // Long-only options are indented as if they had a short name, since "-h" always has one.
  static std::string spec(const Arg& a) {
    if (a.positional_) return display(a);
    std::string s = a.short_ ? std::string("-") + a.short_ + ", " : "    ";
    s += "--" + a.long_;
    if (a.takes_value()) s += " <" + a.value_name_ + ">";
    return s;
  }

  static std::string spec_builtin(char short_name, const char* long_name) {
    return std::string("-") + short_name + ", --" + long_name;
  }

  const Command& cmd_;
  std::string path_;
};

std::string Command::render_help(HelpKind kind, const std::string& path) const {
  return HelpWriter(*this, path).help(kind);
}

std::string Command::render_usage(const std::string& path) const {
  return HelpWriter(*this, path).usage();
}

// ---------------------------------------------------------------------------------------------
// Results and errors

const ParseResults::Entry* ParseResults::entry(std::string_view id) const {
  auto it = values_.find(id);
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<ValueSource> ParseResults::source(std::string_view id) const {
  const Entry* e = entry(id);
  if (!e) return std::nullopt;
  return e->source;
}

// Moves the subcommand's results out and clears them, so a second call returns nullopt.
std::optional<std::pair<std::string, ParseResults>> ParseResults::take_subcommand() {
  if (!subcommand_) return std::nullopt;
  std::pair<std::string, ParseResults> out{std::move(subcommand_->first),
                                           std::move(*subcommand_->second)};
  subcommand_.reset();
  return out;
}

namespace {
// Demangles with the C++ ABI and falls back to the raw name if that fails.
std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return out;
}
}  // namespace

// A type mismatch is an error in the program's own reads, not in the user's words, so it aborts
// instead of producing a CliError.
void ParseResults::type_mismatch(std::string_view id, const std::type_info& stored,
                                 const std::type_info& asked) {
  std::fprintf(stderr,
               "internal error: the command line stores argument `%.*s` as %s but it is read as "
               "%s\n",
               static_cast<int>(id.size()), id.data(), type_name(stored).c_str(),
               type_name(asked).c_str());
  std::abort();
}

// Stores the usage line for render; the help and version kinds never print it.
CliError& CliError::format(const Command& command, const std::string& path) {
  usage_ = "Usage: " + command.render_usage(path);
  formatted_ = true;
  return *this;
}

// Only help and version requests go to stdout; help shown for a missing argument or subcommand
// goes to stderr like errors.
bool CliError::use_stderr() const {
  return kind_ != Kind::DisplayHelp && kind_ != Kind::DisplayVersion;
}

// Help and version texts, including help shown for missing input, are printed as they are. Other
// kinds get 'error: ' and, once formatted, the usage line and a pointer to --help.
std::string CliError::render() const {
  switch (kind_) {
    case Kind::DisplayHelp:
    case Kind::DisplayVersion:
    case Kind::DisplayHelpOnMissingArgumentOrSubcommand:
      return message_;
    default:
      break;
  }
  std::string out = "error: " + message_ + "\n";
  if (formatted_) out += "\n" + usage_ + "\n\nFor more information, try '--help'.\n";
  return out;
}

void CliError::exit() const {
  std::string text = render();
  std::FILE* stream = use_stderr() ? stderr : stdout;
  // The stream is flushed by hand because _Exit need not flush stdio buffers.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  // Nothing has run yet that needs tearing down; skipping the static destructors spares a help or
  // version request the pages they would touch.
  std::_Exit(exit_code());
}

// ---------------------------------------------------------------------------------------------
// Parsing

class Parser {
 public:
  // `exit_at_stop`: a parse that cannot yield results ends the process at once (the error, help
  // or version written) instead of unwinding to the caller, which in a program's start-up would
  // spend more than the whole parse on loading the unwinding tables.
  Parser(const std::vector<std::string>& args, bool exit_at_stop)
      : args_(args), exit_at_stop_(exit_at_stop) {}

  // The top level starts at index 1, past argv[0], and its path is the command's name.
  ParseResults parse(const Command& command) { return parse_level(command, command.name_, 1); }

 private:
  using Kind = CliError::Kind;

  [[noreturn]] void fail(const Command& cmd, const std::string& path, Kind kind,
                         std::string message) {
    // Every error is formatted with the usage of the level where it arose, e.g. 'prog build'
    // rather than the top command.
    CliError e(kind, std::move(message));
    e.format(cmd, path);
    stop(std::move(e));
  }

  [[noreturn]] void stop(CliError e) {
    // With exit_at_stop the error is printed and the process ends here; otherwise the CliError is
    // thrown for try_parse to catch.
    if (exit_at_stop_) e.exit();
    throw e;
  }

  ParseResults parse_level(const Command& cmd, const std::string& path, size_t pos) {
    // Runs any lazy definition before args_ and subcommands_ are read.
    cmd.defined();
    ParseResults results;
    std::set<std::string> given;    // ids given on the command line
    std::vector<const Arg*> order;  // in the order first given, for conflict messages
    size_t next_positional = 0;
    bool only_positionals = false;
    const size_t first = pos;

    std::vector<const Arg*> positionals;
    for (const auto& a : cmd.args_) {
      if (a.positional_) positionals.push_back(&a);
    }

    auto record = [&](const Arg& a, std::string_view word) {
      // A repeated arg fails unless its action is Append. Each occurrence keeps its own vector of
      // values, so one delimited word gives one occurrence holding several values.
      if (given.count(a.id_) && a.action_ != ArgAction::Append) {
        fail(cmd, path, Kind::UsedMultipleTimes,
             "the argument '" + HelpWriter::display(a) + "' cannot be used multiple times");
      }
      // order keeps only first appearances, so conflicts are reported in the order the user gave
      // the args.
      if (!given.count(a.id_)) order.push_back(&a);
      given.insert(a.id_);
      auto& entry = results.values_[a.id_];
      entry.source = ValueSource::CommandLine;
      std::vector<std::any> occurrence;
      if (a.action_ == ArgAction::SetTrue) {
        occurrence.emplace_back(true);
      } else if (a.delimiter_) {
        size_t start = 0;
        while (true) {
          size_t end = word.find(*a.delimiter_, start);
          occurrence.push_back(parse_value(cmd, path, a, word.substr(start, end - start)));
          if (end == std::string_view::npos) break;
          start = end + 1;
        }
      } else {
        occurrence.push_back(parse_value(cmd, path, a, word));
      }
      entry.occurrences.push_back(std::move(occurrence));
    };

    // Takes an option's value from the next word; a word that looks like an option is not one.
    auto next_value = [&](const Arg& a) -> std::string_view {
      // A next word such as '-x', '--x' or '-5' is taken as an option, so '--name -x' fails for a
      // missing value; a lone '-' can still be a value.
      if (pos >= args_.size() || (args_[pos].size() > 1 && args_[pos][0] == '-')) {
        fail(cmd, path, Kind::NoValue, no_value_message(a));
      }
      return args_[pos++];
    };

    while (pos < args_.size()) {
      const std::string& word = args_[pos++];
      // '--' ends option parsing: every later word, even '--x' or a subcommand name, goes to the
      // positionals.
      if (!only_positionals && word == "--") {
        only_positionals = true;
        continue;
      }
      // '--name=value' attaches its value, and '--name=' attaches an empty word, which is then
      // parsed like any other.
      if (!only_positionals && word.size() > 2 && word.compare(0, 2, "--") == 0) {
        std::string_view body = std::string_view(word).substr(2);
        size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        std::optional<std::string_view> attached;
        if (eq != std::string_view::npos) attached = body.substr(eq + 1);
        // --help and --version are checked before declared args, so they win over an arg of the
        // same long name; with '=value' attached they are looked up as ordinary options.
        if (name == "help" && !attached) help(cmd, path, Command::HelpKind::Long);
        if (name == "version" && cmd.version_ && !attached) version(cmd);
        const Arg* a = nullptr;
        // If several args share a long name, the last one declared wins.
        for (const auto& candidate : cmd.args_) {
          if (!candidate.positional_ && !candidate.long_.empty() && candidate.long_ == name) {
            a = &candidate;
          }
        }
        if (!a) fail(cmd, path, Kind::UnknownArgument, unknown_option(cmd, word, name));
        if (!a->takes_value()) {
          if (attached) {
            fail(cmd, path, Kind::TooManyValues,
                 "unexpected value '" + utf8_lossy(*attached) + "' for '--" + a->long_ +
                     "' found; no more were expected");
          }
          record(*a, {});
        } else {
          record(*a, attached ? *attached : next_value(*a));
        }
        continue;
      }
      // Short options may be bundled: '-abc' sets a, b and c. The first letter that takes a value
      // uses the rest of the word, without a leading '=', e.g. '-p8080' or '-p=8080', or else the
      // next word.
      if (!only_positionals && word.size() > 1 && word[0] == '-') {
        for (size_t i = 1; i < word.size(); ++i) {
          char c = word[i];
          // -h, and -V when the command has a version, stop the parse at once, even after other
          // letters of a bundle.
          if (c == 'h') help(cmd, path, Command::HelpKind::Short);
          if (c == 'V' && cmd.version_) version(cmd);
          const Arg* a = nullptr;
          for (const auto& candidate : cmd.args_) {
            if (!candidate.positional_ && candidate.short_ == c) a = &candidate;
          }
          if (!a) {
            // "-verbose" is more likely a long option with one dash than a run of letters.
            std::string_view meant = word.size() > 2 ? std::string_view(word).substr(1) : "";
            fail(cmd, path, Kind::UnknownArgument,
                 unknown_option(cmd, std::string("-") + c, meant));
          }
          if (!a->takes_value()) {
            record(*a, {});
            continue;
          }
          std::string_view rest = std::string_view(word).substr(i + 1);
          if (!rest.empty() && rest[0] == '=') rest.remove_prefix(1);
          // An empty rest with the letter at the word's end means the value is the next word;
          // '-p=' gives an empty value instead.
          record(*a, rest.empty() && i + 1 == word.size() ? next_value(*a) : rest);
          break;
        }
        continue;
      }
      // A free word: a subcommand where the command has them, else the next positional.
      if (!only_positionals && !cmd.subcommands_.empty()) {
        if (const Command* sub = cmd.find_subcommand(word)) {
          // The parent level is finished before the child parses the remaining words, so its
          // defaults, required args and conflicts are judged only on the words before the
          // subcommand name.
          finish_level(cmd, path, results, given, order, Words::Some, Subcommand::Chosen);
          auto child = parse_level(*sub, path + " " + sub->name_, pos);
          results.subcommand_.emplace(sub->name_, std::make_unique<ParseResults>(std::move(child)));
          return results;
        }
        // help_subcommand never returns; any other word fails as an unknown subcommand.
        if (word == "help" && cmd.has_help_subcommand()) help_subcommand(cmd, path, pos);
        fail(cmd, path, Kind::InvalidSubcommand, unrecognized_subcommand(cmd, word));
      }
      if (next_positional >= positionals.size()) {
        fail(cmd, path, Kind::UnknownArgument,
             "unexpected argument '" + utf8_lossy(word) + "' found");
      }
      record(*positionals[next_positional++], word);
    }
    // Words::None means this level read no words at all, which arg_required_else_help turns into
    // the short help.
    finish_level(cmd, path, results, given, order, pos > first ? Words::Some : Words::None,
                 Subcommand::None);
    return results;
  }

  // Conflicts, environment fallbacks, defaults, required arguments, groups and a missing
  // subcommand: everything decided once the words of one level are read.
  enum class Words { None, Some };
  enum class Subcommand { None, Chosen };
  void finish_level(const Command& cmd, const std::string& path, ParseResults& results,
                    const std::set<std::string>& given, const std::vector<const Arg*>& order,
                    Words words, Subcommand subcommand) {
    if (words == Words::None && cmd.arg_required_else_help_) {
      stop(CliError(Kind::DisplayHelpOnMissingArgumentOrSubcommand,
                    cmd.render_help(Command::HelpKind::Short, path)));
    }
    // Only the first conflict found is reported, scanning args in the order they were given.
    for (const Arg* a : order) {
      for (const auto& other_id : a->conflicts_) {
        if (!given.count(other_id)) continue;
        const Arg* other = cmd.find_arg(other_id);
        fail(cmd, path, Kind::ArgumentConflict,
             "the argument '" + HelpWriter::display(*a) + "' cannot be used with '" +
                 (other ? HelpWriter::display(*other) : other_id) + "'");
      }
    }
    std::vector<std::string> missing;
    for (const auto& a : cmd.args_) {
      if (given.count(a.id_)) continue;
      // The environment is used only for value-taking args absent from the command line, and a set
      // variable wins over the default.
      if (a.env_ && a.takes_value()) {
        if (const char* v = std::getenv(a.env_->c_str())) {
          auto& entry = results.values_[a.id_];
          entry.source = ValueSource::Environment;
          entry.occurrences.push_back({parse_value(cmd, path, a, v)});
          continue;
        }
      }
      // Absent flags still get an entry holding false, marked as Default, so every SetTrue arg has
      // an entry after a successful parse.
      if (a.action_ == ArgAction::SetTrue) {
        auto& entry = results.values_[a.id_];
        entry.source = ValueSource::Default;
        entry.occurrences.push_back({std::any(false)});
      } else if (a.default_) {
        auto& entry = results.values_[a.id_];
        entry.source = ValueSource::Default;
        entry.occurrences.push_back({parse_value(cmd, path, a, *a.default_)});
      } else if (a.required_) {
        missing.push_back(HelpWriter::display(a));
      }
    }
    if (!missing.empty()) {
      fail(cmd, path, Kind::MissingRequiredArgument,
           "the following required arguments were not provided:\n  " + join(missing, "\n  "));
    }
    // Groups look only at command-line words, so an environment or default value neither satisfies
    // a required group nor trips a group conflict.
    for (const auto& g : cmd.groups_) {
      std::vector<std::string> present;
      for (const auto& m : g.members) {
        if (given.count(m)) present.push_back(m);
      }
      if (g.required && present.empty()) {
        std::vector<std::string> names;
        for (const auto& m : g.members) {
          const Arg* a = cmd.find_arg(m);
          names.push_back(a ? HelpWriter::display(*a) : m);
        }
        fail(cmd, path, Kind::MissingRequiredArgument,
             "the following required arguments were not provided:\n  <" + join(names, "|") + ">");
      }
      // The two args named are the first two present in the group's member order, not command-line
      // order.
      if (!g.multiple && present.size() > 1) {
        fail(cmd, path, Kind::ArgumentConflict,
             "the argument '" + HelpWriter::display(*cmd.find_arg(present[0])) +
                 "' cannot be used with '" + HelpWriter::display(*cmd.find_arg(present[1])) + "'");
      }
    }
    if (subcommand == Subcommand::None && cmd.subcommand_required_) {
      std::vector<std::string> names;
      for (const auto& c : cmd.subcommands_) {
        if (!c.hidden_) names.push_back(c.name_);
      }
      // 'help' is listed only when has_help_subcommand allows it, matching the Commands section.
      if (cmd.has_help_subcommand()) names.push_back("help");
      fail(cmd, path, Kind::MissingSubcommand,
           "'" + path + "' requires a subcommand but one was not provided\n  [subcommands: " +
               join(names, ", ") + "]");
    }
  }

  [[noreturn]] void help(const Command& cmd, const std::string& path, Command::HelpKind kind) {
    stop(CliError(Kind::DisplayHelp, cmd.render_help(kind, path)));
  }

  [[noreturn]] void version(const Command& cmd) {
    // Printed as the command's name, a space and its version; for a subcommand that is the
    // subcommand's own name.
    stop(CliError(Kind::DisplayVersion, cmd.name_ + " " + *cmd.version_ + "\n"));
  }

  // "help [COMMAND]...": the long help of the named command, below `cmd`.
  [[noreturn]] void help_subcommand(const Command& cmd, const std::string& path, size_t pos) {
    const Command* target = &cmd;
    std::string target_path = path;
    // Each word must name a subcommand of the previous target: 'help build run' shows the long
    // help of 'prog build run', and an unknown word fails with that level's usage.
    for (; pos < args_.size(); ++pos) {
      const Command* sub = target->find_subcommand(args_[pos]);
      if (!sub) {
        fail(*target, target_path, Kind::InvalidSubcommand,
             unrecognized_subcommand(*target, args_[pos]));
      }
      target = sub;
      target_path += " " + sub->name_;
    }
    help(*target, target_path, Command::HelpKind::Long);
  }

  // Appends "tip: a similar {what} exists: '{name}'" to `message` when one of `names` is similar
  // enough to `shown` to be a likely typo: of those above the threshold the most similar, and of
  // equally similar names the later one. Callers pass only names that help lists; `prefix` goes
  // in front of the name in the tip ("--" for options, compared without their dashes).
  static void add_similar_tip(std::string& message, std::string_view what, const std::string& shown,
                              const std::vector<std::string>& names, std::string_view prefix = "") {
    // best_score starts at the 0.7 threshold, and '>=' lets a later name with an equal score
    // replace an earlier one.
    const std::string* best = nullptr;
    double best_score = 0.7;
    for (const auto& name : names) {
      double score = jaro_similarity(shown, name);
      if (score > 0.7 && score >= best_score) {
        best_score = score;
        best = &name;
      }
    }
    if (best) {
      message += "\n\n  tip: a similar ";
      message += what;
      message += " exists: '";
      message += prefix;
      message += *best + "'";
    }
  }

  // "unrecognized subcommand 'bulid'", with the most similar visible subcommand as a tip.
  static std::string unrecognized_subcommand(const Command& cmd, std::string_view word) {
    const std::string shown = utf8_lossy(word);
    std::string m = "unrecognized subcommand '" + shown + "'";
    std::vector<std::string> names;
    for (const Command& sub : cmd.subcommands()) {
      if (!sub.hidden_) names.push_back(sub.name_);
    }
    add_similar_tip(m, "subcommand", shown, names);
    return m;
  }

  // "unexpected argument '--verbos' found", with the long option of `cmd` most similar to `name`
  // as a tip: visible ones only, the built-in --help and --version included. `name` is what the
  // user meant to name: the word without its dashes and any "=value" ("verbose" of "-verbose").
  static std::string unknown_option(const Command& cmd, std::string_view word,
                                    std::string_view name) {
    std::string m = "unexpected argument '" + utf8_lossy(word) + "' found";
    // `vorb --verbose build`: the option is right, its place is not.
    for (const Command& sub : cmd.subcommands()) {
      if (sub.hidden_) continue;
      for (const Arg& a : sub.args()) {
        if (!a.positional_ && !a.hidden_ && !a.long_.empty() && a.long_ == name) {
          return m + "\n\n  tip: give '--" + a.long_ + "' after the subcommand's name";
        }
      }
    }
    std::vector<std::string> names;
    for (const Arg& a : cmd.args_) {
      if (!a.positional_ && !a.hidden_ && !a.long_.empty()) names.push_back(a.long_);
    }
    // help is always offered, and version only when the command has one, matching what parse_level
    // accepts.
    names.push_back("help");
    if (cmd.version_) names.push_back("version");
    add_similar_tip(m, "option", utf8_lossy(name), names, "--");
    return m;
  }

  std::string no_value_message(const Arg& a) {
    std::string m =
        "a value is required for '" + HelpWriter::display(a) + "' but none was supplied";
    // Choice parsers also list their visible values so the user sees what may be given.
    if (a.parser_ && a.parser_->is_choice()) {
      m += "\n  [possible values: " + join(HelpWriter::listed(a.parser_->possible_values()), ", ") +
           "]";
    }
    return m;
  }

  std::any parse_value(const Command& cmd, const std::string& path, const Arg& a,
                       std::string_view word) {
    // Args without a parser take plain text through one shared static parser, built on first use.
    const ValueParser& parser = a.parser_ ? *a.parser_ : default_text_parser();
    // Refusing an empty word before the parse function gives the same error as a missing word,
    // e.g. for '--out='.
    if (word.empty() && parser.refuse_empty_) {
      fail(cmd, path, Kind::NoValue, no_value_message(a));
    }
    try {
      return parser.parse(word);
    } catch (const InvalidValueReason& r) {
      std::string shown = utf8_lossy(word);
      std::string m = "invalid value '" + shown + "' for '" + HelpWriter::display(a) + "'";
      // Choice errors list the visible values and suggest the most similar one; the empty reason
      // thrown by choice is not shown.
      if (parser.is_choice()) {
        auto names = HelpWriter::listed(parser.possible_values());
        m += "\n  [possible values: " + join(names, ", ") + "]";
        add_similar_tip(m, "value", shown, names);
      } else if (r.reason() == "invalid UTF-8") {
        fail(cmd, path, Kind::InvalidUtf8, "invalid UTF-8 was detected in '" + shown + "'");
      } else {
        m += ": " + r.reason();
      }
      fail(cmd, path, Kind::InvalidValue, m);
    }
  }

  static const ValueParser& default_text_parser() {
    static const ValueParser text = ValueParser::text();
    return text;
  }

  const std::vector<std::string>& args_;
  const bool exit_at_stop_;
};

// Only CliError is caught; an exception from a parse function other than InvalidValueReason passes
// through to the caller.
std::variant<ParseResults, CliError> try_parse(const Command& command,
                                               const std::vector<std::string>& args) {
  try {
    return Parser(args, false).parse(command);
  } catch (CliError& e) {
    return std::move(e);
  }
}

ParseResults parse_or_exit(const Command& command, int argc, const char* const* argv) {
  // argv[0] is kept so positions match argv; parsing starts at index 1.
  std::vector<std::string> args(argv, argv + argc);
  return Parser(args, true).parse(command);
}

// Jaro similarity over code points. Characters match when they are equal and within the window of
// each other's position, each used once; matched pairs out of order count as transpositions,
// halved. 'verbos' against 'verbose' has window 2, 6 matches and no transpositions, giving (6/6 +
// 6/7 + 6/6) / 3 ≈ 0.95, above the 0.7 tip threshold.
double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  std::vector<char32_t> a = code_points(a_text), b = code_points(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // The window is max(length) / 2 - 1, floored at 0, so two one-character texts must match in the
  // same place.
  size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_match(a.size()), b_match(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    size_t lo = i > window ? i - window : 0;
    size_t hi = std::min(b.size(), i + window + 1);
    for (size_t j = lo; j < hi; ++j) {
      if (b_match[j] || a[i] != b[j]) continue;
      a_match[i] = b_match[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  size_t transposed = 0;
  for (size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_match[i]) continue;
    while (!b_match[j]) ++j;
    if (a[i] != b[j]) ++transposed;
    ++j;
  }
  double m = static_cast<double>(matches);
  return (m / a.size() + m / b.size() + (m - transposed / 2.0) / m) / 3.0;
}

}  // namespace vorb::base
