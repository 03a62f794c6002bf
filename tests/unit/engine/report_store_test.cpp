/*
 * Checks the report store from its calls down to the bytes on the disk, including restarts, kills
 * and failing writes. Calls change the reports in memory, and a writer thread saves them: new
 * reports and log entries are appended to a journal beside the report file, and completing a
 * report folds everything into the file and removes the journal. Tests flush before they look at
 * the disk, where saved_in reads file and journal together and read_file the file alone. Fake
 * clocks and sleepers replace real waiting, and some tests replace the writing functions to fail,
 * count or take a copy.
 */
#include "halvora/engine/report_store.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "fake_clock.hpp"
#include "halvora/base/atomic_file.hpp"
#include "halvora/engine/error_threshold.hpp"
#include "halvora/engine/report_file.hpp"
#include "halvora/engine/report_journal.hpp"
#include "temp_dir.hpp"

namespace halvora::engine {
namespace {

using namespace std::chrono_literals;

NewReport custom(std::string workload = "Power BI Export") {
  return {std::move(workload), "Source", "Local System", "Power BI API", std::nullopt, "0 MB"};
}

// Reads the file without its journal, for tests about what a rewrite put there. An unreadable file
// fails the test and yields an empty list.
std::vector<MigrationReport> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto reports = read_report_list(in);
  EXPECT_TRUE(reports.has_value()) << path;
  return reports.value_or(std::vector<MigrationReport>{});
}

// What a process started on `dir` now would find: the file with its journal folded in.
std::vector<MigrationReport> saved_in(const std::filesystem::path& dir) {
  std::vector<MigrationReport> reports;
  const auto file = dir / k_reports_file_name;
  // No file is a normal state: until the first rewrite the journal alone may hold the reports.
  if (std::filesystem::exists(file)) reports = read_file(file);
  std::ifstream journal(journal_path(file), std::ios::binary);
  if (journal) {
    // Folding changes `reports` in place. A line that is ignored or torn would mean that the store
    // wrote something a restart cannot use, so both fail the test.
    const auto fold = fold_journal(journal, reports);
    EXPECT_EQ(fold.ignored, 0u);
    EXPECT_FALSE(fold.torn);
  }
  return reports;
}

// What a kill -9 at this moment leaves on the disk: a copy of the directory's files.
void copy_files(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    // copy_file throws when the target exists, so one target directory can take one copy.
    std::filesystem::copy_file(entry.path(), to / entry.path().filename());
  }
}

std::size_t files_in(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
}

// A sleeper that holds the writer in its pause until the test lets it go.
class GateSleeper final : public base::Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override {
    std::unique_lock lock(m_mutex);
    m_waits.push_back(duration);
    m_parked = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
    m_parked = false;
  }
  void wait_until_parked() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_parked; });
  }
  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(m_mutex);
    return m_waits;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::chrono::milliseconds> m_waits;
  bool m_parked = false;
  bool m_open = false;
};

class ReportStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<ReportStore> load() { return load_reports_on_setup(dir.path(), clock, sleeper); }
  // The name is spelled out, so a change of k_reports_file_name makes tests fail that read through
  // this path.
  std::filesystem::path file() const { return dir.path() / "migration_reports.json"; }

  testing::TempDir dir;
  testing::FakeClock clock;
  testing::RecordingSleeper sleeper;  // returns at once and leaves the clock to the test
};

