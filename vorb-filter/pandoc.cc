/*
 * Defines Attr's lookups of a class and of a key's value, and the defaulted equality of every
 * Pandoc document type, so whole documents, blocks, inlines and metadata values compare member by
 * member.
 */
#include "vorb-filter/pandoc.h"

namespace vorb::filter {

// A linear scan over the classes: a class listed twice still matches once, and an empty list gives
// false.
bool Attr::has_class(std::string_view name) const {
  for (const auto& c : classes) {
    if (c == name) return true;
  }
  return false;
}

// Returns the value of the first pair whose key matches, so a repeated key yields its earliest
// value; null when none matches. The pointer refers into attributes and holds only while that
// vector is left unchanged.
const std::string* Attr::find_attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Comparisons are defaulted here, where every recursive type is complete.
bool Citation::operator==(const Citation&) const = default;
bool Emph::operator==(const Emph&) const = default;
bool Underline::operator==(const Underline&) const = default;
bool Strong::operator==(const Strong&) const = default;
bool Strikeout::operator==(const Strikeout&) const = default;
bool Superscript::operator==(const Superscript&) const = default;
bool Subscript::operator==(const Subscript&) const = default;
bool SmallCaps::operator==(const SmallCaps&) const = default;
bool Quoted::operator==(const Quoted&) const = default;
bool Cite::operator==(const Cite&) const = default;
bool Link::operator==(const Link&) const = default;
bool Image::operator==(const Image&) const = default;
bool Note::operator==(const Note&) const = default;
bool Span::operator==(const Span&) const = default;
// Being defaulted, it compares each member in declaration order, and reaches the element types
// above through them.
bool Inline::operator==(const Inline&) const = default;
bool Caption::operator==(const Caption&) const = default;
bool Cell::operator==(const Cell&) const = default;
bool DefinitionItem::operator==(const DefinitionItem&) const = default;
bool Plain::operator==(const Plain&) const = default;
bool Para::operator==(const Para&) const = default;
bool LineBlock::operator==(const LineBlock&) const = default;
bool BlockQuote::operator==(const BlockQuote&) const = default;
bool OrderedList::operator==(const OrderedList&) const = default;
bool BulletList::operator==(const BulletList&) const = default;
bool Header::operator==(const Header&) const = default;
bool SimpleTable::operator==(const SimpleTable&) const = default;
bool Figure::operator==(const Figure&) const = default;
bool Div::operator==(const Div&) const = default;
bool Block::operator==(const Block&) const = default;
bool MetaMap::operator==(const MetaMap&) const = default;
bool MetaList::operator==(const MetaList&) const = default;
bool MetaInlines::operator==(const MetaInlines&) const = default;
bool MetaBlocks::operator==(const MetaBlocks&) const = default;
bool MetaValue::operator==(const MetaValue&) const = default;
bool Document::operator==(const Document&) const = default;

}  // namespace vorb::filter
