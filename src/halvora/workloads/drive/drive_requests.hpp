#pragma once

#include <map>
#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/workloads/drive/copy_context.hpp"

namespace halvora::workloads::drive {

// "{drive}/root" for "root", else "{drive}/items/{id}" (the id encoded as one segment).
std::string item_url(const std::string& drive_url, std::string_view item_id);

// "{item}:/{name}" and "{item}:/{name}:/{action}", the name encoded as one segment.
std::string child_url(const std::string& parent_url, std::string_view name);
std::string child_action_url(const std::string& parent_url, std::string_view name,
                             std::string_view action);

// A destination folder and whether this copy just created it (and so knows it empty).
struct DestinationFolder {
  std::string id;
  bool is_new = false;
};

// Creates the folder below the parent, or finds the folder of that name that is already there.
// Errors: the request's error text, or that the name belongs to something that is not a folder.
Result<DestinationFolder> create_or_find_folder(const CopyContext& context,
                                                const std::string& parent_url,
                                                std::string_view name);

// The items of a destination folder by lower-cased name (the service compares names without
// regard to case), to tell which files are there already.
using ExistingItems = std::map<std::string, DriveEntry>;
Result<ExistingItems> list_existing(const CopyContext& context, const std::string& folder_url);
const DriveEntry* find_existing(const ExistingItems& items, std::string_view name);

// A GET of one source item by id.
Result<DriveEntry> get_source_item(const CopyContext& context, std::string_view item_id);

}  // namespace halvora::workloads::drive
