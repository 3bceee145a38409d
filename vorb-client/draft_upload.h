#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-client/hub_client.h"

namespace vorb::client {

// The hub's answer to an accepted draft.
struct DraftReply {
  std::int64_t id = 0;
  std::string url;         // where the draft can be opened
  std::string expires_at;  // when it goes away, as the hub wrote it
  std::uint64_t pages = 0;
  std::uint64_t warnings = 0;
  std::string log;  // the hub's log of the upload; empty when absent
};

// Reads a DraftReply by the record rules: an object (an array of the members is refused), other
// members ignored, required ones missing or given twice refused, numbers exactly of their kind,
// nothing after the object. Throws base::JsonError.
DraftReply parse_draft_reply(std::string_view text);
// The same for a parsed answer; an array in place of the object is refused too.
DraftReply read_draft_reply(const base::JsonValue& value);

// `share` joined by "," and form-encoded as the value of a `share` query ("?share=a%2Corg%2Fteam"),
// or the empty text when the list is empty.
std::string draft_share_query(const std::vector<std::string>& share);

// Uploads the package at `package` to POST base/drafts: the file's bytes as the body
// ("application/zstd"), their BLAKE3 digest in "x-vorb-checksum", the bearer token always (also
// when empty), the `share` query when `share` is not empty, 1800 s for the whole exchange. Throws
// HubError: Io when the file cannot be read, Http on transport failures or an answer that is not
// a DraftReply, Unauthorized or Status on error answers.
DraftReply upload_draft(const HubClient& client, const std::filesystem::path& package,
                        const std::vector<std::string>& share);

// Runs `upload`; a HubError it throws becomes "uploading the draft" over that error.
template <typename F>
DraftReply wrap_upload_error(F&& upload) {
  try {
    return upload();
  } catch (const HubError& e) {
    throw hub_error_context(e, "uploading the draft");
  }
}

}  // namespace vorb::client
