/*
 * Keeps the migration reports in memory under one mutex while a single writer thread carries
 * changes to disk, as lines appended to a journal or as a rewrite of the whole file. A change
 * raises a counter and wakes the writer, which waits until a save is due, copies what changed and
 * writes with the lock released; a flush sleeps until the saved counter reaches its own. Saved
 * revisions and log lengths tell the writer what is new. Start-up has to read the file and fold in
 * the left journal before building the store, whose constructor takes the list as already saved.
 */
#include "halvora/engine/report_store.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "halvora/base/atomic_file.hpp"
#include "halvora/base/data_dir.hpp"
#include "halvora/base/time_text.hpp"
#include "halvora/base/uuid.hpp"
#include "halvora/engine/report_file.hpp"
#include "halvora/engine/report_journal.hpp"

namespace halvora::engine {

namespace {

// Stands in when the constructor is given an empty FileWriter.
FileWriter atomic_file_writer() {
  return [](const std::filesystem::path& path, const std::function<bool(std::ostream&)>& write) {
    return base::write_file_atomically(path, write);
  };
}

JournalAppender durable_appender() {
  return [](const std::filesystem::path& path, std::string_view bytes) {
    return base::append_durably(path, bytes);
  };
}

// An error, a missing file included, counts as zero bytes; the constructor relies on this to see
// that no journal was left.
std::uint64_t size_of_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// `what` names the file, `so` says what follows for the list.
void set_aside(const std::filesystem::path& path, std::string_view what, std::string_view so,
               const base::Clock& clock) {
  const auto moved = base::set_aside_unreadable(path, clock.system_now());
  // The pieces join into one sentence, such as "The report list X could not be read; it was moved
  // to Y and the list starts empty.", so `so` has to bring its own leading space or comma.
  std::cerr << what << ' ' << path.string() << " could not be read; "
            << (moved ? "it was moved to " + moved->string() : std::string("it could not be moved"))
            << so << ".\n";
}

// The file's list, or an empty one when there is no file. A file that cannot be read is set
// aside, and its journal with it: the journal's lines mean nothing without the file.
std::vector<MigrationReport> read_or_set_aside(const std::filesystem::path& path,
                                               const base::Clock& clock) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return {};
  // Anything else at this path, such as a directory, falls through to being set aside, as does a
  // file that does not open or parse.
  if (std::filesystem::is_regular_file(path, error)) {
    // The stream lives in this inner block so that it is closed before set_aside moves the file;
    // some platforms refuse to move an open one.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      auto reports = read_report_list(in);
      if (reports) return std::move(*reports);
    }
  }
  set_aside(path, "The report list", " and the list starts empty", clock);
  const auto journal = journal_path(path);
  if (std::filesystem::exists(journal, error)) {
    set_aside(journal, "Its journal", ", beside it", clock);
  }
  return {};
}

// Folds the journal that a process ended before its next rewrite left behind, and cuts off a
// last line that an append cut short, so that the next append starts on a line of its own.
void fold_left_journal(const std::filesystem::path& journal, std::vector<MigrationReport>& reports,
                       const base::Clock& clock) {
  std::error_code error;
  const auto status = std::filesystem::status(journal, error);
  if (!std::filesystem::exists(status)) return;
  std::ifstream in;
  // Opened only when it is a regular file, because on some platforms opening a directory as a
  // stream succeeds and only the reading fails.
  if (std::filesystem::is_regular_file(status)) in.open(journal, std::ios::binary);
  if (!in.is_open()) {
    set_aside(journal, "The report list's journal", " and the changes it held are left out", clock);
    return;
  }
  // Changes `reports` in place, so the caller's list holds the journal's changes from here on.
  const auto fold = fold_journal(in, reports);
  // Closed before the resize, since an open handle can block the truncation on some platforms.
  in.close();
  if (fold.torn) std::filesystem::resize_file(journal, fold.sound_bytes, error);
  // A torn last line is counted on top of the ignored ones: 2 ignored and a torn one are reported
  // as 3.
  if (fold.torn || fold.ignored > 0) {
    std::cerr << "The report list's journal " << journal.string() << " held "
              << fold.ignored + (fold.torn ? 1 : 0) << " line(s) that could not be read"
              << (fold.torn ? ", the last one cut short" : "") << "; they were left out.\n";
  }
}

}  // namespace

