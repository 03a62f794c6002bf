// The SharePoint workload through the run against the fake cloud: the destination site holds the
// source's libraries (each in a library of its own name), lists with their columns and items,
// and pages with their content; nobody gains access; and a second run writes nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "halvora/base/atomic_file.hpp"
#include "halvora/engine/id_map_store.hpp"
#include "site_store.hpp"
#include "traffic.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Blob;
using fake::Fault;
using nlohmann::json;

// Seeds one site in each tenant of the fake cloud, runs the SharePoint workload between them and
// compares what the two sites then hold. The same readers flatten the source and the destination
// into plain maps or JSON, so an expected value is the source's own reading minus what the run
// leaves out. Report lines and the request log tell how the result came about. Seeding holds the
// cloud's lock in a block that ends before the run starts, and a test that runs twice clears the
// log in between, so that writes() speaks of the second run alone.
class SharePointTest : public WorkloadTest {
 protected:
  // The base fixture comes first, then the sites. Both have the same name and path, so only the
  // ids kept here tell them apart.
  void SetUp() override {
    WorkloadTest::SetUp();
    auto guard = cloud.lock();
    source_site = fake::add_site(cloud.source(), "Team", "team").object["id"];
    dest_site = fake::add_site(cloud.destination(), "Team", "team").object["id"];
  }

  // Looks the site up anew at each call and takes no lock. The result of the lookup is
  // dereferenced at once, so the id must belong to the tenant passed with it.
  fake::Site& site(fake::Tenant& tenant, const std::string& id) {
    return *tenant.state<fake::SiteStore>().find(id);
  }
  // The reference leads into the tenant's live state: pushing a drive or clearing the lists
  // through it changes what the fake site holds.
  fake::Site& source() { return site(cloud.source(), source_site); }
  fake::Site& destination() { return site(cloud.destination(), dest_site); }

  // Drive trees of a site's libraries, by library name.
  std::map<std::string, std::map<std::string, std::string>> libraries(fake::Tenant& tenant,
                                                                      const std::string& site_id) {
    // Names and ids are copied out under the lock, and the inner block gives the lock back before
    // drive_tree is called for each of them.
    std::vector<std::pair<std::string, std::string>> drives;
    {
      auto guard = cloud.lock();
      for (const auto& drive : site(tenant, site_id).drives) {
        drives.emplace_back(drive["name"], drive["id"]);
      }
    }
    std::map<std::string, std::map<std::string, std::string>> trees;
    // A library without files still gets its key, so a missing empty library shows in a
    // comparison. Two drives of one name would share a key, and the later tree would replace the
    // earlier.
    for (const auto& [name, id] : drives) trees[name] = drive_tree(tenant, "drive:" + id);
    return trees;
  }

  // Each list of a site that is not a library: its column names (with their type facet) and its
  // items' fields without the service's own.
  json lists_of(fake::Site& one) {
    auto guard = cloud.lock();
    json out = json::object();
    for (const auto& list : one.lists) {
      // Libraries also appear among a site's lists; their content is compared through libraries()
      // instead.
      if (list.object["list"]["template"] == "documentLibrary") continue;
      json columns = json::object();
      for (const auto& column : list.columns) {
        // A column is recorded under the facet it carries, so Hours with a "number" member becomes
        // {"Hours": "number"}. A column with none of these facets is left out of the result on
        // both sides.
        for (const auto* facet :
             {"text", "number", "choice", "dateTime", "personOrGroup", "lookup", "boolean"}) {
          if (column.contains(facet)) columns[column["name"].get<std::string>()] = facet;
        }
      }
      json items = json::array();
      for (const auto& item : list.items) {
        // A copy, so that the erasing below leaves the stored item as it is.
        auto fields = item["fields"];
        for (const auto* own :
             {"@odata.etag", "id", "Created", "Modified", "AuthorLookupId", "EditorLookupId"}) {
          fields.erase(own);
        }
        // Items keep the order of the list, and JSON arrays compare element by element, so a
        // changed order fails a test just as a lost or doubled item does.
        items.push_back(fields);
      }
      out[list.object["displayName"].get<std::string>()] = {{"columns", columns}, {"items", items}};
    }
    return out;
  }

