// The Teams workload through start_migration against the fake cloud: the destination team ends
// up with the source's channels (each with its membership type), members who exist there and
// files, nobody gains access the source did not give, and a second run adds nothing twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "drive_store.hpp"
#include "group_store.hpp"
#include "team_store.hpp"
#include "user_store.hpp"
#include "workload_fixture.hpp"

namespace halvora::testing {
namespace {

using Json = nlohmann::json;

// The second field of the report lines. It is built from the two addresses in mapping_to, so both
// have to change together.
constexpr const char* k_label = "project@source.example ➔ project@destination.example";

// The options the settings screen stores for Teams: its defaults, which keep the mailbox and
// drive texts of the other screens, with the Teams boxes the user ticked appended.
engine::MigrationConfig page_config(const std::vector<std::string>& ticked_items,
                                    const std::vector<std::string>& ticked_content) {
  engine::MigrationConfig c;
  c.delta_migration = true;
  // Texts of the mailbox screen. They name no Teams box, so on their own they select no channel or
  // member step; the ticked boxes appended below do that.
  c.items_to_migrate = {"Mails", "Calendars", "Contacts", "Tasks", "Notes", "Rules & Permissions"};
  c.items_to_migrate.insert(c.items_to_migrate.end(), ticked_items.begin(), ticked_items.end());
  c.processing_options = {"Maintain folder hierarchy"};
  c.content_to_migrate = {"Document Libraries & Files", "Folder Structure & Hierarchy",
                          "Item Level Permissions"};
  c.content_to_migrate.insert(c.content_to_migrate.end(), ticked_content.begin(),
                              ticked_content.end());
  c.modified_date_filter = "Migrate All Files";
  c.version_history = "Latest Version Only";
  c.concurrent_threads = "Standard (Recommended)";
  c.error_threshold = "Stop after 100 errors";
  return c;
}

class TeamsTest : public WorkloadTest {
 protected:
  // Source: a team whose members are alice (owner), carol, dave (no account at the destination)
  // and a guest; a standard channel with two messages, a private channel of alice (owner), carol
  // and the guest, a shared channel of carol (owner) and alice, a private channel that only dave
  // owns; files in the group drive and in
  // the private channel's own drive. Destination: alice and carol, and a group with alice as
  // owner that is not a team yet.
  void SetUp() override {
    // Held for the whole setup, which writes straight into the stores. Nothing here goes through
    // the service, so its rules on owners and members are not applied to this data.
    auto guard = cloud.lock();
    auto& source = cloud.source();
    auto& destination = cloud.destination();
    // Uses the address as display name, sign-in name and mail, so a person can be found in the
    // reports by the address alone.
    const auto user = [](fake::Tenant& tenant, const std::string& upn) {
      return fake::add_user(tenant, upn, upn, {{"mail", upn}})["id"].get<std::string>();
    };
    alice = user(source, "alice@source.example");
    carol = user(source, "carol@source.example");
    const auto dave = user(source, "dave@source.example");
    const auto guest =
        fake::add_guest(source, "Gus", "gus@partner.example")["id"].get<std::string>();
    // The team brings its General channel with it, which is why that channel appears in the tests
    // although it is not added here.
    source_team = fake::add_team(source, "Project", "project")["id"].get<std::string>();
    fake::add_group_owner(source, source_team, alice);
    // Alice is the owner and is entered as a member as well; the others are members only.
    for (const auto& id : {alice, carol, dave, guest})
      fake::add_group_member(source, source_team, id);

    auto& design = fake::add_channel(source, source_team, "Design");
    design.object["description"] = "Drawings";
    fake::add_channel_message(source, design, alice, "<p>first</p>", "2024-02-01T10:00:00Z");
    fake::add_channel_message(source, design, carol, "<p>second</p>", "2024-02-01T11:00:00Z");
    auto& secret = fake::add_channel(source, source_team, "Secret", "private");
    // Alice has an account at the destination, so this private channel can be made there. The
    // guest among its members has to be left out.
    secret.owners = {alice};
    secret.members = {alice, carol, guest};
    auto& partners = fake::add_channel(source, source_team, "Partners", "shared");
    partners.owners = {carol};
    partners.members = {carol, alice};
    // Dave, the sole owner, has no account at the destination, but the member Carol has one. The
    // channel must therefore be left out rather than made with Carol raised to owner.
    auto& hidden = fake::add_channel(source, source_team, "Hidden", "private");
    hidden.owners = {dave};
    hidden.members = {dave, carol};

    auto& drives = source.state<fake::DriveStore>();
    // The name under which the drive store keeps a group's drive; the tests pass the same form to
    // drive_tree.
    const auto group_drive = "group:" + source_team;
    drives.add_file(group_drive, "root", "notes.txt", fake::Blob::bytes("team notes"));
    const auto design_folder = drives.add_folder(group_drive, "root", "Design");
    drives.add_file(group_drive, design_folder, "layout.txt", fake::Blob::bytes("the layout"));
    // Index 2 is Secret: General is 0 and Design is 1. Adding a channel before Secret would shift
    // this. The call gives the channel's own drive and the folder inside it.
    const auto [secret_drive, secret_folder] = fake::channel_files_folder(
        source, source_team, source.state<fake::TeamStore>().find(source_team)->channels[2]);
    drives.add_file(secret_drive, secret_folder, "plan.txt", fake::Blob::bytes("secret plan"));

    dest_alice = user(destination, "alice@destination.example");
    dest_carol = user(destination, "carol@destination.example");
    // Owned by Alice but without members, so both Alice and Carol still have to be added by the
    // run.
    dest_group =
        fake::add_group(destination, fake::GroupKind::microsoft365, "Project", "project")["id"]
            .get<std::string>();
    fake::add_group_owner(destination, dest_group, dest_alice);
  }

