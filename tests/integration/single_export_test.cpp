// The single exports against the fake Power BI and Power Platform: the package lands in the
// user's download folder under a name that stays there, with the service's bytes, and a refusal
// is the call's rejection with the service's note.
#include "halvora/export/single_export.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cloud_fixture.hpp"
#include "powerbi_store.hpp"
#include "temp_dir.hpp"

namespace halvora::exports {
namespace {

using Body = Result<nlohmann::ordered_json> (*)(const base::CommandArgs&, const ExportServices&);

// Binary mode keeps the bytes unchanged for an exact comparison. A file that cannot be opened
// reads as an empty string, so a missing package shows up as a content mismatch.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The control bytes at the front would expose a save that treats the package as text.
const std::string k_pbix = std::string("PK\x03\x04", 4) + "report body";

// Points HOME at a temporary folder, so the exports resolve their download folder inside it and
// leave the real user's folders alone.
class SingleExportTest : public testing::CloudTest {
 protected:
  void SetUp() override {
    // The download folder that the desktop names in user-dirs.dirs.
    std::filesystem::create_directories(home.path() / ".config");
    // Deliberately not called Downloads: files turn up here only if the setting in user-dirs.dirs
    // was read. The $HOME in that setting is written literally and has to be expanded by the code
    // under test.
    std::filesystem::create_directories(home.path() / "Fetched");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before an export can look for it.
    std::ofstream(home.path() / ".config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    setenv("HOME", home.path().c_str(), 1);
    // When set, this variable takes the place of $HOME/.config, and the file written above would
    // not be found.
    unsetenv("XDG_CONFIG_HOME");
  }

  // The three exports share one signature, so one helper serves them all; "single_export" is just
  // the label given to CommandArgs.
  Result<nlohmann::ordered_json> call(Body body, nlohmann::json args) {
    return body(base::CommandArgs(args, "single_export"), services);
  }
  std::filesystem::path downloads() const { return home.path() / "Fetched"; }

  testing::TempDir home;
  // Built from the fixture's own clock and sleeper, so waits are recorded by the sleeper and can
  // be checked afterwards.
  ExportServices services{settings, clock, sleeper};
};

TEST_F(SingleExportTest, EachExportSavesTheServicesBytesWithTheSourcesOwnAudience) {
  {
    // The lock covers the direct changes to the fake's state and ends with this block, before the
    // exports send their requests.
    auto guard = cloud.lock();
    auto& store = cloud.source().state<fake::PowerBiStore>();
    store.add_report(cloud.source(), "Q1/Q2: Sales", fake::Blob::bytes(k_pbix));
    cloud.source().collection("power_apps").add({{"name", "app-1"}});
    cloud.source().collection("flows").add({{"name", "flow-1"}});
    cloud.source().collection("packages").add({{"id", "flow-1"}, {"content", "flow package"}});
  }
  struct Case {
    Body body;
    const char* id;
    const char* name;
    const char* file;
    std::string bytes;
  };
  // Slash, colon and hyphen each become an underscore, while spaces and accented letters stay:
  // "Q1/Q2: Sales" is saved as "Q1_Q2_ Sales.pbix". An empty name falls back to "Unnamed_Flow".
  // Each kind adds its own ending. The app's expected bytes are the fake's JSON for the app, which
  // was stored under name app-1 and given the id id-1.
  const Case cases[] = {
      {export_powerbi_report, "report-1", "Q1/Q2: Sales", "Q1_Q2_ Sales.pbix", k_pbix},
      {export_power_app, "app-1", "Budget-App \xC3\xA9t\xC3\xA9 2",
       "Budget_App \xC3\xA9t\xC3\xA9 2_Solution.zip", R"({"id":"id-1","name":"app-1"})"},
      {export_power_automate_flow, "flow-1", "", "Unnamed_Flow.zip", "flow package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The page's token is no valid one, yet each export succeeds, so with sourceAuth present the
    // command must get its own token for the service.
    const auto answer = call(c.body, {{"id", c.id},
                                      {"name", c.name},
                                      {"token", "graph-token-from-the-page"},
                                      {"sourceAuth", testing::source_auth_json()}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto path = downloads() / c.file;
    EXPECT_EQ(answer->dump(),
              nlohmann::ordered_json({{"success", true},
                                      {"message", "Successfully exported to " + path.string()},
                                      {"path", path.string()}})
                  .dump());
    EXPECT_EQ(read_bytes(path), c.bytes);
  }
  // Nothing but the three packages: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads()), {}), 3);
}

TEST_F(SingleExportTest, RefusalsRejectTheCallWithTheServicesNoteAndWriteNothing) {
  {
    auto guard = cloud.lock();
    cloud.source().state<fake::PowerBiStore>().add_report(cloud.source(), "Sales",
                                                          fake::Blob::bytes(k_pbix));
  }
  // The same note follows every refused report export here, whether the status is 401 or 404.
  const std::string powerbi_note =
      ". Note: Microsoft API strictly requires a Power BI Premium or PPU capacity to export .pbix "
      "files via API. If you have a standard Pro license, please use the Bulk Upload tool instead.";
  // A genuine token of the source tenant but for the Graph audience, so the refusal comes from the
  // audience and not from a malformed token.
  const auto graph_token = cloud.issue_token(fake::k_source_tenant, fake::k_graph_resource);
  struct Case {
    const char* label;
    Body body;
    nlohmann::json args;
    std::string error;
  };
  // The first case has no sourceAuth, which leaves the page's token as the one that is sent. The
  // app id holds slashes and dots to show that it cannot change the request path: "app/../x" has
  // to arrive as app%2F..%2Fx.
  const Case cases[] = {
      // The page's Graph token is refused by Power BI.
      {"graph token",
       export_powerbi_report,
       {{"id", "report-1"}, {"name", "Sales"}, {"token", graph_token}},
       "Export failed with status: 401 Unauthorized" + powerbi_note},
      {"unknown report",
       export_powerbi_report,
       {{"id", "report-9"},
        {"name", "Sales"},
        {"token", ""},
        {"sourceAuth", testing::source_auth_json()}},
       "Export failed with status: 404 Not Found" + powerbi_note},
      {"unknown app",
       export_power_app,
       {{"id", "app/../x"},
        {"name", "A"},
        {"token", ""},
        {"sourceAuth", testing::source_auth_json()}},
       "Export failed with status: 404 Not Found. (Note: Exporting Canvas apps requires specific "
       "ALM setup or manual package creation via Maker portal)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = call(c.body, c.args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, c.error);
  }
  // Checked after all the refusals together, so neither an error body nor a temporary file was
  // left by one of them.
  EXPECT_TRUE(std::filesystem::is_empty(downloads()));
  // The id went as one path segment.
  EXPECT_EQ(
      cloud.log().count(
          "powerapps", "POST",
          R"(/providers/Microsoft\.BusinessAppPlatform/environments/default/apps/app%2F\.\.%2Fx/export)"),
      1u);
}

TEST_F(SingleExportTest, ThrottlingIsWaitedOutAndACutDownloadLeavesTheOldFile) {
  {
    auto guard = cloud.lock();
    cloud.source().state<fake::PowerBiStore>().add_report(cloud.source(), "Sales",
                                                          fake::Blob::generated(200'000, 7));
  }
  // An earlier package under the very name the export will use, so a failed download has something
  // to damage.
  std::ofstream(downloads() / "Sales.pbix") << "earlier export";
  const nlohmann::json args = {{"id", "report-1"},
                               {"name", "Sales"},
                               {"token", ""},
                               {"sourceAuth", testing::source_auth_json()}};

  // The body breaks off after 50,000 of 200,000 bytes, when a part of the file has already
  // arrived.
  cloud.faults().add(fake::Fault::cut_body_after(50'000).on("powerbi", "GET", ".*/Export"));
  const auto cut = call(export_powerbi_report, args);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(read_bytes(downloads() / "Sales.pbix"), "earlier export");
  // One entry means that just the old file is there and the partial download was removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads()), {}), 1);

  // Two refusals with Retry-After 4, so the third request gets the package.
  cloud.faults().add(
      fake::Fault::status(429).retry_after("4").on("powerbi", "GET", ".*/Export").times(2));
  const auto answer = call(export_powerbi_report, args);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(read_bytes(downloads() / "Sales.pbix").size(), 200'000u);
  // The sleeper has recorded since the start of the test, so exactly two waits of four seconds
  // also show that the cut download caused none.
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(4),
                                                                     std::chrono::seconds(4)}));
}

}  // namespace
}  // namespace halvora::exports
