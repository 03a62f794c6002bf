#pragma once

// What a run lends a workload's handler for one mapping, for benchmarks that call a workload
// directly: the fake cloud's two apps, business accounts, no Exchange Online tokens, and run
// state and id maps made for this one call.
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
#include "halvora/engine/workload.hpp"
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

// One mapping's call with its own report in `reports`; what the call refers to lives as long as
// this object. The two sides sign in as the fake cloud's apps unless `source` and `dest` are
// given.
class MappingCall {
 public:
  MappingCall(net::HttpClient& http, base::EventSink& events, std::string_view workload,
              engine::MappedUser mapping, engine::MigrationConfig config, int permits,
              engine::ReportStore& reports, engine::DeltaStore& delta,
              const base::Settings& settings,
              std::unique_ptr<auth::SharedCredential> source = nullptr,
              std::unique_ptr<auth::SharedCredential> dest = nullptr)
      : m_mapping(std::move(mapping)),
        m_label(engine::mapping_label(m_mapping)),
        m_config(std::move(config)),
        m_report_id(reports.add_report({std::string(workload), m_label, "", "", m_config, ""})),
        m_source(source ? std::move(source) : source_app(settings)),
        m_dest(dest ? std::move(dest) : destination_app(settings)),
        m_permits(permits),
        m_call{http,
               events,
               m_mapping,
               m_label,
               *m_source,
               *m_dest,
               m_config,
               m_permits,
               reports,
               m_report_id,
               delta,
               engine::AccountKind::business,
               engine::AccountKind::business,
               m_no_token,
               m_no_token,
               settings,
               base::system_clock(),
               base::real_sleeper(),
               m_report_id,
               m_tenants,
               m_run_state,
               m_id_maps,
               {}} {}
  MappingCall(const MappingCall&) = delete;
  MappingCall& operator=(const MappingCall&) = delete;

  engine::WorkloadCall& call() { return m_call; }
  const std::string& report_id() const { return m_report_id; }

 private:
  const engine::MappedUser m_mapping;
  const std::string m_label;
  const engine::MigrationConfig m_config;
  const std::string m_report_id;
  std::unique_ptr<auth::SharedCredential> m_source;
  std::unique_ptr<auth::SharedCredential> m_dest;
  base::PermitPool m_permits;
  const std::optional<base::Secret> m_no_token;
  const engine::TenantPair m_tenants{fake::k_source_tenant, fake::k_destination_tenant};
  engine::RunState m_run_state;
  engine::IdMapStore m_id_maps{std::nullopt};
  engine::WorkloadCall m_call;
};

}  // namespace halvora::bench
