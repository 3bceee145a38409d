/*
 * Prints the named schema's text to standard output; an unknown name throws an error that lists
 * every name in core::kSchemaNames, joined by ", ".
 */
#include <cerrno>
#include <cstdio>

#include "vorb-base/error.h"
#include "vorb-cli/commands.h"
#include "vorb-core/schema.h"

namespace vorb::cli {

ExitCode cmd_schema(const Schema& args) {
  std::optional<std::string> text = core::schema_for_name(args.name);
  if (!text) {
    std::string names;
    for (std::string_view name : core::kSchemaNames) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    throw base::ChainedError("unknown schema `" + args.name + "`; expected one of " + names);
  }
  // A short write and a failed flush both count as failure, so a closed or full stdout becomes an
  // OS error instead of a partial schema.
  if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() ||
      std::fflush(stdout) != 0) {
    throw base::os_error(errno).context("writing the schema");
  }
  return ExitCode::Success;
}

}  // namespace vorb::cli
