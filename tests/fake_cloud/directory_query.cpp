/*
 * Turns the `$filter`, `$search` and `$count` of a directory request into one predicate and
 * answers listings with it. read_directory_query cuts the filter into clauses, has each one parsed
 * into a predicate, adds one for the search and joins them so that an object must pass them all.
 * reply_directory_listing applies the result to the objects, then selects members, pages and
 * counts. A refusal is answered where it is found and comes back as an empty optional, so the
 * caller must return without replying again.
 */
#include "directory_query.hpp"

#include <charconv>
#include <regex>
#include <string>

#include "fake_cloud.hpp"
#include "halvora/base/ascii.hpp"
#include "odata_query.hpp"

namespace halvora::fake {

namespace {

using Predicate = std::function<bool(const nlohmann::json&)>;

// parse_clause only reports the operator; read_directory_query decides whether the request may use
// it.
struct Parsed {
  Predicate keeps;
  std::string advanced_operator;  // the first operator that needs an advanced query, if any
};

// The clauses of a filter split at " and " outside string literals and parentheses.
std::vector<std::string> split_and(const std::string& text) {
  // In "a eq 1 and b eq 2" the separator is found at 6: the clause is the first 6 characters,
  // start becomes 11, and i moves to 10 so that the loop's own step lands on 11.
  std::vector<std::string> clauses;
  std::size_t depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled quote flips the flag twice and so leaves it as it was: 'O''Neil and co' stays in
    // one clause.
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (depth == 0 && text.compare(i, 5, " and ") == 0) {
      clauses.push_back(text.substr(start, i - start));
      start = i + 5;
      i += 4;
    }
  }
  // The rest is pushed even when empty, so a filter that ends in " and " yields an empty clause,
  // which parse_clause refuses.
  clauses.push_back(text.substr(start));
  return clauses;
}

// A literal of the filter: 'text' (with '' for a quote), true, false, null or a number.
std::optional<nlohmann::json> literal(const std::string& text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '\'') {
        // A quote inside the text must be followed by a second one that is not the closing quote:
        // 'O''Neil' gives O'Neil, while 'a'b' and 'a'' are refused.
        if (text[i + 1] != '\'' || i + 2 == text.size()) return std::nullopt;
        ++i;
      }
      value.push_back(text[i]);
    }
    return value;
  }
  if (text == "true") return true;
  if (text == "false") return false;
  if (text == "null") return nlohmann::json();
  long long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be one integer that fits: "12" is taken; "12x", "1.5" and an overflowing
  // number are refused.
  if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) return number;
  return std::nullopt;
}

// Null equals only null, and member_of gives null for an absent member, so "mail eq null" keeps
// objects without mail as well as those whose mail is null. Values of unlike types, such as text
// and a number, are simply unequal.
bool same(const nlohmann::json& member, const nlohmann::json& value) {
  if (value.is_null()) return member.is_null();
  if (member.is_string() && value.is_string()) {
    return base::equals_ignoring_case(member.get<std::string>(), value.get<std::string>());
  }
  return member == value;
}

nlohmann::json member_of(const nlohmann::json& object, const std::string& name) {
  return object.is_object() && object.contains(name) ? object[name] : nlohmann::json();
}

