// The public-folder workload and preview as the page reaches them, through start_migration and
// fetch_preview_data, with the real Quorvel against the fake EWS service.
#include <gtest/gtest.h>

#include <functional>

#include "halvora/base/clock.hpp"
#include "halvora/net/http_client.hpp"
#include "halvora/registry/workload_table.hpp"
#include "quorvel_fixture.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using Strings = std::vector<std::string>;

// Runs the public-folder copy and preview end to end: arguments go into a MigrationRunner or
// fetch_preview_data, the launcher starts Quorvel, and Quorvel talks to the fake EWS service.
// Results are read from the report store, the event sink and the fake tenants, then flattened to
// strings so that a test can compare whole lists at once. The report store and the event sink
// gather entries over all the runs of a test. Direct access to the fake stores is made under
// cloud.lock().
class PublicFolders : public QuorvelFixture {
 protected:
  static engine::MappedUser mapping(const std::string& name) {
    return {name, name + "@source.example", name, name + "@dest.example"};
  }

  // start_migration of "public_folders" as the page sends it; each report's entries as
  // "{item_type}|{item_name}|{status}|{error}".
  std::vector<Strings> migrate(const std::vector<engine::MappedUser>& mappings, bool dest_token) {
    return migrate(mappings, dest_token, runner);
  }
  // Takes the runner as an argument so that a test can use one with another launcher. That runner
  // must write to this fixture's `reports`, because the results are read from there.
  std::vector<Strings> migrate(const std::vector<engine::MappedUser>& mappings, bool dest_token,
                               engine::MigrationRunner& by) {
    engine::MigrationConfig config;
    config.concurrent_threads = "2";
    nlohmann::json args = {
        {"workload", "public_folders"},        {"mappings", mappings_json(mappings)},
        {"config", engine::to_json(config)},   {"sourceAuth", source_auth_json()},
        {"destAuth", destination_auth_json()}, {"sourceOutlookToken", source_token()},
        {"sourceIsPersonal", false},           {"destIsPersonal", false}};
    // Without the flag the argument is left out altogether, not sent empty. `this->` is needed
    // because the parameter hides the method of the same name.
    if (dest_token) args["destOutlookToken"] = this->dest_token();
    // Earlier runs leave their reports in the store, so the count taken before the run marks where
    // the new ones begin.
    const auto before = reports.reports_with_live_durations().size();
    // The reports are read straight after this call, without waiting, so the helper relies on the
    // run being over when it returns.
    const auto answered = by.start_migration(base::CommandArgs(args, "start_migration"));
    EXPECT_TRUE(answered.has_value()) << answered.error();
    std::vector<Strings> out;
    const auto all = reports.reports_with_live_durations();
    for (auto i = before; i < all.size(); ++i) {
      // "Completed" describes the run, not its outcome. Reports whose entries say "Failed" or
      // "Skipped" pass this check as well, so the caller has to look at the entries.
      EXPECT_EQ(all[i].status, "Completed");
      Strings lines;
      for (const auto& e : all[i].logs) {
        lines.push_back(e.item_type + "|" + e.item_name + "|" + e.status + "|" +
                        e.error_message.value_or("(none)"));
      }
      out.push_back(lines);
    }
    return out;
  }

  // fetch_preview_data of "public_folders"; each row as "{id} | {title} | {subtitle} |
  // {preview_text} | {icon_type}".
  Result<Strings> preview(const std::string& mailbox, const std::string& token) {
    // "graph-token" is a fixed text that the fake cloud did not issue. The public-folder preview
    // has to work from the Outlook token and the admin address alone.
    const nlohmann::json args = {{"workload", "public_folders"},
                                 {"token", "graph-token"},
                                 {"adminEmail", mailbox},
                                 {"sourceOutlookToken", token}};
    auto page = registry::fetch_preview_data(base::CommandArgs(args, "fetch_preview_data"),
                                             preview_services);
    if (!page) return fail(page.error());
    EXPECT_TRUE((*page)["next_link"].is_null());
    Strings rows;
    for (const auto& item : (*page)["items"]) {
      // Some fields contain " | " themselves, so a folder row shows six parts for five fields.
      // Compare whole strings and do not split them.
      rows.push_back(item["id"].get<std::string>() + " | " + item["title"].get<std::string>() +
                     " | " + item["subtitle"].get<std::string>() + " | " +
                     item["preview_text"].get<std::string>() + " | " +
                     item["icon_type"].get<std::string>());
    }
    return rows;
  }

