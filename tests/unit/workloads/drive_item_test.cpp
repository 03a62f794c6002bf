/*
 * Checks the rules that decide how a drive's items are treated: which names a filter excludes,
 * what kind of entry a JSON item is, whether two files have the same content, and which key stands
 * for a date window. The content test builds its files through read_drive_entry, so it also relies
 * on the hashes and sizes that function reads. Each test is a table of cases with a trace that
 * names the failing row.
 */
#include "halvora/workloads/drive/drive_item.hpp"

#include <gtest/gtest.h>

namespace halvora::workloads::drive {
namespace {

TEST(ExtensionFilter, LeavesOutListedExtensionsWhateverTheirCaseAndBlanks) {
  struct Case {
    const char* filter;
    const char* name;
    bool excluded;
  };
  // The filter is split at commas, and each piece loses its surrounding blanks and leading dots,
  // so ..tar matches backup.TAR. Only the part after a name's last dot counts: archive.pdf.zip is
  // a zip. An empty piece, as after the comma in "pdf,", stands for names without an extension,
  // but a wholly empty filter excludes nothing.
  const Case cases[] = {
      {" PDF, .Docx ", "report.pdf", true},
      {" PDF, .Docx ", "Plan.DOCX", true},
      {" PDF, .Docx ", "notes.txt", false},
      {" PDF, .Docx ", "archive.pdf.zip", false},
      {"pdf,", "README", true},      // the empty last piece: no extension
      {"pdf,", ".gitignore", true},  // a leading dot only is no extension
      {"pdf,", "name.", true},       // an empty extension
      {"pdf,", "..", true},
      {"pdf,", "notes.txt", false},
      {"..tar", "backup.TAR", true},
      {"", "anything.pdf", false},
      {"pdf", "README", false},
      {"\u00a0pdf\u3000, docx", "report.pdf", true},  // no-break and ideographic spaces
      {"ÉPUB", "x.épub", true},                       // letters beyond ASCII
      {"épub", "Livre.ÉPUB", true},
      {"ПДФ", "отчёт.пдф", true},
      {"ÉPUB", "x.epub", false},  // a letter with an accent is another letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.name);
    EXPECT_EQ(ExtensionFilter(c.filter).excludes(c.name), c.excluded);
  }
}

TEST(ReadDriveEntry, TellsKindsByFacetsAndFallsBackForOtherTypes) {
  struct Case {
    const char* json;
    EntryKind kind;
    const char* name;
    std::uint64_t size;
  };
  // Several facets may be present, so their order of precedence matters: deleted beats file, and
  // root beats folder. Packages and links to remote items are neither files nor folders and become
  // other. A name that is absent or not text falls back to Unknown, and a size that is absent,
  // negative or text to 0.
  const Case cases[] = {
      {R"({"id":"1","name":"a.txt","file":{},"size":12})", EntryKind::file, "a.txt", 12},
      {R"({"id":"2","name":"F","folder":{"childCount":3}})", EntryKind::folder, "F", 0},
      {R"({"id":"3","name":"root","root":{},"folder":{}})", EntryKind::root, "root", 0},
      {R"({"id":"4","name":"gone.txt","file":{},"deleted":{"state":"deleted"}})",
       EntryKind::deleted, "gone.txt", 0},
      {R"({"id":"5","name":"Book","package":{"type":"oneNote"}})", EntryKind::other, "Book", 0},
      {R"({"id":"6","name":"Link","remoteItem":{"id":"x"}})", EntryKind::other, "Link", 0},
      {R"({"id":"7","name":42,"file":{},"size":-1})", EntryKind::file, "Unknown", 0},
      {R"({"id":"8","file":{},"size":"12"})", EntryKind::file, "Unknown", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto entry = read_drive_entry(nlohmann::json::parse(c.json));
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.size, c.size);
  }
}

TEST(SameContent, ComparesSizeAndTheHashesBothSidesList) {
  // Builds an entry from JSON as a listing would give it, so the hashes pass through the same
  // reading code.
  auto file = [](std::uint64_t size, nlohmann::json hashes) {
    return read_drive_entry({{"id", "1"}, {"file", {{"hashes", hashes}}}, {"size", size}});
  };
  struct Case {
    const char* name;
    DriveEntry a;
    DriveEntry b;
    bool same;
  };
  // Different sizes settle the matter at once. With equal sizes only algorithms listed on both
  // sides are compared, and with none in common the size alone decides, giving true. Hex digests
  // ignore case, but in base64 aB and Ab are different values, so quickXorHash must match exactly.
  const Case cases[] = {
      {"same size, no hashes", file(5, {}), file(5, {}), true},
      {"other size", file(5, {}), file(6, {}), false},
      {"hex hash in another case", file(5, {{"sha256Hash", "ABC"}}),
       file(5, {{"sha256Hash", "abc"}}), true},
      {"same size, other hash", file(5, {{"sha1Hash", "AB"}}), file(5, {{"sha1Hash", "CD"}}),
       false},
      {"quickXorHash is base64", file(5, {{"quickXorHash", "aB=="}}),
       file(5, {{"quickXorHash", "Ab=="}}), false},
      {"no algorithm in common", file(5, {{"sha1Hash", "AB"}}), file(5, {{"quickXorHash", "x"}}),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_content(c.a, c.b), c.same);
  }
}

TEST(FileWindowKey, TheDatesAndAModifiedChoiceThatNarrowsThem) {
  struct Case {
    const char* from;
    const char* modified;
    const char* key;
  };
  // A from date alone gives "2024-01-01..", with nothing after the dots because no end date is
  // set. "Migrate All Files" narrows nothing and leaves no trace in the key, while another choice
  // is added after an underscore, or stands alone when there are no dates.
  const Case cases[] = {
      {"", "Migrate All Files", ""},
      {"2024-01-01", "Migrate All Files", "2024-01-01.."},
      {"", "Modified in last 30 days", "Modified in last 30 days"},
      {"2024-01-01", "Modified in last 1 year", "2024-01-01.._Modified in last 1 year"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + c.modified);
    engine::MigrationConfig config;
    config.date_from = c.from;
    config.modified_date_filter = c.modified;
    EXPECT_EQ(file_window_key(config), c.key);
  }
}

}  // namespace
}  // namespace halvora::workloads::drive
