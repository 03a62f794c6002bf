#pragma once

#include <functional>
#include <optional>

#include "halvora/base/process_launcher.hpp"
#include "halvora/base/result.hpp"
#include "halvora/base/secret.hpp"

namespace halvora::engine {

// Quorvel as a run lends it: the application's launcher and the Exchange Online tokens that the
// page sent for the run. The tokens go only to the start a workload hands it, while that start
// runs; nothing reads them out of it.
class SidecarStarter {
 public:
  // What starting Quorvel takes: the launcher and the two sides' tokens.
  using Start =
      std::function<Status(base::ProcessLauncher& launcher, const base::Secret& source_token,
                           const base::Secret& dest_token)>;

  SidecarStarter(base::ProcessLauncher* launcher, std::optional<base::Secret> source_token,
                 std::optional<base::Secret> dest_token)
      : m_launcher(launcher),
        m_source_token(std::move(source_token)),
        m_dest_token(std::move(dest_token)) {}

  // Whether the page sent both tokens.
  bool has_tokens() const { return m_source_token && m_dest_token; }
  // Whether the application lends a launcher.
  bool has_launcher() const { return m_launcher != nullptr; }

  // What `start` gives; a failure without calling it when a token or the launcher is missing.
  Status start(const Start& start) const {
    if (!has_tokens() || !has_launcher()) {
      return fail("Quorvel needs the launcher and both Exchange Online tokens");
    }
    return start(*m_launcher, *m_source_token, *m_dest_token);
  }

 private:
  base::ProcessLauncher* m_launcher;
  std::optional<base::Secret> m_source_token;
  std::optional<base::Secret> m_dest_token;
};

}  // namespace halvora::engine
