/*
 * Runs the engine's delta pass over HTTP against a small versioned collection and checks what it
 * hands over and which link it leaves in the store. Each test adds items, which raises the
 * collection's version, and calls `pass` one or more times; the route answers from the same items,
 * and the store carries the link from one pass to the next. The tests cover a pass that continues
 * from a link, failed elements, an expired link, a server error partway and a link to another
 * host. What a test expects of a later pass depends on the version the earlier one ended at.
 */
#include "halvora/engine/delta_pages.hpp"

#include <gtest/gtest.h>

#include <set>

#include "cloud_fixture.hpp"
#include "halvora/base/atomic_file.hpp"
#include "temp_dir.hpp"

namespace halvora::engine {
namespace {

using nlohmann::json;

// A delta collection on the fake Graph host: "/v1.0/test/items/delta" pages its items two at a
// time and ends with a delta link that carries the collection's version; a pass from such a link
// gives only the items changed after it. A version in `expired` is refused with 410 Gone.
class DeltaPagesTest : public testing::CloudTest {
 protected:
  struct Item {
    std::string id;
    int version;
  };

  // The route reads the items under the cloud's lock: they are let go under it too.
  ~DeltaPagesTest() override {
    // The lock lasts to the end of this body, which runs before the members themselves are
    // destroyed.
    auto lock = cloud.lock();
    m_items.clear();
    m_expired.clear();
  }

  void SetUp() override {
    cloud.graph().route("GET", R"(/v1.0/test/items/delta)", [this](fake::Call& call) {
      const std::string since = call.query("deltatoken");
      // Without a token the pass starts at version 0, which is below the version of every added
      // item, so all of them count as changed.
      const int from_version = since.empty() ? 0 : std::stoi(since);
      // The test for an empty token keeps a first pass answerable even if version 0 were in the
      // expired set.
      if (m_expired.contains(from_version) && !since.empty()) {
        call.reply_error(410, "resyncRequired", "The delta token has expired.");
        return;
      }
      std::vector<json> changed;
      for (const auto& item : m_items) {
        if (item.version > from_version) changed.push_back({{"id", item.id}});
      }
      // `skip` counts within the changed items, not within the whole collection.
      const int skip = call.query("skip").empty() ? 0 : std::stoi(call.query("skip"));
      json page = {{"value", json::array()}};
      // The second bound cuts the last page short: with five changed items and skip 4, only index
      // 4 is sent.
      for (int i = skip; i < skip + 2 && i < static_cast<int>(changed.size()); ++i) {
        page["value"].push_back(changed[static_cast<std::size_t>(i)]);
      }
      const std::string base = cloud.graph().base_url() + "/v1.0/test/items/delta?";
      // The next link repeats the token, so that later pages select from the same changes as the
      // first one; without it, page two would skip within the whole collection.
      const std::string token = since.empty() ? "" : "deltatoken=" + since + "&";
      // Five changed items give skip 0, 2 and 4, and the last has 6 < 5 false, so it ends the
      // pass. With four, skip 2 gives 4 < 4 false: a full last page is not followed by an empty
      // one.
      if (skip + 2 < static_cast<int>(changed.size())) {
        page["@odata.nextLink"] = base + token + "skip=" + std::to_string(skip + 2);
      } else {
        // The token is the collection's version at the last page, so the items just listed are not
        // above it and stay out of the next pass.
        page["@odata.deltaLink"] = base + "deltatoken=" + std::to_string(m_version);
      }
      call.reply_json(200, page);
    });
  }

  void add_items(int count) {
    auto lock = cloud.lock();
    // Raised before the items are made: one call is one version, however many items it adds, and
    // the first call gives version 1.
    ++m_version;
    for (int i = 0; i < count; ++i) {
      // Ids run on over calls: after five items the next is "item-5".
      m_items.push_back({"item-" + std::to_string(m_items.size()), m_version});
    }
  }
  void expire_version(int version) {
    auto lock = cloud.lock();
    m_expired.insert(version);
  }

  // One pass that records the pages it was handed, and in `listings` what each page was said
  // to list; `failing` pages report a failed element.
  Status pass(std::vector<std::vector<std::string>>& pages, int failing_page = -1) {
    listings.clear();
    return fetch_delta_pages(
        graph::Service(connection, *source), first_url(), key, store, log,
        [&](DeltaListing listing, std::vector<json> values) -> Result<PageApplied> {
          // A set, so that a pass whose pages were all announced alike leaves exactly one entry.
          listings.insert(listing);
          std::vector<std::string> ids;
          for (const auto& value : values) ids.push_back(value["id"]);
          pages.push_back(ids);
          return static_cast<int>(pages.size()) - 1 == failing_page ? PageApplied::some_failed
                                                                    : PageApplied::every_element;
        });
  }

  std::string first_url() const { return settings.graph_url + "/v1.0/test/items/delta"; }

  std::set<DeltaListing> listings;  // of the last pass
  std::vector<Item> m_items;
  std::set<int> m_expired;
  int m_version = 0;

