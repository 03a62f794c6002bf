#pragma once

// A yardstick for the drive copy's own cost: servers that answer the requests a copy of small
// files makes, in the shapes the identity platform and Graph document, with answers made once
// at start and a fixed latency on every Graph request, doing no other work per request. What a
// copy against them falls short of the latency-bound ideal is the client's cost alone.
//
// The source folder `k_top_folder` holds `folders` folders ("folder 0", ...), each `files`
// files of `file_size` bytes; every other folder lists empty. Any token request gets a token;
// a folder created answers 201 with one fixed folder, an upload 201 with one fixed file, a
// file's content 302 to the download host, which answers the same bytes for every file.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halvora::bench {

class NoWorkDrive {
 public:
  static constexpr const char* k_top_folder = "top";

  NoWorkDrive(int folders, int files, std::size_t file_size, std::chrono::milliseconds latency);
  ~NoWorkDrive();
  NoWorkDrive(const NoWorkDrive&) = delete;
  NoWorkDrive& operator=(const NoWorkDrive&) = delete;

  const std::string& login_url() const { return m_login_url; }
  const std::string& graph_url() const { return m_graph_url; }

 private:
  void answer_get(const httplib::Request& request, httplib::Response& response) const;
  // 201 with `item` for a path that ends with `action`, else 404.
  static void answer_created(const httplib::Request& request, httplib::Response& response,
                             std::string_view action, const std::string& item);
  std::string start(httplib::Server& server);

  const std::chrono::milliseconds m_latency;
  std::string m_top_page;                   // the folders of the top folder
  std::vector<std::string> m_folder_pages;  // the files of each folder
  std::string m_created_folder;
  std::string m_uploaded_file;
  std::string m_content;
  httplib::Server m_login;
  httplib::Server m_graph;
  httplib::Server m_download;
  std::vector<std::thread> m_threads;
  std::string m_login_url;
  std::string m_graph_url;
  std::string m_download_url;
};

}  // namespace halvora::bench
