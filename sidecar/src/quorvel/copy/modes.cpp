/*
 * Runs the four modes: two that copy a tree between mailboxes or public folders, and two that only
 * read the source. The migrations connect both sides and share copy_between, which binds the roots
 * and starts copy_folder_tree; the public-folder modes attach a router to each connection before
 * the first bind. A failed get_service goes back to the caller, while later failures are logged
 * here and the mode returns success, so a failure is reported in one place.
 */
#include "quorvel/copy/modes.hpp"

#include "quorvel/copy/folder_copy.hpp"
#include "quorvel/ews/connection.hpp"

namespace quorvel::copy {

using ews::EwsResult;
using ews::Folder;
using output::Level;

namespace {

// Binds both roots and copies the tree below them; the first failure that leaves the copy.
EwsResult<void> copy_between(ews::Connection& source, ews::Connection& dest,
                             ews::WellKnownFolder root, const CopyTexts& texts,
                             const char* connected, const ModeContext& context) {
  const auto& policy = context.policy;
  // Both roots are bound before any copying, so a side that cannot be opened shows up before
  // anything is written.
  auto source_root = ews::with_retry<Folder>(policy, [&] { return source.bind(root); });
  if (!source_root) return std::unexpected(source_root.error());
  auto dest_root = ews::with_retry<Folder>(policy, [&] { return dest.bind(root); });
  if (!dest_root) return std::unexpected(dest_root.error());
  // Equal ids mean that both sides opened the same folder, for instance when no destination
  // address was given and both tokens open the same mailbox. Copying would then save items beside
  // their own originals.
  if (source_root->id == dest_root->id) {
    return ews::failure(ews::Failure::Kind::response_error, "",
                        "the source and the destination are the same folder; nothing was copied");
  }
  policy.records.progress(20, connected);
  // The path starts empty and the count at 0; the count that comes back is dropped, as the result
  // tells only success or failure.
  auto copied = copy_folder_tree(source, dest, *source_root, *dest_root, "", 0, texts, policy);
  if (!copied) return std::unexpected(copied.error());
  return {};
}

struct Connections {
  ews::Connection source;
  ews::Connection dest;
};

// Routers that send each side's public-folder requests to the mailboxes Autodiscover names.
struct Routers {
  ews::PublicFolderRouter source;
  ews::PublicFolderRouter dest;
};

std::expected<Connections, std::string> connect_both(const ModeContext& context,
                                                     const RunIdentity& who) {
  // The source is connected first, so when both sides would fail, only the source error is
  // returned.
  auto source = ews::get_service(context.transport, context.endpoint, who.source_token, who.mailbox,
                                 "source");
  if (!source) return std::unexpected(source.error());
  auto dest = ews::get_service(context.transport, context.endpoint, who.dest_token,
                               who.dest_mailbox, "destination");
  if (!dest) return std::unexpected(dest.error());
  return Connections{std::move(*source), std::move(*dest)};
}

// Writes one record per folder, parent before children, and puts the first failure that ends the
// walk into `outcome`, which the caller passes in as success. The starting folder itself gets no
// record.
void walk_preview(ews::Connection& connection, const Folder& folder, const std::string& path,
                  const ews::RetryPolicy& policy, EwsResult<void>& outcome) {
  for (int offset = 0;;) {
    auto page = ews::with_retry<ews::Page<Folder>>(
        policy, [&] { return connection.find_folders(folder.id, offset); });
    if (!page) {
      outcome = std::unexpected(page.error());
      return;
    }
    for (const auto& child : page->entries) {
      // The first level has no leading slash, unlike the paths in copy_tree: an empty path and
      // Sales give "Sales", then its child East gives "Sales/East".
      const std::string child_path =
          path.empty() ? child.display_name : path + "/" + child.display_name;
      std::string permissions = "Standard";
      auto entries = ews::with_retry<std::size_t>(
          policy, [&] { return connection.permission_count(child.id); });
      // Other failures to read the permissions are tolerated and the folder is still listed; a
      // refused token ends the walk.
      if (!entries && entries.error().kind == ews::Failure::Kind::unauthorized) {
        outcome = std::unexpected(entries.error());
        return;
      }
      // 3 entries give "3 ACLs configured"; 0 entries or a failed count keep "Standard".
      if (entries && *entries > 0) permissions = std::to_string(*entries) + " ACLs configured";
      policy.records.pf_preview(child_path, child.total_count, child.folder_class, permissions);
      walk_preview(connection, child, child_path, policy, outcome);
      // Checked right after the recursion, so that a failure deep in the tree also stops the
      // remaining siblings at each level above.
      if (!outcome) return;
    }
    if (page->last || page->entries.empty()) return;
    offset = page->next_offset;
  }
}

}  // namespace

std::expected<void, std::string> migrate_public_folders(const ModeContext& context,
                                                        const RunIdentity& who) {
  auto& records = context.policy.records;
  records.log(Level::info, "Starting EWS Public Folder migration for " + who.mailbox);
  records.progress(10, "Connecting to Public Folder Roots...");
  auto both = connect_both(context, who);
  if (!both) return std::unexpected(both.error());
  // Each router gets its own side's token and address, as the two sides may belong to different
  // tenants.
  Routers routers{
      {context.transport, context.autodiscover_url, who.source_token, who.mailbox, "source"},
      {context.transport, context.autodiscover_url, who.dest_token, who.dest_mailbox,
       "destination"}};
  // Attached before copy_between, since its first request already binds the public folder root.
  // The routers are locals of this function and so outlive the copy.
  both->source.route_public_folders(routers.source);
  both->dest.route_public_folders(routers.dest);
  auto copied =
      copy_between(both->source, both->dest, ews::WellKnownFolder::public_folders_root,
                   k_public_folder_texts, "Connected to Public Folders. Traversing...", context);
  if (!copied) {
    // Logged here and answered with success, so that run_program adds no second record; the early
    // return also skips progress 100.
    records.log(Level::error, "Public Folder Migration failed: " + copied.error().message);
    return {};
  }
  records.progress(100, "Public Folder Migration Completed");
  return {};
}

std::expected<void, std::string> preview_public_folders(const ModeContext& context,
                                                        const RunIdentity& who) {
  auto connection = ews::get_service(context.transport, context.endpoint, who.source_token,
                                     who.mailbox, "source");
  if (!connection) return std::unexpected(connection.error());
  ews::PublicFolderRouter router(context.transport, context.autodiscover_url, who.source_token,
                                 who.mailbox, "source");
  connection->route_public_folders(router);
  const auto& policy = context.policy;
  auto root = ews::with_retry<Folder>(
      policy, [&] { return connection->bind(ews::WellKnownFolder::public_folders_root); });
  // The default value is success; a failed bind and a failed walk both end in the single log line
  // below.
  EwsResult<void> outcome;
  if (!root) {
    outcome = std::unexpected(root.error());
  } else {
    walk_preview(*connection, *root, "", policy, outcome);
  }
  if (!outcome) policy.records.log(Level::error, "PF Preview failed: " + outcome.error().message);
  return {};
}

std::expected<void, std::string> migrate_mailbox(const ModeContext& context,
                                                 const RunIdentity& who) {
  auto& records = context.policy.records;
  records.log(Level::info, "Starting EWS full mailbox migration for " + who.mailbox);
  records.progress(10, "Connecting to source and destination...");
  auto both = connect_both(context, who);
  if (!both) return std::unexpected(both.error());
  auto copied =
      copy_between(both->source, both->dest, ews::WellKnownFolder::msg_folder_root, k_mailbox_texts,
                   "Connected to mailboxes. Beginning folder traversal...", context);
  if (!copied) {
    records.log(Level::error, "Migration failed: " + copied.error().message);
    return {};
  }
  records.progress(100, "Migration Completed");
  return {};
}

// Goes no further than binding the source root: the count comes from that one answer, no subfolder
// is requested and the destination fields of `who` are not used.
std::expected<void, std::string> preview_mailbox(const ModeContext& context,
                                                 const RunIdentity& who) {
  auto& records = context.policy.records;
  records.log(Level::info, "Starting EWS preview for " + who.mailbox);
  auto connection = ews::get_service(context.transport, context.endpoint, who.source_token,
                                     who.mailbox, "source");
  if (!connection) return std::unexpected(connection.error());
  auto root = ews::with_retry<Folder>(
      context.policy, [&] { return connection->bind(ews::WellKnownFolder::msg_folder_root); });
  if (!root) {
    records.log(Level::error, "Failed to connect to mailbox via EWS: " + root.error().message +
                                  ". Ensure token is for " + ews::endpoint_host(context.endpoint) +
                                  " and EWS permissions are granted.");
    return {};
  }
  records.log(Level::info,
              "Mailbox root connected. Total items in root (not including subfolders): " +
                  std::to_string(root->total_count));
  records.progress(100, "Completed Preview");
  return {};
}

}  // namespace quorvel::copy
