/*
 * Splits a filter into comparison clauses, and cuts a JSON object down to selected members. The
 * small readers take text from the front of the view and leave it at what follows, so parse_filter
 * walks the filter once from left to right. Parsing is all or nothing: one malformed clause drops
 * those already read.
 */
#include "odata_query.hpp"

#include <set>

namespace halvora::fake {

namespace {

void skip_blanks(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

std::string take_word(std::string_view& text) {
  skip_blanks(text);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ' ') ++end;
  std::string word(text.substr(0, end));
  text.remove_prefix(end);
  return word;
}

// A string literal at the front of `text`: 'it''s' gives it's.
std::optional<std::string> take_literal(std::string_view& text) {
  if (text.empty() || text.front() != '\'') return std::nullopt;
  std::string value;
  std::size_t i = 1;
  while (i < text.size()) {
    if (text[i] == '\'') {
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        value.push_back('\'');
        i += 2;
        continue;
      }
      text.remove_prefix(i + 1);
      return value;
    }
    value.push_back(text[i++]);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<FilterClause>> parse_filter(std::string_view text) {
  static const std::set<std::string, std::less<>> k_ops = {"eq", "ne", "ge", "gt", "le", "lt"};
  std::vector<FilterClause> clauses;
  while (true) {
    FilterClause clause;
    clause.property = take_word(text);
    clause.op = take_word(text);
    if (clause.property.empty() || !k_ops.contains(clause.op)) return std::nullopt;
    skip_blanks(text);
    if (auto literal = take_literal(text)) {
      clause.value = std::move(*literal);
      clause.quoted = true;
    } else {
      clause.value = take_word(text);
      // take_literal leaves the text unmoved when a quote is never closed, so such a value arrives
      // here as a word that still starts with its quote.
      if (clause.value.empty() || clause.value.front() == '\'') return std::nullopt;
    }
    clauses.push_back(std::move(clause));
    skip_blanks(text);
    if (text.empty()) return clauses;
    // After "and" the loop demands another clause, so a filter ending in "and" is refused.
    if (take_word(text) != "and") return std::nullopt;
  }
}

nlohmann::json select_members(const nlohmann::json& object, std::string_view select) {
  if (select.empty() || !object.is_object()) return object;
  std::set<std::string, std::less<>> wanted = {"id", "@odata.etag"};
  std::size_t from = 0;
  while (from <= select.size()) {
    // Without a further comma the piece runs to the end, and `from` then passes the size and stops
    // the loop: "id,subject" is cut at 2 and 10, leaving `from` at 11.
    const auto comma = std::min(select.find(',', from), select.size());
    wanted.emplace(select.substr(from, comma - from));
    from = comma + 1;
  }
  nlohmann::json kept = nlohmann::json::object();
  for (const auto& [name, value] : object.items()) {
    if (wanted.contains(name)) kept[name] = value;
  }
  return kept;
}

}  // namespace halvora::fake
