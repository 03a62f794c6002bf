#include "halvora/workloads/mail/item_copy.hpp"

#include "halvora/engine/report.hpp"
#include "halvora/graph/paging.hpp"
#include "halvora/graph/send_with_retry.hpp"
#include "halvora/net/status_text.hpp"
#include "halvora/workloads/mail/json_members.hpp"
#include "halvora/workloads/mail/mailbox_report.hpp"

namespace halvora::workloads::mail {

namespace {

void copy_element(const MailboxContext& mailbox, const ItemRow& row, nlohmann::json element,
                  const PrepareItem& prepare) {
  auto& call = mailbox.call;
  const auto name =
      text_member(element, row.name_property, std::string(row.default_name));
  report_progress(mailbox, row.progress, std::string(row.status), name);
  const base::Permit permit(call.permits);

  if (element.is_object()) {
    for (const auto member : row.removed) element.erase(std::string(member));
  }
  auto body = prepare ? prepare(std::move(element))
                      : std::expected<nlohmann::json, ItemVerdict>(std::move(element));
  if (!body) {
    log_item(mailbox, row.item_type, name, body.error().status, body.error().message);
    return;
  }
  const auto created = graph::send_authorised(
      mailbox.connection, call.dest_credential,
      net::Request::post(mailbox.dest_base + std::string(row.collection_path)).json_body(*body));
  if (created) {
    log_item(mailbox, row.item_type, name, engine::k_status_migrated);
  } else if (row.on_conflict == OnConflict::already_there && net::is_api_error(created.error(), 409)) {
    log_item(mailbox, row.item_type, name, "Skipped", "Already exists at the destination");
  } else {
    log_item(mailbox, row.item_type, name, engine::k_status_failed, created.error());
  }
}

}  // namespace

void copy_mailbox_items(const MailboxContext& mailbox, const ItemRow& row,
                        const PrepareItem& prepare) {
  const auto walked = graph::for_each_page(
      mailbox.connection, mailbox.call.source_credential,
      mailbox.source_base + std::string(row.collection_path),
      [&](std::vector<nlohmann::json> values) -> Status {
        for (auto& element : values) copy_element(mailbox, row, std::move(element), prepare);
        return {};
      });
  if (!walked) log_listing_failure(mailbox, row.item_type, row.collection_name, walked.error());
}

void log_listing_failure(const MailboxContext& mailbox, std::string_view item_type,
                         std::string_view what, std::string_view error) {
  log_item(mailbox, item_type, what, engine::k_status_failed,
           "Listing failed: " + std::string(error));
}

}  // namespace halvora::workloads::mail
