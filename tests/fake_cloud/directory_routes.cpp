// Users, the signed-in user and domains, with the directory's query rules (directory_query.hpp).
#include <cstdio>

#include "directory_query.hpp"
#include "fake_cloud.hpp"
#include "odata_query.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// Kept once per tenant; signed_in_user reads it, and a chosen id goes before the made user.
struct SignedInUser {
  std::optional<std::string> user_id;
  nlohmann::json made;  // the user made when none was chosen
};

// One counter per tenant, shared by all callers of new_directory_id: users and guests as well as
// invitations and calendar permissions.
struct DirectoryIds {
  std::uint64_t next = 1;
};

}  // namespace

// Builds an id in GUID form from the tenant and a serial. The mask keeps 32 bits of the hash, so
// the first group has 8 digits; the serial fills the last one in hexadecimal, so 26 ends in
// 00000000001a. The 36 characters and the terminator fit in the 40 bytes.
std::string new_directory_id(Tenant& tenant) {
  const auto serial = tenant.state<DirectoryIds>().next++;
  const auto salt = std::hash<std::string>{}(tenant.id()) & 0xffffffffu;
  char text[40];
  std::snprintf(text, sizeof text, "%08zx-0000-4000-8000-%012llx", static_cast<std::size_t>(salt),
                static_cast<unsigned long long>(serial));
  return text;
}

nlohmann::json& add_user(Tenant& tenant, const std::string& display_name,
                         const std::string& user_principal_name, const nlohmann::json& extra) {
  nlohmann::json user = {{"id", new_directory_id(tenant)},
                         {"displayName", display_name},
                         {"userPrincipalName", user_principal_name},
                         {"mail", user_principal_name},
                         {"userType", "Member"},
                         {"accountEnabled", true},
                         {"jobTitle", nullptr}};
  // Comes after the defaults so that extra wins: add_guest replaces userType and mail this way.
  user.update(extra);
  return tenant.collection("users").add(std::move(user));
}

nlohmann::json* find_user(Tenant& tenant, const std::string& id_or_name) {
  auto& users = tenant.collection("users");
  for (const auto& user : users.items()) {
    if (user.value("id", "") == id_or_name || user.value("userPrincipalName", "") == id_or_name) {
      // The loop sees the users as const, so the pointer that callers may write through is fetched
      // by id.
      return users.find(user["id"].get<std::string>());
    }
  }
  return nullptr;
}

// The address a@b in tenant t1 gives the principal name a_b#EXT#@t1.onmicrosoft.com. mail keeps
// the real address, by which a repeated invitation finds this guest.
nlohmann::json& add_guest(Tenant& tenant, const std::string& display_name,
                          const std::string& email) {
  auto invited = email;
  if (const auto at = invited.find('@'); at != std::string::npos) invited[at] = '_';
  return add_user(tenant, display_name, invited + "#EXT#@" + tenant.id() + ".onmicrosoft.com",
                  {{"userType", "Guest"}, {"mail", email}});
}

// The id is not checked here; signed_in_user falls back to the made user when no stored user has
// it.
void set_signed_in_user(Tenant& tenant, const std::string& user_id) {
  tenant.state<SignedInUser>().user_id = user_id;
}

// Returns a copy. A chosen user is looked up on each call, so later changes to the stored user
// show.
nlohmann::json signed_in_user(Tenant& tenant) {
  auto& signed_in = tenant.state<SignedInUser>();
  if (signed_in.user_id) {
    if (const auto* user = tenant.collection("users").find(*signed_in.user_id)) return *user;
  }
  auto& made = signed_in.made;
  // Made once and then kept, so its id stays the same from call to call. It is not added to the
  // "users" collection, so user listings do not contain it.
  if (made.is_null()) {
    made = {{"id", new_directory_id(tenant)},
            {"displayName", "Signed-in user"},
            {"userPrincipalName", "member@" + tenant.id()},
            {"mail", "member@" + tenant.id()},
            {"userType", "Member"},
            {"accountEnabled", true}};
  }
  return made;
}

bool allow_me(Call& call) {
  if (call.token_kind() == TokenKind::delegated) return true;
  call.reply_error(400, "BadRequest",
                   "/me request is only valid with delegated authentication flow.");
  return false;
}

// An empty result means that allow_me has already answered the call with 400.
std::optional<nlohmann::json> me(Call& call) {
  if (!allow_me(call)) return std::nullopt;
  return signed_in_user(call.tenant());
}

// The name doubles as the domain's id, and the initial domain is also the default one.
nlohmann::json& add_domain(Tenant& tenant, const std::string& name, bool is_initial,
                           bool is_verified) {
  return tenant.collection("domains").add({{"id", name},
                                           {"isInitial", is_initial},
                                           {"isVerified", is_verified},
                                           {"isDefault", is_initial},
                                           {"authenticationType", "Managed"}});
}

// What a user listing answers of each user without `$select`: the user resource's default
// properties (userType, accountEnabled and the rest only when selected).
constexpr std::string_view k_user_default_properties =
    "businessPhones,displayName,givenName,jobTitle,mail,mobilePhone,officeLocation,"
    "preferredLanguage,surname,userPrincipalName";

void add_directory_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  graph.route("GET", R"(/v1\.0/users)", [&cloud](Call& call) {
    reply_directory_listing(cloud, call, call.tenant().collection("users").items(), 100,
                            k_user_default_properties);
  });
  // Takes an id or a userPrincipalName. Unlike the listing, it passes `$select` on as it is,
  // without k_user_default_properties to stand in for an empty one.
  graph.route("GET", R"(/v1\.0/users/([^/]+))", [](Call& call) {
    if (const auto* user = find_user(call.tenant(), call.param(1))) {
      call.reply_json(200, select_members(*user, call.query("$select")));
      return;
    }
    call.reply_error(404, "Request_ResourceNotFound",
                     "Resource '" + call.param(1) + "' does not exist.");
  });
  graph.route("GET", R"(/v1\.0/me)", [](Call& call) {
    if (const auto user = me(call)) call.reply_json(200, *user);
  });
  graph.route("GET", R"(/v1\.0/domains)", [&cloud](Call& call) {
    call.reply_json(200, cloud.page_of(call, call.tenant().collection("domains").items()));
  });
}

}  // namespace halvora::fake
