/*
 * Pairs source elements with destination elements of the same name by using up a queue of ids per
 * name, filled in listing order.
 */
#include "halvora/workloads/mail/name_matches.hpp"

#include "halvora/graph/paging.hpp"
#include "halvora/workloads/mail/json_members.hpp"

namespace halvora::workloads::mail {

void NameMatches::add(std::string name, std::string id) {
  m_ids[std::move(name)].push_back(std::move(id));
}

// With ids "a" and "b" added under one name, the first call gives "a", the second "b" and the
// third nothing.
std::optional<std::string> NameMatches::take(std::string_view name) {
  const auto it = m_ids.find(name);
  if (it == m_ids.end() || it->second.empty()) return std::nullopt;
  auto id = std::move(it->second.front());
  it->second.pop_front();
  return id;
}

Result<NameMatches> list_name_matches(const MailboxContext& mailbox, const std::string& url,
                                      std::string_view name_property, std::string_view default_name,
                                      const MatchesElement& matches) {
  NameMatches found;
  const auto walked = graph::for_each_page(
      mailbox.connection, mailbox.call.dest_credential, url,
      [&](std::vector<nlohmann::json> values) -> Status {
        for (const auto& element : values) {
          if (matches && !matches(element)) continue;
          found.add(text_member(element, name_property, std::string(default_name)),
                    text_member(element, "id", ""));
        }
        return {};
      });
  // A partial listing is not returned: elements on the unread pages would look absent and could be
  // made twice.
  if (!walked) return fail(walked.error());
  return found;
}

}  // namespace halvora::workloads::mail