  // Name, title, content and publishing level of each page of a site.
  std::map<std::string, json> pages_of(fake::Site& one) {
    auto guard = cloud.lock();
    std::map<std::string, json> out;
    for (const auto& page : one.pages) {
      // The braces make a JSON array, not an object, because the elements are not key and value
      // pairs; the publishing level is therefore at index 2. Each page must hold all of these
      // members, since reading a missing key of a const JSON object is undefined.
      out[page["name"]] = {page["title"], page["canvasLayout"], page["publishingState"]["level"]};
    }
    return out;
  }

  // Requests that write to a tenant (tokens aside), each as "{host} {method} {path}".
  std::vector<std::string> writes() {
    // Whatever is not a GET counts as a write, even a request that the service refuses.
    std::vector<std::string> out;
    for (const auto& request : cloud.log().all()) {
      if (request.host != "identity" && request.method != "GET")
        out.push_back(request.host + " " + request.method + " " + request.path);
    }
    return out;
  }

  // The mapping type for users carries a pair of sites here. The ids are those of SetUp, while the
  // addresses are fixed text that matches nothing in the fake cloud.
  engine::MappedUser site_mapping() const {
    return {source_site, "https://source/sites/team", dest_site, "https://destination/sites/team"};
  }

  std::string source_site;
  std::string dest_site;
};

// Two libraries hold the same path, Reports/q1.txt, with different content and length. If the run
// poured them into one library, one file would take the other's place and the trees would differ.
TEST_F(SharePointTest, LibrariesStayApartAndASecondRunWritesNothing) {
  {
    auto guard = cloud.lock();
    // The drive store knows a library's drive by "drive:" and its id, the same key that
    // libraries() builds when it reads the trees back.
    const auto documents = "drive:" + fake::default_drive_id(source());
    auto& drives = source_drive();
    const auto folder = drives.add_folder(documents, "root", "Reports");
    drives.add_file(documents, folder, "q1.txt", Blob::bytes("documents q1"));
    // The name holds a space and a '#'. Left unescaped in a URL, the '#' would start the fragment
    // and cut the request path short.
    const auto archive = fake::add_document_library(cloud.source(), source_site, "Archive #1");
    const auto archive_drive = "drive:" + archive.drive_id;
    const auto archived = drives.add_folder(archive_drive, "root", "Reports");
    drives.add_file(archive_drive, archived, "q1.txt", Blob::bytes("archived q1, longer"));
    fake::add_document_library(cloud.source(), source_site, "Site Pages");
    // Pushed straight into the site's drives, with a "system" member, to stand for a drive that
    // the run must pass over.
    source().drives.push_back(
        {{"id", "b!system"}, {"name", "Preservation Hold Library"}, {"system", json::object()}});
  }
  // Read before the run, then reduced by the two libraries that must not appear at the
  // destination. The map comparison is exact, so an extra library there fails the test too.
  auto expected = libraries(cloud.source(), source_site);
  expected.erase("Site Pages");
  expected.erase("Preservation Hold Library");

  // Asking for all versions draws the warning that must open the report; it does not stop the
  // latest versions from being copied.
  auto options = config();
  options.version_history = "All Versions";
  const auto first = run("sharepoint", options, {site_mapping()});
  EXPECT_EQ(libraries(cloud.destination(), dest_site), expected);
  const auto first_lines = lines(first.report_ids[0]);
  EXPECT_EQ(first_lines.front(),
            "Configuration|Version History|Warning|Standard API only migrates latest versions. "
            "Full version history requires specialized SP API.");
  EXPECT_TRUE(with_status(first.report_ids[0], "Failed").empty())
      << ::testing::PrintToString(first_lines);

  // Without this the writes of the first run would count against the second.
  cloud.log().clear();
  const auto second = run("sharepoint", config(), {site_mapping()});
  EXPECT_EQ(libraries(cloud.destination(), dest_site), expected);
  // The drive copy asks for each folder and takes the one there when the service refuses a
  // second of its name; nothing else is written.
  auto written = writes();
  std::erase_if(written, [](const std::string& one) { return one.ends_with("/children"); });
  EXPECT_EQ(written, std::vector<std::string>());
  // Folders are reported as migrated again although they were there already, but a file line here
  // would mean that its content was copied a second time.
  for (const auto& line : with_status(second.report_ids[0], "Migrated"))
    EXPECT_TRUE(line.starts_with("Folder|")) << line;
  EXPECT_TRUE(with_status(second.report_ids[0], "Failed").empty());
  expect_no_leaks();
}

