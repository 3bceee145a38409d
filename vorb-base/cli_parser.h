#pragma once

// A command-line parser: a tree of commands with flags, options and positional arguments, typed
// value parsers, defaults and environment fallbacks, generated help and usage, and its own usage
// errors (standard error, exit status 2; help and version: standard output, exit status 0).
//
// Values are stored type-erased (std::any) together with their type, and read back typed; reading
// an id as another type than its parser produced is a defect of the program and aborts.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace vorb::base {

// A value parser refuses a word by throwing this with the reason ("invalid digit found in string").
class InvalidValueReason {
 public:
  explicit InvalidValueReason(std::string reason) : reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// One accepted word of a choice-valued argument.
struct PossibleValue {
  std::string name;
  std::optional<std::string> help;
  std::vector<std::string> aliases;
  bool hidden = false;
};

// Turns one command-line word (raw bytes, not yet checked to be UTF-8) into a typed value.
class ValueParser {
 public:
  using ParseFn = std::function<std::any(std::string_view word)>;

  // Any valid UTF-8 text, stored as std::string.
  static ValueParser text();
  // Any non-empty word, bytes unchanged, stored as std::filesystem::path.
  static ValueParser path();
  // A decimal integer with an optional sign, within the signed 64-bit range: stored as int64_t.
  static ValueParser int64();
  // A decimal integer within [0, 65535], stored as uint16_t.
  static ValueParser uint16();
  // An absolute URL by the WHATWG URL Standard, stored as vorb::base::Url; refusals give the URL
  // parser's reason ("relative URL without a base").
  static ValueParser url();
  // One of `values` (exact match of a name or an alias); `make` turns the index of the matching
  // value into the stored value. Refusals list the values that are not hidden and may suggest one.
  static ValueParser choice(std::vector<PossibleValue> values,
                            std::function<std::any(size_t)> make);
  // A parser of one's own: `parse` receives the word once it is known to be UTF-8 (unless `input`
  // is RawBytes) and throws InvalidValueReason to refuse it.
  enum class Input { Utf8, RawBytes };
  static ValueParser custom(ParseFn parse, Input input = Input::Utf8);

  // Parses `word`; throws InvalidValueReason.
  std::any parse(std::string_view word) const;
  const std::vector<PossibleValue>& possible_values() const { return values_; }
  bool is_choice() const { return !values_.empty(); }

 private:
  friend class Parser;

  ParseFn parse_;
  Input input_ = Input::Utf8;
  bool refuse_empty_ = false;
  std::vector<PossibleValue> values_;
};

enum class ArgAction {
  SetTrue,  // a flag: takes no value, true when present, false otherwise
  Set,      // an option or positional with one value, given at most once
  Append,   // an option that may be repeated; every value of every occurrence is kept
};

// One argument of a command. Built with chained setters:
//   Arg("port").long_name("port").value_parser(ValueParser::uint16()).default_value("4848")
class Arg {
 public:
  // An option named by its id (long name: the id with "-" for "_"; value name: the id upper-cased).
  explicit Arg(std::string id);
  // A positional argument, the next free place in its command.
  static Arg positional(std::string id);

  Arg& long_name(std::string name);
  Arg& short_name(char name);
  Arg& value_name(std::string name);
  Arg& help(std::string text);
  Arg& action(ArgAction action);
  Arg& value_parser(ValueParser parser);
  Arg& default_value(std::string text);
  Arg& env(std::string variable);
  Arg& hide_env_values();
  Arg& hidden();
  Arg& required();
  Arg& value_delimiter(char delimiter);
  Arg& conflicts_with(std::string id);

  const std::string& id() const { return id_; }
  bool is_positional() const { return positional_; }
  bool takes_value() const { return action_ != ArgAction::SetTrue; }

 private:
  friend class Command;
  friend class Parser;
  friend class HelpWriter;

  std::string id_;
  bool positional_ = false;
  std::string long_;
  char short_ = 0;
  std::string value_name_;
  std::optional<std::string> help_;
  ArgAction action_ = ArgAction::Set;
  std::optional<ValueParser> parser_;
  std::optional<std::string> default_;
  std::optional<std::string> env_;
  bool hide_env_values_ = false;
  bool hidden_ = false;
  bool required_ = false;
  std::optional<char> delimiter_;
  std::vector<std::string> conflicts_;
};

// A named set of arguments. `required`: at least one member must be present; `multiple` off: at
// most one may be.
struct ArgGroup {
  std::string name;
  std::vector<std::string> members;
  bool required = false;
  bool multiple = true;
};

class Command {
 public:
  explicit Command(std::string name);

  Command& about(std::string text);
  Command& version(std::string text);
  Command& arg(Arg arg);
  Command& group(ArgGroup group);
  Command& subcommand(Command command);
  // A subcommand whose arguments, groups and subcommands `define` adds only when a parse reaches
  // it or its help is asked for: a run pays for the part of the tree it uses. Its name, about text
  // and hidden mark are set here, as its parent's help and suggestions read them.
  Command& subcommand(std::string name, std::string about, std::function<void(Command&)> define,
                      bool hidden = false);
  Command& subcommand_required();
  // A run with no argument at this level prints the help to standard error (exit status 2).
  Command& arg_required_else_help();
  Command& hidden();