TEST_F(ReportStoreTest, CountsOnlyMigratedAndFailedItems) {
  auto store = load();
  const auto id = store->add_report(custom());
  struct Case {
    const char* status;
    std::uint64_t items_count;
    std::uint64_t failed;
  };
  // Counts add up from row to row. A status must match exactly: failed in lower case and Migrated
  // with a trailing blank are logged but counted nowhere. The end is two failed and one migrated
  // item, three in all.
  const Case cases[] = {
      {"Migrated", 1, 0}, {"Failed", 2, 1}, {"Skipped", 2, 1},   {"failed", 2, 1},
      {"Warning", 2, 1},  {"Failed", 3, 2}, {"Migrated ", 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    store->add_report_log(id, "Message", "m", c.status);
    const auto reports = store->reports_with_live_durations();
    EXPECT_EQ(reports[0].items_count, c.items_count);
    EXPECT_EQ(store->failed_items(id), c.failed);
  }
  EXPECT_EQ(store->reports_with_live_durations()[0].logs.size(), std::size(cases));
}

TEST_F(ReportStoreTest, ItemStatusesAreLoggedByTheirReportWords) {
  auto store = load();
  const auto id = store->add_report(custom());
  struct Case {
    ItemStatus status;
    const char* text;
    std::uint64_t items_count;
  };
  const Case cases[] = {
      {ItemStatus::migrated, "Migrated", 1},
      {ItemStatus::failed, "Failed", 2},
      {ItemStatus::skipped, "Skipped", 2},
      {ItemStatus::warning, "Warning", 2},
      {ItemStatus::manual_action, "Manual Action Required", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(status_text(c.status), c.text);
    // Text and status must map to each other both ways, as a report entry holds the text.
    EXPECT_EQ(item_status_of(c.text), c.status);
    store->add_report_log(id, "Message", "m", c.status);
    const auto reports = store->reports_with_live_durations();
    EXPECT_EQ(reports[0].logs.back().status, c.text);
    EXPECT_EQ(reports[0].items_count, c.items_count);
  }
  EXPECT_EQ(store->failed_items(id), 1u);
  EXPECT_FALSE(item_status_of("Success").has_value());
}

// A reason found at the destination reads the same in every workload: each has a text of its own.
TEST(SkipReason, EachReasonHasATextOfItsOwn) {
  // A reason added to the enum is checked only once it is listed here as well.
  const SkipReason reasons[] = {SkipReason::copied_before, SkipReason::same_name,
                                SkipReason::same_address, SkipReason::same_content,
                                SkipReason::already_member};
  std::set<std::string_view> texts;
  for (const auto reason : reasons) {
    EXPECT_TRUE(skip_text(reason).starts_with("Already")) << skip_text(reason);
    texts.insert(skip_text(reason));
  }
  EXPECT_EQ(texts.size(), std::size(reasons));
}

TEST_F(ReportStoreTest, StepAndFolderStatusesKeepTheirWordsAndCountNowhere) {
  auto store = load();
  const auto id = store->add_report(custom());
  const std::pair<ItemStatus, const char*> cases[] = {
      {ItemStatus::creating, "Creating"},
      {ItemStatus::created_folder, "Created Folder"},
      {ItemStatus::completed, "Completed"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(status_text(status), text);
    EXPECT_EQ(item_status_of(text), status);
    // These statuses describe steps of a run, not items, so they raise neither the item count nor
    // the failed count.
    EXPECT_FALSE(counts_as_item(status));
    store->add_report_log(id, "Public Folders", "pf@x", status);
    const auto reports = store->reports_with_live_durations();
    EXPECT_EQ(reports[0].logs.back().status, text);
    EXPECT_EQ(reports[0].items_count, 0u);
  }
  EXPECT_EQ(store->failed_items(id), 0u);
}

TEST_F(ReportStoreTest, StampsEntriesWithUtcTimeAndKeepsTheirError) {
  auto store = load();
  const auto id = store->add_report(custom());
  store->add_report_log(id, "Power BI Report", "Sales", "Failed", "API Error 404 Not Found: ");
  store->add_report_log(id, "Power BI Report", "Costs", "Migrated");
  const auto logs = store->reports_with_live_durations()[0].logs;
  ASSERT_EQ(logs.size(), 2u);
  // The clock has not been moved, so the stamp is its start time. The error keeps its trailing
  // blank: texts are stored as given.
  EXPECT_EQ(logs[0], (MigrationLogEntry{"2023-11-14 22:13:20", "Power BI Report", "Sales", "Failed",
                                        "API Error 404 Not Found: "}));
  EXPECT_EQ(logs[1].error_message, std::nullopt);
}

TEST_F(ReportStoreTest, AnUnknownIdChangesNothingButIsStillSaved) {
  auto store = load();
  store->add_report_log("no-such-report", "Message", "m", "Failed");
  store->complete_report("no-such-report", "Completed");
  // With no report at all the save still produces a file with an empty list, whereas a store that
  // was merely loaded writes none.
  store->flush();
  EXPECT_TRUE(store->reports_with_live_durations().empty());
  EXPECT_EQ(store->failed_items("no-such-report"), 0u);
  EXPECT_EQ(base::read_small_file(file()).value(), "[]");
}

TEST_F(ReportStoreTest, ShowsTheLiveDurationOfARunningReportOnly) {
  auto store = load();
  const auto id = store->add_report(custom());
  store->flush();
  clock.advance(75s);
  // The live value is worked out when reports are read, 75 seconds being 1m 15s; the stored one
  // stays at 0m 0s until completion.
  EXPECT_EQ(store->reports_with_live_durations()[0].duration, "1m 15s");
  EXPECT_EQ(saved_in(dir.path())[0].duration, "0m 0s");

  store->complete_report(id, "Completed");
  clock.advance(3600s);
  EXPECT_EQ(store->reports_with_live_durations()[0].duration, "1m 15s");
}

TEST_F(ReportStoreTest, CompletingTwiceKeepsTheFirstDuration) {
  auto store = load();
  const auto id = store->add_report(custom());
  // 3725 seconds are 62 times 60 plus 5: minutes run past 59 and are not turned into hours.
  clock.advance(3725s);
  store->complete_report(id, "Completed");
  clock.advance(10s);
  // The second call changes the status but not the duration, which would otherwise read 62m 15s.
  store->complete_report(id, "Failed");
  store->flush();
  const auto saved = read_file(file());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].status, "Failed");
  EXPECT_EQ(saved[0].duration, "62m 5s");
}

TEST_F(ReportStoreTest, ReportsFromTheFileKeepTheirStoredDurationAndUnfinishedOnesAreInterrupted) {
  {
    auto store = load();
    store->add_report(custom("left running"));
    const auto done = store->add_report(custom("done"));
    clock.advance(70s);
    store->add_report_log(done, "Item", "a", "Failed");
    store->complete_report(done, "Completed");
  }  // the store saves what is pending when it ends
  clock.advance(500s);
  auto store = load();
  auto reports = store->reports_with_live_durations();
  ASSERT_EQ(reports.size(), 2u);
  // The report left running belongs to a job that ended with the store's process.
  EXPECT_EQ(reports[0].status, "Interrupted");
  EXPECT_EQ(reports[0].duration, "0m 0s");
  ASSERT_EQ(reports[0].logs.size(), 1u);
  EXPECT_EQ(reports[0].logs[0].status, "Warning");
  EXPECT_EQ(reports[0].logs[0].error_message, "The application stopped before the run ended.");
  EXPECT_EQ(reports[1].duration, "1m 10s");
  // The file has no member for failed items, so the count is rebuilt from the log entries.
  EXPECT_EQ(store->failed_items(reports[1].id), 1u);

  // The start time is not saved either, so completing a loaded report can only keep the duration
  // it came with.
  store->complete_report(reports[0].id, "Completed");
  EXPECT_EQ(store->reports_with_live_durations()[0].duration, "0m 0s");
}

TEST_F(ReportStoreTest, LoadingWritesNothing) {
  auto store = load();
  EXPECT_TRUE(store->reports_with_live_durations().empty());
  // Stopping without a change must not write either, so a mere start leaves no file behind.
  store->stop();
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(std::filesystem::exists(journal_path(file())));
  EXPECT_EQ(store->save_stats().writes, 0u);
}

TEST_F(ReportStoreTest, CreatesAMissingDataDirectory) {
  const auto nested = dir.path() / "a" / "b";
  auto store = load_reports_on_setup(nested, clock, sleeper);
  store->add_report(custom());
  store->flush();
  EXPECT_EQ(saved_in(nested).size(), 1u);
}

TEST_F(ReportStoreTest, SetsAnUnreadableFileAsideWithItsJournalInsteadOfOverwritingThem) {
  // The member id occurs twice, which makes the reader refuse the file.
  const std::string broken = R"([{"id":"x","id":"y"}])";
  ASSERT_TRUE(base::write_file_atomically(file(), broken).has_value());
  // The journal belongs to the refused file: left in place, its lines would be folded onto a list
  // they were not written for.
  const std::string lines = R"({"log":"x","n":0,"entry":{}})"
                            "\n";
  ASSERT_TRUE(base::write_file_atomically(journal_path(file()), lines).has_value());
  auto store = load();
  EXPECT_TRUE(store->reports_with_live_durations().empty());
  store->add_report(custom());
  store->flush();

  // The suffix is the clock's time in UTC, the same moment the log stamps show.
  const auto aside = dir.path() / "migration_reports.json.unreadable-20231114T221320Z";
  EXPECT_EQ(base::read_small_file(aside).value(), broken);
  const auto journal_aside =
      dir.path() / "migration_reports.json.journal.unreadable-20231114T221320Z";
  EXPECT_EQ(base::read_small_file(journal_aside).value(), lines);
  EXPECT_EQ(saved_in(dir.path()).size(), 1u);
}

TEST_F(ReportStoreTest, AnInterruptedRewriteLeavesTheOldFileWholeAndTheJournalHoldsTheRest) {
  // Declared before the store, because the store's write function reads it by reference until the
  // store ends.
  bool interrupt = false;
  auto write_file = [&](const std::filesystem::path& path,
                        const std::function<bool(std::ostream&)>& write) {
    return base::write_file_atomically(path, [&](std::ostream& out) {
      if (!interrupt) return write(out);
      // The whole text is built first so that exactly half of it can reach the temporary file;
      // returning false then keeps the old file in place.
      std::ostringstream whole;
      write(whole);
      const auto text = whole.str();
      out.write(text.data(), static_cast<std::streamsize>(text.size() / 2));
      return false;  // the process died before the rename
    });
  };
  ReportStore store(file(), {}, clock, sleeper, write_file);
  const auto id = store.add_report(custom());
  store.complete_report(id, "Completed");
  // No flush is needed before reading: completing a report returns after the file has been
  // rewritten.
  const auto before = base::read_small_file(file()).value();

  interrupt = true;
  store.add_report_log(id, "Item", "kept by the journal", "Migrated");
  store.complete_report(id, "Completed");
  EXPECT_EQ(base::read_small_file(file()).value(), before);
  EXPECT_EQ(files_in(dir.path()), 2u);  // the file and its journal, no temporary
  EXPECT_EQ(store.save_stats().failed_writes, 1u);
  EXPECT_TRUE(store.save_problem().has_value());
  // The failed rewrite left the journal alone, so the entry can still be recovered.
  EXPECT_EQ(saved_in(dir.path())[0].logs.size(), 1u);

  interrupt = false;
  store.add_report_log(id, "Item", "second", "Migrated");
  store.complete_report(id, "Completed");
  EXPECT_EQ(store.save_problem(), std::nullopt);
  EXPECT_EQ(files_in(dir.path()), 1u);
  const auto saved = read_file(file());
  ASSERT_EQ(saved[0].logs.size(), 2u);
  EXPECT_EQ(saved[0].logs[0].item_name, "kept by the journal");
  EXPECT_EQ(saved[0].items_count, 2u);
}

TEST_F(ReportStoreTest, AFailedJournalWriteIsAFailedSaveAndItsLinesGoWithTheNextOne) {
  bool refuse = false;
  ReportStore store(file(), {}, clock, sleeper, {},
                    [&](const std::filesystem::path& path, std::string_view bytes) -> Status {
                      if (refuse) return fail("No space left on device");
                      return base::append_durably(path, bytes);
                    });
  const auto id = store.add_report(custom());
  store.flush();
  EXPECT_EQ(store.save_problem(), std::nullopt);

  // The flag is switched after a flush, when the earlier append is done, since the append function
  // reads it.
  refuse = true;
  store.add_report_log(id, "Item", "first", "Migrated");
  // A flush returns even if the save fails; the failure is reported by save_problem and the count
  // of failed writes.
  store.flush();
  EXPECT_EQ(store.save_problem(), "No space left on device");
  EXPECT_EQ(store.save_stats().failed_writes, 1u);
  EXPECT_TRUE(saved_in(dir.path())[0].logs.empty());

  refuse = false;
  store.add_report_log(id, "Item", "second", "Failed");
  store.flush();
  EXPECT_EQ(store.save_problem(), std::nullopt);
  const auto saved = saved_in(dir.path());
  ASSERT_EQ(saved[0].logs.size(), 2u);
  EXPECT_EQ(saved[0].logs[0].item_name, "first");
  EXPECT_EQ(saved[0].items_count, 2u);
}

TEST_F(ReportStoreTest, EntriesInTheJournalSurviveAKillAndAreFoldedInAtStart) {
  testing::TempDir killed;
  std::string id;
  {
    auto store = load();
    // This report is completed and so ends up in the file; the next one stays open and reaches the
    // journal alone.
    store->add_report_log(store->add_report(custom("done")), "Item", "a", "Migrated");
    store->complete_report(store->reports_with_live_durations()[0].id, "Completed");
    id = store->add_report(custom("running"));
    for (const char* status : {"Migrated", "Failed", "Skipped", "Migrated"}) {
      store->add_report_log(id, "Item", status, status);
    }
    store->flush();
    // Copied while the store is alive, because its regular end would fold the journal into the
    // file and leave nothing to recover.
    copy_files(dir.path(), killed.path());
  }
  // Only the completed report is in the file; the running one and its entries are in the journal.
  EXPECT_EQ(read_file(killed.path() / k_reports_file_name).size(), 1u);

  auto store = load_reports_on_setup(killed.path(), clock, sleeper);
  const auto reports = store->reports_with_live_durations();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].id, id);
  EXPECT_EQ(reports[1].status, "Interrupted");
  EXPECT_EQ(reports[1].items_count, 3u);
  ASSERT_EQ(reports[1].logs.size(), 5u);  // the four entries and the notice of the interruption
  EXPECT_EQ(reports[1].logs[2].item_name, "Skipped");
  EXPECT_EQ(store->failed_items(id), 1u);
  // The start made the file whole and the journal is gone.
  EXPECT_EQ(read_file(killed.path() / k_reports_file_name), reports);
  EXPECT_FALSE(std::filesystem::exists(journal_path(killed.path() / k_reports_file_name)));
}

