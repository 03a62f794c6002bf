#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "halvora/workloads/mail/mail_folder.hpp"
#include "halvora/workloads/mail/mailbox_stages.hpp"

namespace halvora::workloads::mail {

// What a source folder listing selects: what the copy needs of a folder.
inline constexpr std::string_view k_folder_select = "id,displayName,totalItemCount";

// A source folder and the destination folder that receives it.
struct FolderPair {
  std::string source_id;  // an id or a well-known name ("archivemsgfolderroot")
  std::string dest_id;
  std::string name;  // for the report
  FolderOrigin origin = FolderOrigin::created;
  std::optional<std::uint64_t> source_items;  // the source folder's totalItemCount, when known
};

// A listed source folder's "totalItemCount", when it is a count.
std::optional<std::uint64_t> folder_item_count(const nlohmann::json& folder);

// Copies a source folder into its destination folder, then its whole subtree, depth first: for
// each folder, first the error threshold (once reached, a "Mailbox" "Error Threshold" item and
// nothing of that folder or below), then its messages page by page, then each child folder that
// the exclusions do not name, created (or found) under the destination folder. Every message,
// child folder and failed listing is one item of the report (a folder "Migrated" when it was
// created, "Skipped" when found); every folder made or reused goes into the mailbox's FolderMap.
// Messages outside the date window are passed over, in a delta pass as in a full listing.
//
// A message that an earlier run copied into the destination folder (known by the source id it
// carries) is not created again: a listing of the whole folder (a full pass, a first delta pass,
// or one started again after its link was refused) logs it "Skipped" and leaves the copy as it
// is; only a delta pass of what changed at the source brings its read state, flag, categories
// and importance up to date. A copy that lacks attachments is remembered in the delta store, and
// the next run over the folder, delta or not, adds those it lacks.
void migrate_mail_folder(const MailboxContext& mailbox, const FolderPair& folder);

}  // namespace halvora::workloads::mail
