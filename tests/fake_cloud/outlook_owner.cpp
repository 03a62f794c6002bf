/*
 * Turns the owner named in a request path into the prefix of that owner's collections, and creates
 * the objects stored there. The checks answer the call themselves when they fail, so a route must
 * return on an empty or false result without replying again. Id numbers and the record of seeded
 * collections are kept in the tenant's state.
 */
#include "outlook_owner.hpp"

#include <cstdint>
#include <set>

#include "user_store.hpp"

namespace halvora::fake {

namespace {

struct OutlookIds {
  std::uint64_t next = 1;
};

// The owner collections that have been given what a new mailbox has.
struct SeededCollections {
  std::set<std::string> names;
};

}  // namespace

std::optional<std::string> mailbox_owner(Call& call, std::size_t group) {
  auto owner = call.param(group);
  if (owner == "me" && !allow_me(call)) return std::nullopt;
  return owner;
}

std::optional<std::string> group_owner(Call& call, std::size_t group) {
  // The token is checked before the group, so an application gets 403 even for a group that does
  // not exist.
  if (!require_delegated(call)) return std::nullopt;
  auto owner = call.param(group);
  if (!require_group(call, owner.substr(owner.find('/') + 1))) return std::nullopt;
  return owner;
}

bool require_group(Call& call, const std::string& group_id) {
  if (call.tenant().collection("groups").find(group_id) != nullptr) return true;
  call.reply_error(404, "Request_ResourceNotFound", "Resource '" + group_id + "' does not exist.");
  return false;
}

bool require_delegated(Call& call) {
  if (call.token_kind() == TokenKind::delegated) return true;
  call.reply_error(403, "ErrorAccessDenied", "Access is denied. Check credentials and try again.");
  return false;
}

std::string new_outlook_id(Tenant& tenant, std::string_view kind) {
  // All kinds share one count: the first id of a tenant "t1", for kind "contact", is
  // "AAMkt1/contact+1=".
  const auto serial = tenant.state<OutlookIds>().next++;
  return "AAMk" + tenant.id() + "/" + std::string(kind) + "+" + std::to_string(serial) + "=";
}

Collection& owner_collection(Tenant& tenant, const std::string& owner, const std::string& name) {
  return tenant.collection(owner + "/" + name);
}

Collection& owner_collection(Tenant& tenant, const std::string& owner, const std::string& name,
                             const std::function<void(Collection&)>& seed) {
  auto& collection = owner_collection(tenant, owner, name);
  // insert reports true for a new name only, so the seed runs once and a collection emptied later
  // stays empty. One first used through the overload above is still seeded here.
  if (tenant.state<SeededCollections>().names.insert(owner + "/" + name).second) seed(collection);
  return collection;
}

nlohmann::json& store_created(Tenant& tenant, Collection& collection, const nlohmann::json& body,
                              std::string_view kind) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : body.items()) {
    if (name != "id" && !name.starts_with("@odata.") && name != "singleValueExtendedProperties" &&
        name != "multiValueExtendedProperties") {
      object[name] = value;
    }
  }
  object["id"] = new_outlook_id(tenant, kind);
  return collection.add(std::move(object));
}

std::optional<std::string> preferred_time_zone(const Call& call) {
  const auto prefer = call.request().get_header_value("Prefer");
  const std::string key = "outlook.timezone=\"";
  const auto at = prefer.find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + key.size();
  // The header outlook.timezone="UTC" gives UTC; without the closing quote nothing is given.
  const auto end = prefer.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return prefer.substr(start, end - start);
}

}  // namespace halvora::fake
