#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// The elements of a destination collection by name, for kinds whose copies cannot carry the id
// of their source (inbox rules, To Do lists): a later run takes the n-th source element of a
// name to be the n-th destination element of that name, so elements that share a name are
// neither merged into one nor made twice.
class NameMatches {
 public:
  void add(std::string name, std::string id);
  // The id of the next destination element of that name that no source element has taken.
  std::optional<std::string> take(std::string_view name);

 private:
  std::map<std::string, std::deque<std::string>, std::less<>> m_ids;
};

// Which elements of a listing a source element may be matched with.
using MatchesElement = std::function<bool(const nlohmann::json& element)>;

// The destination's elements at `url`, page by page, by their `name_property` (`default_name`
// when that is missing or not a string); only those that `matches` accepts, when it is given.
Result<NameMatches> list_name_matches(const MailboxContext& mailbox, const std::string& url,
                                      std::string_view name_property, std::string_view default_name,
                                      const MatchesElement& matches = {});

}  // namespace halvora::workloads::mail
