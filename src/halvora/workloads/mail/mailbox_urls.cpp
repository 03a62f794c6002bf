/*
 * Builds Graph URLs in layers: a message URL extends a folder URL, which extends the mailbox base.
 * Callers pass ids raw, since they are encoded here, once.
 */
#include "halvora/workloads/mail/mailbox_urls.hpp"

#include "halvora/graph/connection.hpp"
#include "halvora/net/url.hpp"

namespace halvora::workloads::mail {

std::string mailbox_base_url(const base::Settings& settings, engine::AccountKind kind,
                             std::string_view user_id) {
  if (kind == engine::AccountKind::personal) return graph::graph_v1(settings) + "/me";
  return graph::graph_v1(settings) + "/users/" + net::encode_path_segment(user_id);
}

std::string mail_folder_url(std::string_view mailbox_base, std::string_view folder_id) {
  return std::string(mailbox_base) + "/mailFolders/" + net::encode_path_segment(folder_id);
}

std::string message_url(std::string_view mailbox_base, std::string_view folder_id,
                        std::string_view message_id) {
  return mail_folder_url(mailbox_base, folder_id) + "/messages/" +
         net::encode_path_segment(message_id);
}

std::string odata_string(std::string_view text) {
  // Quoting comes first and encoding last, so that a character such as & or # in the text cannot
  // end the query value.
  return net::encode_query_value(net::odata_literal(text));
}

}  // namespace halvora::workloads::mail
