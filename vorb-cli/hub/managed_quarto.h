#pragma once

// The copy of Quarto that `self update` keeps in the home directory: unpacking a bundle, testing
// it and swapping it into place, and removing it.

#include <filesystem>
#include <string_view>

namespace vorb::cli {

// Unpacks the gzip tar bundle `bundle` into home/.quarto-{version}.new, checks that its
// bin/quarto runs and prints exactly `version`, records the version in .vorb-quarto-version and
// swaps the directory into home/quarto, keeping the previous copy in home/.quarto.old until the
// new one is in place (and putting it back when it cannot be). Throws ChainedError: "removing
// {}", "unpacking Quarto {}", "the Quarto {} bundle has no bin/quarto", "running {}", "the Quarto
// {} bundle doesn't run here (...)", "moving the old Quarto aside (...)", "installing {}", or the
// system error.
void install_quarto(const std::filesystem::path& bundle, const std::filesystem::path& home,
                    std::string_view version);

// Moves `target` (when it exists) to `old` and `staging` to `target`, then removes `old`. When
// `staging` cannot be moved, `old` is moved back, so the previous copy stays in use. Throws
// "moving the old Quarto aside ({target}); close anything running Quarto and try again" or
// "installing {target}" over the system error.
void swap_into_place(const std::filesystem::path& staging, const std::filesystem::path& target,
                     const std::filesystem::path& old);

// Removes home/quarto with everything in it; true when it existed. Throws "removing {}".
bool remove_bundled_quarto(const std::filesystem::path& home);

}  // namespace vorb::cli
