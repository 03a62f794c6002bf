// The fake cloud as a program for manual runs and benchmarks: it starts the hosts, fills the
// source tenant with a few users and files, prints the settings that point Halvora at it, and
// serves until its standard input ends.
#include <iostream>
#include <string>

#include "drive_store.hpp"
#include "fake_cloud.hpp"

int main() {
  using namespace halvora::fake;
  FakeCloud cloud;
  {
    auto guard = cloud.lock();
    for (int i = 1; i <= 5; ++i) {
      cloud.source().collection("users").add(
          {{"id", "user-" + std::to_string(i)},
           {"displayName", "User " + std::to_string(i)},
           {"userPrincipalName", "user" + std::to_string(i) + "@source.example"}});
    }
    cloud.source().state<DriveStore>().add_file("user-1", "root", "large.bin",
                                                Blob::generated(20'000'000, 1));
  }
  const auto settings = cloud.settings();
  std::cout << "HALVORA_LOGIN_URL=" << settings.login_url << '\n'
            << "HALVORA_GRAPH_URL=" << settings.graph_url << '\n'
            << "HALVORA_POWERBI_URL=" << settings.powerbi_url << '\n'
            << "HALVORA_POWERAPPS_URL=" << settings.powerapps_url << '\n'
            << "# source app: tenant " << k_source_tenant
            << ", client source-app, secret source-secret\n"
            << "# destination app: tenant " << k_destination_tenant
            << ", client destination-app, secret destination-secret\n"
            << "# serving until standard input ends" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
