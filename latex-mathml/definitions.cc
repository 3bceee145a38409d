/*
 * Reads macro definitions (\def and its variants, \let, \DeclareMathOperator and the \newcommand
 * family) into Macro records in the parser's user macro table. Parser::define dispatches on the
 * command, reads the name, parameter count and raw body with the parser's raw token readers,
 * rejects a body that uses a parameter beyond the count, then stores it. The helpers skip spaces,
 * take an optional star and read a command name.
 */
#include "latex-mathml/command_table.h"
#include "latex-mathml/parser.h"

namespace vorb::mathml {

namespace {

Token skip_raw_spaces(Parser& p) {
  Token t;
  do t = p.next_raw();
  while (t.type == Tok::kSpace);
  return t;
}

// Consumes a following '*' and reports true; any other token is pushed back so the caller reads it
// next.
bool eat_star(Parser& p) {
  Token t = skip_raw_spaces(p);
  if (t.type == Tok::kChar && t.text == "*") return true;
  p.push(t);
  return false;
}

// The command name of \newcommand and friends: \name or {\name}.
std::string_view read_command_name(Parser& p, std::string_view command) {
  Token t = skip_raw_spaces(p);
  if (t.type == Tok::kCs) return t.text;
  // Braced form must be exactly a control sequence then the closing brace, as in {\foo}; {\foo x}
  // reaches the failure below.
  if (t.type == Tok::kBegin) {
    Token name = skip_raw_spaces(p);
    Token close = skip_raw_spaces(p);
    if (name.type == Tok::kCs && close.type == Tok::kEnd) return name.text;
  }
  p.fail("\\" + std::string(command) + " needs a command name");
}

}  // namespace

void Parser::define(std::string_view command) {
  auto defined = [&](std::string_view name) {
    return macros_.user.find(name) != macros_.user.end() || is_known_command(name);
  };
  // Interns body and default before saving; insert_or_assign overwrites any earlier macro of that
  // name.
  auto store = [&](std::string_view name, Macro m) {
    m.body = macros_.intern(m.body);
    if (m.default_arg) m.default_arg = macros_.intern(*m.default_arg);
    std::string key(name);
    macros_.user.insert_or_assign(std::move(key), std::move(m));
  };

  if (command == "def" || command == "gdef" || command == "edef" || command == "xdef") {
    Token name = skip_raw_spaces(*this);
    if (name.type != Tok::kCs) fail("\\" + std::string(command) + " needs a command name");
    Macro m;
    for (;;) {
      Token t = next_raw();
      if (t.type == Tok::kBegin) break;
      // Parameters must come as #1, #2, … in order, so after #1 only #2 is accepted; #3 or any
      // delimiter text fails.
      if (t.type == Tok::kParam && t.text[0] - '0' == m.params + 1) {
        ++m.params;
        continue;
      }
      if (t.type == Tok::kEof)
        fail("missing body in the definition of \\" + std::string(name.text));
      fail("\\" + std::string(command) + " with delimited parameters is not supported");
    }
    // The loop consumed the opening brace, so it is pushed back for read_raw_arg to read the
    // braced body.
    push(Token{Tok::kBegin, "{"});
    m.body = read_raw_arg(command);
    if (count_parameters(m.body) > m.params) {
      fail("the definition of \\" + std::string(name.text) + " uses a parameter it does not have");
    }
    store(name.text, std::move(m));
    return;
  }
  if (command == "let") {
    Token name = skip_raw_spaces(*this);
    if (name.type != Tok::kCs) fail("\\let needs a command name");
    Token target = skip_raw_spaces(*this);
    if (target.type == Tok::kChar && target.text == "=") target = skip_raw_spaces(*this);
    if (target.type == Tok::kEof) fail("\\let needs a second token");
    auto it = macros_.user.find(target.text);
    // A user macro's definition is copied as it stands now; any other token becomes NAME's
    // one-token body.
    if (target.type == Tok::kCs && it != macros_.user.end()) {
      Macro copy = it->second;
      store(name.text, std::move(copy));
    } else {
      Macro m;
      m.body = {target};
      store(name.text, std::move(m));
    }
    return;
  }
  if (command == "DeclareMathOperator") {
    bool star = eat_star(*this);
    std::string_view name = read_command_name(*this, command);
    if (defined(name)) fail("\\" + std::string(name) + " is already defined");
    Macro m;
    // Wraps the argument as \operatorname{…}, or \operatorname*{…} for the starred form.
    m.body.push_back({Tok::kCs, "operatorname"});
    if (star) m.body.push_back({Tok::kChar, "*"});
    m.body.push_back({Tok::kBegin, "{"});
    std::vector<Token> body = read_raw_arg(command);
    m.body.insert(m.body.end(), body.begin(), body.end());
    m.body.push_back({Tok::kEnd, "}"});
    count_parameters(m.body);
    store(name, std::move(m));
    return;
  }
  // \newcommand, \renewcommand, \providecommand
  eat_star(*this);
  std::string_view name = read_command_name(*this, command);
  Macro m;
  if (auto count = read_raw_optional()) {
    std::string digits;
    // Spaces are dropped, so [ 2 ] gives 2; [10] or [x] fails.
    for (const Token& t : *count) {
      if (t.type != Tok::kSpace) digits += t.text;
    }
    if (digits.size() != 1 || digits[0] < '0' || digits[0] > '9') {
      fail("invalid number of arguments for \\" + std::string(name));
    }
    m.params = digits[0] - '0';
    if (auto def = read_raw_optional()) {
      if (m.params == 0)
        fail("a default argument for \\" + std::string(name) + " without arguments");
      m.default_arg = std::move(*def);
    }
  }
  m.body = read_raw_arg(command);
  if (count_parameters(m.body) > m.params) {
    fail("the definition of \\" + std::string(name) + " uses a parameter it does not have");
  }
  // The body is read before these checks, so \providecommand of a defined name still consumes it;
  // \renewcommand never checks.
  if (command == "newcommand" && defined(name)) {
    fail("\\" + std::string(name) + " is already defined");
  }
  if (command == "providecommand" && defined(name)) return;
  store(name, std::move(m));
}

}  // namespace vorb::mathml