  // A public-folder tree as "path class items permissions", depth first.
  static Strings tree(const fake::EwsStore& store) {
    // Builds a snapshot for comparing two tenants. It reads the store directly, so the caller
    // holds cloud.lock(). Ids are left out because they may differ between tenants, and children
    // keep their stored order, so a different order makes the trees unequal.
    Strings out;
    // The lambda calls itself, which needs a named std::function captured by reference.
    std::function<void(const std::string&, const std::string&)> walk =
        [&](const std::string& id, const std::string& path) {
          for (const auto& child_id : store.folder(id)->children) {
            const auto* child = store.folder(child_id);
            const auto child_path = path + "/" + child->display_name;
            Strings subjects;
            // The list holds the MIME content of the items, so equal trees mean equal content as
            // well as equal counts. Dumping it as a JSON array keeps the item boundaries visible.
            for (const auto& item : child->items) subjects.push_back(item.mime_base64);
            out.push_back(child_path + " " + child->folder_class.value_or("-") + " " +
                          nlohmann::json(subjects).dump());
            walk(child_id, child_path);
          }
        };
    // The root itself gets no line. With an empty starting path its children become "/Finance",
    // then "/Finance/2024", and a tenant without folders gives an empty list.
    walk(store.public_root(), "");
    return out;
  }

  // The order of these members matters: they are constructed from top to bottom, and `reports`,
  // `runner` and `preview_services` use the ones declared above them.
  TempDir dir;
  RecordingSleeper sleeper;
  RecordingEventSink events;
  engine::ReportStore reports{
      dir.path() / engine::k_reports_file_name, {}, base::system_clock(), sleeper};
  base::Settings settings = cloud.settings();
  engine::MigrationRunner runner{
      engine::RunServices{events, reports, settings, dir.path(), base::system_clock(), sleeper,
                          registry::workload_table(), nullptr, &launcher}};
  net::HttpClient http;
  preview::Services preview_services{http, sleeper, settings, base::system_clock(), &launcher};
};

// The tree belongs to the organization and not to a mailbox, so two mappings must lead to one
// copy. The first mapping's report lists the created folders, parent before child, and the second
// is skipped with a pointer to the first.
TEST_F(PublicFolders, ARunCopiesTheTreeOnceForAllMappingsAndASecondRunAddsNothing) {
  seed_public_folders();
  const auto first = migrate({mapping("admin"), mapping("other")}, true);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], (Strings{"Public Folders|admin@source.example|Created Folder|Created PF "
                               "folder Finance",
                               "Public Folders|admin@source.example|Created Folder|Created PF "
                               "folder 2024",
                               "Public Folders|admin@source.example|Created Folder|Created PF "
                               "folder Caf\xC3\xA9",
                               "Public Folders|admin@source.example|Completed|(none)"}));
  EXPECT_EQ(first[1], (Strings{"Public Folders|other@source.example|Skipped|copied with "
                               "admin@source.example \xE2\x9E\x94 admin@dest.example"}));
  {
    // The lock is released with this block because another migration follows. At the end of the
    // test it can be held until the function returns.
    auto lock = cloud.lock();
    EXPECT_EQ(tree(destination()), tree(source()));
  }
  const auto progress = events.events_named("migration-progress");
  // Without this check an empty list would pass the loop unnoticed, and back() would be undefined.
  ASSERT_FALSE(progress.empty());
  for (const auto& event : progress) {
    EXPECT_EQ(event.json()["user"], "Public Folders");
    EXPECT_EQ(event.json()["item_migrated"], "Exchange PF");
  }
  EXPECT_EQ(progress.back().json()["progress"], 100.0);

  // The folders exist by now, so no "Created Folder" entries appear. The tree comparison after it
  // also shows that no item was copied a second time.
  const auto second = migrate({mapping("admin")}, true);
  EXPECT_EQ(second[0], (Strings{"Public Folders|admin@source.example|Completed|(none)"}));
  auto lock = cloud.lock();
  EXPECT_EQ(tree(destination()), tree(source()));
}

