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

namespace halvora::engine {

namespace {

FileWriter atomic_file_writer() {
  return [](const std::filesystem::path& path, const std::function<bool(std::ostream&)>& write) {
    return base::write_file_atomically(path, write);
  };
}

std::vector<MigrationReport> read_or_set_aside(const std::filesystem::path& path,
                                               const base::Clock& clock) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return {};
  if (std::filesystem::is_regular_file(path, error)) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      auto reports = read_report_list(in);
      if (reports) return std::move(*reports);
    }
  }
  const auto moved = base::set_aside_unreadable(path, clock.system_now());
  std::cerr << "The report list " << path.string() << " could not be read; "
            << (moved ? "it was moved to " + moved->string() : std::string("it could not be moved"))
            << " and the list starts empty.\n";
  return {};
}

}  // namespace

ReportStore::ReportStore(std::filesystem::path path, std::vector<MigrationReport> reports,
                         const base::Clock& clock, base::Sleeper& sleeper, FileWriter write_file)
    : m_path(std::move(path)),
      m_clock(clock),
      m_sleeper(sleeper),
      m_write_file(write_file ? std::move(write_file) : atomic_file_writer()),
      m_save_problem(base::directory_write_problem(m_path.parent_path())) {
  m_reports.reserve(reports.size());
  for (auto& report : reports) {
    std::uint64_t failed = 0;
    for (const auto& entry : report.logs)
      failed += item_status_of(entry.status) == ItemStatus::failed ? 1 : 0;
    m_index.try_emplace(report.id, m_reports.size());  // the first report with an id wins
    auto logs = std::move(report.logs);
    report.logs = {};
    m_reports.push_back({std::move(report), std::move(logs), failed});
  }
  m_writer = std::thread([this] { writer_loop(); });
}

ReportStore::~ReportStore() { stop(); }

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
  auto id = added.id;
  std::lock_guard lock(m_mutex);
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
  MigrationLogEntry entry{
      .timestamp = base::format_utc(m_clock.system_now(), "%Y-%m-%d %H:%M:%S"),
      .item_type = std::string(item_type),
      .item_name = std::string(item_name),
      .status = std::string(text),
      .error_message = error ? std::optional<std::string>(*error) : std::nullopt,
  };
  const bool failed = status == ItemStatus::failed;
  const bool counted = status && counts_as_item(*status);
  std::lock_guard lock(m_mutex);
  if (auto* stored = find_locked(report_id)) {
    if (counted) {
      ++stored->head.items_count;
      ++stored->head_revision;
    }
    if (failed) ++stored->failed_items;
    stored->logs.push_back(std::move(entry));
  }
  request_save_locked(SaveUrgency::when_due);
}

void ReportStore::complete_report(std::string_view report_id, std::string_view status) {
  {
    std::lock_guard lock(m_mutex);
    if (auto* stored = find_locked(report_id)) {
      auto& report = stored->head;
      report.status = std::string(status);
      if (report.started) {
        report.duration = base::duration_text(m_clock.steady_now() - *report.started);
        report.started.reset();
      }
      ++stored->head_revision;
    }
    request_save_locked(SaveUrgency::at_once);
  }
  flush();
}

std::vector<MigrationReport> ReportStore::reports_with_live_durations() const {
  std::vector<MigrationReport> copy;
  std::unique_lock lock(m_mutex);
  copy.reserve(m_reports.size());
  for (const auto& stored : m_reports) copy.push_back(stored.head);
  const auto sizes = log_sizes_locked();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto& logs = copy[i].logs;
    logs.reserve(sizes[i]);
    take_entries(lock, i, 0, sizes[i], [&logs](std::vector<MigrationLogEntry>& chunk) {
      std::move(chunk.begin(), chunk.end(), std::back_inserter(logs));
    });
  }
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
  ++m_changes;
  if (urgency == SaveUrgency::at_once) m_save_at_once = true;
  m_save_requested.notify_one();
}

