#include "vorb-core/page.h"

#include "vorb-base/unicode.h"

namespace vorb::core {

bool is_island_name(std::string_view type) {
  return !type.empty() && type.find_first_of("/\\") == std::string_view::npos &&
         type.find("..") == std::string_view::npos && base::escape_inline(type) == type;
}

}  // namespace vorb::core
