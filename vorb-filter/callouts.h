#pragma once

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// The pre stage. Wraps every callout Div (the first of its classes that is exactly "callout-note",
// "callout-tip", "callout-warning", "callout-caution" or "callout-important" decides the kind) in a
// marker Div: empty id, the single class "vorb-callout", the single attribute "kind" and the
// unchanged callout Div as its only block. Children are marked first, so a nested callout is
// wrapped inside its (also wrapped) parent. Nothing else changes.
void mark_callouts(Block& block);

// The same walk carried into a metadata value (maps in key order, lists in order, inline and block
// lists) and into an inline's children (the blocks of notes).
void mark_callouts_in_meta(MetaValue& value);
void mark_callouts_in_inlines(Inline& element);

}  // namespace vorb::filter