ReportStore::ReportStore(std::filesystem::path path, std::vector<MigrationReport> reports,
                         const base::Clock& clock, base::Sleeper& sleeper, FileWriter write_file,
                         JournalAppender append_journal)
    : m_path(std::move(path)),
      m_journal_path(journal_path(m_path)),
      m_clock(clock),
      m_sleeper(sleeper),
      m_write_file(write_file ? std::move(write_file) : atomic_file_writer()),
      m_append_journal(append_journal ? std::move(append_journal) : durable_appender()),
      m_save_problem(base::directory_write_problem(m_path.parent_path())) {
  // Loaded reports start at head revision 0 with their full log length noted as saved, so the
  // first snapshot finds nothing to journal for them. The failed count and the log length are
  // taken before the log is moved out of the report.
  m_reports.reserve(reports.size());
  m_saved_reports.reserve(reports.size());
  for (auto& report : reports) {
    std::uint64_t failed = 0;
    for (const auto& entry : report.logs)
      failed += item_status_of(entry.status) == ItemStatus::failed ? 1 : 0;
    m_index.try_emplace(report.id, m_reports.size());  // the first report with an id wins
    m_saved_reports.push_back({0, report.logs.size()});
    auto logs = std::move(report.logs);
    report.logs = {};
    m_reports.push_back({std::move(report), std::move(logs), failed});
  }
  // Both sizes are measured before the writer starts; afterwards they belong to that thread and
  // are kept up to date by save() without the lock.
  m_file_bytes = size_of_file(m_path);
  m_journal_bytes = size_of_file(m_journal_path);
  if (m_journal_bytes > 0) {
    // The list holds the journal folded in; the file is made whole with it first of all.
    m_rewrite_requested = true;
    // The mutex need not be held here, as no other thread exists yet. The notification reaches
    // nobody, but the raised change count makes the writer's first wait return at once.
    request_save_locked(SaveUrgency::at_once);
  }
  m_writer = std::thread([this] { writer_loop(); });
}

ReportStore::~ReportStore() { stop(); }

// The pointer goes into m_reports and holds only while m_mutex stays locked: a report added later
// can move the whole vector.
ReportStore::StoredReport* ReportStore::find_locked(std::string_view report_id) {
  const auto found = m_index.find(report_id);
  return found == m_index.end() ? nullptr : &m_reports[found->second];
}

const ReportStore::StoredReport* ReportStore::find_locked(std::string_view report_id) const {
  const auto found = m_index.find(report_id);
  return found == m_index.end() ? nullptr : &m_reports[found->second];
}

std::string ReportStore::add_report(NewReport report) {
  MigrationReport added{
      .id = base::new_uuid_v4(),
      .workload = std::move(report.workload),
      .mapping = std::move(report.mapping),
      .source_type = std::move(report.source_type),
      .dest_type = std::move(report.dest_type),
      .config = std::move(report.config),
      .items_count = 0,
      .data_size = std::move(report.data_size),
      .status = std::string(k_status_in_progress),
      .duration = base::duration_text(std::uint64_t{0}),
      .logs = {},
      .started = m_clock.steady_now(),
  };
  // Copied before `added` is moved into the list, because both the index and the caller still need
  // it.
  auto id = added.id;
  std::lock_guard lock(m_mutex);
  // The index takes the size before the push, which is the position the new report is about to
  // get. The report has no entry in m_saved_reports yet, and that is how the next snapshot knows
  // to write its head.
  m_index.try_emplace(id, m_reports.size());
  m_reports.push_back({std::move(added), {}});
  request_save_locked(SaveUrgency::at_once);
  return id;
}

