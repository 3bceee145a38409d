/*
 * A test helper that walks the text once, keeping a stack of open tag names, and reports the first
 * thing that stops it being one well-formed element. It catches bad or mismatched tags, unquoted
 * attributes, stray text or >, unknown references, and zero or several roots. It is a narrow
 * check, not a parser: comments, declarations and processing instructions fail as empty tag names,
 * and names may hold only ASCII letters, digits, '-', ':' and '_'.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorb::mathml::testing {

// Checks that `xml` is one well-formed XML element (tags balanced and named, attributes quoted,
// only the five predefined entities and numeric references). Returns an empty text when it is,
// else what is wrong.
inline std::string xml_problem(std::string_view xml) {
  std::vector<std::string_view> open;
  std::size_t i = 0;
  int roots = 0;
  auto is_name = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
  };
  while (i < xml.size()) {
    char c = xml[i];
    if (c == '<') {
      bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
      std::size_t j = i + (closing ? 2 : 1);
      std::size_t start = j;
      while (j < xml.size() && is_name(xml[j])) ++j;
      std::string_view name = xml.substr(start, j - start);
      if (name.empty()) return "empty tag name at " + std::to_string(i);
      if (closing) {
        // An end tag must be exactly '</name>'; a space before the '>' is rejected.
        if (j >= xml.size() || xml[j] != '>') return "bad end tag at " + std::to_string(i);
        if (open.empty() || open.back() != name) {
          return "mismatched </" + std::string(name) + "> at " + std::to_string(i);
        }
        open.pop_back();
        i = j + 1;
        continue;
      }
      // A root is counted only when the stack is empty, so '<a/><b/>' fails on its second element.
      if (open.empty() && ++roots > 1) return "more than one root element";
      bool self_closing = false;
      for (;;) {
        while (j < xml.size() && xml[j] == ' ') ++j;
        if (j >= xml.size()) return "unterminated tag";
        if (xml[j] == '>') break;
        if (xml[j] == '/' && j + 1 < xml.size() && xml[j + 1] == '>') {
          self_closing = true;
          // j is left on the '>' so that stepping past the tag works for both forms; self-closing
          // tags are never pushed.
          ++j;
          break;
        }
        std::size_t a = j;
        while (j < xml.size() && is_name(xml[j])) ++j;
        if (a == j) return "bad attribute at " + std::to_string(j);
        if (j + 1 >= xml.size() || xml[j] != '=' || xml[j + 1] != '"') {
          return "unquoted attribute at " + std::to_string(j);
        }
        // A value runs to the next double quote; single-quoted values and spaces around '=' are
        // reported as unquoted.
        std::size_t end = xml.find('"', j + 2);
        if (end == std::string_view::npos) return "unterminated attribute";
        std::string_view value = xml.substr(j + 2, end - j - 2);
        if (value.find('<') != std::string_view::npos) return "< in attribute";
        j = end + 1;
      }
      if (!self_closing) open.push_back(name);
      i = j + 1;
      continue;
    }
    // Any character, whitespace included, before the first element or after the root closes counts
    // as stray text.
    if (open.empty()) return "text outside the root element";
    if (c == '>') return "bare > at " + std::to_string(i);
    if (c == '&') {
      std::size_t end = xml.find(';', i);
      if (end == std::string_view::npos) return "unterminated reference";
      std::string_view ref = xml.substr(i + 1, end - i - 1);
      bool ok = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
      // A numeric reference needs at least one digit: '&#x;' and '&#;' fail, while '&#x41;' and
      // '&#65;' pass.
      if (!ok && ref.size() > 2 && ref[0] == '#' && ref[1] == 'x') {
        ok = ref.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
      } else if (!ok && ref.size() > 1 && ref[0] == '#') {
        ok = ref.find_first_not_of("0123456789", 1) == std::string_view::npos;
      }
      if (!ok) return "bad reference &" + std::string(ref) + ";";
      i = end + 1;
      continue;
    }
    ++i;
  }
  if (!open.empty()) return "unclosed <" + std::string(open.back()) + ">";
  // Reached only for empty input, since any text without a tag fails earlier and extra roots fail
  // as they open.
  if (roots != 1) return "no root element";
  return {};
}

}  // namespace vorb::mathml::testing