// The four patterns exclude one another by what follows the first word ('/', a parenthesis or a
// space), so their order is free. Each predicate holds copies of the name and value, because it
// outlives the clause and the match that points into it.
std::optional<Parsed> parse_clause(const std::string& clause) {
  static const std::regex lambda(R"(^(\w+)/[aA]ny\((\w+):\s*(\w+) eq (.+)\)$)");
  static const std::regex function(R"(^(startsWith|endsWith)\((\w+),\s*('.*')\)$)");
  static const std::regex negation(R"(^not\((.+)\)$)");
  static const std::regex comparison(R"(^(\w+) (eq|ne|ge|le) (.+)$)");
  std::smatch m;
  if (std::regex_match(clause, m, lambda)) {
    const auto value = literal(m[4].str());
    // The variable must be the same on both sides of the colon: any(c:c eq 'x') is taken, any(c:d
    // eq 'x') is refused.
    if (!value || m[2].str() != m[3].str()) return std::nullopt;
    return Parsed{[name = m[1].str(), value = *value](const nlohmann::json& object) {
                    const auto list = member_of(object, name);
                    if (!list.is_array()) return false;
                    for (const auto& element : list) {
                      if (same(element, value)) return true;
                    }
                    return false;
                  },
                  ""};
  }
  if (std::regex_match(clause, m, function)) {
    const auto value = literal(m[3].str());
    if (!value || !value->is_string()) return std::nullopt;
    const bool ends = m[1].str() == "endsWith";
    // The affix is lowered once here and the member on each call. An empty affix matches every
    // text member; a member that is absent or not text never matches.
    return Parsed{[name = m[2].str(), affix = base::ascii_lower(value->get<std::string>()),
                   ends](const nlohmann::json& object) {
                    const auto member = member_of(object, name);
                    if (!member.is_string()) return false;
                    const auto text = base::ascii_lower(member.get<std::string>());
                    return ends ? text.ends_with(affix) : text.starts_with(affix);
                  },
                  ends ? "endsWith" : ""};
  }
  if (std::regex_match(clause, m, negation)) {
    // The inner clause goes through the same parser, so not(startsWith(mail,'a')) also keeps an
    // object without mail, for which the inner test is false. The outer "not" is reported whatever
    // the inner operator was.
    auto inner = parse_clause(m[1].str());
    if (!inner) return std::nullopt;
    return Parsed{[keeps = inner->keeps](const nlohmann::json& object) { return !keeps(object); },
                  "not"};
  }
  if (std::regex_match(clause, m, comparison)) {
    const auto value = literal(m[3].str());
    if (!value) return std::nullopt;
    const auto op = m[2].str();
    return Parsed{[name = m[1].str(), op, value = *value](const nlohmann::json& object) {
                    const auto member = member_of(object, name);
                    if (op == "eq") return same(member, value);
                    if (op == "ne") return !same(member, value);
                    // ge and le order text only; with a number, a boolean or null on either side
                    // the object is dropped.
                    if (!member.is_string() || !value.is_string()) return false;
                    return compare(base::ascii_lower(member.get<std::string>()), op,
                                   base::ascii_lower(value.get<std::string>()));
                  },
                  op == "ne" ? "ne" : ""};
  }
  return std::nullopt;
}

