#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "ews_store.hpp"
#include "fake_cloud.hpp"
#include "halvora/base/posix_process_launcher.hpp"
#include "recording_lines.hpp"

namespace halvora::testing {

// A transcript of Quorvel's output in tests/data/sidecar/, which both programs' tests read.
inline std::string transcript_path(const std::string& name) {
  return std::string(SIDECAR_DATA_DIR) + "/" + name;
}
inline std::vector<std::string> transcript(const std::string& name) {
  std::ifstream in(transcript_path(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fake cloud with a mailbox on each side, Exchange tokens for both, and the real Quorvel
// (built to <build>/sidecars) started against its EWS host.
class QuorvelFixture : public ::testing::Test {
 protected:
  static constexpr const char* k_admin = "admin@source.example";
  static constexpr const char* k_dest_admin = "admin@dest.example";

  QuorvelFixture() : launcher(QUORVEL_DIR) {
    auto lock = cloud.lock();
    source().mailbox_root(k_admin);
    destination().mailbox_root(k_dest_admin);
  }

  fake::EwsStore& source() { return cloud.source().state<fake::EwsStore>(); }
  fake::EwsStore& destination() { return cloud.destination().state<fake::EwsStore>(); }
  std::string source_token() {
    return cloud.issue_token(fake::k_source_tenant, fake::k_exchange_resource);
  }
  std::string dest_token() {
    return cloud.issue_token(fake::k_destination_tenant, fake::k_exchange_resource);
  }

  // Runs Quorvel with `args` and `--stdin`, handing it `input` as its one line; its records.
  std::vector<nlohmann::json> run(std::vector<std::string> args, const nlohmann::json& input) {
    RecordingLines lines;
    args.push_back("--stdin");
    auto child = launcher.start("Quorvel", args, lines.handler(),
                                {{"HALVORA_EWS_URL", cloud.settings().ews_url},
                                 {"HALVORA_AUTODISCOVER_URL", cloud.settings().autodiscover_url}});
    EXPECT_TRUE(child.has_value());
    if (!child) return {};
    EXPECT_TRUE((*child)->write_stdin(input.dump() + "\n").has_value());
    (*child)->close_stdin();
    const auto status = (*child)->wait();
    EXPECT_EQ(base::describe(status), "exit code 0") << (*child)->stderr_tail();
    raw_lines = lines.all();
    std::vector<nlohmann::json> records;
    for (const auto& line : raw_lines) {
      for (const char c : line) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << line;
      records.push_back(nlohmann::json::parse(line));
    }
    return records;
  }

  // The records of one kind, each as "level: message", "progress: status" or the preview record.
  static std::vector<std::string> texts(const std::vector<nlohmann::json>& records) {
    std::vector<std::string> out;
    for (const auto& record : records) {
      if (record["type"] == "log") {
        out.push_back(record["level"].get<std::string>() + ": " +
                      record["message"].get<std::string>());
      } else if (record["type"] == "progress") {
        out.push_back(record["progress"].dump() + ": " + record["status"].get<std::string>());
      } else {
        out.push_back(record.dump());
      }
    }
    return out;
  }

  // Finance (3 permission entries, 2 items) with 2024 (no class, 1 item, its content in a second
  // public-folder mailbox), and Café (no items):
  // the tree of the transcripts.
  void seed_public_folders() {
    auto lock = cloud.lock();
    auto& pf = source();
    const auto finance = pf.add_folder(pf.public_root(), "Finance", "IPF.Note",
                                       {"a@source.example", "b@source.example", "Default"});
    pf.add_item(finance, "Subject: budget\r\n\r\nnumbers", 9, "2024-01-02T03:04:05Z",
                "2024-01-02T03:04:00Z");
    pf.add_item(finance, "Subject: plan\r\n\r\nwords", 0);
    const auto year = pf.add_folder(finance, "2024", std::nullopt);
    // Its content lives in a public-folder mailbox of its own.
    pf.folder(year)->content_mailbox = pf.add_public_folder_mailbox();
    pf.add_item(year, "Subject: q1\r\n\r\nq1");
    pf.add_folder(pf.public_root(), "Caf\xC3\xA9", "IPF.Contact");
  }

  fake::FakeCloud cloud;
  base::PosixProcessLauncher launcher;
  std::vector<std::string> raw_lines;  // of the last run
};

}  // namespace halvora::testing
