#include "halvora/workloads/group_mail/group_mailbox.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "halvora/base/json_args.hpp"
#include "halvora/base/time_text.hpp"
#include "halvora/engine/date_filter.hpp"
#include "halvora/engine/report.hpp"
#include "halvora/engine/scope.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/net/url.hpp"
#include "halvora/workloads/calendar/event_copy.hpp"
#include "halvora/workloads/group_mail/group_posts.hpp"
#include "halvora/workloads/kit/already_there.hpp"
#include "halvora/workloads/kit/destination_index.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/kit/not_listed.hpp"

namespace halvora::workloads::group_mail {

namespace {

using nlohmann::json;

constexpr std::string_view k_conversations = "Migrate Group Conversations";
constexpr std::string_view k_calendar = "Migrate Group Calendar";

enum class Side { source, destination };
enum class Stage { conversations, calendar };
// How a filter writes the instants it compares with: bare (DateTimeOffset members) or as string
// literals (the dateTime text of an event's start and end).
enum class Instant { bare, quoted };

// One call's scope and the two groups.
struct GroupCopy {
  const engine::Scope& scope;
  std::string source_group;
  std::string dest_group;

  const graph::Service& service(Side side) const {
    return side == Side::source ? scope.source() : scope.dest();
  }
  bool acts_as_application(Side side) const {
    return side == Side::source ? scope.source_acts_as_application()
                                : scope.dest_acts_as_application();
  }
  const std::string& address(Side side) const {
    return side == Side::source ? scope.mapping().source_email : scope.mapping().dest_email;
  }
  std::string group_url(Side side) const {
    return scope.graph() + "/groups/" +
           net::encode_path_segment(side == Side::source ? source_group : dest_group);
  }

  // The progress of this workload names the source group's address, not the mapping's label.
  void progress(double value, std::string status, std::string item) const {
    scope.progress_of(scope.mapping().source_email, value, std::move(status), std::move(item));
  }