// `"displayName:ann" OR "mail:contoso"`: each term matches a text member that holds its value.
std::optional<Predicate> parse_search(const std::string& text) {
  static const std::regex term(R"re("(\w+):([^"]*)")re");
  static const std::regex joined(R"re(^"\w+:[^"]*"( (OR|AND) "\w+:[^"]*")*$)re");
  // The whole text is checked first because the iterator below would skip over anything between
  // terms. A match also guarantees at least one term.
  if (!std::regex_match(text, joined)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> terms;
  for (std::sregex_iterator it(text.begin(), text.end(), term), end; it != end; ++it) {
    terms.emplace_back((*it)[1].str(), base::ascii_lower((*it)[2].str()));
  }
  // The quotes are part of the text looked for, so only a joining AND counts: "displayName:R AND
  // D" is still a single term.
  const bool all = text.find("\" AND \"") != std::string::npos;
  return [terms, all](const nlohmann::json& object) {
    std::size_t found = 0;
    for (const auto& [name, word] : terms) {
      const auto member = member_of(object, name);
      if (member.is_string() &&
          base::ascii_lower(member.get<std::string>()).find(word) != std::string::npos) {
        ++found;
      }
    }
    return all ? found == terms.size() : found > 0;
  };
}

}  // namespace

std::optional<DirectoryQuery> read_directory_query(Call& call) {
  const bool eventual =
      base::equals_ignoring_case(call.request().get_header_value("ConsistencyLevel"), "eventual");
  const auto count_text = call.query("$count");
  const bool count = base::equals_ignoring_case(count_text, "true");
  if (!count_text.empty() && !count && !base::equals_ignoring_case(count_text, "false")) {
    call.reply_error(400, "Request_BadRequest", "Invalid $count value: " + count_text);
    return std::nullopt;
  }
  // Past this point a true count implies that the consistency header was sent.
  if (count && !eventual) {
    call.reply_error(400, "Request_BadRequest", "$count is not currently supported.");
    return std::nullopt;
  }
  std::vector<Predicate> predicates;
  if (const auto filter = call.query("$filter"); !filter.empty()) {
    for (const auto& clause : split_and(filter)) {
      auto parsed = parse_clause(clause);
      if (!parsed) {
        call.reply_error(400, "BadRequest", "Invalid filter clause: " + filter);
        return std::nullopt;
      }
      // With the header but no `$count=true`, a clause such as "mail ne null" ends here.
      if (!parsed->advanced_operator.empty() && !(eventual && count)) {
        call.reply_error(400, "Request_UnsupportedQuery",
                         "Operator '" + parsed->advanced_operator +
                             "' is not supported because the required parameters might be "
                             "missing. Try adding $count with a value of true and "
                             "ConsistencyLevel header with a value of eventual.");
        return std::nullopt;
      }
      predicates.push_back(std::move(parsed->keeps));
    }
  }
  if (const auto search = call.query("$search"); !search.empty()) {
    if (!eventual) {
      call.reply_error(400, "Request_UnsupportedQuery",
                       "Request with $search query parameter only works through MSGraph with a "
                       "special request header: 'ConsistencyLevel: eventual'");
      return std::nullopt;
    }
    auto parsed = parse_search(search);
    if (!parsed) {
      call.reply_error(400, "Request_UnsupportedQuery", "Syntax error in $search: " + search);
      return std::nullopt;
    }
    predicates.push_back(std::move(*parsed));
  }
  // The predicates are captured by copy, so the query stays usable after this function returns.
  // Without a filter or search the list is empty and every object is kept.
  return DirectoryQuery{[predicates](const nlohmann::json& object) {
                          for (const auto& keeps : predicates) {
                            if (!keeps(object)) return false;
                          }
                          return true;
                        },
                        count};
}

void reply_directory_listing(FakeCloud& cloud, Call& call,
                             const std::vector<nlohmann::json>& objects, std::size_t default_top,
                             std::string_view default_select) {
  const auto query = read_directory_query(call);
  if (!query) return;
  if (const auto top = call.query("$top"); !top.empty()) {
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(top.data(), top.data() + top.size(), size);
    // The value is only checked here; page_of receives the call and does the paging. "0", "1000",
    // "-1" and "10x" are all refused, "-1" because an unsigned number takes no sign.
    if (error != std::errc{} || end != top.data() + top.size() || size < 1 || size > 999) {
      call.reply_error(400, "Request_BadRequest",
                       "Invalid page size specified: '" + top +
                           "'. Must be between 1 and 999 "
                           "inclusive.");
      return;
    }
  }
  const auto asked = call.query("$select");
  // The view may point into asked, which therefore has to live until the loop is done.
  const std::string_view select = asked.empty() ? default_select : std::string_view(asked);
  std::vector<nlohmann::json> kept;
  for (const auto& object : objects) {
    // The predicate sees the whole object before it is cut, so a filter may name a member that
    // `$select` leaves out.
    if (query->keeps(object)) kept.push_back(select_members(object, select));
  }
  auto page = cloud.page_of(call, kept, default_top);
  if (query->count) {
    // Counts what was kept before paging: 250 matches give 250 even when the page holds 100.
    nlohmann::json counted = {{"@odata.count", kept.size()}};
    counted.update(page);
    page = std::move(counted);
  }
  call.reply_json(200, page);
}

}  // namespace halvora::fake
