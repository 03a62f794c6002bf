/*
 * Checks how mailbox and message URLs are put together and how values are escaped for them.
 */
#include <gtest/gtest.h>

#include "halvora/workloads/mail/mailbox_urls.hpp"

namespace halvora::workloads::mail {
namespace {

TEST(MailboxUrls, PersonalAccountsUseMeAndIdsAreOnePathSegment) {
  auto settings = base::Settings::defaults();
  settings.graph_url = "https://graph.example";
  EXPECT_EQ(mailbox_base_url(settings, engine::AccountKind::personal, "ignored"),
            "https://graph.example/v1.0/me");
  // Escaping the slash, question mark and hash keeps the id from ending the path segment early.
  EXPECT_EQ(mailbox_base_url(settings, engine::AccountKind::business, "a/b?c#d"),
            "https://graph.example/v1.0/users/a%2Fb%3Fc%23d");
  EXPECT_EQ(message_url("https://g/v1.0/me", "AQ==/x", "m 1"),
            "https://g/v1.0/me/mailFolders/AQ%3D%3D%2Fx/messages/m%201");
}

TEST(MailboxUrls, ODataStringsDoubleTheirQuotes) {
  // Quotes inside are doubled and stay literal, while the space, hash and percent sign are
  // percent-encoded.
  EXPECT_EQ(odata_string("O'Brien's #1 50%"), "'O''Brien''s%20%231%2050%25'");
  EXPECT_EQ(odata_string(""), "''");
}

}  // namespace
}  // namespace halvora::workloads::mail