  engine::MappedUser team_mapping() const { return mapping_to(dest_group); }
  // Source id and address, then destination id and address. The destination address is the same
  // for every group, so k_label also fits the reports of runs into the groups made by
  // new_destination_group.
  engine::MappedUser mapping_to(const std::string& group) const {
    return {source_team, "project@source.example", group, "project@destination.example"};
  }

  // Another destination group like the first: alice owns it, and it is not a team yet.
  std::string new_destination_group(const std::string& name) {
    // Takes the lock itself, so the tests call it while holding none.
    auto guard = cloud.lock();
    auto& destination = cloud.destination();
    const auto id = fake::add_group(destination, fake::GroupKind::microsoft365, name, name)["id"]
                        .get<std::string>();
    fake::add_group_owner(destination, id, dest_alice);
    return id;
  }

  // Files written into any drive: simple uploads and upload sessions.
  std::size_t file_writes() {
    // Counts each PUT to Graph, whatever its path, so it can include requests that write no file.
    // The tests compare it before and after a second run and do not read it as a number of files.
    return cloud.log().count("graph", "PUT", ".*") +
           cloud.log().count("graph", "POST", ".*/createUploadSession");
  }

  // Each channel as "{name}|{type}|owners {local parts}|members {local parts}" (standard channels
  // list no members of their own), the users named by the part of their address before "@".
  std::vector<std::string> channel_shapes(fake::Tenant& tenant, const std::string& team_id) {
    auto guard = cloud.lock();
    // The set sorts the names and drops repeats, so the text does not depend on the order in which
    // people were added: ids of Carol and then Alice give "alice,carol". Each id must belong to a
    // user of this tenant.
    const auto local = [&](const std::vector<std::string>& ids) {
      std::set<std::string> names;
      for (const auto& id : ids) {
        const auto upn = tenant.collection("users").find(id)->value("userPrincipalName", "");
        names.insert(upn.substr(0, upn.find('@')));
      }
      std::string joined;
      for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
      return joined;
    };
    std::vector<std::string> shapes;
    // The lookup gives null for a group that is not a team, so the team must exist before this is
    // called.
    for (const auto& channel : tenant.state<fake::TeamStore>().find(team_id)->channels) {
      shapes.push_back(channel.object["displayName"].get<std::string>() + "|" +
                       channel.object["membershipType"].get<std::string>() + "|owners " +
                       local(channel.owners) + "|members " + local(channel.members));
    }
    // Sorted so that the expected lists need not follow the order in which the channels were made;
    // they have to be written in sorted order instead.
    std::ranges::sort(shapes);
    return shapes;
  }