void ReportStore::add_report_log(std::string_view report_id, std::string_view item_type,
                                 std::string_view item_name, ItemStatus status,
                                 std::optional<std::string_view> error) {
  append_log(report_id, item_type, item_name, status_text(status), status, error);
}

void ReportStore::add_report_log(std::string_view report_id, std::string_view item_type,
                                 std::string_view item_name, std::string_view status,
                                 std::optional<std::string_view> error) {
  append_log(report_id, item_type, item_name, status, item_status_of(status), error);
}

void ReportStore::append_log(std::string_view report_id, std::string_view item_type,
                             std::string_view item_name, std::string_view text,
                             std::optional<ItemStatus> status,
                             std::optional<std::string_view> error) {
  // The entry is built before the lock is taken, to keep the locked stretch short. Two threads
  // logging at once can therefore store their entries in another order than their timestamps.
  MigrationLogEntry entry{
      .timestamp = base::format_utc(m_clock.system_now(), "%Y-%m-%d %H:%M:%S"),
      .item_type = std::string(item_type),
      .item_name = std::string(item_name),
      .status = std::string(text),
      .error_message = error ? std::optional<std::string>(*error) : std::nullopt,
  };
  // A status text that matches no ItemStatus arrives as an empty optional, which compares unequal
  // to `failed` and is not counted either.
  const bool failed = status == ItemStatus::failed;
  const bool counted = status && counts_as_item(*status);
  std::lock_guard lock(m_mutex);
  if (auto* stored = find_locked(report_id)) {
    if (counted) {
      ++stored->head.items_count;
      // The revision has to move with the count, or the snapshot would take the head as unchanged
      // and leave the new count out of the journal. An entry that is not counted leaves the head
      // alone and is found by the log's length.
      ++stored->head_revision;
    }
    if (failed) ++stored->failed_items;
    stored->logs.push_back(std::move(entry));
  }
  // Also asked for when the id is unknown; the save then finds nothing to write and merely brings
  // the saved counter up to date.
  request_save_locked(SaveUrgency::when_due);
}

void ReportStore::complete_report(std::string_view report_id, std::string_view status) {
  {
    std::lock_guard lock(m_mutex);
    if (auto* stored = find_locked(report_id)) {
      auto& report = stored->head;
      report.status = std::string(status);
      // Dropping the start instant makes the duration final: completing the report a second time
      // changes its status but not its duration.
      if (report.started) {
        report.duration = base::duration_text(m_clock.steady_now() - *report.started);
        report.started.reset();
      }
      ++stored->head_revision;
    }
    m_rewrite_requested = true;
    request_save_locked(SaveUrgency::at_once);
  }
  // Called after the block above has released the mutex, because flush() locks it again and a
  // std::mutex cannot be locked twice by one thread.
  flush();
}

std::vector<MigrationReport> ReportStore::reports_with_live_durations() const {
  std::vector<MigrationReport> copy;
  std::unique_lock lock(m_mutex);
  copy.reserve(m_reports.size());
  // Heads and log sizes are taken in the same locked stretch, so they fit together. Reports and
  // entries added while the logs are copied in chunks below are left out of this copy.
  for (const auto& stored : m_reports) copy.push_back(stored.head);
  const auto sizes = log_sizes_locked();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto& logs = copy[i].logs;
    logs.reserve(sizes[i]);
    take_entries(lock, i, 0, sizes[i], [&logs](std::vector<MigrationLogEntry>& chunk) {
      std::move(chunk.begin(), chunk.end(), std::back_inserter(logs));
    });
  }
  // What follows touches the local copy alone, so formatting the durations holds up no logger.
  lock.unlock();
  const auto now = m_clock.steady_now();
  for (auto& report : copy) {
    if (report.status == k_status_in_progress && report.started) {
      report.duration = base::duration_text(now - *report.started);
    }
  }
  return copy;
}