void ReportStore::flush() {
  std::unique_lock lock(m_mutex);
  const auto target = m_changes;
  if (m_saved_changes >= target) return;
  m_save_at_once = true;
  m_save_requested.notify_one();
  m_saved.wait(lock, [&] { return m_saved_changes >= target || m_writer_done; });
}

void ReportStore::stop() {
  std::call_once(m_stop_once, [this] {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_save_requested.notify_one();
    m_writer.join();
  });
}

void ReportStore::writer_loop() {
  std::unique_lock lock(m_mutex);
  // The history's text is made once, before any write needs it.
  cache_new_entries(lock, log_sizes_locked());
  for (;;) {
    m_save_requested.wait(lock, [this] { return m_stopping || m_changes != m_saved_changes; });
    if (m_changes == m_saved_changes) break;  // stopping, and nothing is left to write
    pause_until_due(lock);
    m_save_at_once = false;
    // The list as it stands now: the counts and heads of this moment, the logs up to their
    // present length.
    const auto covered = m_changes;
    refresh_heads_locked();
    const auto sizes = log_sizes_locked();
    cache_new_entries(lock, sizes);
    lock.unlock();
    const auto write_started = m_clock.steady_now();
    const auto written = write_cached_list(sizes.size());
    lock.lock();
    m_last_write = m_clock.steady_now();
    m_last_write_took = *m_last_write - write_started;
    ++m_stats.writes;
    if (written) {
      m_stats.bytes_written += *written;
    } else {
      ++m_stats.failed_writes;
      // One line when saving starts to fail, not one per attempt.
      if (m_save_problem != written.error().text) {
        std::cerr << "The report list could not be saved: " << written.error().text << '\n';
      }
    }
    m_save_problem = written ? std::nullopt : std::optional<std::string>(written.error().text);
    m_saved_changes = covered;
    // A flush that arrived during this write and is covered by it needs no write of its own.
    if (m_saved_changes == m_changes) m_save_at_once = false;
    m_saved.notify_all();
  }
  m_writer_done = true;
  m_saved.notify_all();
}

void ReportStore::pause_until_due(std::unique_lock<std::mutex>& lock) {
  if (!m_last_write) return;
  // A long history makes every write long; the writer then writes less often, so that it spends
  // at most a fifth of its time rewriting the file.
  const auto pause =
      std::max<std::chrono::steady_clock::duration>(k_save_interval, 4 * m_last_write_took);
  auto remaining = *m_last_write + pause - m_clock.steady_now();
  // In slices, so that a new or completed report, a flush or the exit waits one slice at most.
  while (remaining > remaining.zero() && !m_save_at_once && !m_stopping) {
    const auto slice = std::min<std::chrono::steady_clock::duration>(remaining, k_save_interval);
    lock.unlock();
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
  while (from < to) {
    const auto& logs = m_reports[index].logs;
    const auto count = std::min(k_chunk, to - from);
    const auto first = logs.begin() + static_cast<std::ptrdiff_t>(from);
    chunk.assign(first, first + static_cast<std::ptrdiff_t>(count));
    lock.unlock();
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
    take_entries(lock, i, cached.log_entries, sizes[i],
                 [&cached](std::vector<MigrationLogEntry>& chunk) {
                   append_log_entries_text(cached.log, chunk, cached.log_entries);
                   cached.log_entries += chunk.size();
                 });
  }
}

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
  auto reports = read_or_set_aside(path, clock);
  std::vector<std::pair<std::string, std::string>> cut_short;  // id, mapping
  for (const auto& report : reports) {
    if (report.status == k_status_in_progress) cut_short.emplace_back(report.id, report.mapping);
  }
  auto store = std::make_unique<ReportStore>(std::move(path), std::move(reports), clock, sleeper);
  for (const auto& [id, mapping] : cut_short) {
    store->add_report_log(id, "Run", mapping, ItemStatus::warning,
                          "The application stopped before the run ended.");
    store->complete_report(id, k_status_interrupted);
  }
  return store;
}

}  // namespace halvora::engine