TEST_F(SharePointTest, ListsPagesAndPermissionsReachTheDestinationOnce) {
  // One section, one column and two parts: text in innerHtml, and an image with its type and
  // properties. The additional braces around a single object turn it into an array of one element,
  // so removing a pair changes the shape of the layout.
  const json web_parts = {
      {"horizontalSections",
       {{{"id", "1"},
         {"layout", "oneColumn"},
         {"columns",
          {{{"id", "1"},
            {"width", 12},
            {"webparts",
             {{{"id", "6f9230af"}, {"innerHtml", "<p><b>Welcome</b></p>"}},
              {{"id", "73d07dde"},
               {"webPartType", "d1d91016-032f-456d-98a4-721247c305e8"},
               {"data", {{"title", "Image"}, {"properties", {{"altText", "Logo"}}}}}}}}}}}}}}};
  {
    auto guard = cloud.lock();
    auto& tasks = fake::add_list(cloud.source(), source_site, "Tasks");
    fake::add_list_column(tasks, "Priority", "choice", {{"choices", {"High", "Low"}}});
    fake::add_list_column(tasks, "Hours", "number", json::object());
    // Owner, Related and the hidden Legacy are the columns that must not arrive. The first two
    // must be named in the list's warning.
    fake::add_list_column(tasks, "Owner", "personOrGroup", json::object());
    fake::add_list_column(tasks, "Related", "lookup", {{"listId", "x"}, {"columnName", "Title"}});
    fake::add_list_column(tasks, "Legacy", "text", json::object())["hidden"] = true;
    fake::add_list_item(tasks, {{"Title", "Plan"}, {"Priority", "High"}, {"Hours", 3}});
    // The values of Owner and Related are stored under the column name with "LookupId" added. The
    // Attachments flag is what puts "Build" into the warning's list of items.
    fake::add_list_item(tasks, {{"Title", "Build"},
                                {"Priority", "Low"},
                                {"OwnerLookupId", "12"},
                                {"RelatedLookupId", "4"},
                                {"Attachments", true}});
    // Brings the list to 207 items, all compared in order. Step 0 has 0 hours, so a zero must
    // arrive as a value and not be taken for an empty field.
    for (int i = 0; i < 205; ++i) {
      fake::add_list_item(tasks, {{"Title", "Step " + std::to_string(i)}, {"Hours", i}});
    }
    fake::add_list(cloud.source(), source_site, "Workflow History").object["list"]["hidden"] = true;
    // An ordinary list whose name begins like the Site Pages library. It must be copied, so a rule
    // that skips by the start of a name would fail here.
    fake::add_list(cloud.source(), source_site, "Site Pages Archive");
    fake::add_site_page(cloud.source(), source_site, "Home.aspx", {{"canvasLayout", web_parts}});
    fake::add_site_page(cloud.source(), source_site, "Draft.aspx",
                        {{"publishingState", {{"level", "checkout"}}}});
    fake::add_site_permission(cloud.source(), source_site, "Payroll Sync", {"read", "write"});
  }

  const auto first = run("sharepoint", config(), {site_mapping()});
  const auto report = first.report_ids[0];

  auto expected = lists_of(source());
  expected.erase("Workflow History");
  // Person and lookup columns index the source site; the hidden column is the service's own.
  for (auto& [name, list] : expected.items()) {
    // Erasing a key that is absent does nothing, so the same loop serves the lists that never had
    // these columns. The binding refers into the expected value, so the change is made there.
    for (const auto* gone : {"Owner", "Related", "Legacy"}) list["columns"].erase(gone);
    for (auto& item : list["items"]) {
      for (const auto* gone : {"OwnerLookupId", "RelatedLookupId", "Attachments"}) item.erase(gone);
    }
  }
  EXPECT_EQ(lists_of(destination()), expected);

  auto expected_pages = pages_of(source());
  expected_pages["Draft.aspx"][2] = "checkout";
  EXPECT_EQ(pages_of(destination()), expected_pages);
  // The app's grant at the source becomes a report line for a person to act on, never a grant at
  // the destination.
  EXPECT_TRUE(destination().permissions.empty());

  const auto all = lines(report);
  for (const auto* line :
       {"List|Tasks|Warning|Person, group and lookup columns not copied (their values are ids of "
        "the source site's users and lists): Owner, Related. Attachments not copied (Graph "
        "cannot copy them), items: Build",
        "List|Tasks|Migrated|", "List|Site Pages Archive|Migrated|", "Page|Home.aspx|Migrated|",
        "Page|Draft.aspx|Migrated|", "Permission|Payroll Sync|Manual Action Required|read, write",
        "Permission|Users, groups and items|Manual Action Required|User, group and item "
        "permissions are not copied: grant them at the destination site"}) {
    // These lines must match in full, so the empty last field of "Migrated" matters: an added
    // remark would fail the test.
    EXPECT_NE(std::ranges::find(all, line), all.end()) << line;
  }
  EXPECT_TRUE(with_status(report, "Failed").empty()) << ::testing::PrintToString(all);
  std::vector<std::string> statuses;
  for (const auto& event : progress_events()) statuses.push_back(event["status"]);
  for (const auto* status : {"Starting SharePoint Migration", "Migrating List: Tasks",
                             "Migrating Page: Home.aspx", "Migrating Site Permissions"}) {
    EXPECT_NE(std::ranges::find(statuses, status), statuses.end()) << status;
  }
  // The hidden list is not even announced, which shows more than its absence at the destination.
  EXPECT_EQ(std::ranges::find(statuses, "Migrating List: Workflow History"), statuses.end());

  cloud.log().clear();
  const auto second = run("sharepoint", config(), {site_mapping()});
  EXPECT_EQ(lists_of(destination()), expected);
  EXPECT_EQ(pages_of(destination()), expected_pages);
  // No folder was seeded in this test, so unlike the library test nothing has to be filtered out:
  // the second run must only read.
  EXPECT_EQ(writes(), std::vector<std::string>());
  EXPECT_TRUE(with_status(second.report_ids[0], "Migrated").empty());
  EXPECT_TRUE(with_status(second.report_ids[0], "Failed").empty());
}