TEST_F(ReportStoreTest, AReportCompletedWhileTheJournalHoldsEntriesWritesThemIntoTheFileOnce) {
  testing::TempDir killed;  // what a kill between the rewrite and the journal's removal leaves
  ReportStore store(
      file(), {}, clock, sleeper,
      [&](const std::filesystem::path& path, const std::function<bool(std::ostream&)>& write) {
        // The new file is in place and the journal not yet removed when the copy is taken.
        auto written = base::write_file_atomically(path, write);
        copy_files(dir.path(), killed.path());
        return written;
      });
  const auto id = store.add_report(custom());
  // Flushing after entries 0, 3, 6 and 9 spreads the lines over several appends. Even numbers are
  // migrated, which gives the 5 counted items below.
  for (int i = 0; i < 10; ++i) {
    store.add_report_log(id, "Item", std::to_string(i), i % 2 == 0 ? "Migrated" : "Skipped");
    if (i % 3 == 0) store.flush();
  }
  store.flush();
  const auto journal = journal_path(file());
  ASSERT_TRUE(std::filesystem::exists(journal));
  EXPECT_EQ(store.save_stats().rewrites, 0u);

  store.complete_report(id, "Completed");
  EXPECT_EQ(store.save_stats().rewrites, 1u);
  EXPECT_FALSE(std::filesystem::exists(journal));
  const auto saved = read_file(file());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].status, "Completed");
  EXPECT_EQ(saved[0].items_count, 5u);
  ASSERT_EQ(saved[0].logs.size(), 10u);
  EXPECT_EQ(saved[0].logs[9].item_name, "9");

  // Folded again onto the file that already holds them, the journal's lines add nothing.
  ASSERT_TRUE(std::filesystem::exists(journal_path(killed.path() / k_reports_file_name)));
  auto restarted = load_reports_on_setup(killed.path(), clock, sleeper);
  // A line carries the position of its entry in the report, so entries the file already holds are
  // passed over: still 10 entries and 5 items. The report was completed, so no notice of an
  // interruption is added.
  EXPECT_EQ(restarted->reports_with_live_durations(), saved);
}

