/*
 * Parses answers into a pugixml document and finds elements in them by namespace and local name.
 * pugixml itself knows nothing of namespaces, so each match resolves the element's prefix by
 * walking up through its ancestors. The searches return an empty node when nothing matches, and
 * such a node can be searched again with the same outcome.
 */
#include "quorvel/ews/xml.hpp"

namespace quorvel::ews {

bool parse_answer(pugi::xml_document& document, std::string_view text) {
  // The default options would skip a DOCTYPE silently; asking for it as a node lets the loop below
  // see it and refuse the answer. The text is copied, so it need not outlive the document.
  const auto parsed = document.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed) return false;
  for (auto node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) return false;
  }
  return static_cast<bool>(document.document_element());
}

std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// For "t:Message" this looks for "xmlns:t", for a name without a prefix "xmlns". It starts at the
// element itself, which may declare its own prefix, and the nearest declaration wins; an
// undeclared prefix gives an empty text.
std::string namespace_of(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  const std::string declaration =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (auto scope = node; scope && scope.type() == pugi::node_element; scope = scope.parent()) {
    if (const auto found = scope.attribute(declaration.c_str())) return found.value();
  }
  return {};
}

bool is(const pugi::xml_node& node, std::string_view ns, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node) == local && namespace_of(node) == ns;
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view ns, std::string_view local) {
  for (auto node = parent.first_child(); node; node = node.next_sibling()) {
    if (is(node, ns, local)) return node;
  }
  return {};
}

namespace {

// Answers are searched no deeper than any EWS answer goes, so a hostile one cannot exhaust the
// stack.
constexpr int k_max_depth = 32;

pugi::xml_node find_below(const pugi::xml_node& parent, std::string_view ns, std::string_view local,
                          int depth) {
  // The parent's children are depth 0, so 33 levels are searched; anything deeper counts as not
  // found.
  if (depth > k_max_depth) return {};
  for (auto node = parent.first_child(); node; node = node.next_sibling()) {
    if (is(node, ns, local)) return node;
    if (auto found = find_below(node, ns, local, depth + 1)) return found;
  }
  return {};
}

}  // namespace

pugi::xml_node descendant(const pugi::xml_node& parent, std::string_view ns,
                          std::string_view local) {
  return find_below(parent, ns, local, 0);
}

// Compares the name as written, prefix included. A missing attribute gives nothing, which differs
// from one that is present but empty.
std::optional<std::string> attribute(const pugi::xml_node& node, std::string_view name) {
  for (auto attr = node.first_attribute(); attr; attr = attr.next_attribute()) {
    if (std::string_view(attr.name()) == name) return std::string(attr.value());
  }
  return std::nullopt;
}

}  // namespace quorvel::ews
