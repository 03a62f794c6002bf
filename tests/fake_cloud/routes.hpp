#pragma once

// The route files of the fake cloud, one per service area; FakeCloud's constructor calls each.

namespace halvora::fake {

class Blob;
class Call;
class FakeCloud;

void add_identity_routes(FakeCloud& cloud);        // token and device-code endpoints
void add_download_routes(FakeCloud& cloud);        // pre-authenticated content URLs, byte ranges
void add_upload_routes(FakeCloud& cloud);          // upload sessions with the real service's rules
void add_directory_routes(FakeCloud& cloud);       // users, /me, domains
void add_profile_routes(FakeCloud& cloud);         // user and group updates, users' photos
void add_drive_routes(FakeCloud& cloud);           // drive items, listings, delta, content, uploads
void add_power_platform_routes(FakeCloud& cloud);  // Power Apps admin list, app and flow export
void add_powerbi_routes(FakeCloud& cloud);         // reports, their export, imports
void add_security_routes(FakeCloud& cloud);        // eDiscovery cases
void add_mail_routes(FakeCloud& cloud);            // mail folders, messages, attachments, delta
void add_calendar_routes(FakeCloud& cloud);        // events of mailboxes and groups, in time zones
void add_contact_routes(FakeCloud& cloud);         // contacts of a mailbox
void add_category_routes(FakeCloud& cloud);        // a mailbox's master list of categories
void add_rule_routes(FakeCloud& cloud);            // the inbox rules of a mailbox
void add_todo_routes(FakeCloud& cloud);            // To Do task lists and tasks
void add_group_routes(FakeCloud& cloud);           // groups, members, owners, conversations
void add_site_routes(FakeCloud& cloud);            // SharePoint sites, lists, columns, items
void add_team_routes(FakeCloud& cloud);            // teams, channels, members, messages
void add_planner_routes(FakeCloud& cloud);         // plans, buckets, tasks, task details
void add_intune_routes(FakeCloud& cloud);          // device management, conditional access
void add_coexistence_routes(FakeCloud& cloud);     // invitations, calendar permissions
void add_report_routes(FakeCloud& cloud);          // storage usage reports (CSV downloads)
void add_ews_routes(FakeCloud& cloud);             // EWS: mailboxes and public folders over SOAP

// Answers with the content of `blob` as application/octet-stream, streamed, byte ranges
// honoured as the service honours them.
void serve_blob(Call& call, const Blob& blob);

}  // namespace halvora::fake
