// Updates of users and groups and users' photos, as Graph serves them. A PATCH sets the members
// it names (null clears one) and answers 204; a property the directory sets itself is refused
// with 400 and nothing changes. A photo is read back in the image type it was stored as; a user
// without one answers 404, and an upload must be an image of at most 4 MB.
#include <set>

#include "halvora/base/ascii.hpp"

#include "fake_cloud.hpp"
#include "outlook_owner.hpp"
#include "profile_store.hpp"
#include "routes.hpp"
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// A request's whole size limit, which bounds what a photo upload can carry.
constexpr std::size_t k_max_photo_bytes = 4 * 1024 * 1024;

// Names a user PATCH may not set. They are compared exactly, case included, and only against the
// top-level members of the body.
const std::set<std::string, std::less<>> k_user_read_only = {"id",
                                                             "createdDateTime",
                                                             "deletedDateTime",
                                                             "creationType",
                                                             "externalUserState",
                                                             "externalUserStateChangeDateTime",
                                                             "imAddresses",
                                                             "lastPasswordChangeDateTime",
                                                             "onPremisesLastSyncDateTime",
                                                             "onPremisesSecurityIdentifier",
                                                             "onPremisesSyncEnabled",
                                                             "proxyAddresses",
                                                             "securityIdentifier",
                                                             "signInActivity"};

// Groups have their own list: "mail" is refused here, while a user PATCH may set it.
const std::set<std::string, std::less<>> k_group_read_only = {"id",
                                                              "createdDateTime",
                                                              "deletedDateTime",
                                                              "expirationDateTime",
                                                              "mail",
                                                              "onPremisesLastSyncDateTime",
                                                              "onPremisesSecurityIdentifier",
                                                              "onPremisesSyncEnabled",
                                                              "proxyAddresses",
                                                              "renewedDateTime",
                                                              "resourceProvisioningOptions",
                                                              "securityIdentifier"};

// The user named by id or userPrincipalName; nothing (and the call answered 404) when none.
nlohmann::json* require_user(Call& call, const std::string& id_or_name) {
  // Gives a pointer to the stored user, so update changes the directory entry in place.
  if (auto* user = find_user(call.tenant(), id_or_name)) return user;
  call.reply_error(404, "Request_ResourceNotFound",
                   "Resource '" + id_or_name +
                       "' does not exist or one of its queried "
                       "reference-property objects are not present.");
  // The answer is already set at this point; callers must return on null without replying again.
  return nullptr;
}

// Applies a PATCH body to `object`, all or nothing.
void update(Call& call, nlohmann::json& object,
            const std::set<std::string, std::less<>>& read_only) {
  const auto body = call.json_body();
  // An array, a string or null is refused here, since the loop and the merge below need named
  // members. An empty object passes, changes nothing and still answers 204.
  if (!body.is_object()) {
    return call.reply_error(400, "Request_BadRequest",
                            "The request body must be a JSON object of properties.");
  }
  // Every member is checked before any is written. With {"displayName": "A", "id": "x"},
  // displayName passes, id is refused, and the stored name stays as it was; merging inside this
  // loop would break that.
  for (const auto& [name, value] : body.items()) {
    if (read_only.contains(name)) {
      return call.reply_error(400, "Request_BadRequest",
                              "Property '" + name + "' is read-only and cannot be set.");
    }
    // Only an empty string is refused; null goes through, as that is how a member is cleared.
    if (value.is_string() && value.get<std::string>().empty()) {
      return call.reply_error(400, "Request_BadRequest",
                              "Invalid value specified for property '" + name + "' of resource.");
    }
  }
  // The merge is shallow: a nested object or array in the body replaces the stored one whole, and
  // a null is stored as null rather than removing the member.
  object.update(body);
  call.response().status = 204;
}

void upload_photo(Call& call, const nlohmann::json& user) {
  // Lower-casing lets "Image/PNG" pass the prefix test, and the lower-cased form is also what gets
  // stored and sent back on reading. The type comes from this header alone; the bytes are not
  // inspected.
  const auto type = base::ascii_lower(call.request().get_header_value("Content-Type"));
  const auto& bytes = call.request().body;
  if (!type.starts_with("image/")) {
    return call.reply_error(400, "ErrorInvalidRequest",
                            "The photo must be sent as an image content type.");
  }
  if (bytes.empty()) {
    return call.reply_error(400, "ErrorInvalidRequest", "The photo has no content.");
  }
  // The limit itself is allowed: 4194304 bytes are stored, 4194305 answer 413.
  if (bytes.size() > k_max_photo_bytes) {
    return call.reply_error(413, "RequestEntityTooLarge", "The photo is larger than 4 MB.");
  }
  // Keyed by the user's id, not by the name in the path, so a photo uploaded under a
  // userPrincipalName is also found when read by id.
  set_user_photo(call.tenant(), user["id"].get<std::string>(), type, bytes);
  call.response().status = 200;
}

}  // namespace

void add_profile_routes(FakeCloud& cloud) {
  auto& graph = cloud.graph();
  graph.route("PATCH", R"(/v1\.0/users/([^/]+))", [](Call& call) {
    if (auto* user = require_user(call, call.param(1))) update(call, *user, k_user_read_only);
  });
  graph.route("PATCH", R"(/v1\.0/groups/([^/]+))", [](Call& call) {
    // The next line dereferences what find gives without a test, so it relies on this check having
    // turned away unknown groups.
    if (!require_group(call, call.param(1))) return;
    update(call, *call.tenant().collection("groups").find(call.param(1)), k_group_read_only);
  });
  // The dollar sign may arrive plain or percent-encoded, so the pattern takes both. Its group
  // comes after the user's, which keeps the user at param(1).
  graph.route("GET", R"(/v1\.0/users/([^/]+)/photo/(\$|%24)value)", [](Call& call) {
    const auto* user = require_user(call, call.param(1));
    if (user == nullptr) return;
    const auto& photos = call.tenant().state<PhotoStore>().by_user_id;
    // Looks up by the resolved id, the same key upload_photo writes.
    const auto photo = photos.find((*user)["id"].get<std::string>());
    // An unknown user has already been answered with Request_ResourceNotFound; this 404 carries
    // its own code, so a caller can tell a missing photo from a missing user.
    if (photo == photos.end()) {
      return call.reply_error(404, "ImageNotFound", "The photo wasn't found.");
    }
    call.response().status = 200;
    call.response().set_content(photo->second.bytes, photo->second.content_type);
  });
  // Both methods share one handler, so a PATCH replaces the whole photo just as a PUT does.
  for (const auto* method : {"PUT", "PATCH"}) {
    graph.route(method, R"(/v1\.0/users/([^/]+)/photo/(\$|%24)value)", [](Call& call) {
      if (const auto* user = require_user(call, call.param(1))) upload_photo(call, *user);
    });
  }
}

}  // namespace halvora::fake
