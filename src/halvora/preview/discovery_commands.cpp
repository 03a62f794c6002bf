/*
 * Gives each of the six listings its own function with the same signature, so that a command can
 * be bound to a listing without passing it as an argument. Each one hands its arguments and
 * services unchanged to fetch_listing, which does all the work and whose answer or error is
 * returned as it is.
 */
#include "halvora/preview/discovery_commands.hpp"

#include "halvora/preview/directory_listings.hpp"

namespace halvora::preview {

DiscoveryAnswer fetch_tenant_users(const base::CommandArgs& args, const Services& services) {
  return fetch_listing(args, services, Listing::users);
}
DiscoveryAnswer fetch_guest_users(const base::CommandArgs& args, const Services& services) {
  return fetch_listing(args, services, Listing::guests);
}
DiscoveryAnswer fetch_security_groups(const base::CommandArgs& args, const Services& services) {
  return fetch_listing(args, services, Listing::security_groups);
}
DiscoveryAnswer fetch_m365_groups(const base::CommandArgs& args, const Services& services) {
  return fetch_listing(args, services, Listing::m365_groups);
}
DiscoveryAnswer fetch_tenant_teams(const base::CommandArgs& args, const Services& services) {
  return fetch_listing(args, services, Listing::teams);
}
DiscoveryAnswer fetch_tenant_sites(const base::CommandArgs& args, const Services& services) {
  return fetch_listing(args, services, Listing::sites);
}

}  // namespace halvora::preview