std::uint64_t ReportStore::failed_items(std::string_view report_id) const {
  std::lock_guard lock(m_mutex);
  const auto* stored = find_locked(report_id);
  return stored == nullptr ? 0 : stored->failed_items;
}

SaveStats ReportStore::save_stats() const {
  std::lock_guard lock(m_mutex);
  return m_stats;
}

std::optional<std::string> ReportStore::save_problem() const {
  std::lock_guard lock(m_mutex);
  return m_save_problem;
}

void ReportStore::request_save_locked(SaveUrgency urgency) {
  // The writer sleeps until this differs from m_saved_changes, so a change made without coming
  // through here would wait for some later one to be saved.
  ++m_changes;
  if (urgency == SaveUrgency::at_once) m_save_at_once = true;
  m_save_requested.notify_one();
}

void ReportStore::flush() {
  std::unique_lock lock(m_mutex);
  // Only changes made before this call are waited for. With 7 changes and 5 saved it waits for 7;
  // a save that covers 9 ends the wait too, and further changes do not prolong it.
  const auto target = m_changes;
  if (m_saved_changes >= target) return;
  m_save_at_once = true;
  m_save_requested.notify_one();
  // m_writer_done ends the wait once the writer has gone and no save can come any more.
  m_saved.wait(lock, [&] { return m_saved_changes >= target || m_writer_done; });
}

void ReportStore::stop() {
  // Joining a thread twice is an error, and the destructor calls this again after an explicit
  // stop(). A second caller arriving meanwhile waits here until the join is over.
  std::call_once(m_stop_once, [this] {
    {
      std::lock_guard lock(m_mutex);
      // Set under the lock so that the writer cannot check its condition just before and then fall
      // asleep after the notification.
      m_stopping = true;
    }
    m_save_requested.notify_one();
    m_writer.join();
  });
}

void ReportStore::writer_loop() {
  std::unique_lock lock(m_mutex);
  // The history's text is made once, before any rewrite needs it.
  cache_new_entries(lock, log_sizes_locked());
  for (;;) {
    m_save_requested.wait(lock, [this] { return m_stopping || m_changes != m_saved_changes; });
    // Read once per round, so that the steps below agree on it; a stop that arrives during the
    // save is picked up in the next round.
    const bool last = m_stopping;
    // At the end the file is made whole, unless it is already.
    if (last && (m_changes != m_saved_changes || m_journal_bytes > 0)) m_rewrite_requested = true;
    // Reached with nothing to do only when stopping, since otherwise the wait above returns for
    // unsaved changes.
    if (m_changes == m_saved_changes && !m_rewrite_requested) break;
    // The pause comes before the snapshot, so entries logged during it go out in the same append.
    if (!last) pause_until_due(lock);
    save(lock, take_snapshot(lock));
    if (last) break;
  }
  m_writer_done = true;
  m_saved.notify_all();
}

