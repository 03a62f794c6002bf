/*
 * Builds the JSON bodies that recreate a group's conversations. A post becomes an HTML body that
 * opens with a line naming its sender and time, and it is marked with its source id. The requests
 * for a whole conversation and for a single reply both wrap that same copy, so a post looks alike
 * whichever way it is added.
 */
#include "halvora/workloads/group_mail/group_posts.hpp"

#include "halvora/base/ascii.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/xml_text.hpp"
#include "halvora/workloads/kit/already_there.hpp"

namespace halvora::workloads::group_mail {

namespace {

// Escaped, with each line break ("\r\n", "\n" or "\r") kept as "<br>".
std::string text_as_html(std::string_view text) {
  // "a\r\nb" gives "a<br>b": at the "\r" the text before it is written, the "\n" is stepped over,
  // and the rest starts at index 3. Without that step the pair would give two breaks.
  std::string html;
  std::size_t line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    html += base::xml_escape(text.substr(line, i - line), base::Markup::html) + "<br>";
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    line = i + 1;
  }
  return html + base::xml_escape(text.substr(line), base::Markup::html);
}

}  // namespace

std::string post_html(const nlohmann::json& post) {
  // The const operator[] of nlohmann::json must not be used for a missing key, so each level is
  // checked with contains first.
  const auto sender_of = [&post]() -> std::optional<std::string> {
    if (!post.is_object() || !post.contains("sender")) return std::nullopt;
    const auto& sender = post["sender"];
    if (!sender.is_object() || !sender.contains("emailAddress")) return std::nullopt;
    return base::string_member(sender["emailAddress"], "address");
  };
  const auto body = post.is_object() && post.contains("body") ? post["body"] : nlohmann::json();
  const auto content = base::string_member(body, "content").value_or("");
  const bool is_text =
      base::equals_ignoring_case(base::string_member(body, "contentType").value_or(""), "text");
  return "<p><strong>[Migrated from " +
         base::xml_escape(sender_of().value_or("Unknown Sender"), base::Markup::html) + " at " +
         base::xml_escape(base::string_member(post, "createdDateTime").value_or(""),
                          base::Markup::html) +
         "]</strong></p>" + (is_text ? text_as_html(content) : content);
}

nlohmann::json post_copy(const nlohmann::json& post) {
  nlohmann::json copy = {{"body", {{"contentType", "html"}, {"content", post_html(post)}}}};
  kit::mark_with_source_id(copy, base::string_member(post, "id").value_or(""));
  return copy;
}

nlohmann::json conversation_request(const nlohmann::json& thread,
                                    const std::vector<nlohmann::json>& posts) {
  // Starts as an array so that a thread without posts sends [] and not null.
  nlohmann::json copies = nlohmann::json::array();
  for (const auto& post : posts) copies.push_back(post_copy(post));
  return {{"topic", base::string_member(thread, "topic").value_or("No Topic")},
          {"threads", nlohmann::json::array({{{"posts", std::move(copies)}}})}};
}

nlohmann::json reply_request(const nlohmann::json& post) { return {{"post", post_copy(post)}}; }

}  // namespace halvora::workloads::group_mail
