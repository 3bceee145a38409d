#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vorb-base/interrupt.h"

// Temporary files and directories that carry their owner's process id in their name, "<stem>.vorb-
// <pid>", so that two processes writing beside the same target never pick one name, and a later run
// can find what a killed one left. Whether the owner still runs is told by a lock it holds, never
// by the id: ids repeat across pid namespaces and are reused.

namespace vorb::base {

// `stem` followed by ".vorb-" and the id of this process.
std::string owned_name(std::string_view stem);

// The temporary sibling through which this process writes `target`: ".<name>.vorb-<pid>" in the
// same directory (for "out/build": "out/.build.vorb-4242"), <name> cut back as temporary_sibling
// (fs.h) cuts it when the whole would be longer than a name may be.
std::filesystem::path owned_sibling(const std::filesystem::path& target);

// Splits a name of the form "<stem>.vorb-<pid>" into its stem and owner; none for any other name.
struct Owned {
  std::string_view stem;
  pid_t owner;
};
std::optional<Owned> parse_owned_name(std::string_view name);

// Removes, with everything below them, the entries of `dir` whose name is owned (above), whose stem
// passes `wanted` and which belong to this user, whatever process id they carry. The id in a name
// says nothing about whether its owner still runs (in another pid namespace, or reused by another
// process), so call this only while holding the lock that every writer of such entries holds for as
// long as they exist: then none of them belongs to a live run. Errors are ignored: the clean-up is
// a courtesy, never a reason to fail.
void remove_owned(const std::filesystem::path& dir,
                  const std::function<bool(std::string_view stem)>& wanted);

// The temporary sibling of `target` (owned_sibling) through which this process writes it: removed
// on an interrupt while the object lives, and when the object goes away unless it was renamed into
// place meanwhile. The constructor only names it; nothing is created.
class TempSibling {
 public:
  explicit TempSibling(const std::filesystem::path& target);
  ~TempSibling();
  TempSibling(const TempSibling&) = delete;
  TempSibling& operator=(const TempSibling&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  CleanupPath on_interrupt_;
};

}  // namespace vorb::base