// Earlier versions kept which destination item each source item became in a file of its own:
// a run over the same sites finds those copies, copies only the item it lacks, and keeps the
// file as it was.
TEST_F(SharePointTest, TheListItemsAnEarlierVersionCopiedAreNotCopiedAgain) {
  // The ids are copied into these strings because the references to the lists end with the locked
  // block, while the mapping file is written after it.
  std::string source_list;
  std::string dest_list;
  std::vector<std::string> copies;
  {
    auto guard = cloud.lock();
    auto& notes = fake::add_list(cloud.source(), source_site, "Notes");
    for (const auto* title : {"One", "Two", "Three"})
      fake::add_list_item(notes, {{"Title", title}});
    auto& copied = fake::add_list(cloud.destination(), dest_site, "Notes");
    for (const auto* title : {"One", "Two"}) {
      copies.push_back(fake::add_list_item(copied, {{"Title", title}})["id"]);
    }
    source_list = notes.object["id"];
    dest_list = copied.object["id"];
  }
  std::string earlier;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // The key is itself a JSON array in text form: source site, source list, source item,
    // destination site, destination list. The source items are numbered from 1 in the order added,
    // so i = 0 gives "1", the item "One", paired with copies[0].
    const auto key =
        json::array({source_site, source_list, std::to_string(i + 1), dest_site, dest_list}).dump();
    earlier += json{{"key", key}, {"id", copies[i]}}.dump() + "\n";
  }
  const auto file = dir.path() / engine::k_list_items_file_name;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the run reads it.
  std::ofstream(file) << earlier;

  auto options = config();
  options.content_to_migrate = {"Document Libraries & Files", "Generic Lists & Items",
                                "Folder Structure & Hierarchy", "Item Level Permissions"};
  const auto all = lines(run("sharepoint", options, {site_mapping()}).report_ids[0]);
  for (const auto* line :
       {"List Item|One|Skipped|Already copied by an earlier run",
        "List Item|Two|Skipped|Already copied by an earlier run", "List Item|Three|Migrated|"}) {
    EXPECT_NE(std::ranges::find(all, line), all.end()) << line << "\n"
                                                       << ::testing::PrintToString(all);
  }
  // Copying everything again would give five items instead of three.
  EXPECT_EQ(lists_of(destination())["Notes"]["items"],
            json::array({{{"Title", "One"}}, {{"Title", "Two"}}, {{"Title", "Three"}}}));
  // The text must be equal byte for byte: the run reads this file but does not add the entry for
  // "Three" to it.
  EXPECT_EQ(base::read_small_file(file), earlier);
}

