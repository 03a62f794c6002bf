/*
 * Checks the JSON text of the report file in both directions: report_list_text writes a list and
 * read_report_list parses it from a stream. Two sample reports, one full and one sparse, feed the
 * writer; what it produces is compared with fixed text, read back, or damaged in one place to see
 * the reader refuse it. The reader is lenient about layout, member order and unknown members, but
 * a single fault loses the whole list. The last test looks at the separate JSON value made for a
 * page.
 */
#include "halvora/engine/report_file.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace halvora::engine {
namespace {

// Three bytes that form a single UTF-8 character; the first two alone are an incomplete sequence,
// which a test below uses as invalid input.
const char* const k_arrow = "\xE2\x9E\x94";

// The refusal cases search the written text for parts of this config: deltaMigration must stay
// true, and dateTo, left at its default, must be written as an empty text.
MigrationConfig sample_config() {
  MigrationConfig config;
  config.delta_migration = true;
  config.items_to_migrate = {"Mails", "Rules & Permissions"};
  config.concurrent_threads = "High Performance";
  config.error_threshold = "Stop after 100 errors";
  config.migrate_security_baselines = false;
  return config;
}

MigrationReport run_report() {
  // The values double as search anchors for the refusal cases, so changing the id, the count of 2
  // or a text such as Hello means changing those cases too. The second entry holds a quote, a
  // backslash and a tab, which JSON must escape. `started` is not among the written members, so a
  // value there could not come back from a file.
  return {
      .id = "0b0e8c1e-5d3f-4a52-9b1c-2f0a7e6d4c31",
      .workload = "mailboxes",
      .mapping = std::string("a@src.example ") + k_arrow + " b@dst.example",
      .source_type = "Business",
      .dest_type = "Personal",
      .config = sample_config(),
      .items_count = 2,
      .data_size = "Calculating...",
      .status = "Completed",
      .duration = "62m 5s",
      .logs = {{"2024-03-01 10:00:00", "Message", "Hello", "Migrated", std::nullopt},
               {"2024-03-01 10:00:01", "Message", "Quote \" and \\ and \t", "Failed",
                "API Error 400 Bad Request: {\"error\":1}"},
               {"2024-03-01 10:00:02", "Folder", "Umlaut \xC3\xA4", "Skipped", "exists"}},
      .started = std::nullopt,
  };
}

// The sparse counterpart: no config and an entry without an error, so both must be written as null
// rather than left out.
MigrationReport custom_report() {
  return {
      .id = "6f1c2a9e-0d4b-4e3a-8f5d-1b2c3d4e5f60",
      .workload = "Power BI Export",
      .mapping = "Source",
      .source_type = "Local System",
      .dest_type = "Power BI API",
      .config = std::nullopt,
      .items_count = 0,
      .data_size = "0 MB",
      .status = "In Progress",
      .duration = "0m 0s",
      .logs = {{"2024-03-01 10:00:00", "Power BI Report", "Sales", "Skipped", std::nullopt}},
      .started = std::nullopt,
  };
}

Result<std::vector<MigrationReport>> read_text(const std::string& text) {
  std::istringstream in(text);
  return read_report_list(in);
}

TEST(ReportListText, IsCompactInTheFixedMemberOrder) {
  // An empty list is still a valid document; empty input is not, as the refusal cases show.
  EXPECT_EQ(report_list_text({}), "[]");
  EXPECT_EQ(report_list_text({custom_report()}),
            R"([{"id":"6f1c2a9e-0d4b-4e3a-8f5d-1b2c3d4e5f60","workload":"Power BI Export",)"
            R"("mapping":"Source","source_type":"Local System","dest_type":"Power BI API",)"
            R"("config":null,"items_count":0,"data_size":"0 MB","status":"In Progress",)"
            R"("duration":"0m 0s","logs":[{"timestamp":"2024-03-01 10:00:00",)"
            R"("item_type":"Power BI Report","item_name":"Sales","status":"Skipped",)"
            R"("error_message":null}]}])");
}

TEST(ReportListText, WritesNonAsciiAsUtf8AndReplacesInvalidBytes) {
  auto report = run_report();
  // The last two bytes begin a three-byte character that is not finished. The writer puts one
  // replacement character, the bytes EF BF BD, in place of both instead of failing.
  report.logs[0].item_name = "cut in half \xE2\x9E";
  const auto text = report_list_text({report});
  EXPECT_NE(text.find(std::string("b@dst.example\",\"source_type\"")), std::string::npos);
  EXPECT_NE(text.find(std::string(" ") + k_arrow + " "), std::string::npos);
  EXPECT_NE(text.find("cut in half \xEF\xBF\xBD\""), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  EXPECT_TRUE(read_text(text).has_value());
}

TEST(ReadReportList, GivesBackWhatWasWritten) {
  // The last list holds the same report twice: ids need not be unique for the reader.
  const std::vector<std::vector<MigrationReport>> lists = {
      {},
      {custom_report()},
      {run_report(), custom_report(), run_report()},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    const auto read = read_text(report_list_text(list));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, list);
  }
}

TEST(ReadReportList, AcceptsAnyLayoutAndDropsUnknownMembers) {
  struct Case {
    const char* name;
    std::string text;
    std::string rewritten;
  };
  const std::string entry_text =
      R"({"timestamp":"t","item_type":"T","item_name":"N","status":"S","error_message":null})";
  const std::string head_without_config =
      R"("id":"i","workload":"w","mapping":"m","source_type":"s","dest_type":"d",)";
  // The expected texts are head, config and tail joined, because they differ in nothing but the
  // config.
  const std::string tail = R"("items_count":1,"data_size":"0 MB","status":"Completed",)"
                           R"("duration":"1m 0s","logs":[)" +
                           entry_text + "]}]";
  // Members that may be absent come back as null: config, error_message in an entry and
  // migrateSecurityBaselines in a config. Unknown members vanish on the way, so rewriting a file
  // drops them.
  const Case cases[] = {
      {"white space between all tokens",
       " [ {\n\"id\" : \"i\" , \"workload\":\"w\",\"mapping\":\"m\",\"source_type\":\"s\",\t"
       "\"dest_type\":\"d\",\"config\":null,\"items_count\":1,\"data_size\":\"0 MB\","
       "\"status\":\"Completed\",\"duration\":\"1m 0s\",\"logs\":[ {\"timestamp\":\"t\","
       "\"item_type\":\"T\",\"item_name\":\"N\",\"status\":\"S\"} ] } ] \n",
       "[{" + head_without_config + R"("config":null,)" + tail},
      {"members in another order, config and error_message absent",
       R"([{"logs":[{"status":"S","item_name":"N","item_type":"T","timestamp":"t"}],)"
       R"("duration":"1m 0s","status":"Completed","data_size":"0 MB","items_count":1,)"
       R"("dest_type":"d","source_type":"s","mapping":"m","workload":"w","id":"i"}])",
       "[{" + head_without_config + R"("config":null,)" + tail},
      {"unknown members in a report, an entry and a config",
       R"([{"id":"i","workload":"w","mapping":"m","source_type":"s","dest_type":"d",)"
       R"("extra":{"nested":[1,{"a":2}]},"config":{"deltaMigration":false,)"
       R"("itemsToMigrate":[],"folderExclusions":"","dateFrom":"","dateTo":"",)"
       R"("processingOptions":[],"contentToMigrate":[],"modifiedDateFilter":"",)"
       R"("versionHistory":"","extensionFilters":"","concurrentThreads":"",)"
       R"("errorThreshold":"","future":true},"items_count":1,"data_size":"0 MB",)"
       R"("status":"Completed","duration":"1m 0s","logs":[{"timestamp":"t","item_type":"T",)"
       R"("item_name":"N","status":"S","error_message":null,"extra":[]}]}])",
       "[{" + head_without_config +
           R"("config":{"deltaMigration":false,"itemsToMigrate":[],"folderExclusions":"",)"
           R"("dateFrom":"","dateTo":"","processingOptions":[],"contentToMigrate":[],)"
           R"("modifiedDateFilter":"","versionHistory":"","extensionFilters":"",)"
           R"("concurrentThreads":"","errorThreshold":"","migrateSecurityBaselines":null},)" +
           tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_text(c.text);
    ASSERT_TRUE(read.has_value());
    // Writing the result again gives one fixed form, so the comparison covers values, defaults and
    // member order at once.
    EXPECT_EQ(report_list_text(*read), c.rewritten);
  }
}

TEST(ReadReportList, RefusesTheWholeFileForOneFault) {
  const std::string good = report_list_text({run_report(), custom_report()});
  // Changes the first match only, and makes one fault per text, so a refusal can be traced to that
  // fault. The check on the position keeps a case from passing with an anchor that no longer
  // occurs in the text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    auto text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // The logs member is renamed to x instead of removed: an unknown member is accepted, so the
  // missing list remains as the fault. The count that is too large is 2 to the power of 64, one
  // more than an unsigned 64-bit number holds. A repeated member is a fault even inside an unknown
  // one, so parts that are dropped are still checked.
  const Case cases[] = {
      {"empty file", ""},
      {"an object instead of the list", "{}"},
      {"text after the list", good + " x"},
      {"a second list", good + "[]"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a list element that is not a report", "[1]"},
      {"a report without logs", replaced(R"(,"logs":[{"timestamp":"2024-03-01 10:00:00",)"
                                         R"("item_type":"Power BI Report")",
                                         R"(,"x":[{"timestamp":"2024-03-01 10:00:00",)"
                                         R"("item_type":"Power BI Report")")},
      {"items_count as a text", replaced(R"("items_count":2)", R"("items_count":"2")")},
      {"items_count negative", replaced(R"("items_count":2)", R"("items_count":-2)")},
      {"items_count fractional", replaced(R"("items_count":2)", R"("items_count":2.5)")},
      {"items_count too large",
       replaced(R"("items_count":2)", R"("items_count":18446744073709551616)")},
      {"a report without id", replaced(R"("id":"0b0e8c1e-5d3f-4a52-9b1c-2f0a7e6d4c31",)", "")},
      {"a member twice in a report",
       replaced(R"("status":"Completed")", R"("status":"Completed","status":"Completed")")},
      {"a member twice in an entry",
       replaced(R"("item_name":"Hello")", R"("item_name":"Hello","item_name":"Hello")")},
      {"a member twice in a config", replaced(R"("dateTo":"")", R"("dateTo":"","dateTo":"")")},
      {"a member twice inside an unknown member",
       replaced(R"("workload":"mailboxes")", R"("workload":"mailboxes","x":{"a":1,"a":2})")},
      {"an entry without status", replaced(R"("status":"Migrated",)", "")},
      {"an error_message that is a number",
       replaced(R"("error_message":"exists")", R"("error_message":5)")},
      {"an entry that is a text", replaced(R"("logs":[{"timestamp":"2024-03-01 10:00:00",)"
                                           R"("item_type":"Power BI Report")",
                                           R"("logs":["x",{"timestamp":"2024-03-01 10:00:00",)"
                                           R"("item_type":"Power BI Report")")},
      {"logs that is an object", replaced(R"("logs":[{"timestamp":"2024-03-01 10:00:00",)"
                                          R"("item_type":"Power BI Report",)"
                                          R"("item_name":"Sales","status":"Skipped",)"
                                          R"("error_message":null}])",
                                          R"("logs":{})")},
      {"a config without deltaMigration", replaced(R"("deltaMigration":true,)", "")},
      {"bytes that are not UTF-8", replaced("Hello", "Hel\xFFlo")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_text(c.text).has_value());
  }
}

TEST(ReportJson, CarriesEveryMemberForThePage) {
  const auto json = to_json(custom_report());
  std::vector<std::string> keys;
  // Keys are collected in iteration order and compared as a list, so both the set of members and
  // their order are fixed.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "workload", "mapping", "source_type", "dest_type",
                                            "config", "items_count", "data_size", "status",
                                            "duration", "logs"}));
  // Absent values are sent as null, so the page finds the key in either case.
  EXPECT_TRUE(json["config"].is_null());
  EXPECT_TRUE(json["logs"][0]["error_message"].is_null());
}

}  // namespace
}  // namespace halvora::engine
