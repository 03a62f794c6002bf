/*
 * Replaces the source folder ids in a rule's move and copy actions with those of the copied
 * folders, or gives a manual-action verdict at the first folder without a copy.
 */
#include "halvora/workloads/mail/inbox_rules.hpp"

namespace halvora::workloads::mail {

std::expected<nlohmann::json, kit::Verdict> rule_for_destination(nlohmann::json rule,
                                                                 const FolderMap& folders) {
  // A rule without an actions object names no folder to replace, so it passes unchanged.
  if (!rule.is_object()) return rule;
  const auto actions = rule.find("actions");
  if (actions == rule.end() || !actions->is_object()) return rule;
  for (const auto* action : {"moveToFolder", "copyToFolder"}) {
    const auto folder = actions->find(action);
    if (folder == actions->end() || folder->is_null()) continue;
    // Reading a non-string as a string would throw, so its JSON text is looked up instead.
    const auto source_id = folder->is_string() ? folder->get<std::string>() : folder->dump();
    const auto copy = folders.find(source_id);
    if (!copy) {
      return std::unexpected(kit::Verdict{
          engine::ItemStatus::manual_action,
          std::string("The rule's ") + action + " folder was not migrated (source folder id " +
              source_id + "); create the rule again at the destination"});
    }
    *folder = *copy;
  }
  return rule;
}

}  // namespace halvora::workloads::mail