TEST_F(PublicFolders, AnAbsentTokenOrAMissingSidecarIsAFailureNeverACompletedCopy) {
  seed_public_folders();
  // The missing token becomes a "Failed" entry in the report. start_migration itself still
  // succeeds, as migrate() checks.
  const auto without_token = migrate({mapping("admin")}, false);
  EXPECT_EQ(without_token[0],
            (Strings{"Public Folders|admin@source.example|Failed|Missing Outlook tokens"}));

  // The launcher looks in an empty directory, so there is no sidecar to start. Everything else is
  // the same as in the fixture's runner, including the report store.
  TempDir empty;
  base::PosixProcessLauncher nowhere(empty.path());
  engine::MigrationRunner missing{
      engine::RunServices{events, reports, settings, dir.path(), base::system_clock(), sleeper,
                          registry::workload_table(), nullptr, &nowhere}};
  const auto unstarted = migrate({mapping("admin"), mapping("other")}, true, missing);
  ASSERT_EQ(unstarted[0].size(), 1u);
  // Only the start of the text is compared, because what follows is the reason the launch failed.
  // This entry is filed under the workload key and not under a mailbox, unlike the missing-token
  // entry above.
  EXPECT_TRUE(
      unstarted[0][0].starts_with("public_folders|Workload|Failed|Failed to spawn sidecar: "))
      << unstarted[0][0];
  // The run's one copy failed: the later mapping says so rather than trying again.
  EXPECT_EQ(unstarted[1], (Strings{"Public Folders|other@source.example|Skipped|copied with "
                                   "admin@source.example \xE2\x9E\x94 admin@dest.example, where "
                                   "it failed: 1 failed entry in that report"}));
  // Checked once at the end, this covers both failed runs: neither may leave a folder in the
  // destination.
  auto lock = cloud.lock();
  EXPECT_TRUE(tree(destination()).empty());
}

// In all four situations the call itself succeeds, and the rows tell what happened: an empty root,
// a filled tree, a refused token and a sidecar that cannot start.
TEST_F(PublicFolders, ThePreviewShowsEachFolderOrWhyThereIsNone) {
  const auto empty = preview(k_admin, source_token());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, (Strings{"empty_pf | No Public Folders Found | Root is empty |  | folder"}));

  seed_public_folders();
  const auto rows = preview(k_admin, source_token());
  ASSERT_TRUE(rows) << rows.error();
  // Nested folders are identified by their path, so the child of Finance is "Finance/2024". A
  // folder without a class shows "Class: Unknown", and one without permission entries of its own
  // shows "Permissions: Standard".
  EXPECT_EQ(
      *rows,
      (Strings{"Finance | Finance | 2 items | Class: IPF.Note | Permissions: 3 ACLs configured | "
               "folder",
               "Finance/2024 | Finance/2024 | 1 items | Class: Unknown | Permissions: Standard | "
               "folder",
               "Caf\xC3\xA9 | Caf\xC3\xA9 | 0 items | Class: IPF.Contact | Permissions: Standard | "
               "folder"}));

  // The lifetime is set before source_token() is called in the next line, so the token is already
  // expired when EWS receives it.
  cloud.set_token_lifetime(0);
  const auto expired = preview(k_admin, source_token());
  ASSERT_TRUE(expired) << expired.error();
  ASSERT_EQ(expired->size(), 1u);
  EXPECT_TRUE((*expired)[0].starts_with(
      "pf_error | Error fetching Public Folders | PF Preview failed: EWS refused the source "
      "token (HTTP 401 Unauthorized)"))
      << (*expired)[0];

  TempDir nowhere;
  base::PosixProcessLauncher missing(nowhere.path());
  // The services hold a plain pointer to a local launcher, so this part stays last in the test,
  // with no preview made after the launcher is gone. The token "t" does not matter because the
  // process does not start.
  preview_services.sidecar_launcher = &missing;
  const auto unstarted = preview(k_admin, "t");
  ASSERT_TRUE(unstarted) << unstarted.error();
  ASSERT_EQ(unstarted->size(), 1u);
  EXPECT_TRUE((*unstarted)[0].starts_with(
      "pf_error | Error fetching Public Folders | Failed to run Quorvel: "))
      << (*unstarted)[0];
}

}  // namespace
}  // namespace halvora::testing
