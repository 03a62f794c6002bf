#include "halvora/workloads/drive/drive_copy.hpp"

#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "halvora/engine/delta_pages.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/options.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/workloads/drive/copy_context.hpp"
#include "halvora/workloads/drive/drive_requests.hpp"
#include "halvora/workloads/drive/file_copy.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::drive {

namespace {

constexpr std::string_view k_copy_type = "OneDrive/SharePoint";
constexpr std::string_view k_item = "Item";

// File copies in flight, each under one permit of the run from its start until its entry is
// written, as many at once as the run has permits. The walk may run ahead of the copies by twice
// as many files: those wait in a queue, and a copy that ends goes straight on to the next one.
// Between two folders the walk makes two or three requests (create the next folder, list it, list
// what the destination has there), while the permits copy about a file each per two requests, so
// a queue of twice the permits keeps them busy across the move. The walk tops the queue up a
// quarter at a time: it is woken while one and a half times the permits are still queued.
// Once the application is closing, a file that has not begun is left without an entry; the
// copies under way end with theirs.
class FileCopies {
 public:
  explicit FileCopies(const CopyContext& context)
      : m_context(context),
        m_tasks(context.scope.permits(), permits_of(context), 2 * permits_of(context)) {}

  void start(FileJob job) {
    m_tasks.submit([this, job = std::move(job)] {
      if (m_context.scope.stop_requested()) return;
      if (!copy_file(m_context, job)) ++m_failed;
    });
  }

  // Waits until every copy started so far has ended; gives how many of them failed.
  std::size_t wait() {
    m_tasks.wait();
    return m_failed.exchange(0);
  }

 private:
  static std::size_t permits_of(const CopyContext& context) {
    return static_cast<std::size_t>(
        engine::permit_count(context.scope.config().concurrent_threads));
  }

  const CopyContext& m_context;
  std::atomic<std::size_t> m_failed = 0;
  kit::ItemTasks m_tasks;  // last: its destructor waits for the copies that use the members above
};

// The threshold test made before each folder (and each page of a delta pass): true when the
// copy may go on, else the "Error Threshold" entry is written.
bool below_threshold(const CopyContext& context) {
  const auto abort = context.scope.threshold_reached();
  if (!abort) return true;
  context.scope.log(k_copy_type, "Error Threshold", engine::ItemStatus::failed, *abort);
  return false;
}

// The checks of a listed file before its copy starts: selection, id, name, extension filter,
// date window. Gives false for a file that failed here.
bool offer_file(const CopyContext& context, FileCopies& files, const DriveEntry& entry,
                const std::string& folder_url, const ExistingItems& existing) {
  if (!context.copy_files) return true;
  if (entry.id.empty()) {
    context.scope.log(k_file, entry.name, engine::ItemStatus::failed,
                      "The listing gave no id for this file");
    return false;
  }
  if (!is_valid_item_name(entry.name)) {
    context.scope.log(k_file, entry.name, engine::ItemStatus::failed,
                      "The name cannot be used as a file name at the destination");
    return false;
  }
  if (context.extensions.excludes(entry.name)) {
    context.scope.log(k_file, entry.name, engine::ItemStatus::skipped,
                      "Excluded by extension filter");
    return true;
  }
  if (!context.file_window.contains(entry.last_modified)) return true;
  FileJob job{entry, folder_url, std::nullopt};
  if (const auto* found = find_existing(existing, entry.name)) job.existing = *found;
  files.start(std::move(job));
  return true;
}

void log_other(const CopyContext& context, const DriveEntry& entry) {
  context.scope.log(k_item, entry.name, engine::ItemStatus::skipped,
                    "Not copied: " + entry.kind_text);
}

// The checks of a listed folder before it is created: selection, id, name. Gives the reason it
// cannot be created, or nothing.
std::optional<std::string> folder_refusal(const DriveEntry& entry) {
  if (entry.id.empty()) return "The listing gave no id for this folder";
  if (!is_valid_item_name(entry.name)) {
    return "The name cannot be used as a folder name at the destination";
  }
  return std::nullopt;
}

// The destination's items of a folder that this copy did not create; a folder it created is
// known to be empty.
ExistingItems existing_items(const CopyContext& context, const std::string& folder_url,
                             const DestinationFolder& folder, std::string_view name) {
  if (folder.is_new) return {};
  auto listed = list_existing(context, folder_url);
  if (listed) return std::move(*listed);
  kit::log_not_listed(context.scope, k_folder, name, kit::ListedSide::destination,
                      "the folder's items", listed.error());
  return {};
}

// The walk of folder listings: depth first, one folder at a time, each level a frame on a stack
// of its own rather than a call, so that no depth of folders can exhaust the call stack.
class TreeCopy {
 public:
  TreeCopy(const CopyContext& context, FileCopies& files) : m_context(context), m_files(files) {}

