// Invitations of external people into a tenant and the permissions of a user's calendar, as
// Graph serves them. An invitation makes a guest user (or gives back the user who already has
// that address); it needs a valid address and a redirect URL. A calendar permission names an
// address and one of the documented roles; an address holds at most one permission.
#include "fake_cloud.hpp"
#include "halvora/base/ascii.hpp"
#include "outlook_owner.hpp"
#include "routes.hpp"

#include <set>
#include "user_store.hpp"

namespace halvora::fake {

namespace {

// Takes exactly one '@' with text on both sides: "a@b" passes, while "@b" (at is 0), "a@" (at + 1
// equals the size) and "a@b@c" (a second '@' is found) fail.
bool valid_address(const std::string& address) {
  const auto at = address.find('@');
  return at != std::string::npos && at > 0 && at + 1 < address.size() &&
         address.find('@', at + 1) == std::string::npos;
}

// Gives the address in lower case, so that callers can compare with ==, or "" when it is absent or
// not text. The argument must be a JSON object, since value() throws on other types.
std::string address_of(const nlohmann::json& permission) {
  const auto email = permission.value("emailAddress", nlohmann::json());
  if (!email.is_object() || !email.contains("address") || !email["address"].is_string()) return "";
  return base::ascii_lower(email["address"].get<std::string>());
}

void add_invitation_route(FakeCloud& cloud) {
  cloud.graph().route("POST", R"(/v1\.0/invitations)", [](Call& call) {
    const auto body = call.json_body();
    // A body that is not an object becomes null here instead of making value() throw, and null
    // then fails the is_string test below.
    const auto address = body.is_object() ? body.value("invitedUserEmailAddress", nlohmann::json())
                                          : nlohmann::json();
    if (!address.is_string() || !valid_address(address.get<std::string>())) {
      return call.reply_error(400, "BadRequest", "The invited user email address is invalid.");
    }
    if (!body.contains("inviteRedirectUrl") || !body["inviteRedirectUrl"].is_string()) {
      return call.reply_error(400, "BadRequest", "InviteRedirectUrl is required.");
    }
    const auto email = address.get<std::string>();
    nlohmann::json invited;
    // Guests are found by mail, not by userPrincipalName, since add_guest keeps the invited
    // address only in mail. The match is copied, and the last one wins if several users share the
    // address.
    for (const auto& user : call.tenant().collection("users").items()) {
      const auto mail = user.value("mail", nlohmann::json());
      if (mail.is_string() &&
          base::ascii_lower(mail.get<std::string>()) == base::ascii_lower(email)) {
        invited = user;
      }
    }
    // Still null means that no user has the address. The guest's display name falls back to the
    // address when the body gives none.
    if (invited.is_null()) {
      invited = add_guest(call.tenant(), body.value("invitedUserDisplayName", email), email);
    }
    // The invitation gets an id of its own, apart from the guest's, and is not stored. Inviting
    // one address twice therefore answers two invitation ids but the same invitedUser id.
    call.reply_json(201, {{"id", new_directory_id(call.tenant())},
                          {"invitedUserEmailAddress", email},
                          {"inviteRedirectUrl", body["inviteRedirectUrl"]},
                          {"sendInvitationMessage", body.value("sendInvitationMessage", false)},
                          {"status", "PendingAcceptance"},
                          {"invitedUser", {{"id", invited["id"]}}}});
  });
}

void add_calendar_permission_routes(FakeCloud& cloud) {
  const auto path =
      R"(/v1\.0/)" + std::string(k_mailbox_owner) + R"(/calendar/calendarPermissions)";
  cloud.graph().route("GET", path, [&cloud](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    call.reply_json(
        200, cloud.page_of(call,
                           owner_collection(call.tenant(), *owner, "calendarPermissions").items()));
  });
  cloud.graph().route("POST", path, [](Call& call) {
    const auto owner = mailbox_owner(call, 1);
    if (!owner) return;
    auto body = call.json_body();
    // A body that is not an object yields "", which valid_address refuses, so the code after that
    // check can rely on body being an object.
    const auto address = body.is_object() ? address_of(body) : "";
    if (!valid_address(address)) {
      return call.reply_error(400, "ErrorInvalidParameter", "emailAddress is required.");
    }
    // Role names are matched with their case: "read" is accepted, "Read" is refused.
    static const std::set<std::string> k_roles = {"none",
                                                  "freeBusyRead",
                                                  "limitedRead",
                                                  "read",
                                                  "write",
                                                  "delegateWithoutPrivateEventAccess",
                                                  "delegateWithPrivateEventAccess"};
    const auto role = body.value("role", nlohmann::json());
    if (!role.is_string() || !k_roles.contains(role.get<std::string>())) {
      return call.reply_error(400, "ErrorInvalidParameter", "role is not a calendar role.");
    }
    auto& permissions = owner_collection(call.tenant(), *owner, "calendarPermissions");
    // Both sides come from address_of, so "A@b" clashes with a stored "a@b". The scan ends before
    // anything is added, so a 409 leaves the list as it was.
    for (const auto& permission : permissions.items()) {
      if (address_of(permission) == address) {
        return call.reply_error(409, "ErrorItemAlreadyExists",
                                "A permission for this address exists already.");
      }
    }
    // Both members are set on the client's own body, so any id or allowedRoles it sent is
    // replaced, while the rest, such as the address in its original case, is stored as sent.
    body["id"] = new_directory_id(call.tenant());
    body["allowedRoles"] = nlohmann::json::array({"none", "freeBusyRead", "read", "write"});
    call.reply_json(201, permissions.add(std::move(body)));
  });
}

}  // namespace

void add_coexistence_routes(FakeCloud& cloud) {
  add_invitation_route(cloud);
  add_calendar_permission_routes(cloud);
}

}  // namespace halvora::fake