TEST_F(ReportStoreTest, ATornLastJournalLineIsLeftOutWithoutLosingTheLinesBeforeIt) {
  testing::TempDir killed;
  std::string id;
  {
    auto store = load();
    id = store->add_report(custom());
    store->add_report_log(id, "Item", "whole", "Migrated");
    store->flush();
    copy_files(dir.path(), killed.path());
  }
  const auto journal = journal_path(killed.path() / k_reports_file_name);
  std::string torn;
  append_entry_line(torn, id, 1, R"({"timestamp":"2023-11-14 22:13:20","item_type":"Item")");
  torn.pop_back();  // the append was cut short before its line end
  // Only 40 bytes are appended, so the line has neither its end nor a complete entry.
  ASSERT_TRUE(base::append_durably(journal, torn.substr(0, 40)));

  auto store = load_reports_on_setup(killed.path(), clock, sleeper);
  const auto reports = store->reports_with_live_durations();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].logs.size(), 2u);
  EXPECT_EQ(reports[0].logs[0].item_name, "whole");
  EXPECT_EQ(reports[0].logs[1].item_type, "Run");  // the notice of the interruption
  EXPECT_EQ(reports[0].items_count, 1u);
  EXPECT_EQ(read_file(killed.path() / k_reports_file_name), reports);
}

