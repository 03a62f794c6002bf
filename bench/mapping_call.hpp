#pragma once

// What a run gives a workload for one mapping, for benchmarks that call a workload directly: the
// fake cloud's two apps, business accounts, no Exchange Online tokens, and run state and id maps
// made for this one call.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "cloud_process.hpp"
#include "fake_cloud.hpp"
#include "halvora/base/event_sink.hpp"
#include "halvora/base/semaphore.hpp"
#include "halvora/base/settings.hpp"
#include "halvora/engine/delta_store.hpp"
#include "halvora/engine/report_store.hpp"
#include "halvora/engine/run_resources.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/net/http_client.hpp"

namespace halvora::bench {

// Counts the events it is given and keeps none of them.
class CountingSink final : public base::EventSink {
 public:
  Status emit(std::string_view, std::string) override {
    ++m_events;
    return {};
  }

 private:
  std::atomic<std::uint64_t> m_events = 0;
};

// What a run keeps beside its mappings, for the fake cloud at `login_url` and `graph_url`: one
// HTTP client, the report and delta stores in a data directory of their own (named after `name`
// and this process), removed with everything in it at the end.
struct RunStores {
  RunStores(const std::string& login_url, const std::string& graph_url, std::string_view name)
      : settings(settings_for(login_url, graph_url)),
        dir(made_dir(name)),
        reports(dir / engine::k_reports_file_name, {}, base::system_clock(), base::real_sleeper()),
        delta(engine::load_delta_tokens(dir, base::system_clock())) {}
  ~RunStores() {
    reports.stop();
    std::filesystem::remove_all(dir);
  }
  RunStores(const RunStores&) = delete;
  RunStores& operator=(const RunStores&) = delete;

  base::Settings settings;
  std::filesystem::path dir;
  net::HttpClient http;
  CountingSink events;
  engine::ReportStore reports;
  std::unique_ptr<engine::DeltaStore> delta;

 private:
  static base::Settings settings_for(const std::string& login_url, const std::string& graph_url) {
    auto settings = base::Settings::defaults();
    settings.login_url = login_url;
    settings.graph_url = graph_url;
    return settings;
  }
  static std::filesystem::path made_dir(std::string_view name) {
    auto dir = std::filesystem::temp_directory_path() /
               (std::string(name) + "." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
  }
};

// One mapping's scope with its own report in `reports`, as a run builds it; what the scope refers
// to lives as long as this object. The two sides sign in as the fake cloud's apps unless `source`
// and `dest` are given.
class MappingCall {
 public:
  MappingCall(net::HttpClient& http, base::EventSink& events, std::string_view workload,
              engine::MappedUser mapping, engine::MigrationConfig config, int permits,
              engine::ReportStore& reports, engine::DeltaStore& delta,
              const base::Settings& settings,
              std::unique_ptr<auth::SharedCredential> source = nullptr,
              std::unique_ptr<auth::SharedCredential> dest = nullptr)
      : m_mapping(std::move(mapping)),
        m_config(std::move(config)),
        m_report_id(reports.add_report(
            {std::string(workload), engine::mapping_label(m_mapping), "", "", m_config, ""})),
        m_source(source ? std::move(source) : source_app(settings)),
        m_dest(dest ? std::move(dest) : destination_app(settings)),
        m_permits(permits),
        m_connection{http, base::real_sleeper()},
        m_run{graph::Service(m_connection, *m_source),
              graph::Service(m_connection, *m_dest),
              m_source->kind(),
              m_dest->kind(),
              settings,
              base::system_clock(),
              m_config,
              std::span<const engine::MappedUser>(&m_mapping, 1),
              {fake::k_source_tenant, fake::k_destination_tenant},
              m_permits,
              reports,
              delta,
              m_run_state,
              m_id_maps,
              m_no_sidecar,
              {}},
        m_scope(m_run, m_mapping, m_report_id, events) {}
  MappingCall(const MappingCall&) = delete;
  MappingCall& operator=(const MappingCall&) = delete;

  engine::Scope& scope() { return m_scope; }
  const std::string& report_id() const { return m_report_id; }

 private:
  const engine::MappedUser m_mapping;
  const engine::MigrationConfig m_config;
  const std::string m_report_id;
  std::unique_ptr<auth::SharedCredential> m_source;
  std::unique_ptr<auth::SharedCredential> m_dest;
  base::PermitPool m_permits;
  const graph::Connection m_connection;
  engine::RunState m_run_state;
  engine::IdMapStore m_id_maps{std::nullopt};
  const engine::SidecarStarter m_no_sidecar{nullptr, std::nullopt, std::nullopt};
  engine::RunResources m_run;
  engine::Scope m_scope;
};

}  // namespace halvora::bench