  // Whether a refusal is the service's answer to an application-only sign-in of that side.
  bool refused_to_application(Side side, const Error& error) const {
    return acts_as_application(side) && error.kind == ErrorKind::refused && error.status == 403;
  }
  // The one item that replaces a failure per conversation or event when that is the case.
  void ask_for_delegated_sign_in(Side side, Stage stage) const {
    const bool source = side == Side::source;
    const bool conversations = stage == Stage::conversations;
    scope.log(conversations ? "Group Conversations" : "Group Calendar", address(side),
              engine::ItemStatus::manual_action,
              std::string("The service lets only a signed-in user ") + (source ? "read" : "write") +
                  " a group's " + (conversations ? "conversations" : "calendar") +
                  ": sign in to the " + (source ? "source" : "destination") +
                  " tenant with a device code as a member of the group, then run this "
                  "migration again");
  }
  // The one item of a stage whose listing failed, at the source or of what the destination
  // holds of it: nothing of the stage is copied then, since any of it might be there already.
  void not_listed(Side side, Stage stage, const Error& error) const {
    if (refused_to_application(side, error)) return ask_for_delegated_sign_in(side, stage);
    const bool conversations = stage == Stage::conversations;
    kit::log_not_listed(
        scope, conversations ? "Group Conversation" : "Group Calendar Event",
        conversations ? "Group conversations" : "Group calendar events",
        side == Side::source ? kit::ListedSide::source : kit::ListedSide::destination,
        conversations ? "the group's conversations" : "the group's events", error);
  }
};

// The id of the group with that mail address; nothing when there is none.
Result<std::optional<std::string>> find_group(const GroupCopy& copy, Side side) {
  const auto url = copy.scope.graph() + "/groups?$filter=" +
                   net::encode_query_value("mail eq " + net::odata_literal(copy.address(side))) +
                   "&$select=id";
  auto response = copy.service(side).send(net::Request::get(url));
  if (!response) return fail(response.error());
  const auto answer = response->json();
  if (!answer) return fail(answer.error());
  const auto value = answer->find("value");
  if (value == answer->end() || !value->is_array() || value->empty()) return std::nullopt;
  return base::string_member(value->front(), "id");
}

bool resolve_group(GroupCopy& copy, Side side) {
  const auto found = find_group(copy, side);
  if (!found) {
    kit::log_not_listed(
        copy.scope, "Group", copy.address(side),
        side == Side::source ? kit::ListedSide::source : kit::ListedSide::destination,
        "the groups of this mail address", found.error());
    return false;
  }
  if (!*found) {
    copy.scope.log("Group", copy.address(side), engine::ItemStatus::failed,
                   "No group with the mail address " + copy.address(side) + " was found in the " +
                       (side == Side::source ? "source" : "destination") + " tenant");
    return false;
  }
  (side == Side::source ? copy.source_group : copy.dest_group) = **found;
  return true;
}

// "$filter=..." of the run's date window on `from_property` and `to_property`, or "".
std::string window_filter(const engine::MigrationConfig& config, std::string_view from_property,
                          std::string_view to_property, Instant written) {
  const auto window = engine::date_window(config);
  const auto value = [written](std::chrono::sys_seconds instant) {
    const auto text =
        base::format_utc(std::chrono::system_clock::time_point(instant), "%Y-%m-%dT%H:%M:%SZ");
    return written == Instant::quoted ? net::odata_literal(text) : text;
  };
  std::string clause;
  if (window.from) clause = std::string(from_property) + " ge " + value(*window.from);
  if (window.before) {
    if (!clause.empty()) clause += " and ";
    clause += std::string(to_property) + " lt " + value(*window.before);
  }
  return clause.empty() ? clause : "$filter=" + net::encode_query_value(clause);
}

double stage_progress(double start, std::size_t index, std::size_t count) {
  return start + 40.0 * static_cast<double>(index) / static_cast<double>(count);
}

// The posts that earlier runs copied into the destination group, by source post id: the id of
// the destination thread that holds each copy. Only ids are held.
Result<kit::DestinationIndex> index_copied_posts(const GroupCopy& copy) {
  kit::DestinationIndex copied(kit::MatchRule::source_id_mark);
  const auto threads_url = copy.group_url(Side::destination) + "/threads";
  const auto walked = graph::for_each_page(
      copy.scope.dest(), threads_url + "?$select=id", [&](std::vector<json> threads) -> Status {
        for (const auto& thread : threads) {
          const auto thread_id = base::string_member(thread, "id").value_or("");
          if (thread_id.empty()) continue;
          auto posts = kit::for_each_copy(
              copy.scope.dest(), threads_url + "/" + net::encode_path_segment(thread_id) + "/posts",
              [&](std::string source_id, std::string) {
                copied.add(thread_id, std::move(source_id));
              });
          if (!posts) return posts;
        }
        return {};
      });
  if (!walked) return fail(walked.error());
  return copied;
}

// How one source thread was copied.
struct ThreadOutcome {
  engine::ItemStatus status;
  std::optional<std::string> message;
};

// Copies a source thread with its posts: a new conversation when no post of it was copied
// before; otherwise the posts added at the source since then, as replies to the thread that
// holds the earlier copies, or nothing at all. An error is that of the request that failed;
// replies sent before it stay, and the next run sends the rest.
Result<ThreadOutcome> copy_thread(const GroupCopy& copy, const json& thread,
                                  const std::vector<json>& posts, kit::DestinationIndex& copied) {
  std::optional<kit::Found> copied_thread;
  std::vector<const json*> fresh;
  for (const auto& post : posts) {
    const auto post_id = base::string_member(post, "id").value_or("");
    auto known = copied.find({post_id, std::nullopt});
    if (!known) {
      fresh.push_back(&post);
    } else if (!copied_thread) {
      copied_thread = std::move(known);
    }
  }
  const auto send = [&copy](std::string url, const json& body) -> Status {
    const auto sent = copy.scope.dest().send(net::Request::post(std::move(url)).json_body(body));
    if (!sent) return fail(sent.error());
    return {};
  };
  if (!copied_thread) {
    const auto created = send(copy.group_url(Side::destination) + "/conversations",
                              conversation_request(thread, posts));
    if (!created) return fail(created.error());
    return ThreadOutcome{engine::ItemStatus::migrated, std::nullopt};
  }
  if (fresh.empty()) {
    return ThreadOutcome{engine::ItemStatus::skipped,
                         std::string(engine::skip_text(copied_thread->reason))};
  }
  const auto reply_url = copy.group_url(Side::destination) + "/threads/" +
                         net::encode_path_segment(copied_thread->id) + "/reply";
  for (const auto* post : fresh) {
    if (const auto replied = send(reply_url, reply_request(*post)); !replied) {
      return fail(replied.error());
    }
  }
  return ThreadOutcome{
      engine::ItemStatus::migrated,
      (fresh.size() == 1 ? std::string("1 post") : std::to_string(fresh.size()) + " posts") +
          " written since an earlier run copied the conversation added to it"};
}

// Reads the posts of the listed thread at `position` of `count` and copies them, then logs the
// outcome and reports progress; a thread without posts is passed over. False when the
// destination refused an application-only sign-in, which ends the stage.
bool copy_listed_thread(const GroupCopy& copy, const json& thread, std::size_t position,
                        std::size_t count, kit::DestinationIndex& copied) {
  const auto& scope = copy.scope;
  const auto topic = base::string_member(thread, "topic").value_or("No Topic");
  const auto posts = graph::fetch_all_pages(
      scope.source(), copy.group_url(Side::source) + "/threads/" +
                          net::encode_path_segment(base::string_member(thread, "id").value_or("")) +
                          "/posts?$orderby=" + net::encode_query_value("createdDateTime asc") +
                          "&$select=body,sender,createdDateTime");
  if (posts && posts->empty()) return true;
  if (!posts) {
    kit::log_not_listed(scope, "Group Conversation", topic, kit::ListedSide::source,
                        "the conversation's posts", posts.error());
  } else {
    const auto outcome = copy_thread(copy, thread, *posts, copied);
    if (!outcome && copy.refused_to_application(Side::destination, outcome.error())) return false;
    if (outcome) {
      scope.log("Group Conversation", topic, outcome->status, outcome->message);
    } else {
      scope.log_failure("Group Conversation", topic, outcome.error());
    }
  }
  copy.progress(
      stage_progress(10, position, count),
      "Migrating conversations " + std::to_string(position + 1) + "/" + std::to_string(count),
      topic);
  return true;
}

// Runs `copy_one(i)` for each of `count` items several at once, each task holding one permit of
// the run; items end in any order. `copy_one` answers false when the destination refused an
// application sign-in: no further item starts, and one entry asks for a delegated sign-in.
void copy_each(const GroupCopy& copy, std::size_t count, Stage stage,
               const std::function<bool(std::size_t)>& copy_one) {
  std::atomic<bool> refused = false;
  kit::ItemTasks tasks(copy.scope.permits(), kit::k_mailbox_requests_in_flight);
  for (std::size_t i = 0; i < count; ++i) {
    if (copy.scope.stop_requested() || refused) break;
    tasks.submit([&copy_one, &refused, i] {
      if (!refused && !copy_one(i)) refused = true;
    });
  }
  tasks.wait();
  if (refused) copy.ask_for_delegated_sign_in(Side::destination, stage);
}

// Copies the threads several at once. A thread's posts stay in one task: a new conversation
// carries them all, and replies to an earlier copy go one after the other, so the copy keeps
// their order. Each post belongs to one thread and `copied` is only read, so no post is sent
// twice.
void copy_threads(const GroupCopy& copy, const std::vector<json>& threads,
                  kit::DestinationIndex& copied) {
  copy_each(copy, threads.size(), Stage::conversations, [&](std::size_t i) {
    return copy_listed_thread(copy, threads[i], i, threads.size(), copied);
  });
}

void copy_conversations(const GroupCopy& copy) {
  const auto& scope = copy.scope;
  copy.progress(10, "Fetching conversations...", "Group Conversations");
  const auto filter = window_filter(scope.config(), "lastDeliveredDateTime",
                                    "lastDeliveredDateTime", Instant::bare);
  std::vector<json> threads;  // id and topic only
  const auto listed =
      graph::for_each_page(scope.source(),
                           copy.group_url(Side::source) + "/threads?$select=id,topic" +
                               (filter.empty() ? "" : "&" + filter),
                           [&threads](std::vector<json> values) -> Status {
                             threads.insert(threads.end(), std::make_move_iterator(values.begin()),
                                            std::make_move_iterator(values.end()));
                             return {};
                           });
  if (!listed) return copy.not_listed(Side::source, Stage::conversations, listed.error());

  // Nothing to copy needs nothing of the destination.
  if (threads.empty()) return;
  auto copied = index_copied_posts(copy);
  if (!copied) return copy.not_listed(Side::destination, Stage::conversations, copied.error());

  copy_threads(copy, threads, *copied);
}

// Copies the events several at once, as the threads are. The index is safe to share, and each
// task finds only its own event's earlier copy there, so no event is created twice.
// Each event is logged when it ends, and the progress counts the events ended so far, so it only
// climbs.
void copy_events(const GroupCopy& copy, const calendar::CalendarPair& calendars,
                 const std::vector<calendar::EventRef>& events, kit::DestinationIndex& copied) {
  std::mutex ended_mutex;
  std::size_t ended = 0;
  const auto finish = [&](const std::string& subject, const calendar::EventOutcome& outcome) {
    const std::lock_guard lock(ended_mutex);
    copy.scope.log("Group Calendar Event", subject, outcome.status, outcome.message);
    copy.progress(
        stage_progress(50, ended, events.size()),
        "Migrating events " + std::to_string(ended + 1) + "/" + std::to_string(events.size()),
        subject);
    ++ended;
  };
  copy_each(copy, events.size(), Stage::calendar, [&](std::size_t i) {
    const auto& event = events[i];
    const auto outcome = calendar::copy_event(calendars, event, copied);
    if (outcome.refusal && copy.refused_to_application(Side::destination, *outcome.refusal)) {
      return false;
    }
    finish(event.subject.value_or("Untitled Event"), outcome);
    return true;
  });
}

void copy_calendar(const GroupCopy& copy) {
  const auto& scope = copy.scope;
  copy.progress(50, "Fetching calendar events...", "Group Calendar");
  const calendar::CalendarPair calendars{
      scope.source(), scope.dest(), copy.group_url(Side::source) + "/events",
      copy.group_url(Side::destination) + "/events", scope.clock().system_now()};
  const auto events = calendar::list_events(
      calendars, window_filter(scope.config(), "start/dateTime", "end/dateTime", Instant::quoted));
  if (!events) return copy.not_listed(Side::source, Stage::calendar, events.error());
  if (events->empty()) return;
  auto copied = kit::index_marked_copies(calendars.dest, calendars.dest_events);
  if (!copied) return copy.not_listed(Side::destination, Stage::calendar, copied.error());
  copy_events(copy, calendars, *events, *copied);
}

bool selected(const engine::MigrationConfig& config, std::string_view entry) {
  return std::ranges::find(config.content_to_migrate, entry) != config.content_to_migrate.end();
}

}  // namespace

Status migrate_group_mailboxes(engine::Scope& scope) {
  GroupCopy copy{scope, {}, {}};
  if (!resolve_group(copy, Side::source) || !resolve_group(copy, Side::destination)) return {};
  if (selected(scope.config(), k_conversations)) copy_conversations(copy);
  if (selected(scope.config(), k_calendar) && !scope.stop_requested()) copy_calendar(copy);
  return {};
}

}  // namespace halvora::workloads::group_mail
