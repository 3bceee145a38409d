// libFuzzer target: any input either converts to one well-formed MathML element or fails with
// ConvertError; nothing else (crash, sanitizer report, other exception, malformed output) is
// allowed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "latex-mathml/converter.h"
#include "latex-mathml/xml_check_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using vorb::mathml::Converter;
  using vorb::mathml::Display;
  Display display = (data[0] & 1) ? Display::kBlock : Display::kInline;
  std::string_view tex(reinterpret_cast<const char*>(data + 1), size - 1);
  // Split at the first NUL: the part before it is a definition formula fed first, so that macro
  // state carried between formulas is exercised too.
  std::string_view first, second = tex;
  if (auto nul = tex.find('\0'); nul != std::string_view::npos) {
    first = tex.substr(0, nul);
    second = tex.substr(nul + 1);
  }
  static const std::vector<vorb::mathml::MacroDefinition> kMacros = {
      {"R", "\\mathbb{R}"}, {"pair", "(#1,#2)"}, {"loop", "\\loop x"}};
  Converter converter(kMacros);
  for (std::string_view part : {first, second}) {
    try {
      std::string out = converter.convert(part, display, vorb::mathml::LineBreaks::kTeX);
      std::string problem = vorb::mathml::testing::xml_problem(out);
      if (!problem.empty()) {
        std::fprintf(stderr, "malformed output (%s):\n%s\n", problem.c_str(), out.c_str());
        std::abort();
      }
    } catch (const vorb::mathml::ConvertError&) {
    }
  }
  return 0;
}