TEST_F(ReportStoreTest, AJournalThatOutgrowsTheFileIsFoldedIntoIt) {
  auto store = load();
  const auto id = store->add_report(custom());
  const std::string name(500, 'n');
  int logged = 0;
  // The bound ends the loop if the fold never comes; the long names make the journal grow quickly.
  while (store->save_stats().rewrites == 0 && logged < 20'000) {
    for (int i = 0; i < 100; ++i, ++logged) store->add_report_log(id, "Item", name, "Migrated");
    store->flush();
  }
  EXPECT_EQ(store->save_stats().rewrites, 1u);
  // Folded in the round of appends that took the journal past its floor.
  std::string line;
  // The size of one line is measured on a sample. The position 1000 gives it four digits, so lines
  // for smaller positions are slightly shorter and the sums below are estimates, with a round of
  // 100 lines as margin on either side.
  append_entry_line(line, id, 1000,
                    log_entry_text({"2023-11-14 22:13:20", "Item", name, "Migrated", {}}));
  const auto entries_bytes = static_cast<std::uint64_t>(logged) * line.size();
  EXPECT_GT(entries_bytes + 100 * line.size(), k_journal_fold_floor);
  EXPECT_LT(entries_bytes, k_journal_fold_floor + 100 * line.size());
  // The writer may fold in the middle of a round: the rest of that round then starts a new
  // journal, and the file with its journal holds every entry.
  EXPECT_GT(read_file(file())[0].logs.size() + 100, static_cast<std::size_t>(logged));
  EXPECT_EQ(saved_in(dir.path())[0].logs.size(), static_cast<std::size_t>(logged));
}

