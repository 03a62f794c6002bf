/*
 * Three local HTTP servers play sign-in, Graph and the download host for a made-up drive. The
 * constructor renders the JSON bodies once, registers the handlers and only then starts listening,
 * so a request costs little more than picking a ready string. Graph requests also wait the given
 * latency, while sign-in and downloads answer at once. Nothing that is created or uploaded is
 * remembered.
 */
#include "no_work_drive.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <string_view>

namespace halvora::bench {

namespace {

constexpr const char* k_time = "2024-01-01T00:00:00Z";
constexpr const char* k_empty_page = R"({"value":[]})";

std::string folder_id(int folder) { return "folder-" + std::to_string(folder); }

nlohmann::json drive_item(const std::string& id, const std::string& name,
                          const std::string& parent_id) {
  return {{"id", id},
          {"name", name},
          {"createdDateTime", k_time},
          {"lastModifiedDateTime", k_time},
          {"parentReference", {{"driveId", "b!no-work"}, {"id", parent_id}}}};
}

nlohmann::json folder_item(const std::string& id, const std::string& name,
                           const std::string& parent_id, int children) {
  auto item = drive_item(id, name, parent_id);
  item["folder"] = {{"childCount", children}};
  return item;
}

nlohmann::json file_item(const std::string& id, const std::string& name,
                         const std::string& parent_id, std::size_t size) {
  auto item = drive_item(id, name, parent_id);
  item["size"] = size;
  item["file"] = {{"mimeType", "text/plain"},
                  {"hashes", {{"quickXorHash", "AAAAAAAAAAAAAAAAAAAAAAAAAAA="}}}};
  return item;
}

// The page has no next-page link, so a client that follows Graph's paging reads a whole folder in
// one request, however many items it holds.
std::string page_of(nlohmann::json values) {
  return nlohmann::json{{"value", std::move(values)}}.dump();
}

// The item id of a path ".../items/{id}/{action}", or empty.
std::string_view item_of(std::string_view path, std::string_view action) {
  // With the action "/children", a path ending in "/items/folder-3/children" gives "folder-3". The
  // result points into `path`, so it must not outlive the request's string.
  if (!path.ends_with(action)) return {};
  path.remove_suffix(action.size());
  const auto items = path.rfind("/items/");
  if (items == std::string_view::npos) return {};
  return path.substr(items + 7);
}

}  // namespace

NoWorkDrive::NoWorkDrive(int folders, int files, std::size_t file_size,
                         std::chrono::milliseconds latency)
    : m_latency(latency), m_content(file_size, 'x') {
  auto top = nlohmann::json::array();
  for (int f = 0; f < folders; ++f) {
    top.push_back(folder_item(folder_id(f), "folder " + std::to_string(f), k_top_folder, files));
    auto listed = nlohmann::json::array();
    for (int i = 0; i < files; ++i) {
      listed.push_back(file_item("file-" + std::to_string(f) + "-" + std::to_string(i),
                                 "file " + std::to_string(i) + ".txt", folder_id(f), file_size));
    }
    // A page's index is the number in its folder's id, which answer_get() relies on:
    // m_folder_pages[1] lists file-1-0, file-1-1 and so on, the children of folder-1.
    m_folder_pages.push_back(page_of(std::move(listed)));
  }
  m_top_page = page_of(std::move(top));
  // Every creation gets this same item and every upload the next one, whatever name, parent or
  // size was sent.
  m_created_folder = folder_item("created", "created", "root", 0).dump();
  m_uploaded_file = file_item("uploaded", "uploaded", "created", file_size).dump();

  m_login.Post(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"token_type":"Bearer","expires_in":3599,"ext_expires_in":3599,)"
                         R"("access_token":"no-work-token"})",
                         "application/json");
  });
  m_graph.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::this_thread::sleep_for(m_latency);
    answer_get(request, response);
  });
  // A folder made under a folder, and a file's simple upload.
  m_graph.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::this_thread::sleep_for(m_latency);
    answer_created(request, response, "/children", m_created_folder);
  });
  m_graph.Put(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::this_thread::sleep_for(m_latency);
    answer_created(request, response, ":/content", m_uploaded_file);
  });
  m_download.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(m_content, "application/octet-stream");
  });
  m_login_url = start(m_login);
  m_graph_url = start(m_graph);
  m_download_url = start(m_download) + "/content";
}

NoWorkDrive::~NoWorkDrive() {
  // listen_after_bind() returns only once its server is stopped, so joining first would wait
  // forever. The threads refer to the member servers and must end before those are destroyed.
  for (auto* server : {&m_login, &m_graph, &m_download}) server->stop();
  for (auto& thread : m_threads) thread.join();
}

std::string NoWorkDrive::start(httplib::Server& server) {
  // Kept-alive connections each hold a server thread: room for every permit's connections.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // An idle connection gives its pool thread back after two seconds.
  server.set_keep_alive_timeout(2);
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);
  const int port = server.bind_to_any_port("127.0.0.1");
  // Listening blocks, so each server gets a thread. The port is already bound by then, and the
  // wait below keeps the URL from being returned before the server runs.
  m_threads.emplace_back([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  return "http://127.0.0.1:" + std::to_string(port);
}

void NoWorkDrive::answer_get(const httplib::Request& request, httplib::Response& response) const {
  const std::string_view path = request.path;
  if (path.ends_with("/children")) {
    const auto id = item_of(path, "/children");
    int folder = -1;
    if (id.starts_with("folder-")) {
      // "folder-12" gives 12. Without digits, or with a number too large for an int, `folder`
      // stays -1 and the listing is the empty page, as it is for a number past the last folder.
      std::from_chars(id.data() + 7, id.data() + id.size(), folder);
    }
    if (id == k_top_folder) {
      response.set_content(m_top_page, "application/json");
    } else if (folder >= 0 && folder < static_cast<int>(m_folder_pages.size())) {
      response.set_content(m_folder_pages[static_cast<std::size_t>(folder)], "application/json");
    } else {
      response.set_content(k_empty_page, "application/json");
    }
    return;
  }
  // Every file redirects to the one download URL, whose body has the size that the listed files
  // state.
  if (!item_of(path, "/content").empty()) {
    response.status = 302;
    response.set_header("Location", m_download_url);
    return;
  }
  response.status = 404;
  response.set_content(R"({"error":{"code":"itemNotFound","message":"Not found."}})",
                       "application/json");
}

void NoWorkDrive::answer_created(const httplib::Request& request, httplib::Response& response,
                                 std::string_view action, const std::string& item) {
  // Only the end of the path counts: "/items/created:/a.txt:/content" is accepted as an upload,
  // while "/items/file-0-1/content" gets 404.
  if (!request.path.ends_with(action)) {
    response.status = 404;
    return;
  }
  response.status = 201;
  response.set_content(item, "application/json");
}

}  // namespace halvora::bench
