#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "halvora/base/clock.hpp"
#include "halvora/base/result.hpp"
#include "halvora/engine/report.hpp"

namespace halvora::engine {

inline constexpr const char* k_reports_file_name = "migration_reports.json";

// The shortest pause between two journal writes that no report creation, completion or flush
// asked for at once (longer when the disk is slow: see the writer).
inline constexpr std::chrono::milliseconds k_save_interval{250};

// The journal is folded into the file once it holds more bytes than the file, and never before
// it holds this many.
inline constexpr std::uint64_t k_journal_fold_floor = 4 * 1024 * 1024;

// What the creator of a report chooses. The store adds the id, "In Progress", "0m 0s", an empty
// log and the start instant.
struct NewReport {
  std::string workload;
  std::string mapping;
  std::string source_type;
  std::string dest_type;
  std::optional<MigrationConfig> config;
  std::string data_size;
};

// Totals of the store's writes: journal appends and whole-file rewrites.
struct SaveStats {
  std::uint64_t writes = 0;  // attempts of both kinds, failed ones included
  std::uint64_t failed_writes = 0;
  std::uint64_t bytes_written = 0;  // of the successful writes
  std::uint64_t rewrites = 0;       // successful rewrites of the whole file
};

// Writes a file whole, streaming its content (base::write_file_atomically unless a test says
// otherwise).
using FileWriter =
    std::function<Status(const std::filesystem::path&, const std::function<bool(std::ostream&)>&)>;
// Appends to a file and flushes to the disk (base::append_durably unless a test says otherwise).
using JournalAppender = std::function<Status(const std::filesystem::path&, std::string_view)>;

// The report list of the application, shared by every command and every run for the life of
// the process, its file migration_reports.json and the file's journal (report_journal.hpp).
//
// Every change asks for a save; only the completion of a report waits for it. One writer thread
// appends what changed to the journal and flushes it to the disk: at once after a report is
// created or completed and on flush(), otherwise at most once per k_save_interval, so a burst of
// logged items costs one append. The whole file is rewritten, atomically, only when a report is
// completed, when the journal has grown past the file (k_journal_fold_floor at least), and at
// stop(); the journal is then removed. So the file is whole whenever no job is going, and the
// file with its journal always holds every change that a finished save covered. The writer keeps
// the text of every report it has written and serialises only what was added since.
class ReportStore {
 public:
  // `reports` is the list read from the file at `path` with the journal beside it folded in
  // (load_reports_on_setup); when that journal holds anything, the first write is a rewrite.
  ReportStore(std::filesystem::path path, std::vector<MigrationReport> reports,
              const base::Clock& clock, base::Sleeper& sleeper, FileWriter write_file = {},
              JournalAppender append_journal = {});
  // Writes what is pending, then stops the writer.
  ~ReportStore();
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // Appends an "In Progress" report and answers its new id.
  std::string add_report(NewReport report);

  // Appends an entry stamped with the current UTC time to the report with this id; migrated and
  // failed items count in its `items_count` (counts_as_item). An unknown id changes nothing.
  void add_report_log(std::string_view report_id, std::string_view item_type,
                      std::string_view item_name, ItemStatus status,
                      std::optional<std::string_view> error = std::nullopt);
  // As above for a status given by its text, as a custom report's caller sends it
  // (log_custom_migration_item); a word that is no ItemStatus is stored as it is and counts
  // nowhere.
  void add_report_log(std::string_view report_id, std::string_view item_type,
                      std::string_view item_name, std::string_view status,
                      std::optional<std::string_view> error = std::nullopt);

  // Sets the report's status; when it still has its start instant, its duration becomes the time
  // elapsed since then and the instant is dropped. An unknown id changes nothing. Returns once
  // the file has been rewritten with this change (or its write has failed), so that whoever then
  // announces the end of the job announces what the file holds.
  void complete_report(std::string_view report_id, std::string_view status);

  // A copy of the list, oldest first, in which every "In Progress" report that has a start
  // instant shows the time elapsed until now as its duration.
  std::vector<MigrationReport> reports_with_live_durations() const;

  // How many entries of the report have the status "Failed"; 0 for an unknown id.
  std::uint64_t failed_items(std::string_view report_id) const;

  // Saves every change made so far and waits until that save has ended.
  void flush();
  // Saves what is pending and rewrites the file whole when the journal holds anything, then ends
  // the writer; later changes stay in memory only. The exit path calls it.
  void stop();

  SaveStats save_stats() const;

  // Why changes are not reaching the disk: the error of the last save when it failed (an append
  // to the journal, a rewrite of the file or the removal of the folded journal), or, until a
  // save succeeds, why the file's directory could not be written at start. Nothing while saving
  // works.
  std::optional<std::string> save_problem() const;