  // What the drive of a channel's files folder holds.
  std::map<std::string, std::string> channel_drive(fake::Tenant& tenant, const std::string& team,
                                                   const std::string& name) {
    // Stays empty when no channel has the name. A comparison of two trees therefore needs a
    // separate check that an expected file is really there.
    std::string drive;
    {
      // The lock is given up at the end of this block, before drive_tree is called.
      auto guard = cloud.lock();
      for (const auto& channel : tenant.state<fake::TeamStore>().find(team)->channels) {
        if (channel.object["displayName"] == name) {
          drive = fake::channel_files_folder(tenant, team, channel).first;
        }
      }
    }
    return drive_tree(tenant, drive);
  }

  std::string alice, carol, source_team, dest_alice, dest_carol, dest_group;
};

TEST_F(TeamsTest, DestinationTeamMatchesSourceForThoseWhoExistThereAndASecondRunAddsNothing) {
  // The destination starts as a group without a team, so this run has to make the team, its
  // channels and its members.
  const auto first = run("teams", config(), {team_mapping()});

  // Channels keep their membership type; the guest and dave, who have no account at the
  // destination, gain nothing, and Hidden, which nobody there could own, is not made.
  EXPECT_EQ(channel_shapes(cloud.destination(), dest_group),
            (std::vector<std::string>{"Design|standard|owners |members ",
                                      "General|standard|owners |members ",
                                      "Partners|shared|owners carol|members alice,carol",
                                      "Secret|private|owners alice|members alice,carol"}));
  {
    auto guard = cloud.lock();
    // Exactly these two: Alice, so far just an owner, is now a member too, and neither Dave nor
    // the guest was let in.
    EXPECT_EQ(cloud.destination().state<fake::GroupStore>().members[dest_group],
              (std::vector<std::string>{dest_alice, dest_carol}));
  }
  // The group drive as at the source, the private channel's files in its own drive only.
  EXPECT_EQ(drive_tree(cloud.destination(), "group:" + dest_group),
            drive_tree(cloud.source(), "group:" + source_team));
  EXPECT_EQ(channel_drive(cloud.destination(), dest_group, "Secret"),
            channel_drive(cloud.source(), source_team, "Secret"));
  // Two empty trees would also compare equal, so the file itself is looked up.
  EXPECT_EQ(channel_drive(cloud.destination(), dest_group, "Secret").count("Secret/plan.txt"), 1u);

  const auto lines_of_first = lines(first.report_ids[0]);
  // Compares whole lines, so the status and the message text both have to be right.
  const auto has = [](const std::vector<std::string>& all, const std::string& line) {
    return std::ranges::find(all, line) != all.end();
  };
  const std::string label = k_label;
  for (const auto& expected : {
           "Team|" + label + "|Migrated|Created from the destination group",
           "Channel: General|" + label + "|Skipped|Already at the destination under this name",
           "Channel: Design|" + label + "|Migrated|",
           "Channel Messages: Design|" + label +
               "|Manual Action Required|2 messages not copied: they were read from the source, but "
               "Graph cannot post them under their authors and times; export them from the "
               "source team",
           "Team Member Sync|" + label + "|Migrated|alice@destination.example",
           "Team Member Sync|" + label + "|Migrated|carol@destination.example",
           "Team Member Sync|" + label +
               "|Skipped|dave@source.example: User not found at the destination: "
               "dave@destination.example",
           "Team Member Sync|" + label +
               "|Skipped|gus@partner.example: Guest accounts are not added at the destination",
           "Channel: Secret|" + label + "|Migrated|",
           "Channel Member: Secret|" + label + "|Migrated|alice@destination.example",
           "Channel Member: Secret|" + label + "|Migrated|carol@destination.example",
           "Channel Member: Secret|" + label +
               "|Skipped|gus@partner.example: Guest accounts are not added at the destination",
           "Channel: Partners|" + label + "|Migrated|",
           "Channel: Hidden|" + label +
               "|Skipped|No owner of the private channel exists at the destination, and it is "
               "not created without one",
           "Channel Member: Hidden|" + label +
               "|Skipped|dave@source.example: User not found at the destination: "
               "dave@destination.example",
       }) {
    EXPECT_TRUE(has(lines_of_first, expected)) << expected;
  }
  // Messages must not be reported as synced when they were not copied, and leaving people or
  // channels out must not count as a failure.
  for (const auto& line : lines_of_first) {
    EXPECT_EQ(line.find("Messages Synced"), std::string::npos) << line;
    EXPECT_EQ(line.find("|Failed|"), std::string::npos) << line;
  }

  // Writes to the team and its groups; the drive copy finds its folders again by creating them
  // (409), and its files are compared by content below.
  const auto writes = [&] {
    std::size_t count = 0;
    for (const auto& request : cloud.log().all()) {
      if (request.host == "graph" && (request.method == "POST" || request.method == "PUT") &&
          request.path.find("/drive") == std::string::npos) {
        ++count;
      }
    }
    return count;
  };
  // The log is not cleared between the runs, so an unchanged total means that the second run sent
  // no such write.
  const auto writes_after_first = writes();
  const auto drive_before = drive_tree(cloud.destination(), "group:" + dest_group);
  // The same mapping and options as before, now against a destination that already has everything.
  const auto second = run("teams", config(), {team_mapping()});
  EXPECT_EQ(writes(), writes_after_first);

  EXPECT_EQ(drive_tree(cloud.destination(), "group:" + dest_group), drive_before);
  EXPECT_EQ(channel_shapes(cloud.destination(), dest_group).size(), 4u);
  const auto lines_of_second = lines(second.report_ids[0]);
  // The lines for members who are already there carry the source address, while the lines for
  // added members carry the destination address.
  for (const auto& expected : {
           "Channel: Design|" + label + "|Skipped|Already at the destination under this name",
           "Channel: Secret|" + label + "|Skipped|Already at the destination under this name",
           "Channel: Partners|" + label + "|Skipped|Already at the destination under this name",
           "Team Member Sync|" + label +
               "|Skipped|alice@source.example: Already a member at the destination",
           "Channel Member: Secret|" + label +
               "|Skipped|carol@source.example: Already a member at the destination",
       }) {
    EXPECT_TRUE(has(lines_of_second, expected)) << expected;
  }
  for (const auto& line : lines_of_second) {
    if (line.starts_with("Folder|")) continue;  // a folder found again is logged as copied
    EXPECT_EQ(line.find("|Migrated|"), std::string::npos) << line;
  }
}

TEST_F(TeamsTest, ProgressFollowsTheStepsAndTheOptionsChooseThem) {
  auto options = config();
  // A list that holds only foreign texts selects no channel and no member step. This differs from
  // an empty list, which selects everything.
  options.items_to_migrate = {"Mails"};  // no box of the Teams screen
  options.content_to_migrate = {"Files & Tabs"};
  const auto done = run("teams", options, {team_mapping()});
  std::vector<std::string> steps;
  for (const auto& event : progress_events()) {
    // The copying events depend on the amount of data, so they are left out and just the named
    // steps are compared.
    if (event["status"] != "Copying Data") steps.push_back(event["status"].get<std::string>());
  }
  // The channel and member steps are announced even though nothing is selected for them.
  EXPECT_EQ(steps,
            (std::vector<std::string>{"Starting Teams Migration", "Syncing Channels & Chats",
                                      "Syncing Team Members", "Syncing Files & Attachments"}));
  // No channel or member step, so no team is made and nobody is added; the group drive is copied
  // and each channel left out says so.
  const auto all = lines(done.report_ids[0]);
  EXPECT_NE(std::ranges::find(all, "File|notes.txt|Migrated|"), all.end());
  for (const auto& line : all) {
    // Both parts are needed: a channel line is accepted here only as a skip for a channel that was
    // not selected.
    const bool channel_left_out =
        line.starts_with("Channel: ") && line.find("|Skipped|Not copied: ") != std::string::npos;
    EXPECT_TRUE(line.starts_with("File|") || line.starts_with("Folder|") || channel_left_out)
        << line;
  }
  // Held to the end of the test for the two direct looks into the stores.
  auto guard = cloud.lock();
  // Null means that the group was not turned into a team, although its files were copied.
  EXPECT_EQ(cloud.destination().state<fake::TeamStore>().find(dest_group), nullptr);
  EXPECT_TRUE(cloud.destination().state<fake::GroupStore>().members[dest_group].empty());
}

TEST_F(TeamsTest, MessagesAreNotReadWhenTheyAreNotSelected) {
  auto options = config();
  // The files box alone, without the one for chats and conversations. The choice of channels comes
  // from config() and still applies, so Design is made.
  options.content_to_migrate = {"Files & Tabs"};
  const auto done = run("teams", options, {team_mapping()});
  const auto all = lines(done.report_ids[0]);
  EXPECT_NE(std::ranges::find(all, std::string("Channel: Design|") + k_label + "|Migrated|"),
            all.end());
  for (const auto& line : all) EXPECT_FALSE(line.starts_with("Channel Messages:")) << line;
  // It is not enough that the report is silent: the messages must not even be requested from the
  // source.
  EXPECT_TRUE(cloud.log().matching("graph", "GET", ".*/messages").empty());
}

TEST_F(TeamsTest, FailedListingsAndRefusalsAreReportedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    fake::Fault fault;
    std::string expected;
  };
  const std::string label = k_label;
  // The cases share one destination, so the first must stay first: Design is reported as migrated
  // just while it does not exist there yet. The expected texts are line beginnings, because
  // details of the service's answer can follow. A count of 2 lets the third attempt through, while
  // -1 keeps the refusal in force until the faults are cleared.
  const Case cases[] = {
      {"a throttled channel create is sent again",
       fake::Fault::status(429)
           .retry_after("1")
           .on("graph", "POST", "/v1.0/teams/[^/]+/channels")
           .times(2),
       "Channel: Design|" + label + "|Migrated|"},
      {"messages need a licence",
       fake::Fault::status(402).on("graph", "GET", ".*/messages").times(-1),
       "Channel Messages: Design|" + label + "|Messages API Restricted (Requires Export License)|"},
      {"members cannot be listed",
       fake::Fault::status(500).on("graph", "GET", "/v1.0/groups/[^/]+/members").times(-1),
       "Team Member Sync|" + label + "|Failed|Could not list the team's members at the source: "},
      {"channels cannot be listed",
       fake::Fault::status(403).on("graph", "GET", "/v1.0/teams/[^/]+/channels").times(-1),
       "Channels|" + label + "|Failed|Could not list the team's channels at the source: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud.faults().add(c.fault);
    const auto done = run("teams", config(), {team_mapping()});
    // Removes the refusals that have no limit, which would otherwise carry over into the next
    // case.
    cloud.faults().clear();
    const auto all = lines(done.report_ids[0]);
    EXPECT_TRUE(std::ranges::any_of(all, [&](const std::string& line) {
      return line.starts_with(c.expected);
    })) << c.expected;
    // The files step runs whatever happened before it.
    EXPECT_TRUE(std::ranges::any_of(
        all, [](const std::string& line) { return line.starts_with("File|notes.txt|"); }));
  }
}

// Merging would put the private channel's files and people where the whole team can see them, so a
// clash of names has to stop the copy of that channel.
TEST_F(TeamsTest, APrivateChannelIsNeverMergedIntoAStandardChannelOfItsName) {
  std::string team;
  {
    auto guard = cloud.lock();
    auto& destination = cloud.destination();
    // Unlike the shared setup, this destination is a team already, with a standard channel that
    // has the private one's name.
    team = fake::add_team(destination, "Open", "open")["id"].get<std::string>();
    fake::add_group_owner(destination, team, dest_alice);
    fake::add_channel(destination, team, "Secret");
  }
  auto options = config();
  // Private channels are selected, so Secret is held back because of the clash and not because its
  // box is missing.
  options.items_to_migrate = {"Standard Channels", "Private Channels"};
  const auto done =
      run("teams", options,
          {{source_team, "project@source.example", team, "open@destination.example"}});

  // This mapping has another destination address, so k_label does not fit here.
  const std::string label = "project@source.example ➔ open@destination.example";
  const auto all = lines(done.report_ids[0]);
  EXPECT_NE(std::ranges::find(all, "Channel: Secret|" + label +
                                       "|Manual Action Required|A standard channel of this name "
                                       "exists at the destination; the private channel was not "
                                       "merged into it"),
            all.end());
  // The channel is dropped as a whole: no member and no file of it may be handled after the clash.
  for (const auto& line : all) {
    EXPECT_FALSE(line.starts_with("Channel Member: Secret|")) << line;
    EXPECT_FALSE(line.starts_with("Channel Files: Secret|")) << line;
  }
  // The private channel's file reaches no drive of the open team.
  for (const auto& [path, item] : drive_tree(cloud.destination(), "group:" + team)) {
    EXPECT_FALSE(path.ends_with("plan.txt")) << path;
  }
}

// Checks file copying on its own terms, by comparing whole drives, for a plain choice of boxes and
// for the options as the settings screen stores them, with the texts of other screens among them.
TEST_F(TeamsTest, FilesAndTabsLandsEveryFileOfTheTeamAndARerunAddsNothing) {
  struct Case {
    const char* name;
    engine::MigrationConfig options;
  };
  auto files_and_messages = config();
  files_and_messages.content_to_migrate = {"Chat & Conversations History", "Files & Tabs"};
  const Case cases[] = {
      {"the files and messages boxes alone", files_and_messages},
      {"the settings screen's Teams options",
       page_config({"Standard Channels", "Private Channels", "Shared Channels", "Team Permissions"},
                   {"Files & Tabs"})},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh group for each case, such as "Project 1" and "Project 2", so that the first run
    // finds no files from the case before.
    const auto group = new_destination_group("Project " + std::to_string(++n));
    const auto first = run("teams", c.options, {mapping_to(group)});
    EXPECT_EQ(drive_tree(cloud.destination(), "group:" + group),
              drive_tree(cloud.source(), "group:" + source_team));
    EXPECT_EQ(channel_drive(cloud.destination(), group, "Secret"),
              channel_drive(cloud.source(), source_team, "Secret"));
    // Guards the comparison above against two trees that are equal because both are empty.
    EXPECT_EQ(channel_drive(cloud.destination(), group, "Secret").count("Secret/plan.txt"), 1u);
    for (const auto& line : lines(first.report_ids[0])) {
      EXPECT_EQ(line.find("|Failed|"), std::string::npos) << line;
    }

    // Taken between the runs. The total must stay the same, so unchanged files are neither
    // uploaded again nor given a new upload session.
    const auto writes = file_writes();
    const auto second = run("teams", c.options, {mapping_to(group)});
    EXPECT_EQ(file_writes(), writes);
    EXPECT_EQ(drive_tree(cloud.destination(), "group:" + group),
              drive_tree(cloud.source(), "group:" + source_team));
    EXPECT_EQ(channel_drive(cloud.destination(), group, "Secret"),
              channel_drive(cloud.source(), source_team, "Secret"));
    for (const auto& line : lines(second.report_ids[0])) {
      // Folders may be logged as copied when they are found again, so only file lines are checked.
      EXPECT_FALSE(line.starts_with("File|") && line.find("|Migrated|") != std::string::npos)
          << line;
    }
  }
}

TEST_F(TeamsTest, EachChannelBoxSelectsItsOwnKindAndTheOthersAreSkippedByName) {
  const std::string label = k_label;
  // Builds the full report line of a channel left out, so skipped("Secret", "Private Channels")
  // ends in: Not copied: "Private Channels" is not selected.
  const auto skipped = [&](const std::string& channel, const std::string& option) {
    return "Channel: " + channel + "|" + label + "|Skipped|Not copied: \"" + option +
           "\" is not selected";
  };
  struct Case {
    const char* name;
    std::vector<std::string> items;
    // In sorted order, as channel_shapes returns them.
    std::vector<std::string> shapes;   // the destination team's channels
    // In the order of the source's channels: General, Design, Secret, Partners, Hidden.
    std::vector<std::string> entries;  // one "Skipped" entry for each channel left out
  };
  const std::string general = "General|standard|owners |members ";
  const std::string design = "Design|standard|owners |members ";
  const std::string secret = "Secret|private|owners alice|members alice,carol";
  const std::string partners = "Partners|shared|owners carol|members alice,carol";
  // General is in every result, even where it is listed as skipped, because a new team comes with
  // it. Hidden is missing from every result. Where private channels are selected it has no entry
  // here either, since it is then left out for lack of an owner and not for lack of a tick. The
  // empty list selects all kinds and so gives the same result as the three boxes.
  const Case cases[] = {
      {"standard",
       {"Standard Channels", "Team Permissions"},
       {design, general},
       {skipped("Secret", "Private Channels"), skipped("Partners", "Shared Channels"),
        skipped("Hidden", "Private Channels")}},
      {"private",
       {"Private Channels", "Team Permissions"},
       {general, secret},
       {skipped("General", "Standard Channels"), skipped("Design", "Standard Channels"),
        skipped("Partners", "Shared Channels")}},
      {"shared",
       {"Shared Channels", "Team Permissions"},
       {general, partners},
       {skipped("General", "Standard Channels"), skipped("Design", "Standard Channels"),
        skipped("Secret", "Private Channels"), skipped("Hidden", "Private Channels")}},
      {"the page's three boxes",
       page_config({"Standard Channels", "Private Channels", "Shared Channels", "Team Permissions"},
                   {})
           .items_to_migrate,
       {design, general, partners, secret},
       {}},
      {"an empty list selects every kind", {}, {design, general, partners, secret}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a group that is not a team yet, so channels made for one choice of boxes
    // cannot show up under another.
    const auto group = new_destination_group("Kinds " + std::to_string(++n));
    auto options = config();
    options.items_to_migrate = c.items;
    const auto done = run("teams", options, {mapping_to(group)});
    EXPECT_EQ(channel_shapes(cloud.destination(), group), c.shapes);
    std::vector<std::string> left_out;
    for (const auto& line : lines(done.report_ids[0])) {
      // Picked by the reason, so channels skipped for other causes, such as a name already
      // present, stay out of the comparison.
      if (line.find("is not selected") != std::string::npos) left_out.push_back(line);
    }
    // The lists are compared in order and in full, so an extra or repeated entry fails too.
    EXPECT_EQ(left_out, c.entries);
  }

  // Without any channel box no channel is made, and each one (with its files) is accounted for.
  cloud.log().clear();
  const auto group = new_destination_group("No channels");
  auto options = config();
  // The list is not empty, so the rule that selects everything does not apply, and no kind of
  // channel is ticked.
  options.items_to_migrate = {"Team Permissions"};
  const auto done = run("teams", options, {mapping_to(group)});
  // No request to make a channel or to add a channel member may go out. The log was cleared above,
  // so the earlier cases do not count.
  EXPECT_TRUE(cloud.log().matching("graph", "POST", "/v1.0/teams/.*").empty());
  {
    auto guard = cloud.lock();
    // Without a channel to make, the group is not turned into a team either, even though the
    // member box is ticked.
    EXPECT_EQ(cloud.destination().state<fake::TeamStore>().find(group), nullptr);
  }
  std::vector<std::string> channel_entries;
  for (const auto& line : lines(done.report_ids[0])) {
    // The short prefix also takes in lines about channel members, messages and files. The five
    // expected entries therefore show that nothing else was reported for the channels.
    if (line.starts_with("Channel")) channel_entries.push_back(line);
  }
  EXPECT_EQ(channel_entries,
            (std::vector<std::string>{
                skipped("General", "Standard Channels"), skipped("Design", "Standard Channels"),
                skipped("Secret", "Private Channels"), skipped("Partners", "Shared Channels"),
                skipped("Hidden", "Private Channels")}));
}

}  // namespace
}  // namespace halvora::testing