TEST_F(ReportStoreTest, ABurstOfItemsCostsOneWrite) {
  GateSleeper gate;
  ReportStore store(file(), {}, clock, gate);
  const auto id = store.add_report(custom());
  store.flush();
  EXPECT_EQ(store.save_stats().writes, 1u);  // a new report is written at once

  store.add_report_log(id, "Item", "0", "Migrated");
  gate.wait_until_parked();  // the writer waits out its pause
  for (int i = 1; i < 1000; ++i) store.add_report_log(id, "Item", std::to_string(i), "Migrated");
  // The gate opens before the flush, which would otherwise wait for a writer that cannot move.
  gate.open();
  store.flush();

  EXPECT_EQ(store.save_stats().writes, 2u);
  EXPECT_EQ(gate.waits(), std::vector<std::chrono::milliseconds>{k_save_interval});
  const auto saved = saved_in(dir.path());
  ASSERT_EQ(saved[0].logs.size(), 1000u);
  EXPECT_EQ(saved[0].logs[999].item_name, "999");
  EXPECT_EQ(saved[0].items_count, 1000u);
}

TEST_F(ReportStoreTest, SlowWritesAreSpacedFurtherApart) {
  struct Case {
    std::chrono::milliseconds write_takes;
    std::chrono::milliseconds pause;
  };
  // The pause before a write depends on how long the previous one took: 2 s leads to 8 s, four
  // times as much, while a short write stays at k_save_interval.
  const Case cases[] = {{0ms, k_save_interval}, {50ms, k_save_interval}, {2s, 8s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write_takes.count());
    testing::TempDir run_dir;
    testing::RecordingSleeper pauses;
    std::mutex mutex;
    std::condition_variable written;
    int writes = 0;
    ReportStore store(run_dir.path() / "migration_reports.json", {}, clock, pauses, {},
                      [&](const std::filesystem::path& path, std::string_view bytes) {
                        // Moving the fake clock makes the append seem to take this long, as the
                        // store measures by the same clock.
                        clock.advance(c.write_takes);
                        auto result = base::append_durably(path, bytes);
                        std::lock_guard lock(mutex);
                        ++writes;
                        written.notify_all();
                        return result;
                      });
    const auto id = store.add_report(custom());
    store.flush();
    store.add_report_log(id, "Item", "x", "Migrated");
    {
      std::unique_lock lock(mutex);
      // Waits for the second append instead of flushing, so that the writer goes through its pause
      // unprompted.
      written.wait(lock, [&] { return writes == 2; });
    }
    std::chrono::milliseconds paused{0};
    for (const auto wait : pauses.waits()) {
      EXPECT_LE(wait, k_save_interval);  // in slices, so that urgent saves wait little
      paused += wait;
    }
    EXPECT_EQ(paused, c.pause);
  }
}