  const std::string& name() const { return name_; }
  const std::vector<Arg>& args() const { return defined().args_; }
  const std::vector<ArgGroup>& groups() const { return defined().groups_; }
  const std::vector<Command>& subcommands() const { return defined().subcommands_; }
  const Command* find_subcommand(std::string_view name) const;
  const Arg* find_arg(std::string_view id) const;

  // The help text: `Long` also lists the help of each possible value and puts each argument's
  // text on lines of its own. `path` is the command's full name ("vorb pypi key").
  enum class HelpKind { Short, Long };
  std::string render_help(HelpKind kind, const std::string& path) const;
  // "vorb init [OPTIONS] [DIR]" with `path` as the name.
  std::string render_usage(const std::string& path) const;

 private:
  friend class Parser;
  friend class HelpWriter;

  bool has_help_subcommand() const { return !subcommands_.empty(); }
  // This command with its deferred definition (if any) applied.
  const Command& defined() const;

  std::string name_;
  std::string about_;
  std::optional<std::string> version_;
  std::vector<Arg> args_;
  std::vector<ArgGroup> groups_;
  std::vector<Command> subcommands_;
  bool subcommand_required_ = false;
  bool arg_required_else_help_ = false;
  bool hidden_ = false;
  // Adds the rest of the definition on first use; empty once applied.
  mutable std::function<void(Command&)> define_;
};

// Where a stored value came from.
enum class ValueSource { Default, Environment, CommandLine };

// The parse of one command level: typed values by argument id and at most one chosen subcommand.
class ParseResults {
 public:
  struct Entry {
    std::vector<std::vector<std::any>> occurrences;  // values grouped by occurrence
    ValueSource source = ValueSource::CommandLine;
  };

  bool contains(std::string_view id) const { return values_.find(id) != values_.end(); }
  const Entry* entry(std::string_view id) const;
  std::optional<ValueSource> source(std::string_view id) const;

  // Removes `id` and returns its first value, or nothing when it is absent or holds no value.
  template <typename T>
  std::optional<T> take_one(std::string_view id) {
    auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    auto node = values_.extract(it);
    for (auto& occurrence : node.mapped().occurrences) {
      if (!occurrence.empty()) return cast<T>(id, std::move(occurrence.front()));
    }
    return std::nullopt;
  }

  // Removes `id` and returns all its values in command-line order, or nothing when absent.
  template <typename T>
  std::optional<std::vector<T>> take_many(std::string_view id) {
    auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    auto node = values_.extract(it);
    std::vector<T> out;
    for (auto& occurrence : node.mapped().occurrences) {
      for (auto& value : occurrence) out.push_back(cast<T>(id, std::move(value)));
    }
    return out;
  }

  // Removes the chosen subcommand and returns its name and results.
  std::optional<std::pair<std::string, ParseResults>> take_subcommand();
  const std::optional<std::pair<std::string, std::unique_ptr<ParseResults>>>& subcommand() const {
    return subcommand_;
  }

 private:
  friend class Parser;

  template <typename T>
  static T cast(std::string_view id, std::any&& value) {
    if (value.type() != typeid(T)) type_mismatch(id, value.type(), typeid(T));
    return std::any_cast<T&&>(std::move(value));
  }
  [[noreturn]] static void type_mismatch(std::string_view id, const std::type_info& stored,
                                         const std::type_info& asked);

  std::map<std::string, Entry, std::less<>> values_;
  std::optional<std::pair<std::string, std::unique_ptr<ParseResults>>> subcommand_;
};

// A parse that did not yield results: a usage error, or a request for help or the version.
class CliError {
 public:
  enum class Kind {
    DisplayHelp,                               // standard output, status 0
    DisplayVersion,                            // standard output, status 0
    DisplayHelpOnMissingArgumentOrSubcommand,  // standard error, status 2
    UnknownArgument,
    InvalidSubcommand,
    InvalidValue,
    InvalidUtf8,
    NoValue,
    ArgumentConflict,
    UsedMultipleTimes,
    MissingRequiredArgument,
    MissingSubcommand,
    TooManyValues,
  };

  // An error without usage text; `format` adds it.
  CliError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // Attaches the usage line of `command` (named `path`) to the report.
  CliError& format(const Command& command, const std::string& path);
  // The full text as printed.
  std::string render() const;
  bool use_stderr() const;
  int exit_code() const { return use_stderr() ? 2 : 0; }
  // Prints the report to its stream and ends the process with exit_code().
  [[noreturn]] void exit() const;

 private:
  friend class Parser;

  Kind kind_;
  std::string message_;  // the body: help text, version line or error message
  std::string usage_;    // "Usage: ..." (errors only)
  bool formatted_ = false;
};

// Parses `args` (the program path first) against `command`. Returns the results or a CliError.
// Environment fallbacks are read only for the command levels the arguments reach.
std::variant<ParseResults, CliError> try_parse(const Command& command,
                                               const std::vector<std::string>& args);

// Like try_parse, but a CliError is printed and ends the process.
ParseResults parse_or_exit(const Command& command, int argc, const char* const* argv);

// Jaro similarity of two texts, over their code points: 1 for equal texts, 0 for nothing in common.
double jaro_similarity(std::string_view a, std::string_view b);

}  // namespace vorb::base
