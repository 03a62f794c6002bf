// The fake cloud as the browser tests use it: two tenants whose users have the same names, a
// source mailbox with a few messages, and a control on standard input:
//   approve source|destination  the newest device code of that tenant is approved
//   fail-messages               a new source message arrives, and every message created at the
//                               destination is refused
//   slow                        every mail-folder listing answers half a second late
//   slow-second-user-listing    the next user listing but one answers a second late (the
//                               mapping screen lists the source's users, then the destination's)
// It prints the settings that point Halvora at it, then "ready".
#include <chrono>
#include <iostream>
#include <string>

#include "fake_cloud.hpp"
#include "mail_store.hpp"

using namespace halvora::fake;
using nlohmann::json;

namespace {

void add_user(Tenant& tenant, const std::string& id, const std::string& name,
              const std::string& mail) {
  tenant.collection("users").add(
      {{"id", id}, {"displayName", name}, {"userPrincipalName", mail}, {"mail", mail}});
}

void add_message(MailStore& mail, const std::string& subject, const std::string& received) {
  mail.add_message(
      "ann-src", *mail.resolve_folder("ann-src", "inbox"),
      {{"subject", subject},
       {"body", {{"contentType", "text"}, {"content", "About " + subject}}},
       {"from", {{"emailAddress", {{"name", "Bob"}, {"address", "bob@source.example"}}}}},
       {"isRead", true},
       {"isDraft", false},
       {"receivedDateTime", received},
       {"sentDateTime", received},
       {"importance", "normal"},
       {"categories", json::array()},
       {"flag", {{"flagStatus", "notFlagged"}}}});
}

}  // namespace

int main() {
  FakeCloud cloud;
  {
    auto guard = cloud.lock();
    add_user(cloud.source(), "ann-src", "Ann Archer", "ann@source.example");
    add_user(cloud.destination(), "ann-dst", "Ann Archer", "ann@destination.example");
    auto& mail = cloud.source().state<MailStore>();
    add_message(mail, "Quarterly plan", "2024-03-01T09:00:00Z");
    add_message(mail, "=Sum, \"Q1\"\nfigures", "2024-03-02T09:00:00Z");
    add_message(mail, "Lunch", "2024-03-03T09:00:00Z");
  }
  const auto settings = cloud.settings();
  std::cout << "HALVORA_LOGIN_URL=" << settings.login_url << '\n'
            << "HALVORA_GRAPH_URL=" << settings.graph_url << '\n'
            << "HALVORA_POWERBI_URL=" << settings.powerbi_url << '\n'
            << "HALVORA_POWERAPPS_URL=" << settings.powerapps_url << '\n'
            << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto guard = cloud.lock();
    if (line.starts_with("approve ")) {
      const auto tenant = line.substr(8) == "source" ? k_source_tenant : k_destination_tenant;
      const auto codes = cloud.device_codes();
      if (!codes.empty())
        cloud.set_device_code_state(codes.back(), DeviceCodeState::approved, tenant);
    } else if (line == "fail-messages") {
      // A later run copies only what is new, so there must be something new for it to fail on.
      add_message(cloud.source().state<MailStore>(), "Budget review", "2024-03-04T09:00:00Z");
      cloud.faults().add(
          Fault::status(400)
              .body(R"({"error":{"code":"ErrorInvalidRequest","message":"Refused"}})")
              .on("graph", "POST", "/v1.0/users/ann-dst/mailFolders/.*/messages")
              .times(-1));
    } else if (line == "slow") {
      cloud.faults().add(Fault::latency(std::chrono::milliseconds(500))
                             .on("graph", "GET", "/v1.0/users/ann-src/mailFolders/.*")
                             .times(-1));
    } else if (line == "slow-second-user-listing") {
      cloud.faults().add(Fault::latency(std::chrono::milliseconds(1000))
                             .on("graph", "GET", "/v1.0/users")
                             .after(1)
                             .times(1));
    }
    std::cout << "done " << line << std::endl;
  }
  return 0;
}
