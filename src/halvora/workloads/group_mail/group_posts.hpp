#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace halvora::workloads::group_mail {

// The HTML body of a copied post: "<p><strong>[Migrated from {sender} at {created}]</strong></p>"
// (sender address and time escaped) followed by the source post's body, its HTML as it is, or a
// text body escaped with its line breaks kept as "<br>".
std::string post_html(const nlohmann::json& post);

// A copy of one post as a request creates it: its HTML body (post_html) and, as an extended
// property, the source post's id, by which a later run knows the post is copied.
nlohmann::json post_copy(const nlohmann::json& post);

// The request that recreates a conversation: its topic ("No Topic" when it has none) and one
// thread holding a copy of every post, in the order given.
nlohmann::json conversation_request(const nlohmann::json& thread,
                                    const std::vector<nlohmann::json>& posts);

// The request that adds the copy of a post to a copied thread ({"post": ...}).
nlohmann::json reply_request(const nlohmann::json& post);

}  // namespace halvora::workloads::group_mail
