#pragma once

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::sharepoint {

// The "sharepoint" workload for one mapping of a source site id to a destination site id, in
// four steps: the document libraries, each through the drive copy into the destination library
// of the same name (created as a document library when missing; system drives and "Site Pages"
// are not libraries to copy); the lists when "Generic Lists & Items" is selected; the pages; the
// site permissions when "Item Level Permissions" is selected. Always succeeds: failures are
// report entries.
Status migrate_sharepoint(engine::Scope& scope);

}  // namespace halvora::workloads::sharepoint