  // The order of these members matters: the directory and the sleeper exist before the stores that
  // use them, the report before its id, and both before the log.
  testing::TempDir dir;
  testing::RecordingSleeper store_sleeper;
  ReportStore reports{dir.path() / "migration_reports.json", {}, clock, store_sleeper};
  DeltaStore store{dir.path() / "delta_tokens.json", {}};
  std::string report_id =
      reports.add_report({"mailboxes", "a ➔ b", "Business", "Business", {}, ""});
  DeltaPassLog log{reports, report_id, "Folder", "Inbox"};
  std::string key = "mail_msg_source_inbox_to_dest";
  std::unique_ptr<auth::SharedCredential> source = source_credential();
};

TEST_F(DeltaPagesTest, FirstPassStoresTheLinkAndTheNextStartsFromIt) {
  add_items(5);
  std::vector<std::vector<std::string>> pages;
  ASSERT_TRUE(pass(pages).has_value());
  // Handed over page by page, as they arrived.
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{
                       {"item-0", "item-1"}, {"item-2", "item-3"}, {"item-4"}}));
  EXPECT_EQ(listings, std::set{DeltaListing::whole_collection});
  // Five items came from one add_items call, hence version 1.
  EXPECT_EQ(store.get_delta_link(key).value(),
            cloud.graph().base_url() + "/v1.0/test/items/delta?deltatoken=1");
  EXPECT_NE(base::read_small_file(dir.path() / "delta_tokens.json").value().find("deltatoken=1"),
            std::string::npos);

  // The new item has version 2, and the stored token 1 leaves out the first five.
  add_items(1);
  pages.clear();
  ASSERT_TRUE(pass(pages).has_value());
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"item-5"}}));
  EXPECT_EQ(listings, std::set{DeltaListing::changes});
  EXPECT_EQ(store.get_delta_link(key).value(),
            cloud.graph().base_url() + "/v1.0/test/items/delta?deltatoken=2");
}

TEST_F(DeltaPagesTest, ElementsThatFailedAreOfferedAgain) {
  add_items(3);
  std::vector<std::vector<std::string>> pages;
  // Page 1 is the second page, which holds only "item-2".
  ASSERT_TRUE(pass(pages, /*failing_page=*/1).has_value());
  EXPECT_FALSE(store.get_delta_link(key).has_value());

  // With no link stored, the pass begins at the first URL, and the two items that were applied
  // come again along with the failed one.
  pages.clear();
  ASSERT_TRUE(pass(pages).has_value());
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"item-0", "item-1"}, {"item-2"}}));
  EXPECT_TRUE(store.get_delta_link(key).has_value());
}

TEST_F(DeltaPagesTest, ARefusedLinkIsDroppedAndThePassStartsAgainWithOneWarning) {
  add_items(3);
  std::vector<std::vector<std::string>> pages;
  ASSERT_TRUE(pass(pages).has_value());
  // Version 1 is the one in the link just stored, so the next request with it is answered 410.
  expire_version(1);

  pages.clear();
  ASSERT_TRUE(pass(pages).has_value());
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"item-0", "item-1"}, {"item-2"}}));
  // Started again from the first URL: the whole collection, not changes.
  EXPECT_EQ(listings, std::set{DeltaListing::whole_collection});
  const auto logs = reports.reports_with_live_durations().front().logs;
  // The restart is not silent, yet it is one entry in the report and not one for each page.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].status, "Warning");
  EXPECT_EQ(logs[0].item_name, "Inbox");
  EXPECT_NE(logs[0].error_message->find("410 Gone"), std::string::npos);
  // Nothing was added in between, so the restarted pass ends at version 1 again and its link reads
  // like the refused one.
  EXPECT_EQ(store.get_delta_link(key).value(),
            cloud.graph().base_url() + "/v1.0/test/items/delta?deltatoken=1");
}

TEST_F(DeltaPagesTest, AFailedPassKeepsTheStoredLink) {
  add_items(5);
  std::vector<std::vector<std::string>> pages;
  ASSERT_TRUE(pass(pages).has_value());
  const auto link = store.get_delta_link(key).value();
  // Four changes fill two pages, so the pass needs a second request, and the fault is set to come
  // after the first.
  add_items(4);
  cloud.faults().add(
      fake::Fault::status(500).on("graph", "GET", "/v1.0/test/items/delta").after(1));

  pages.clear();
  const auto result = pass(pages);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().text.starts_with("API Error 500 Internal Server Error"))
      << result.error();
  // The link still stands at version 1, from which all four new items would be listed again.
  EXPECT_EQ(store.get_delta_link(key).value(), link);
  EXPECT_TRUE(reports.reports_with_live_durations().front().logs.empty());
}

TEST_F(DeltaPagesTest, AStoredLinkToAnotherHostIsNotFollowed) {
  add_items(1);
  // The path is the right one and only the host differs, so the origin alone has to rule the link
  // out.
  ASSERT_TRUE(store.save_delta_link(key, cloud.download().base_url() + "/v1.0/test/items/delta")
                  .has_value());
  std::vector<std::vector<std::string>> pages;
  ASSERT_TRUE(pass(pages).has_value());
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"item-0"}}));
  EXPECT_EQ(listings, std::set{DeltaListing::whole_collection});
  EXPECT_EQ(cloud.log().count("download", "", ".*"), 0u);
}

}  // namespace
}  // namespace halvora::engine
