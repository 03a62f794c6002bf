/*
 * Answers one listing of a tenant as records of an id, a display name and a third text. Control
 * runs from fetch_listing, which reads the arguments, through list_tenant, which makes the
 * requests, to to_json, which names the record members. What differs between the listings on the
 * request side sits in request_of, so all of them share one reading loop. An error from the
 * arguments or from a request is returned in place of the list.
 */
#include "halvora/preview/directory_listings.hpp"

#include <algorithm>

#include "halvora/base/json_args.hpp"
#include "halvora/net/url.hpp"
#include "halvora/preview/preview_records.hpp"

namespace halvora::preview {

namespace {

// Graph wants this header on its advanced directory queries; list_tenant sends it when a listing
// sets `eventual`.
const std::vector<net::Header> k_eventual = {{"ConsistencyLevel", "eventual"}};

// The views and pointers refer to string literals, which live as long as the program. A text built
// at run time must not be stored in them, because nothing here would keep it alive.
struct ListingRequest {
  std::string path_and_query;
  bool eventual;
  const char* name_fallback;
  std::vector<std::string_view> third_members;
  const char* third_fallback;
};

// Only the filter value is encoded, since encoding the whole string would also change the "?" and
// "=" that give the query its form. The result already holds the "?", so a caller adds further
// parameters with "&", as the guest listing does with "&$top=999".
std::string filtered(std::string_view path, std::string_view filter) {
  return std::string(path) + "?$filter=" + net::encode_query_value(filter);
}

ListingRequest request_of(Listing listing) {
  switch (listing) {
    case Listing::users:
      // userType is not among the properties a user listing answers by default.
      return {"/users?$top=999&$select=id,displayName,userPrincipalName,mail,userType",
              false,
              "Unknown User",
              {"userPrincipalName", "mail"},
              "No Email"};
    case Listing::guests:
      return {filtered("/users", "userType eq 'Guest'") + "&$top=999",
              true,
              "Unknown User",
              {"userPrincipalName"},
              "No Email"};
    case Listing::security_groups:
      return {filtered("/groups", "securityEnabled eq true and mailEnabled eq false"),
              true,
              "Unnamed Group",
              {"description"},
              "Security Group"};
    // The address comes before the description in the member list, and "No Email" stands in when
    // neither gives a text.
    case Listing::m365_groups:
      return {filtered("/groups", "groupTypes/any(c:c eq 'Unified')"),
              true,
              "Unnamed Group",
              {"mail", "description"},
              "No Email"};
    case Listing::teams:
      return {filtered("/groups", "resourceProvisioningOptions/Any(x:x eq 'Team')"),
              true,
              "Unnamed Team",
              {"description"},
              "No Description"};
    case Listing::sites:
      return {"/sites?search=*", false, "Unnamed Site", {"webUrl"}, "No URL"};
  }
  // Each enumerator has returned by now, so this serves only a value outside the enum. A new
  // listing needs its own case: the empty request has no path and null fallback texts.
  return {};
}

// A guest is a user of another organisation invited into the tenant: its userType says so, and
// its sign-in name carries "#EXT#" where a listing does not give the type.
bool is_guest(const nlohmann::json& user) {
  return base::string_member_or(user, "userType", "") == "Guest" ||
         base::string_member_or(user, "userPrincipalName", "").find("#EXT#") != std::string::npos;
}

// The name fallback is passed separately because a personal account's own entry uses "Personal
// User" instead of the listing's text. In the guest listing the filter has already chosen the
// guests, so each entry is marked without a look at the object; in the user listing is_guest
// decides, and groups, teams and sites stay unmarked.
ListingEntry entry_of(const nlohmann::json& object, Listing listing, const ListingRequest& request,
                      const char* name_fallback) {
  return {base::string_member_or(object, "id", ""),
          base::string_member_or(object, "displayName", name_fallback),
          first_text(object, request.third_members, request.third_fallback),
          listing == Listing::guests || (listing == Listing::users && is_guest(object))};
}

// A value that is not an object takes end() and so fails the first test. Each option's type is
// checked before get, which throws on an element that is not a string.
bool is_team(const nlohmann::json& group) {
  const auto options = group.is_object() ? group.find("resourceProvisioningOptions") : group.end();
  return options != group.end() && options->is_array() &&
         std::ranges::any_of(*options, [](const nlohmann::json& option) {
           return option.is_string() && option.get<std::string>() == "Team";
         });
}

}  // namespace

Result<std::vector<ListingEntry>> list_tenant(const Services& services, Listing listing,
                                              const std::string& token, bool is_personal) {
  const auto graph = services.settings.graph_url + "/v1.0";
  const auto request = request_of(listing);
  if (is_personal) {
    // Success with an empty list, not an error: a personal account has no tenant to list.
    if (listing != Listing::users) return std::vector<ListingEntry>{};
    auto me = get_json(services, graph + "/me", token, {}, me_refusal);
    if (!me) return fail(std::move(me.error()));
    return std::vector<ListingEntry>{entry_of(*me, listing, request, "Personal User")};
  }
  // The header goes only with the filtered requests; the user and site listings send an empty
  // header list.
  auto objects = get_all(services, graph + request.path_and_query, token,
                         request.eventual ? k_eventual : std::vector<net::Header>{});
  // A directory that does not take the teams filter lists every group, and the teams are picked
  // here; any other refusal is the answer.
  const bool unfiltered = listing == Listing::teams && !objects &&
                          objects.error().kind == ErrorKind::refused &&
                          objects.error().status == 400;
  // The second answer replaces the first, so the check below covers both. For example, a 400 to
  // the teams filter followed by a 403 here returns the 403, while a 403 to the filter itself is
  // returned without a second request.
  if (unfiltered) objects = get_all(services, graph + "/groups", token);
  if (!objects) return fail(std::move(objects.error()));
  std::vector<ListingEntry> entries;
  for (const auto& object : *objects) {
    // After the unfiltered request the result holds groups of every kind; after a filtered one the
    // service has already chosen, and the test is skipped.
    if (unfiltered && !is_team(object)) continue;
    entries.push_back(entry_of(object, listing, request, request.name_fallback));
  }
  return entries;
}

nlohmann::ordered_json to_json(Listing listing, const std::vector<ListingEntry>& entries) {
  // The key of the third text follows the listing, so both group listings answer under "email"
  // even where the text is a description or a fallback such as "Security Group".
  const char* third = listing == Listing::teams   ? "description"
                      : listing == Listing::sites ? "web_url"
                                                  : "email";
  const bool of_users = listing == Listing::users || listing == Listing::guests;
  auto list = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    nlohmann::ordered_json record = {
        {"id", entry.id}, {"display_name", entry.display_name}, {third, entry.third}};
    // Added only for the two listings of users, so group, team and site records keep exactly three
    // members.
    if (of_users) record["is_guest"] = entry.guest;
    list.push_back(std::move(record));
  }
  return list;
}

Result<nlohmann::ordered_json> fetch_listing(const base::CommandArgs& args,
                                             const Services& services, Listing listing) {
  // The token is read first, so when both arguments are bad the caller gets the token's error. No
  // request is made until both have been read.
  auto token = args.text("token");
  if (!token) return fail(std::move(token.error()));
  auto is_personal = args.boolean("isPersonal");
  if (!is_personal) return fail(std::move(is_personal.error()));
  auto entries = list_tenant(services, listing, *token, *is_personal);
  if (!entries) return fail(std::move(entries.error()));
  return to_json(listing, *entries);
}

}  // namespace halvora::preview