TEST_F(ReportStoreTest, ANewReportEndsAPause) {
  GateSleeper gate;
  ReportStore store(file(), {}, clock, gate);
  const auto first = store.add_report(custom("first"));
  store.flush();
  store.add_report_log(first, "Item", "x", "Migrated");
  gate.wait_until_parked();
  store.add_report(custom("second"));
  gate.open();
  store.flush();
  // A second wait would mean that the new report had been made to sit through a pause of its own.
  EXPECT_EQ(gate.waits().size(), 1u);
  EXPECT_EQ(saved_in(dir.path()).size(), 2u);
}

TEST_F(ReportStoreTest, StopWritesWhatIsPendingAndNothingAfter) {
  auto store = load();
  const auto id = store->add_report(custom());
  for (int i = 0; i < 50; ++i) store->add_report_log(id, "Item", std::to_string(i), "Migrated");
  store->stop();
  // The file alone is read: stopping leaves no entry behind in the journal.
  EXPECT_EQ(read_file(file())[0].logs.size(), 50u);

  // Calls after the stop still change the reports in memory, 51 entries, but nothing carries them
  // to the disk.
  store->add_report_log(id, "Item", "after stop", "Migrated");
  store->flush();  // returns: there is no writer any more
  EXPECT_EQ(read_file(file())[0].logs.size(), 50u);
  EXPECT_EQ(store->reports_with_live_durations()[0].logs.size(), 51u);
}