ReportStore::Snapshot ReportStore::take_snapshot(std::unique_lock<std::mutex>& lock) {
  Snapshot snapshot;
  snapshot.changes = m_changes;
  snapshot.rewrite = m_rewrite_requested;
  // Both flags are cleared before the lock is first released, so a request made while this save is
  // under way sets them again and is kept for the next round.
  m_rewrite_requested = false;
  m_save_at_once = false;
  // The list as it stands now: the heads of this moment, the logs up to their present length.
  snapshot.sizes = log_sizes_locked();
  // The reports that changed since the last save: their heads as they stand, when those changed.
  struct Changed {
    std::size_t index;
    std::string id;
    std::size_t saved_entries;
    std::optional<MigrationReport> head;
  };
  std::vector<Changed> changed;
  snapshot.head_revisions.reserve(m_reports.size());
  for (std::size_t i = 0; i < m_reports.size(); ++i) {
    const auto& stored = m_reports[i];
    snapshot.head_revisions.push_back(stored.head_revision);
    // Reports keep their position and are only added at the end, so an index past m_saved_reports
    // means a report that was never saved.
    const bool saved_before = i < m_saved_reports.size();
    const auto saved_entries = saved_before ? m_saved_reports[i].log_entries : 0;
    const bool head_changed =
        !saved_before || m_saved_reports[i].head_revision != stored.head_revision;
    // For example, a report saved with 3 entries that now has 5 gets lines for entries 3 and 4,
    // and a head line only if its revision moved.
    if (head_changed || snapshot.sizes[i] > saved_entries) {
      changed.push_back({i, stored.head.id, saved_entries,
                         head_changed ? std::optional(stored.head) : std::nullopt});
    }
  }
  // Has to run before cache_new_entries, which releases the lock: the cached heads must belong to
  // the same moment as the sizes, or a rewrite could count entries that it does not contain.
  refresh_heads_locked();
  cache_new_entries(lock, snapshot.sizes);

  // Each changed report: its head line (counting only the entries before this save's), then
  // the lines of its new entries.
  for (auto& report : changed) {
    std::string lines;
    std::uint64_t counted = 0;
    // Numbering goes on from the saved entries and carries over from chunk to chunk, because the
    // same callback object is used for the whole range.
    take_entries(lock, report.index, report.saved_entries, snapshot.sizes[report.index],
                 [&, index = report.saved_entries](std::vector<MigrationLogEntry>& chunk) mutable {
                   for (const auto& entry : chunk) {
                     const auto status = item_status_of(entry.status);
                     if (status && counts_as_item(*status)) ++counted;
                     append_entry_line(lines, report.id, index++, log_entry_text(entry));
                   }
                 });
    if (report.head) {
      // With a count of 10 and 3 counted entries in this save, the head line says 7 and leaves the
      // 3 to their own lines. The minimum keeps the unsigned count from wrapping below zero. Only
      // the snapshot's copy is changed.
      report.head->items_count -= std::min(counted, report.head->items_count);
      append_head_line(snapshot.journal, *report.head);
    }
    snapshot.journal += lines;
  }
  return snapshot;
}

void ReportStore::save(std::unique_lock<std::mutex>& lock, const Snapshot& snapshot) {
  // Disk work runs unlocked, so a slow disk does not hold up loggers. Until the lock is taken
  // again, only the snapshot, locals, constant members and the writer's own members may be used.
  lock.unlock();
  SaveStats stats;
  std::optional<std::string> problem;
  // An empty journal text owes nothing to the disk and counts as appended.
  bool appended = snapshot.journal.empty();
  std::optional<std::chrono::steady_clock::duration> append_took;
  if (!appended) {
    const auto started = m_clock.steady_now();
    auto written = m_append_journal(m_journal_path, snapshot.journal);
    append_took = m_clock.steady_now() - started;
    ++stats.writes;
    if (written) {
      m_journal_bytes += snapshot.journal.size();
      stats.bytes_written += snapshot.journal.size();
      appended = true;
    } else {
      ++stats.failed_writes;
      problem = std::move(written.error().text);
    }
  }
  bool rewritten = false;
  // For a 1 MiB file the 4 MiB floor decides; for a 10 MiB file the journal has to grow past 10
  // MiB. The size already includes the append above. A rewrite is tried even when that append
  // failed, as the cached text holds the same changes.
  if (snapshot.rewrite || m_journal_bytes > std::max(m_file_bytes, k_journal_fold_floor)) {
    ++stats.writes;
    auto written = write_cached_list(snapshot.sizes.size());
    if (written) {
      rewritten = true;
      ++stats.rewrites;
      stats.bytes_written += *written;
      // The new file is in place before the journal is removed; the other order would lose the
      // journal's changes if the process ended in between.
      m_file_bytes = *written;
      // The file holds everything now; lines folded again onto it would change nothing, so a
      // journal that cannot be removed is not lost data, only a failed save.
      if (auto removed = base::remove_durably(m_journal_path); removed) {
        m_journal_bytes = 0;
      } else {
        // m_journal_bytes keeps its value here, so a stop still sees a journal and tries the
        // rewrite and the removal again.
        problem = std::move(removed.error().text);
      }
    } else {
      ++stats.failed_writes;
      problem = std::move(written.error().text);
    }
  }
  // Either way of writing is enough. When both fail, m_saved_reports stays as it was and the next
  // snapshot gathers the same changes again.
  if (appended || rewritten) {
    // Saved up to the snapshot; what failed to reach the journal goes with the next save.
    m_saved_reports.resize(snapshot.sizes.size());
    for (std::size_t i = 0; i < snapshot.sizes.size(); ++i) {
      m_saved_reports[i] = {snapshot.head_revisions[i], snapshot.sizes[i]};
    }
  }
  lock.lock();
  // Noted after failed saves too, so attempts on a failing disk are spaced like the others.
  m_last_write = m_clock.steady_now();
  if (append_took) m_last_append_took = *append_took;
  m_stats.writes += stats.writes;
  m_stats.failed_writes += stats.failed_writes;
  m_stats.bytes_written += stats.bytes_written;
  m_stats.rewrites += stats.rewrites;
  if (stats.writes > 0) {  // a save with nothing to write tells nothing about the disk
    // One line when saving starts to fail, not one per attempt.
    if (problem && m_save_problem != problem) {
      std::cerr << "The report list could not be saved: " << *problem << '\n';
    }
    m_save_problem = std::move(problem);
  }
  // A failed attempt counts as finished as well, so that flush() and complete_report() return
  // instead of waiting on a disk that refuses; save_problem() tells the outcome.
  m_saved_changes = snapshot.changes;
  // A flush that arrived during this save and is covered by it needs no save of its own.
  if (m_saved_changes == m_changes) m_save_at_once = false;
  m_saved.notify_all();
}

