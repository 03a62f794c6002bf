/*
 * Estimates how many items and how much data each mapping's source holds. All arguments are read
 * first, and a bad one is the only failure returned as an error; after that a failed request just
 * turns its own row into an "Error" row. A personal source is measured once and the result copied
 * to every row, while other sources are measured by a few threads that share an index and write to
 * separate slots. The rows are built after those threads have ended, in mapping order.
 */
#include "halvora/preview/assessment.hpp"

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "halvora/engine/options.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"
#include "halvora/preview/preview_records.hpp"

namespace halvora::preview {

namespace {

// The mailbox request yields only a count and the drive request only a size, so these ratios
// estimate the other figure.
constexpr double k_mb_per_message = 0.15;
constexpr double k_items_per_mb = 2.5;
constexpr double k_bytes_per_mb = 1048576.0;

enum class Check { none, mailbox, drive };

// The defaults are a complete row in themselves: a workload without a check keeps them unchanged.
struct Figures {
  std::uint64_t item_count = 0;
  double total_size_mb = 0.0;
  std::string status = "Ready";
  std::string message = "Ready for migration";
};

Figures error_row(std::string message) { return {0, 0.0, "Error", std::move(message)}; }

// A count that is absent or not a whole number still leaves the mapping "Ready", with zeros and a
// message saying so.
Figures mailbox_figures(const nlohmann::json& body) {
  const auto count = body.is_object() && body.contains("@odata.count")
                         ? whole_number(body["@odata.count"])
                         : std::nullopt;
  if (!count) return {0, 0.0, "Ready", "Item count not reported"};
  // Status and message keep their defaults. A count of 200 gives 30 MB.
  return {*count, static_cast<double>(*count) * k_mb_per_message};
}

Figures drive_figures(const nlohmann::json& body) {
  const nlohmann::json* used = nullptr;
  // The order of the tests matters: `[]` on a const JSON object is undefined for a missing key, so
  // each level is checked before it is entered.
  if (body.is_object() && body.contains("quota") && body["quota"].is_object() &&
      body["quota"].contains("used") && body["quota"]["used"].is_number()) {
    used = &body["quota"]["used"];
  }
  if (used == nullptr) return {0, 0.0, "Ready", "Drive size not reported"};
  const double size_mb = used->get<double>() / k_bytes_per_mb;
  // 1048576 bytes are 1 MB, and 2.5 items are cut to 2; 10 MB gives 25.
  const double items = std::trunc(size_mb * k_items_per_mb);
  // Converting a negative double to an unsigned integer is undefined, so anything not above zero
  // becomes 0.
  return {items > 0 ? static_cast<std::uint64_t>(items) : 0, size_mb};
}

// The one request of a mapping's check and the figures of its answer.
Figures measure(const Services& services, Check check, const std::string& owner,
                const std::string& token) {
  // `owner` goes into the path as it is, so the caller must have encoded any id in it.
  const auto graph = services.settings.graph_url + "/v1.0/" + owner;
  const bool mailbox = check == Check::mailbox;
  // One message is enough, because the total comes from "@odata.count", which `$count=true` asks
  // for.
  auto answer = mailbox ? get(services, graph + "/messages?$top=1&$count=true", token,
                              {{"ConsistencyLevel", "eventual"}})
                        : get(services, graph + "/drive", token);
  // A failed exchange, a refusing status and a body that is not JSON all end as an error row, so
  // one mapping cannot stop the others.
  if (!answer) return error_row(answer.error().text);
  if (!net::is_success(answer->status())) {
    return error_row("Graph API returned " + net::status_text(answer->status()));
  }
  auto body = answer->json();
  if (!body) return error_row(body.error().text);
  return mailbox ? mailbox_figures(*body) : drive_figures(*body);
}

nlohmann::ordered_json row_json(const engine::MappedUser& mapping, const Figures& figures) {
  return {{"source_id", mapping.source_id},   {"source_email", mapping.source_email},
          {"dest_id", mapping.dest_id},       {"dest_email", mapping.dest_email},
          {"item_count", figures.item_count}, {"total_size_mb", figures.total_size_mb},
          {"status", figures.status},         {"message", figures.message}};
}

}  // namespace

Result<nlohmann::ordered_json> run_pre_migration_assessment(const base::CommandArgs& args,
                                                            const Services& services) {
  auto workload = args.text("workload");
  if (!workload) return fail(std::move(workload.error()));
  auto mappings = engine::read_mappings(args);
  if (!mappings) return fail(std::move(mappings.error()));
  auto source_token = args.text("sourceToken");
  if (!source_token) return fail(std::move(source_token.error()));
  // The destination token and flag are only checked here; the measuring uses the source alone.
  if (auto dest_token = args.text("destToken"); !dest_token) {
    return fail(std::move(dest_token.error()));
  }
  auto source_is_personal = args.boolean("sourceIsPersonal");
  if (!source_is_personal) return fail(std::move(source_is_personal.error()));
  if (auto dest_is_personal = args.boolean("destIsPersonal"); !dest_is_personal) {
    return fail(std::move(dest_is_personal.error()));
  }

  // Matches by prefix, so a longer name that begins with "onedrive" is also checked as a drive.
  const auto check = workload->starts_with("onedrive")    ? Check::drive
                     : workload->starts_with("mailboxes") ? Check::mailbox
                                                          : Check::none;
  // Sized before the threads start and never resized, so they can write to different elements
  // without a lock.
  std::vector<Figures> figures(mappings->size());
  if (check != Check::none && !mappings->empty()) {
    if (*source_is_personal) {
      // Every mapping of a personal source is the signed-in account itself: one request.
      const auto own = measure(services, check, "me", *source_token);
      std::ranges::fill(figures, own);
    } else {
      std::atomic<std::size_t> next{0};
      const auto work = [&] {
        // `next++` is atomic and gives each index to exactly one worker. A worker stops when its
        // index reaches the size, so a slow request holds up only its own thread.
        for (auto i = next++; i < mappings->size(); i = next++) {
          figures[i] =
              measure(services, check,
                      "users/" + net::encode_path_segment((*mappings)[i].source_id), *source_token);
        }
      };
      // The threads join when this vector goes out of scope, before the rows are read. It is
      // declared after `next` and `work`, so it is destroyed before them and no thread outlives
      // what it uses.
      std::vector<std::jthread> workers;
      // Two mappings start two threads, ten start four.
      const auto count = std::min(k_assessment_requests_in_flight, mappings->size());
      for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
    }
  }
  auto rows = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < mappings->size(); ++i) {
    rows.push_back(row_json((*mappings)[i], figures[i]));
  }
  return rows;
}

}  // namespace halvora::preview
