#pragma once

#include <nlohmann/json.hpp>

#include "halvora/base/clock.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/settings.hpp"

namespace halvora::exports {

// What the single exports use of the application: the services' addresses, the clock that token
// expiry is read by and the sleeper of throttling waits.
struct ExportServices {
  const base::Settings& settings;
  const base::Clock& clock;
  base::Sleeper& sleeper;
};

// The three single exports of the page: one Power BI report (.pbix), one Power App
// ("{name}_Solution.zip") or one flow ("{name}_Flow.zip") saved in the user's download folder.
// Arguments `id`, `name`, `token` and the optional `sourceAuth`: with the source's credential the
// request carries a token of the service's own audience (Power BI and the Power Platform refuse
// a Graph token), without it the page's token as given. One request (throttling waited out); a
// status outside 200-299 rejects the call with "Export failed with status: {status}" and the
// service's note. The file name comes from `name` through the file-name filter; a file of that
// name is replaced, and only once the whole package has arrived. Answers the export result,
// "Successfully exported to {path}".
Result<nlohmann::ordered_json> export_powerbi_report(const base::CommandArgs& args,
                                                     const ExportServices& services);
Result<nlohmann::ordered_json> export_power_app(const base::CommandArgs& args,
                                                const ExportServices& services);
Result<nlohmann::ordered_json> export_power_automate_flow(const base::CommandArgs& args,
                                                          const ExportServices& services);

}  // namespace halvora::exports
