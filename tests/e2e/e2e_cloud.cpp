// The fake cloud as the browser tests use it: two tenants whose users have the same names (but for
// a source user whom the destination knows only as an invited guest of the same name and
// address), a Microsoft 365 group of the same name on each side with a conversation at the source,
// a source mailbox with a few messages, a source Power BI report, flow and app, each tenant's
// initial domain, and a control on standard input:
//   approve source|destination  the newest device code of that tenant is approved
//   fail-messages               a new source message arrives, and every message created at the
//                               destination is refused
//   slow                        every mail-folder listing answers half a second late
//   slow-second-user-listing    the next user listing but one answers a second late (the
//                               mapping screen lists the source's users, then the destination's)
//   answer HOST PATH JSON       every GET of PATH (a pattern) on HOST answers 200 with JSON, in
//                               place of what the tenant holds (a fixture of one screen)
//   refuse HOST PATH STATUS     every GET of PATH on HOST is refused with STATUS
//   clear                       the answers, refusals and delays above end
//   group-threads               prints "threads " and, as JSON, each side's group conversations:
//                               {"source": [[topic, posts]...], "destination": [...]}
// It prints the settings that point Halvora at it, then "ready".
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "fake_cloud.hpp"
#include "group_store.hpp"
#include "mail_store.hpp"
#include "powerbi_store.hpp"
#include "time_zones.hpp"
#include "user_store.hpp"

using namespace halvora::fake;
using nlohmann::json;

namespace {

void add_person(Tenant& tenant, const std::string& id, const std::string& name,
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

json post(const std::string& created, const std::string& sender, const std::string& text) {
  return {{"id", "post-" + created},
          {"createdDateTime", created},
          {"sender", {{"emailAddress", {{"name", sender}, {"address", sender}}}}},
          {"body", {{"contentType", "html"}, {"content", "<p>" + text + "</p>"}}}};
}

// Each group's conversations as [topic, posts' texts].
json group_threads(Tenant& tenant) {
  json threads = json::array();
  for (const auto& [group, list] : tenant.state<GroupStore>().threads) {
    for (const auto& thread : list) {
      json texts = json::array();
      for (const auto& each : thread.posts) texts.push_back(each["body"]["content"]);
      threads.push_back({thread.topic, texts});
    }
  }
  return threads;
}

}  // namespace

int main() {
  FakeCloud cloud;
  {
    auto guard = cloud.lock();
    add_person(cloud.source(), "ann-src", "Ann Archer", "ann@source.example");
    add_person(cloud.destination(), "ann-dst", "Ann Archer", "ann@destination.example");
    add_person(cloud.source(), "cal-src", "Cal Carter", "cal@source.example");
    add_guest(cloud.destination(), "Cal Carter", "cal@source.example");
    const auto group = add_group(cloud.source(), GroupKind::microsoft365, "Launch Team", "launch",
                                 {{"mail", "launch@source.example"}})["id"]
                           .get<std::string>();
    add_group(cloud.destination(), GroupKind::microsoft365, "Launch Team", "launch",
              {{"mail", "launch@destination.example"}});
    cloud.source()
        .state<GroupStore>()
        .add_thread(cloud.source(), group, "Kick-off", *parse_date_time("2024-02-01T10:00:00"))
        .posts = {post("2024-02-01T10:00:00Z", "bob@source.example", "Launch on Monday"),
                  post("2024-02-01T09:00:00Z", "ann@source.example", "When do we launch?")};
    auto& mail = cloud.source().state<MailStore>();
    add_message(mail, "Quarterly plan", "2024-03-01T09:00:00Z");
    add_message(mail, "=Sum, \"Q1\"\nfigures", "2024-03-02T09:00:00Z");
    add_message(mail, "Lunch", "2024-03-03T09:00:00Z");
    cloud.source().state<PowerBiStore>().add_report(
        cloud.source(), "Sales Summary",
        Blob::bytes(std::string("PK\x03\x04", 4) + " sales summary"));
    cloud.source().collection("flows").add({{"name", "flow-1"},
                                            {"properties",
                                             {{"displayName", "Approve Invoices"},
                                              {"state", "Started"},
                                              {"createdTime", "2024-01-01T00:00:00Z"}}}});
    cloud.source()
        .collection("power_apps")
        .add({{"name", "app-1"},
              {"properties",
               {{"displayName", "Field Survey"}, {"environment", {{"name", "Default-1"}}}}}});
    cloud.source().collection("domains").add(
        {{"id", "source.example"}, {"isInitial", true}, {"isDefault", true}, {"isVerified", true}});
    cloud.destination().collection("domains").add({{"id", "destination.example"},
                                                   {"isInitial", true},
                                                   {"isDefault", true},
                                                   {"isVerified", true}});
  }
  const auto settings = cloud.settings();
  std::cout << "HALVORA_LOGIN_URL=" << settings.login_url << '\n'
            << "HALVORA_GRAPH_URL=" << settings.graph_url << '\n'
            << "HALVORA_POWERBI_URL=" << settings.powerbi_url << '\n'
            << "HALVORA_POWERAPPS_URL=" << settings.powerapps_url << '\n'
            << "HALVORA_FLOW_URL=" << settings.flow_url << '\n'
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
    } else if (line.starts_with("answer ") || line.starts_with("refuse ")) {
      std::istringstream words(line.substr(7));
      std::string host;
      std::string path;
      words >> host >> path;
      std::string rest;
      std::getline(words >> std::ws, rest);
      auto fault = line.starts_with("answer ")
                       ? Fault::status(200).body(rest)
                       : Fault::status(std::stoi(rest))
                             .body(R"({"error":{"code":"Forbidden","message":"Refused"}})");
      cloud.faults().add(fault.on(host, "GET", path).times(-1));
    } else if (line == "clear") {
      cloud.faults().clear();
    } else if (line == "group-threads") {
      std::cout << "threads "
                << json({{"source", group_threads(cloud.source())},
                         {"destination", group_threads(cloud.destination())}})
                       .dump()
                << '\n';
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