TEST_F(SharePointTest, ContentChoicesGateListsAndPermissions) {
  {
    auto guard = cloud.lock();
    fake::add_list_item(fake::add_list(cloud.source(), source_site, "Contacts"), {{"Title", "A"}});
    fake::add_site_permission(cloud.source(), source_site, "Backup App", {"read"});
  }
  auto options = config();
  // The second choice is in lower case and must not switch the lists on, so choices are compared
  // with their exact case. The choice for permissions is missing altogether.
  options.content_to_migrate = {"Document Libraries & Files", "generic lists & items"};
  const auto report = run("sharepoint", options, {site_mapping()}).report_ids[0];
  EXPECT_FALSE(lists_of(destination()).contains("Contacts"));
  for (const auto& line : lines(report)) EXPECT_FALSE(line.starts_with("Permission|")) << line;
  // The permissions are not even asked for, rather than read and then left unreported.
  EXPECT_EQ(cloud.log().count("graph", "GET", ".*/permissions"), 0U);
}

// A fault on the way gives an honest entry, and what could be copied is copied once.
TEST_F(SharePointTest, FaultsGiveHonestEntries) {
  struct Row {
    const char* name;
    Fault fault;
    std::vector<std::string> expected;  // starts of lines that the report must hold
    std::size_t items_at_destination;
  };
  // A count of -1 keeps a fault on for every matching request. The single 500 on list creation is
  // final for that list, whereas four 429 answers are waited out and both items still arrive, once
  // each.
  const std::vector<Row> rows = {
      {"item listing refused",
       Fault::status(500).on("graph", "GET", ".*/lists/[^/]+/items").times(-1),
       {"List|Notes|Failed|Could not list the list's items at the source: API Error 500 Internal "
        "Server Error: "},
       0},
      {"list creation refused",
       Fault::status(500).on("graph", "POST", ".*/sites/[^/]+/lists").times(1),
       {"List|Notes|Failed|Failed to POST list: API Error 500 Internal Server Error: "},
       0},
      {"429 storm on item creation",
       Fault::status(429).retry_after("1").on("graph", "POST", ".*/items").times(4),
       {"List Item|One|Migrated|", "List Item|Two|Migrated|", "List|Notes|Migrated|"},
       2},
      {"pages refused: the permissions step still follows",
       Fault::status(403).on("graph", "GET", "/beta/sites/[^/]+/pages").times(1),
       {"Page|Pages|Failed|Could not list the site's pages at the source: API Error 403 "
        "Forbidden: ",
        "Permission|Users, groups and items|Manual Action Required|"},
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      auto guard = cloud.lock();
      // The rows share one fixture, so each starts from a fresh source list, and the destination
      // is cut back to its first list. Otherwise the "Notes" copied for the 429 row would still be
      // there for the next.
      source().lists.clear();
      destination().lists.resize(1);
      auto& notes = fake::add_list(cloud.source(), source_site, "Notes");
      fake::add_list_item(notes, {{"Title", "One"}});
      fake::add_list_item(notes, {{"Title", "Two"}});
    }
    cloud.faults().add(row.fault);
    auto options = config();
    options.content_to_migrate = {"Generic Lists & Items", "Item Level Permissions"};
    const auto all = lines(run("sharepoint", options, {site_mapping()}).report_ids[0]);
    for (const auto& line : row.expected) {
      const auto found =
          std::ranges::find_if(all, [&](const std::string& one) { return one.starts_with(line); });
      EXPECT_NE(found, all.end()) << line << "\n" << ::testing::PrintToString(all);
    }
    // Where the list was never created, [] on the returned JSON yields null, and the size of null
    // is 0, so the refused creation needs no case of its own.
    EXPECT_EQ(lists_of(destination())["Notes"]["items"].size(), row.items_at_destination);
    // A fault without a limit would otherwise reach into the next row. The checks above are all
    // EXPECT, so this line runs even after a failed one.
    cloud.faults().clear();
  }
}

}  // namespace
}  // namespace halvora::testing
