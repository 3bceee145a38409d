#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "latex-mathml/lexer.h"

namespace vorb::mathml {

struct Macro {
  int params = 0;
  std::optional<std::vector<Token>> default_arg;  // default of an optional first argument
  std::vector<Token> body;
  bool skip_star = false;
  bool weak = false;  // a convenience that \newcommand may define over  // a "*" right after the
                      // name is dropped (\pdv*{f}{x})
};

// The custom commands of one converter. Token texts point into `storage_`, which only grows, so
// tokens of a replaced definition stay valid while a formula still holds them.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct MacroTable {
  std::unordered_map<std::string, Macro, NameHash, std::equal_to<>> user;

  // Copies the texts of `tokens` into storage owned by the table.
  std::vector<Token> intern(const std::vector<Token>& tokens);
  std::string_view intern(std::string_view text);

 private:
  std::vector<std::unique_ptr<std::string>> storage_;
};

// Built-in commands defined as TeX text; nullptr when `name` is none of them.
const Macro* find_builtin_macro(std::string_view name);

// Counts the parameters a replacement text uses; throws ConvertError when it refers to a parameter
// beyond nine or its braces do not balance.
int count_parameters(const std::vector<Token>& body);

}  // namespace vorb::mathml
