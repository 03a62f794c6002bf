/*
 * Copies a mailbox collection element by element to the same path at the destination, passing over
 * what is there already. copy_mailbox_items first builds one KnownItems from the destination, then
 * walks the source pages and hands the elements to copy_element as tasks. That function asks
 * KnownItems, strips and prepares the element, posts it and logs the outcome. The tasks of all
 * pages share the one KnownItems, so it must be filled before the first starts and outlive the
 * last.
 */
#include "halvora/workloads/mail/item_copy.hpp"

#include <mutex>

#include "halvora/base/json_args.hpp"
#include "halvora/engine/report.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/graph/service.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/workloads/kit/already_there.hpp"
#include "halvora/workloads/kit/item_tasks.hpp"
#include "halvora/workloads/kit/json_members.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"

namespace halvora::workloads::mail {

namespace {

constexpr std::string_view k_already_there = "Already exists at the destination";

// What the destination collection holds already, as far as the row can tell before creating.
class KnownItems {
 public:
  // With KnownBy::conflict neither branch runs: no request is made, found() gives nullopt for each
  // element, and the reply to the create request decides.
  static Result<KnownItems> list(const MailboxContext& mailbox, const ItemRow& row) {
    KnownItems known(row.known_by);
    const auto url = mailbox.dest_base + std::string(row.collection_path);
    if (row.known_by == KnownBy::source_id) {
      const auto listed =
          kit::for_each_copy(graph::Service(mailbox.connection, mailbox.call.dest_credential), url,
                             [&known](std::string source_id, std::string copy_id) {
                               known.m_copies.emplace(std::move(source_id), std::move(copy_id));
                             });
      if (!listed) return fail(listed.error());
    } else if (row.known_by == KnownBy::name) {
      auto names =
          kit::list_name_matches(graph::Service(mailbox.connection, mailbox.call.dest_credential),
                                 url, row.name_property, row.default_name);
      if (!names) return fail(names.error());
      known.m_names = std::move(*names);
    }
    return known;
  }

  // Why the element is not created, when the destination has it. Safe to call from several
  // copies at once.
  std::optional<std::string_view> found(const std::string& source_id, const std::string& name) {
    // Tasks of one page get here at the same time and call take() on the one shared m_names, so
    // lookup and answer stay under a single lock.
    std::lock_guard lock(*m_mutex);
    if (m_known_by == KnownBy::source_id && m_copies.contains(source_id)) {
      return kit::k_already_copied;
    }
    if (m_known_by == KnownBy::name && m_names.take(name)) return k_already_there;
    return std::nullopt;
  }

 private:
  explicit KnownItems(KnownBy known_by) : m_known_by(known_by) {}

  KnownBy m_known_by;
  // Held by pointer because a std::mutex cannot be moved, while list() returns the object by value
  // inside a Result.
  std::unique_ptr<std::mutex> m_mutex = std::make_unique<std::mutex>();
  kit::CopiedItems m_copies;
  kit::NameMatches m_names;
};

void copy_element(const MailboxContext& mailbox, const ItemRow& row, nlohmann::json element,
                  const PrepareItem& prepare, KnownItems& known) {
  auto& call = mailbox.call;
  const auto name =
      base::string_member_or(element, row.name_property, std::string(row.default_name));
  report_progress(mailbox, row.progress, std::string(row.status), name);

  // Read before the element is stripped and moved away below: the row may remove "id", but the
  // mark still needs it.
  const auto source_id = base::string_member_or(element, "id", "");
  if (const auto reason = known.found(source_id, name)) {
    log_item(mailbox, row.item_type, name, engine::ItemStatus::skipped, *reason);
    return;
  }
  // Erasing by key throws on a JSON value that is not an object, so such an element goes on
  // unchanged.
  if (element.is_object()) {
    for (const auto member : row.removed) element.erase(std::string(member));
  }
  auto body = prepare ? prepare(std::move(element))
                      : std::expected<nlohmann::json, ItemVerdict>(std::move(element));
  if (!body) {
    log_item(mailbox, row.item_type, name, body.error().status, body.error().message);
    return;
  }
  // Set after `prepare`, so the body that is sent carries the mark whatever `prepare` returned; a
  // later run finds the copy by it.
  if (row.known_by == KnownBy::source_id) kit::mark_with_source_id(*body, source_id);
  const auto created =
      graph::Service(mailbox.connection, call.dest_credential)
          .send(net::Request::post(mailbox.dest_base + std::string(row.collection_path))
                    .json_body(*body));
  // A 409 counts as "skipped" only under KnownBy::conflict, where nothing was listed beforehand.
  // Under the other two kinds it is logged as failed, with the error's text.
  if (created) {
    log_item(mailbox, row.item_type, name, engine::ItemStatus::migrated);
  } else if (row.known_by == KnownBy::conflict && created.error().status == 409) {
    log_item(mailbox, row.item_type, name, engine::ItemStatus::skipped, k_already_there);
  } else {
    log_item(mailbox, row.item_type, name, engine::ItemStatus::failed, created.error().text);
  }
}

}  // namespace

void copy_mailbox_items(const MailboxContext& mailbox, const ItemRow& row,
                        const PrepareItem& prepare) {
  // Without this list a second run could not tell its earlier copies from new elements, so a
  // failure ends the row before a source page is requested.
  auto known = KnownItems::list(mailbox, row);
  if (!known) {
    log_item(mailbox, row.item_type, row.collection_name, engine::ItemStatus::failed,
             kit::copies_not_listed(row.collection_name, known.error().text));
    return;
  }
  const auto walked =
      graph::for_each_page(graph::Service(mailbox.connection, mailbox.call.source_credential),
                           mailbox.source_base + std::string(row.collection_path),
                           [&](std::vector<nlohmann::json> values) -> Status {
                             kit::ItemTasks tasks(mailbox.call.permits, row.in_flight);
                             for (auto& element : values) {
                               if (mailbox.call.stop.stop_requested()) break;
                               // Each task owns its element, hence the move and `mutable`; `row`,
                               // `prepare` and `known` are held by reference and outlive the wait
                               // below.
                               tasks.submit([&, element = std::move(element)]() mutable {
                                 copy_element(mailbox, row, std::move(element), prepare, *known);
                               });
                             }
                             // Also reached after a stop request, so tasks already submitted still
                             // finish and log before the page is left.
                             tasks.wait();
                             return {};
                           });
  // Covers the source walk alone: elements of pages handled before the failure are already copied
  // and logged.
  if (!walked)
    log_listing_failure(mailbox, row.item_type, row.collection_name, walked.error().text);
}

void log_listing_failure(const MailboxContext& mailbox, std::string_view item_type,
                         std::string_view what, std::string_view error) {
  log_item(mailbox, item_type, what, engine::ItemStatus::failed,
           "Listing failed: " + std::string(error));
}

}  // namespace halvora::workloads::mail
