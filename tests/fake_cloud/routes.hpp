#pragma once

// The route files of the fake cloud, one per service area; FakeCloud's constructor calls each.

namespace halvora::fake {

class FakeCloud;

void add_identity_routes(FakeCloud& cloud);        // token and device-code endpoints
void add_download_routes(FakeCloud& cloud);        // pre-authenticated content URLs, byte ranges
void add_upload_routes(FakeCloud& cloud);          // upload sessions with the real service's rules
void add_directory_routes(FakeCloud& cloud);       // /v1.0/users
void add_drive_routes(FakeCloud& cloud);           // drive items, listings, delta, content, uploads
void add_power_platform_routes(FakeCloud& cloud);  // Power BI reports, Power Apps admin list
void add_security_routes(FakeCloud& cloud);        // eDiscovery cases
void add_mail_routes(FakeCloud& cloud);            // mail folders, messages, attachments, delta
void add_calendar_routes(FakeCloud& cloud);        // events of mailboxes and groups, in time zones
void add_contact_routes(FakeCloud& cloud);         // contacts of a mailbox
void add_category_routes(FakeCloud& cloud);        // a mailbox's master list of categories
void add_rule_routes(FakeCloud& cloud);            // the inbox rules of a mailbox
void add_todo_routes(FakeCloud& cloud);            // To Do task lists and tasks
void add_group_routes(FakeCloud& cloud);           // groups and their conversations
void add_ews_routes(FakeCloud& cloud);             // EWS: mailboxes and public folders over SOAP

}  // namespace halvora::fake