void ReportStore::pause_until_due(std::unique_lock<std::mutex>& lock) {
  // Nothing has been saved yet, so there is nothing to keep a distance from.
  if (!m_last_write) return;
  // On a slow disk each append takes long; the writer then appends less often, so that it
  // spends at most a fifth of its time flushing the journal.
  const auto pause =
      std::max<std::chrono::steady_clock::duration>(k_save_interval, 4 * m_last_append_took);
  // An append of 100 ms gives a pause of 400 ms, and one of 20 ms gives the minimum of 250 ms.
  // Time since the last save ended is taken off, and a result of zero or less skips the loop.
  auto remaining = *m_last_write + pause - m_clock.steady_now();
  // In slices, so that a new or completed report, a flush or the exit waits one slice at most.
  while (remaining > remaining.zero() && !m_save_at_once && !m_stopping) {
    // A pause of 400 ms is slept as 250 and then 150 ms. The lock is free during each slice, so
    // that other threads can log and set the flags that the loop checks.
    const auto slice = std::min<std::chrono::steady_clock::duration>(remaining, k_save_interval);
    lock.unlock();
    // Rounded up, so that a rest shorter than a millisecond does not become a sleep of zero.
    m_sleeper.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(slice));
    lock.lock();
    remaining -= slice;
  }
}

std::vector<std::size_t> ReportStore::log_sizes_locked() const {
  std::vector<std::size_t> sizes;
  sizes.reserve(m_reports.size());
  for (const auto& stored : m_reports) sizes.push_back(stored.logs.size());
  return sizes;
}

void ReportStore::take_entries(
    std::unique_lock<std::mutex>& lock, std::size_t index, std::size_t from, std::size_t to,
    const std::function<void(std::vector<MigrationLogEntry>&)>& take) const {
  constexpr std::size_t k_chunk = 512;
  std::vector<MigrationLogEntry> chunk;
  // 1100 entries are handed over as 512, 512 and 76. With an empty range `take` is not called and
  // the lock is never released.
  while (from < to) {
    // Looked up anew for each chunk: while the lock was released, the list or the log may have
    // grown and moved in memory.
    const auto& logs = m_reports[index].logs;
    const auto count = std::min(k_chunk, to - from);
    const auto first = logs.begin() + static_cast<std::ptrdiff_t>(from);
    chunk.assign(first, first + static_cast<std::ptrdiff_t>(count));
    lock.unlock();
    // `take` gets a copy and may move the entries out of it; the stored log is not touched.
    take(chunk);
    lock.lock();
    from += count;
  }
}