  void run(const std::string& source_id, const std::string& name,
           const DestinationFolder& destination) {
    std::vector<Frame> stack;
    if (auto first = open(source_id, name, destination)) stack.push_back(std::move(*first));
    while (!stack.empty() && !m_context.scope.stop_requested()) {
      auto& frame = stack.back();
      if (frame.next == frame.entries.size()) {
        stack.pop_back();
        continue;
      }
      const auto entry = std::move(frame.entries[frame.next++]);
      switch (entry.kind) {
        case EntryKind::file:
          offer_file(m_context, m_files, entry, frame.folder_url, frame.existing);
          break;
        case EntryKind::folder:
          if (auto child = enter(frame, entry)) stack.push_back(std::move(*child));
          break;
        case EntryKind::other:
          log_other(m_context, entry);
          break;
        case EntryKind::root:
        case EntryKind::deleted:
          break;
      }
    }
  }

 private:
  struct Frame {
    std::string folder_url;  // the destination folder
    std::vector<DriveEntry> entries;
    std::size_t next = 0;
    ExistingItems existing;
  };

  // Under an error limit, the files of the folder before are copied (and their failures
  // counted) before the threshold test of this one, so that the test sees every failure so far.
  // Without one, files of several folders are in flight at once, within the permits.
  std::optional<Frame> open(const std::string& source_id, std::string_view name,
                            const DestinationFolder& destination) {
    if (m_context.has_error_limit) m_files.wait();
    if (!below_threshold(m_context)) return std::nullopt;
    Frame frame;
    frame.folder_url = item_url(m_context.request.dest_drive_url, destination.id);
    const auto listing = item_url(m_context.request.source_drive_url, source_id) + "/children";
    auto listed = graph::for_each_page(m_context.scope.source(), listing,
                                       [&frame](std::vector<nlohmann::json> values) -> Status {
                                         for (const auto& value : values)
                                           frame.entries.push_back(read_drive_entry(value));
                                         return {};
                                       });
    if (!listed) {
      kit::log_not_listed(m_context.scope, k_folder, name, kit::ListedSide::source,
                          "the folder's items", listed.error());
      return std::nullopt;
    }
    if (!frame.entries.empty()) {
      frame.existing = existing_items(m_context, frame.folder_url, destination, name);
    }
    return frame;
  }

  std::optional<Frame> enter(const Frame& parent, const DriveEntry& entry) {
    if (!m_context.copy_folders) return std::nullopt;
    if (const auto refusal = folder_refusal(entry)) {
      m_context.scope.log(k_folder, entry.name, engine::ItemStatus::failed, *refusal);
      return std::nullopt;
    }
    auto folder = create_or_find_folder(m_context, parent.folder_url, entry.name);
    if (!folder) {
      m_context.scope.log(k_folder, entry.name, engine::ItemStatus::failed,
                          "Could not create/get folder");
      return std::nullopt;
    }
    m_context.scope.log(k_folder, entry.name, engine::ItemStatus::migrated);
    return open(entry.id, entry.name, *folder);
  }

  const CopyContext& m_context;
  FileCopies& m_files;
};

// A delta pass lists the whole drive flat, in no promised order: each item is placed under the
// destination folder of its parent, found by parentReference. A parent that this pass has not
// placed yet (it comes later, or it did not change since the last pass) is looked up at the
// source and created or found at the destination, with the folders above it.
class DeltaPlacement {
 public:
  DeltaPlacement(const CopyContext& context, FileCopies& files, DestinationFolder root)
      : m_context(context), m_files(files), m_root(std::move(root)) {}

  // Whether the pass was ended by the error threshold (its entry is written already) or by the
  // application closing; either way its link is not kept.
  bool aborted() const { return m_aborted; }

  Result<engine::PageApplied> apply(std::vector<nlohmann::json> values) {
    if (!below_threshold(m_context)) {
      m_aborted = true;
      return fail("The error threshold was reached");
    }
    std::size_t failed = 0;
    for (const auto& value : values) {
      if (m_context.scope.stop_requested()) break;
      const auto entry = read_drive_entry(value);
      if (!apply(entry)) ++failed;
    }
    failed += m_files.wait();
    // Files left unstarted by the stop are offered again by the next pass.
    if (m_context.scope.stop_requested()) {
      m_aborted = true;
      return fail(Error(ErrorKind::stopped, "The application was closed during the pass"));
    }
    return failed == 0 ? engine::PageApplied::every_element : engine::PageApplied::some_failed;
  }

 private:
  bool apply(const DriveEntry& entry) {
    switch (entry.kind) {
      case EntryKind::root:
        m_known.insert_or_assign(entry.id, m_root);
        return true;
      case EntryKind::deleted:
        m_context.scope.log(k_item, entry.name, engine::ItemStatus::skipped,
                            "Removed at the source; the copy at the destination is kept");
        return true;
      case EntryKind::other:
        log_other(m_context, entry);
        return true;
      case EntryKind::folder:
        return place_folder(entry);
      case EntryKind::file:
        return place_file(entry);
    }
    return true;
  }