 private:
  void append_log(std::string_view report_id, std::string_view item_type,
                  std::string_view item_name, std::string_view text,
                  std::optional<ItemStatus> status, std::optional<std::string_view> error);

  // A report's log is kept beside the rest, so that a copy of the list can take the small part
  // at once and the log in chunks.
  struct StoredReport {
    MigrationReport head;  // every member but `logs`, which stays empty here
    std::vector<MigrationLogEntry> logs;
    std::uint64_t failed_items = 0;
    std::uint64_t head_revision = 0;  // moves with every change of the head
  };
  // The writer's text of one report, so that a rewrite serialises only what changed.
  struct CachedReport {
    std::string head;
    std::uint64_t head_revision = ~std::uint64_t{0};
    std::string log;
    std::size_t log_entries = 0;
  };
  // What of one report the file and the journal hold together.
  struct SavedReport {
    std::uint64_t head_revision = 0;
    std::size_t log_entries = 0;
  };
  // One save's view of the list: the heads and log lengths of one moment.
  struct Snapshot {
    std::uint64_t changes = 0;
    bool rewrite = false;
    std::vector<std::size_t> sizes;
    std::vector<std::uint64_t> head_revisions;
    std::string journal;  // the lines of what changed since the last save
  };
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  enum class SaveUrgency { when_due, at_once };

  StoredReport* find_locked(std::string_view report_id);
  const StoredReport* find_locked(std::string_view report_id) const;
  void request_save_locked(SaveUrgency urgency);
  std::vector<std::size_t> log_sizes_locked() const;
  // Hands `take` the entries [from, to) of the report at `index`, one chunk at a time: each chunk
  // is copied under the lock and handed over without it, so that a logger waits for one chunk at
  // most however long the log. Entries are only ever appended, so those below `to` never change.
  // `lock` holds m_mutex on entry and on return.
  void take_entries(std::unique_lock<std::mutex>& lock, std::size_t index, std::size_t from,
                    std::size_t to,
                    const std::function<void(std::vector<MigrationLogEntry>&)>& take) const;

  // The writer thread's own work; `lock` holds m_mutex on entry and on return.
  void writer_loop();
  void pause_until_due(std::unique_lock<std::mutex>& lock);
  Snapshot take_snapshot(std::unique_lock<std::mutex>& lock);
  void save(std::unique_lock<std::mutex>& lock, const Snapshot& snapshot);
  void refresh_heads_locked();
  void cache_new_entries(std::unique_lock<std::mutex>& lock, const std::vector<std::size_t>& sizes);
  Result<std::uint64_t> write_cached_list(std::size_t report_count);  // the bytes written

  const std::filesystem::path m_path;
  const std::filesystem::path m_journal_path;
  const base::Clock& m_clock;
  base::Sleeper& m_sleeper;
  const FileWriter m_write_file;
  const JournalAppender m_append_journal;

  mutable std::mutex m_mutex;
  std::condition_variable m_save_requested;
  std::condition_variable m_saved;
  std::vector<StoredReport> m_reports;
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> m_index;
  std::uint64_t m_changes = 0;        // every change of the list counts one
  std::uint64_t m_saved_changes = 0;  // the count that the last finished save covered
  bool m_save_at_once = false;
  bool m_rewrite_requested = false;
  bool m_stopping = false;
  bool m_writer_done = false;
  std::optional<std::string> m_save_problem;
  std::optional<std::chrono::steady_clock::time_point> m_last_write;  // when it ended
  std::chrono::steady_clock::duration m_last_append_took{};
  SaveStats m_stats;

  // The writer thread's own.
  std::vector<CachedReport> m_cache;
  std::vector<SavedReport> m_saved_reports;
  std::uint64_t m_file_bytes = 0;
  std::uint64_t m_journal_bytes = 0;

  std::once_flag m_stop_once;
  std::thread m_writer;  // last: it starts once everything above exists
};

// Start-up: the data directory ("." when it cannot be resolved) is created when missing and
// migration_reports.json read from it, with its journal folded in (a last line that an append cut
// short is left out and cut off the journal). A missing file gives an empty list; a file that
// cannot be read (a directory in its place included) is moved aside (base::set_aside_unreadable)
// with its journal, so that no save overwrites them, and the list starts empty. A report still
// "In Progress" belongs to a job that ended with the process: it becomes "Interrupted", with one
// "Warning" item that says so.
std::unique_ptr<ReportStore> load_reports_on_setup(
    const std::optional<std::filesystem::path>& data_dir, const base::Clock& clock,
    base::Sleeper& sleeper);

}  // namespace halvora::engine