void ReportStore::refresh_heads_locked() {
  if (m_cache.size() < m_reports.size()) m_cache.resize(m_reports.size());
  for (std::size_t i = 0; i < m_reports.size(); ++i) {
    const auto& stored = m_reports[i];
    auto& cached = m_cache[i];
    // A new cache slot starts at the highest revision value, which differs from a report's initial
    // 0, so its head text is made on the first pass.
    if (cached.head_revision != stored.head_revision) {
      cached.head = report_head_text(stored.head);
      cached.head_revision = stored.head_revision;
    }
  }
}

// Reports and entries are only ever appended, so the text of an entry, once made, stays right.
void ReportStore::cache_new_entries(std::unique_lock<std::mutex>& lock,
                                    const std::vector<std::size_t>& sizes) {
  if (m_cache.size() < sizes.size()) m_cache.resize(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto& cached = m_cache[i];
    // Starts at the first entry without text, so each entry is serialised once. The callback runs
    // without the lock, which works because only the writer thread uses m_cache.
    take_entries(lock, i, cached.log_entries, sizes[i],
                 [&cached](std::vector<MigrationLogEntry>& chunk) {
                   // Gets the number of entries already in the text, so the count may only be
                   // raised after this call.
                   append_log_entries_text(cached.log, chunk, cached.log_entries);
                   cached.log_entries += chunk.size();
                 });
  }
}

// Joins the cached pieces without serialising anything, so take_snapshot has to have brought the
// cache up to date first. An empty list is written as "[]", 2 bytes.
Result<std::uint64_t> ReportStore::write_cached_list(std::size_t report_count) {
  std::uint64_t bytes = 0;
  auto written = m_write_file(m_path, [&](std::ostream& out) {
    const auto put = [&](std::string_view text) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      bytes += text.size();
    };
    put("[");
    for (std::size_t i = 0; i < report_count; ++i) {
      if (i > 0) put(",");
      put(m_cache[i].head);
      put(m_cache[i].log);
      put(k_report_tail);
    }
    put("]");
    // The stream remembers a failed write, so one check at the end covers every piece put before
    // it.
    return static_cast<bool>(out);
  });
  if (!written) return fail(std::move(written.error().text));
  return bytes;
}

std::unique_ptr<ReportStore> load_reports_on_setup(
    const std::optional<std::filesystem::path>& data_dir, const base::Clock& clock,
    base::Sleeper& sleeper) {
  const auto dir = data_dir.value_or(std::filesystem::path("."));
  (void)base::create_data_dir(dir);  // a directory that cannot be made shows in the first save
  auto path = dir / k_reports_file_name;
  // Reading comes first because an unreadable file takes its journal aside with it; the fold below
  // then finds no journal to apply to the empty list.
  auto reports = read_or_set_aside(path, clock);
  fold_left_journal(journal_path(path), reports, clock);
  std::vector<std::pair<std::string, std::string>> cut_short;  // id, mapping
  // Ids and mappings are copied out now, because the list is moved into the store before they are
  // used.
  for (const auto& report : reports) {
    if (report.status == k_status_in_progress) cut_short.emplace_back(report.id, report.mapping);
  }
  auto store = std::make_unique<ReportStore>(std::move(path), std::move(reports), clock, sleeper);
  for (const auto& [id, mapping] : cut_short) {
    // The warning is logged before the completion, so that the rewrite which complete_report()
    // waits for already contains it.
    store->add_report_log(id, "Run", mapping, ItemStatus::warning,
                          "The application stopped before the run ended.");
    store->complete_report(id, k_status_interrupted);
  }
  return store;
}

}  // namespace halvora::engine
