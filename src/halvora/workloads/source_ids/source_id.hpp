#pragma once

// Copies that carry the id of the item they were copied from, so that a later run over the same
// mapping finds them instead of making them again. Messages, events, contacts and group posts
// take named extended properties when they are created; this is the one such property they
// carry, and the one way its copies are listed.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "halvora/auth/shared_credential.hpp"
#include "halvora/base/result.hpp"
#include "halvora/graph/connection.hpp"

namespace halvora::workloads::source_ids {

// The named property that holds the source item's id. Its name is the one copies already made
// carry, whatever their kind.
inline constexpr std::string_view k_source_id_property =
    "String {6b0b3f8e-2a57-4c1d-9e63-5d8f0c7a4e21} Name HalvoraSourceMessageId";

// {"id": k_source_id_property, "value": source_id}, a member of "singleValueExtendedProperties".
nlohmann::json source_id_property(std::string_view source_id);

// Adds the property to the body of a create request (an object; anything else is left as it
// is), beside the extended properties the body has already. An empty source id marks nothing.
void mark_with_source_id(nlohmann::json& body, std::string_view source_id);

// Source item id -> the id of its copy.
using CopiedItems = std::unordered_map<std::string, std::string>;

// Walks a destination collection ("{...}/events", "{...}/contacts", a folder's messages, a
// thread's posts; a URL without a query) page by page, each element read with its id and the
// source-id property alone, and hands every element that carries the property to `take` as
// (source id, copy id). Errors are those of the listing.
Status for_each_copy(const graph::Connection& connection, auth::SharedCredential& credential,
                     const std::string& collection_url,
                     const std::function<void(std::string source_id, std::string copy_id)>& take);

// The copies in a destination collection, by source id (see for_each_copy).
Result<CopiedItems> list_copies(const graph::Connection& connection,
                                auth::SharedCredential& credential,
                                const std::string& collection_url);

// The reason a copy found at the destination is logged "Skipped" with.
inline constexpr std::string_view k_already_copied = "Already copied by an earlier run";

// The report's text for a collection whose copies could not be listed: nothing of it is copied
// then, since each item might be there already. "{what} already at the destination could not be
// listed, so none were copied: {error}".
std::string copies_not_listed(std::string_view what, std::string_view error);

}  // namespace halvora::workloads::source_ids
