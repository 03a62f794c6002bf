/*
 * Copies a folder tree from one connection to another and skips what an earlier run already saved.
 * copy_tree copies a folder's items, then finds or creates each child on the destination and calls
 * itself on the pair; copy_items pages through the source and passes over ids that copied_sources
 * found on the destination; copy_item loads and saves one item. The running count is passed down
 * by value and handed back up, and an error returned at one level ends the whole walk.
 */
#include "quorvel/copy/folder_copy.hpp"

#include <set>

namespace quorvel::copy {

using ews::EwsResult;
using ews::Failure;
using ews::Folder;

const CopyTexts k_public_folder_texts{"Failed to migrate PF item in ",
                                      "Processing PF: ", "Created PF folder ", false};
const CopyTexts k_mailbox_texts{"Failed to migrate item in ",
                                "Processing Folder: ", "Created folder ", true};

namespace {

// The source ids that the copies already in `folder` carry.
EwsResult<std::set<std::string>> copied_sources(ews::Connection& dest, const std::string& folder,
                                                const ews::RetryPolicy& policy) {
  std::set<std::string> ids;
  // The paging loops in copy_items and copy_tree work the same way: next_offset from one answer
  // starts the next request, and an empty page ends the loop even when `last` is not set, since it
  // could otherwise go on asking forever.
  for (int offset = 0;;) {
    auto page = ews::with_retry<ews::Page<ews::FoundItem>>(
        policy, [&] { return dest.find_items(folder, offset); });
    if (!page) return std::unexpected(page.error());
    for (auto& item : page->entries) {
      // An item that carries no source id is left out, so it never keeps a source item from being
      // copied.
      if (item.source_id) ids.insert(std::move(*item.source_id));
    }
    if (page->last || page->entries.empty()) return ids;
    offset = page->next_offset;
  }
}

// Copies one item; a failure that is the item's own is an ERROR record, a refused token is not.
EwsResult<bool> copy_item(ews::Connection& source, ews::Connection& dest,
                          const ews::FoundItem& item, const Folder& source_folder,
                          const Folder& dest_folder, const CopyTexts& texts,
                          const ews::RetryPolicy& policy) {
  auto loaded = ews::with_retry<ews::MimeItem>(
      policy, [&] { return source.get_item(source_folder.id, item.id); });
  // Starts out as success, so when loading fails only the load error counts and nothing is sent to
  // the destination.
  EwsResult<void> saved;
  if (loaded) {
    // The source id is passed along with the content, which is what lets copied_sources recognise
    // the copy in a later run.
    saved = ews::with_retry<void>(
        policy, [&] { return dest.create_item(dest_folder.id, *loaded, item.id); });
  }
  const Failure* failed = !loaded ? &loaded.error() : !saved ? &saved.error() : nullptr;
  if (failed == nullptr) return true;
  // A refused token would fail the same way for the items that follow, so it ends the copy; other
  // failures cost just this item.
  if (failed->kind == Failure::Kind::unauthorized) return std::unexpected(*failed);
  policy.records.log(output::Level::error,
                     texts.item_failed + source_folder.display_name + ": " + failed->message);
  return false;
}

// `fresh`: the destination folder was created by this run, so it holds no earlier copies.
EwsResult<int> copy_items(ews::Connection& source, ews::Connection& dest,
                          const Folder& source_folder, const Folder& dest_folder, bool fresh,
                          int count, const CopyTexts& texts, const ews::RetryPolicy& policy) {
  std::set<std::string> already;
  if (!fresh) {
    auto listed = copied_sources(dest, dest_folder.id, policy);
    if (!listed) return std::unexpected(listed.error());
    already = std::move(*listed);
  }
  for (int offset = 0;;) {
    auto page = ews::with_retry<ews::Page<ews::FoundItem>>(
        policy, [&] { return source.find_items(source_folder.id, offset); });
    if (!page) return std::unexpected(page.error());
    for (const auto& item : page->entries) {
      if (already.contains(item.id)) continue;
      auto copied = copy_item(source, dest, item, source_folder, dest_folder, texts, policy);
      if (!copied) return std::unexpected(copied.error());
      // A failed item gives false and is not counted. With reports_items false, ++count is never
      // reached, so the count comes back as it was passed in.
      if (*copied && texts.reports_items) {
        policy.records.progress(20, "Migrated item " + std::to_string(++count));
      }
    }
    if (page->last || page->entries.empty()) return count;
    offset = page->next_offset;
  }
}

EwsResult<int> copy_tree(ews::Connection& source, ews::Connection& dest,
                         const Folder& source_folder, const Folder& dest_folder, bool fresh,
                         const std::string& path, int count, const CopyTexts& texts,
                         const ews::RetryPolicy& policy) {
  // An empty folder skips the item requests on both sides, yet its children are still walked.
  if (source_folder.total_count > 0) {
    auto items = copy_items(source, dest, source_folder, dest_folder, fresh, count, texts, policy);
    if (!items) return items;
    count = *items;
  }
  for (int offset = 0;;) {
    auto page = ews::with_retry<ews::Page<Folder>>(
        policy, [&] { return source.find_folders(source_folder.id, offset); });
    if (!page) return std::unexpected(page.error());
    for (const auto& child : page->entries) {
      // The path serves the records only: from an empty path the child Inbox gives "/Inbox", and
      // its child A gives "/Inbox/A".
      const std::string child_path = path + "/" + child.display_name;
      policy.records.progress(50, texts.processing + child_path);
      auto found = ews::with_retry<std::optional<Folder>>(
          policy, [&] { return dest.find_folder_named(dest_folder.id, child.display_name); });
      if (!found) return std::unexpected(found.error());
      std::optional<Folder> target = std::move(*found);
      const bool created = !target;
      if (created) {
        auto made = ews::with_retry<Folder>(policy, [&] {
          return dest.create_folder(dest_folder.id, child.display_name, child.folder_class);
        });
        if (!made) return std::unexpected(made.error());
        target = std::move(*made);
        policy.records.log(output::Level::info, texts.created + child.display_name);
      }
      // `created` becomes `fresh` one level down, so a new folder's items are copied without first
      // listing the destination.
      auto below =
          copy_tree(source, dest, child, *target, created, child_path, count, texts, policy);
      if (!below) return below;
      count = *below;
    }
    if (page->last || page->entries.empty()) return count;
    offset = page->next_offset;
  }
}

}  // namespace

EwsResult<int> copy_folder_tree(ews::Connection& source, ews::Connection& dest,
                                const Folder& source_folder, const Folder& dest_folder,
                                const std::string& path, int count, const CopyTexts& texts,
                                const ews::RetryPolicy& policy) {
  // The destination root exists already, so it is not fresh and its earlier copies are looked up.
  return copy_tree(source, dest, source_folder, dest_folder, false, path, count, texts, policy);
}

}  // namespace quorvel::copy