TEST_F(ReportStoreTest, ManyThreadsLoggingAtOnceLoseNothing) {
  auto store = load();
  const std::string ids[2] = {store->add_report(custom("first")),
                              store->add_report(custom("second"))};
  constexpr int k_threads = 8;
  constexpr int k_items = 1500;
  {
    // A jthread joins when it is destroyed with the vector, so by the end of this block the
    // threads have logged their items.
    std::vector<std::jthread> threads;
    for (int t = 0; t < k_threads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < k_items; ++i) {
          const char* status = i % 3 == 0 ? "Failed" : (i % 3 == 1 ? "Migrated" : "Skipped");
          // Threads with an even number share the first report and the odd ones the second, four
          // writers each. The name holds thread and item number for the order check below.
          store->add_report_log(ids[t % 2], "Item", std::to_string(t) + "/" + std::to_string(i),
                                status);
        }
      });
    }
  }
  store->flush();

  const auto saved = saved_in(dir.path());
  ASSERT_EQ(saved.size(), 2u);
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const auto& report = saved[static_cast<std::size_t>(r)];
    // Four threads times 1500 make 6000 entries per report. A third of them failed and a third
    // migrated, so 4000 count as items and 2000 as failed; 1500 divides by 3, which keeps the
    // numbers exact.
    EXPECT_EQ(report.logs.size(), std::size_t{k_threads / 2 * k_items});
    EXPECT_EQ(report.items_count, std::uint64_t{k_threads / 2 * k_items * 2 / 3});
    EXPECT_EQ(store->failed_items(ids[r]), std::uint64_t{k_threads / 2 * k_items / 3});
    // Each thread's entries arrive in the order it logged them.
    std::map<std::string, int> next;
    for (const auto& entry : report.logs) {
      const auto slash = entry.item_name.find('/');
      const auto thread = entry.item_name.substr(0, slash);
      // A new key starts at 0, so a thread's item numbers must be found as 0, 1, 2 and on, without
      // gap or repeat.
      EXPECT_EQ(std::stoi(entry.item_name.substr(slash + 1)), next[thread]++);
    }
  }
  const auto live = store->reports_with_live_durations();
  EXPECT_EQ(saved[0].logs, live[0].logs);
  EXPECT_EQ(saved[1].logs, live[1].logs);
}

TEST_F(ReportStoreTest, ErrorThresholdCountsFailedItemsOfItsReport) {
  auto store = load();
  const auto id = store->add_report(custom());
  const auto other = store->add_report(custom());
  store->add_report_log(other, "Item", "x", "Failed");  // another report's failures do not count
  // None of these brings the report closer to its threshold; failed in lower case is no failure.
  for (const char* status : {"failed", "Skipped", "Warning", "Migrated"}) {
    store->add_report_log(id, "Item", "x", status);
  }
  struct Case {
    const char* threshold;
    int failed_before;  // failed items logged into the report before the check
    std::optional<std::string> expected;
  };
  // The failed items add up from row to row, so failed_before must not fall. The number is taken
  // out of the text: +007 is read as 7 and the sentence with 100 as 100; a text without a number,
  // or -5, sets no limit. The threshold is met when the count equals it or is above.
  const Case cases[] = {
      {"3", 0, std::nullopt},
      {"3", 2, std::nullopt},
      {"3", 3, "Migration Aborted: Error threshold of 3 reached."},
      {"3", 4, "Migration Aborted: Error threshold of 3 reached."},
      {"+007", 6, std::nullopt},
      {"+007", 7, "Migration Aborted: Error threshold of 7 reached."},
      {"Stop after 100 errors", 99, std::nullopt},
      {"Stop after 100 errors", 100, "Migration Aborted: Error threshold of 100 reached."},
      {"Never stop (Ignore errors)", 200, std::nullopt},
      {"", 200, std::nullopt},
      {"-5", 200, std::nullopt},
  };
  int failed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.threshold) + " after " + std::to_string(c.failed_before));
    ASSERT_GE(c.failed_before, failed);
    for (; failed < c.failed_before; ++failed) store->add_report_log(id, "Item", "x", "Failed");
    EXPECT_EQ(check_error_threshold(*store, id, c.threshold), c.expected);
  }
  // An unknown report has 0 failed items: below a threshold of 1, but enough for a threshold of 0.
  EXPECT_EQ(check_error_threshold(*store, "unknown", "1"), std::nullopt);
  EXPECT_EQ(check_error_threshold(*store, "unknown", "0"),
            "Migration Aborted: Error threshold of 0 reached.");
}

}  // namespace
}  // namespace halvora::engine
