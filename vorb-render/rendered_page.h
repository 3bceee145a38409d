#pragma once

#include <string>

#include "vorb-core/manifest.h"

namespace vorb::render {

// One page of a build as the pipeline carries it: its manifest entry and its body fragment.
struct RenderedPage {
  core::PageEntry entry;
  std::string body;
};

}  // namespace vorb::render
