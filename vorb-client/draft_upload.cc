/*
 * Sends a build package to the hub as a new draft and reads the hub's JSON reply. upload_draft
 * reads the file and builds a POST carrying the share query from draft_share_query, a digest
 * header and a bearer header. It hands the request to send_http and decodes a 2xx answer through
 * read_draft_reply; any other status becomes a HubError through error_for_answer.
 * parse_draft_reply applies the same reading to raw text.
 */
#include "vorb-client/draft_upload.h"

#include <cctype>

#include "vorb-base/digest.h"
#include "vorb-base/fs.h"
#include "vorb-base/strict_json.h"
#include "vorb-base/unicode.h"

namespace vorb::client {

DraftReply parse_draft_reply(std::string_view text) {
  return read_draft_reply(base::parse_json(text));
}

DraftReply read_draft_reply(const base::JsonValue& value) {
  // Member names in field-index order: the case numbers in the callback below must match this
  // list, so a new member is appended here and given its own case.
  static constexpr base::RecordShape kShape{"DraftReply",
                                            {"id", "url", "expires_at", "pages", "warnings", "log"},
                                            base::UnknownFields::Skip,
                                            base::Positional::Refuse};
  DraftReply reply;
  std::vector<bool> present = base::read_record(value, kShape, [&](size_t field, const auto& v) {
    switch (field) {
      case 0:
        reply.id = base::read_json_i64(v);
        break;
      case 1:
        reply.url = base::read_json_string(v);
        break;
      case 2:
        reply.expires_at = base::read_json_string(v);
        break;
      case 3:
        reply.pages = base::read_json_u64(v);
        break;
      case 4:
        reply.warnings = base::read_json_u64(v);
        break;
      case 5:
        reply.log = base::read_json_string(v);
        break;
    }
  });
  // The count 5 makes the first five members required, so only log may be absent, and then it
  // stays empty.
  base::require_fields(value, kShape, present, 5);
  return reply;
}

std::string draft_share_query(const std::vector<std::string>& share) {
  if (share.empty()) return {};
  std::string joined;
  for (const auto& name : share) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  // application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+",
  // every other byte "%XX".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string query = "share=";
  for (unsigned char c : joined) {
    if (std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
      query += static_cast<char>(c);
    } else if (c == ' ') {
      query += '+';
    } else {
      query += '%';
      // High nibble then low: ',' (0x2C) gives "%2C". Each byte of a multi-byte UTF-8 character is
      // encoded on its own.
      query += kHex[c >> 4];
      query += kHex[c & 15];
    }
  }
  return query;
}

DraftReply upload_draft(const HubClient& client, const std::filesystem::path& package,
                        const std::vector<std::string>& share) {
  std::string bytes;
  try {
    // A read failure is rethrown as an Io HubError with the same text, so callers catch one error
    // type.
    bytes = base::read_file(package);
  } catch (const base::ChainedError& e) {
    throw HubError::io(e.display());
  }
  HttpRequest request;
  request.method = Method::Post;
  request.url = client.base + "/drafts";
  if (std::string query = draft_share_query(share); !query.empty()) request.url += "?" + query;
  request.headers = {bearer_header(client.token), "x-vorb-checksum: " + base::blake3_digest(bytes),
                     "Content-Type: application/zstd"};
  request.timeout = std::chrono::seconds(1800);
  request.resend = Resend::Never;  // a second copy would make a second draft
  request.body = std::move(bytes);

  HttpAnswer answer = send_http(client, request);
  if (answer.status < 200 || answer.status > 299) throw error_for_answer(answer);
  // The status is checked before decoding, so an error answer's body is quoted as its message
  // rather than read as a DraftReply.
  return read_answer(parse_answer(answer), read_draft_reply);
}

}  // namespace vorb::client