  bool place_folder(const DriveEntry& entry) {
    if (!m_context.copy_folders) return true;
    if (const auto refusal = folder_refusal(entry)) {
      m_context.scope.log(k_folder, entry.name, engine::ItemStatus::failed, *refusal);
      return false;
    }
    if (!m_known.contains(entry.id)) {
      auto parent = resolve(entry.parent_id);
      auto folder = parent ? create_or_find_folder(m_context, folder_url(*parent), entry.name)
                           : Result<DestinationFolder>(fail(parent.error()));
      if (!folder) {
        m_context.scope.log(k_folder, entry.name, engine::ItemStatus::failed,
                            "Could not create/get folder");
        return false;
      }
      m_known.insert_or_assign(entry.id, *folder);
    }
    if (m_logged.insert(entry.id).second) {
      m_context.scope.log(k_folder, entry.name, engine::ItemStatus::migrated);
    }
    return true;
  }

  bool place_file(const DriveEntry& entry) {
    if (!m_context.copy_files) return true;
    auto parent = resolve(entry.parent_id);
    if (!parent) {
      m_context.scope.log(k_file, entry.name, engine::ItemStatus::failed,
                          "Could not place the file in its folder: " + parent.error().text);
      return false;
    }
    const auto url = folder_url(*parent);
    return offer_file(m_context, m_files, entry, url, existing_in(*parent, url));
  }

  // The destination folder of a source folder, creating or finding the folders from the nearest
  // one already placed down to it.
  Result<DestinationFolder> resolve(const std::string& source_id) {
    std::vector<DriveEntry> missing;  // from the folder asked for up to the nearest placed one
    for (auto id = source_id; !m_known.contains(id);) {
      if (id.empty()) return fail("The source gave no parent folder");
      auto item = get_source_item(m_context, id);
      if (!item) return fail(item.error());
      if (item->kind == EntryKind::root) {
        m_known.insert_or_assign(id, m_root);
        break;
      }
      if (item->kind != EntryKind::folder || !is_valid_item_name(item->name)) {
        return fail("The parent at the source is not a folder that can be copied");
      }
      id = item->parent_id;
      missing.push_back(std::move(*item));
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      auto folder =
          create_or_find_folder(m_context, folder_url(m_known.at(it->parent_id)), it->name);
      if (!folder) return fail(folder.error());
      m_known.insert_or_assign(it->id, *folder);
    }
    return m_known.at(source_id);
  }

  std::string folder_url(const DestinationFolder& folder) const {
    return item_url(m_context.request.dest_drive_url, folder.id);
  }

  const ExistingItems& existing_in(const DestinationFolder& folder, const std::string& url) {
    auto it = m_existing.find(folder.id);
    if (it == m_existing.end()) {
      it = m_existing.emplace(folder.id, existing_items(m_context, url, folder, folder.id)).first;
    }
    return it->second;
  }

  const CopyContext& m_context;
  FileCopies& m_files;
  const DestinationFolder m_root;
  std::map<std::string, DestinationFolder> m_known;  // source folder id -> destination folder
  std::set<std::string> m_logged;                    // source folders whose entry is written
  std::map<std::string, ExistingItems> m_existing;   // destination folder id -> its items
  bool m_aborted = false;
};

void copy_by_delta(const CopyContext& context, FileCopies& files, const DestinationFolder& root) {
  const auto& request = context.request;
  if (!below_threshold(context)) return;
  // Files are tested against the window as they come: the pass has its own link per window.
  const auto key = engine::delta_key(
      engine::DeltaCollection::drive_items, request.source_drive_url, request.source_item_id,
      item_url(request.dest_drive_url, root.id), file_window_key(context.scope.config()));
  DeltaPlacement placement(context, files, root);
  const auto pass_log = context.scope.delta_log(k_copy_type, "Delta");
  auto passed = engine::fetch_delta_pages(
      context.scope.source(), item_url(request.source_drive_url, "root") + "/delta", key,
      context.scope.delta_store(), pass_log,
      [&placement](engine::DeltaListing, std::vector<nlohmann::json> values) {
        return placement.apply(std::move(values));
      });
  files.wait();
  if (!passed && !placement.aborted()) {
    kit::log_not_listed(context.scope, k_folder, request.source_item_id, kit::ListedSide::source,
                        "the drive's changes", passed.error());
  }
}

}  // namespace

void migrate_drive_items(const engine::Scope& scope, const DriveCopyRequest& request) {
  if (scope.stop_requested()) return;
  const CopyContext context(scope, request);
  FileCopies files(context);
  const DestinationFolder destination{request.dest_parent_id, false};
  if (scope.config().delta_migration && request.source_item_id == "root") {
    copy_by_delta(context, files, destination);
    return;
  }
  TreeCopy(context, files).run(request.source_item_id, request.source_item_id, destination);
  files.wait();
}

}  // namespace halvora::workloads::drive
