/*
 * Prepares two tenants to work side by side for one mapping: source people become guests of the
 * destination tenant and contacts in the mapped destination mailbox, and the source calendar is
 * shared with the destination address. One list of people, read from the source first, feeds both
 * the invitations and the contacts. Each of those steps lists what the destination holds before it
 * writes, so addresses already there are skipped. A failure becomes a log entry and does not stop
 * the later steps; only a stop request ends the run early.
 */
#include "halvora/workloads/directory/coexistence.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "halvora/base/ascii.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/not_listed.hpp"
#include "halvora/workloads/kit/once_per_run.hpp"

namespace halvora::workloads::directory {

namespace {

using Json = nlohmann::json;

// Where an invited guest lands after redeeming the invitation: the My Apps portal.
constexpr std::string_view k_invite_redirect_url = "https://myapps.microsoft.com";

// Gives nothing for a non-object, a missing member, a null or another type alike, so callers can
// handle irregular Graph answers without exceptions.
std::optional<std::string> text_of(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct Person {
  std::string name;
  std::string address;
};

class Coexistence {
 public:
  explicit Coexistence(engine::Scope& scope) : m_scope(scope) {}

  // The order matters only for `source_people`, whose result the next steps share. If it comes
  // back empty, `invite` and `write_contacts` return at once, but the manual entries and the
  // calendar sharing still take place.
  void run() {
    m_scope.progress(10.0, "Fetching Source Users for GAL Sync...", "Coexistence");
    const auto people = source_people();
    m_scope.progress(40.0, "Syncing Users to Destination GAL...", "Coexistence");
    invite(people);
    // `invite` also returns early on a stop request, without saying so; asking again here keeps
    // the following steps from starting.
    if (m_scope.stop_requested()) return;
    m_scope.progress(60.0, "Syncing Contact Information...", "Coexistence");
    // These are left to an administrator for the whole tenant: one entry per run says so. The
    // exported script sets up free/busy and mail routing, not contacts.
    log_once("Org Contact Sync", "Requires Script",
             "Organisation contacts are read-only in Graph; create them in Exchange Online as "
             "mail contacts (New-MailContact): the exported Coexistence PowerShell script does "
             "not create them.");
    write_contacts(people);
    if (m_scope.stop_requested()) return;
    m_scope.progress(90.0, "Logging Free/Busy & Calendar Sharing (PowerShell Required)...",
                     "Coexistence");
    log_once("Free/Busy Sync", "Organization Relationship",
             "Please run the exported Coexistence PowerShell script to setup Free/Busy across "
             "tenants.");
    share_calendar();
    m_scope.progress(100.0, "Completed Coexistence Setup.", "Coexistence");
  }

 private:
  // The source's own enabled members with an address, other than the mapped destination
  // address; guests and disabled accounts are not people of the source tenant to publish.
  std::vector<Person> source_people() {
    auto users = graph::fetch_all_pages(
        m_scope.source(), m_scope.graph() +
                              "/users?$select=id,displayName,mail,userPrincipalName,userType,"
                              "accountEnabled");
    std::vector<Person> people;
    // The failed listing is logged here and an empty list returned, so the caller cannot tell it
    // from a tenant with nobody to publish and needs no error path.
    if (!users) {
      kit::log_not_listed(m_scope, "GAL Sync", "Fetch", kit::ListedSide::source, {}, users.error());
      return people;
    }
    const auto dest = base::ascii_lower(m_scope.mapping().dest_email);
    for (const auto& user : *users) {
      if (text_of(user, "userType") == "Guest") continue;
      // Only an explicit false drops the user. When the member is missing, the default null does
      // not equal false and the user stays.
      if (user.is_object() && user.value("accountEnabled", Json()) == false) continue;
      auto address = text_of(user, "mail");
      if (!address) address = text_of(user, "userPrincipalName");
      if (!address || address->empty() || base::ascii_lower(*address) == dest) continue;
      people.push_back({text_of(user, "displayName").value_or("Unknown"), *address});
    }
    return people;
  }

  // What a destination listing holds by address, case ignored: each object under its mail and
  // the addresses of a contact. Nothing, after its "Fetch" entry, when it cannot be listed.
  std::optional<kit::DestinationIndex> addresses_at(const std::string& url,
                                                    std::string_view item_type,
                                                    std::string_view listed_as) {
    // Callers must keep no result apart from an empty index: an empty one means that nobody is
    // there yet and everyone is written, while no result means that existing entries are unknown
    // and writing could create duplicates.
    auto listed = graph::fetch_all_pages(m_scope.dest(), url);
    if (!listed) {
      kit::log_not_listed(m_scope, item_type, "Fetch", kit::ListedSide::destination, listed_as,
                          listed.error());
      return std::nullopt;
    }
    kit::DestinationIndex addresses(kit::MatchRule::name,
                                    {.name_case = kit::NameCase::ascii_case_ignored,
                                     .found_as = engine::SkipReason::same_address});
    for (const auto& object : *listed) {
      const auto id = text_of(object, "id").value_or("");
      // One object can be entered under several addresses, so a contact with two is found by
      // either. The users listing selects `mail` and the contacts listing `emailAddresses`, so
      // this loop serves both.
      if (auto mail = text_of(object, "mail")) addresses.add(id, std::move(*mail));
      if (!object.is_object() || !object.contains("emailAddresses")) continue;
      for (const auto& entry : object["emailAddresses"]) {
        if (auto address = text_of(entry, "address")) addresses.add(id, std::move(*address));
      }
    }
    return addresses;
  }

  // Invites each person whose address no destination user has as `mail`. The stop request is
  // checked before each person, so a long list can be broken off between two invitations.
  void invite(const std::vector<Person>& people) {
    if (people.empty()) return;
    auto known = addresses_at(m_scope.graph() + "/users?$select=id,mail", "GAL Sync", "the users");
    if (!known) return;
    for (const auto& person : people) {
      if (m_scope.stop_requested()) return;
      // The index matches by name, and the name here is the address; the source id is left empty
      // because it plays no part in the match.
      if (const auto found = known->find({"", person.address})) {
        m_scope.log("GAL Sync", person.address, engine::ItemStatus::skipped,
                    engine::skip_text(found->reason));
        continue;
      }
      // Graph requires the redirect address in an invitation. With `sendInvitationMessage` false
      // it creates the guest without sending mail to the person.
      const Json invitation = {{"invitedUserEmailAddress", person.address},
                               {"invitedUserDisplayName", person.name},
                               {"inviteRedirectUrl", k_invite_redirect_url},
                               {"sendInvitationMessage", false}};
      outcome("GAL Sync", person.address,
              m_scope.dest().post(m_scope.graph() + "/invitations", invitation));
    }
  }

  void write_contacts(const std::vector<Person>& people) {
    if (people.empty()) return;
    // The address is encoded because it stands inside the path: a raw '#', as in a guest's sign-in
    // name, would cut the URL off there.
    const auto contacts = m_scope.graph() + "/users/" +
                          net::encode_path_segment(m_scope.mapping().dest_email) + "/contacts";
    auto known = addresses_at(contacts + "?$select=id,emailAddresses", "User Contact Sync",
                              "the mailbox's contacts");
    if (!known) return;
    for (const auto& person : people) {
      if (m_scope.stop_requested()) return;
      if (const auto found = known->find({"", person.address})) {
        m_scope.log("User Contact Sync", person.address, engine::ItemStatus::skipped,
                    engine::skip_text(found->reason));
        continue;
      }
      // `Json::array` makes the addresses an explicit list holding one object, the form a Graph
      // contact needs even for a single address.
      const Json contact = {
          {"displayName", person.name},
          {"emailAddresses", Json::array({{{"address", person.address}, {"name", person.name}}})}};
      outcome("User Contact Sync", person.address, m_scope.dest().post(contacts, contact));
    }
  }

  // Read access for the mapped destination address to the mapped source calendar, through the
  // calendar's permissions; an address that holds one already is "Skipped".
  void share_calendar() {
    // Unlike the steps before it, this one reads and writes at the source, since the calendar's
    // owner grants the access. It does not depend on the list of people.
    const auto& dest = m_scope.mapping().dest_email;
    const auto permissions = m_scope.graph() + "/users/" +
                             net::encode_path_segment(m_scope.mapping().source_email) +
                             "/calendar/calendarPermissions";
    auto existing = graph::fetch_all_pages(m_scope.source(), permissions);
    if (!existing) {
      return kit::log_not_listed(m_scope, "Calendar Sharing", dest, kit::ListedSide::source,
                                 "the calendar's permissions", existing.error());
    }
    for (const auto& permission : *existing) {
      // An entry without an address, or with a null one, gives nothing here and cannot match; the
      // search goes on to the next permission.
      const auto address = permission.is_object()
                               ? text_of(permission.value("emailAddress", Json()), "address")
                               : std::nullopt;
      if (address && base::ascii_lower(*address) == base::ascii_lower(dest)) {
        return m_scope.log("Calendar Sharing", dest, engine::ItemStatus::skipped,
                           "The source calendar is already shared with this address");
      }
    }
    // The destination address belongs to another tenant, so the grant is marked as outside the
    // organization.
    const Json body = {{"emailAddress", {{"address", dest}, {"name", dest}}},
                       {"role", "read"},
                       {"isInsideOrganization", false},
                       {"isRemovable", true}};
    auto shared = m_scope.source().post(permissions, body);
    if (!shared)
      return m_scope.log("Calendar Sharing", dest, engine::ItemStatus::failed, shared.error().text);
    m_scope.log("Calendar Sharing", dest, engine::ItemStatus::migrated,
                "Shared source calendar with destination");
  }

  // A "Manual Action Required" entry of the tenant, in the run's first mapping that reaches it.
  void log_once(std::string_view type, std::string_view name, std::string_view action) {
    (void)kit::once_per_run(m_scope, {type, type, name, "logged"}, [&] {
      m_scope.log(type, name, engine::ItemStatus::manual_action, action);
      return Status{};
    });
  }

  // Logs one entry per write attempt under the person's address: the error text when the request
  // failed, otherwise a plain migrated status.
  void outcome(std::string_view type, const std::string& name, const Result<Json>& answer) {
    if (!answer) return m_scope.log(type, name, engine::ItemStatus::failed, answer.error().text);
    m_scope.log(type, name, engine::ItemStatus::migrated);
  }

  engine::Scope& m_scope;
};

}  // namespace

// Success is returned even when single steps failed; those failures appear only as entries in the
// scope's log.
Status migrate_coexistence(engine::Scope& scope) {
  Coexistence(scope).run();
  return {};
}

}  // namespace halvora::workloads::directory
