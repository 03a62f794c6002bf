#pragma once

// The report's one wording of a listing that failed, whichever workload listed what.

#include <string>
#include <string_view>

#include "halvora/base/result.hpp"
#include "halvora/engine/scope.hpp"

namespace halvora::workloads::kit {

// Whose listing failed: the source's, of what is to be copied, or the destination's, of what it
// holds already (what might be there is then not copied, so that nothing is made twice).
enum class ListedSide { source, destination };

// "Could not list {what} at the source: {error}" or "Could not list {what} at the destination:
// {error}"; the error text alone when `what` is empty.
std::string not_listed_text(ListedSide side, std::string_view what, const Error& error);

// The "Failed" entry of a listing that failed, with that text.
void log_not_listed(const engine::Scope& scope, std::string_view item_type,
                    std::string_view item_name, ListedSide side, std::string_view what,
                    const Error& error);

}  // namespace halvora::workloads::kit
