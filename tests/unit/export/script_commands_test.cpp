// The script commands write the administrator's scripts byte for byte, refuse domains that could
// become PowerShell code and paths the page cannot have meant, and report the system's errors.
#include "halvora/export/script_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.hpp"

namespace halvora::exports {
namespace {

using Body = Result<nlohmann::ordered_json> (*)(const base::CommandArgs&);

// Binary mode keeps carriage returns visible to the checks. A file that cannot be opened reads as
// an empty string, not as an error.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The expected script has the same file name as the one the case saves.
std::string golden(const std::string& name) {
  return read_bytes(std::filesystem::path(HV_GOLDEN_DIR) / name);
}

// Runs a command the way the page would, with JSON arguments. The name "export_test" is what error
// messages quote, whichever command is called; the missing token case below relies on it.
Result<nlohmann::ordered_json> call(Body body, const nlohmann::json& args) {
  return body(base::CommandArgs(args, "export_test"));
}

class ScriptCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(ScriptCommandsTest, EachCommandWritesItsScriptExactly) {
  struct Case {
    Body body;
    nlohmann::json extra_args;
    const char* file;
    const char* message;
  };
  // The domains in the second case must match the ones in its expected script, since they are
  // written into the text. The public folder command needs its token key to be present, but an
  // empty value will do.
  const Case cases[] = {
      {export_signature_script,
       {},
       "Talmaris_Migrate_Signatures.ps1",
       "Signature script saved to "},
      {export_coexistence_script,
       {{"sourceDomain", "contoso.com"}, {"destDomain", "fabrikam.com"}},
       "Setup-Coexistence.ps1",
       "Script saved to "},
      {export_public_folder_script,
       {{"token", ""}},
       "Migrate-PublicFolders.ps1",
       "Script saved to "},
      {export_distribution_lists_script,
       {},
       "Migrate-DistributionLists.ps1",
       "DL script saved to "},
      {export_security_compliance_script, {}, "Migrate-SecurityCompliance.ps1", "Script saved to "},
      {export_sharepoint_advanced_script,
       {},
       "Migrate-SharePoint-Advanced.ps1",
       "Script saved to "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir.path() / c.file;
    // A longer file of the same name is replaced whole.
    std::ofstream(path) << std::string(10'000, 'x');
    // The {} in the table builds a null value, so it is turned into an object before the path is
    // added.
    nlohmann::json args = c.extra_args.is_null() ? nlohmann::json::object() : c.extra_args;
    args["savePath"] = path.string();
    const auto answer = call(c.body, args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Comparing the dumped text of ordered JSON also fixes the order of the keys: success,
    // message, path.
    EXPECT_EQ(answer->dump(), nlohmann::ordered_json({{"success", true},
                                                      {"message", c.message + path.string()},
                                                      {"path", path.string()}})
                                  .dump());
    const auto bytes = read_bytes(path);
    EXPECT_EQ(bytes, golden(c.file));
    // These checks hold for the expected files too. If both files were missing, both would read as
    // empty and compare equal, and only the line feed checks would notice. The others keep out
    // carriage returns, a byte order mark and any bearer header.
    EXPECT_TRUE(bytes.starts_with('\n'));
    EXPECT_TRUE(bytes.ends_with('\n'));
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.find("Bearer"), std::string::npos);
  }
}

TEST_F(ScriptCommandsTest, CoexistenceDomainsAreDnsNamesOrNothingIsWritten) {
  struct Case {
    const char* source;
    const char* dest;
    const char* error;  // nullptr: accepted
  };
  // The scripts put each domain between double quotes, where PowerShell still expands $( ) and
  // treats the backtick as an escape. It also accepts the curly quote U+201D as a closing quote,
  // so refusing only the plain one would not be enough. Two empty domains are accepted, and the
  // error names the argument at fault.
  const Case cases[] = {
      {"", "", nullptr},
      {"mail-1.contoso.co.uk", "FABRIKAM.com", nullptr},
      {"contoso.com\"; Remove-Item C:\\ -Recurse; \"", "fabrikam.com",
       "Invalid domain name in sourceDomain"},
      {"contoso.com", "$(Invoke-Expression 'calc')", "Invalid domain name in destDomain"},
      {"contoso.com", "fabrikam`.com", "Invalid domain name in destDomain"},
      {"contoso.com", "fabrikam\xE2\x80\x9D.com", "Invalid domain name in destDomain"},
      {"contoso.com\n$x = 1", "fabrikam.com", "Invalid domain name in sourceDomain"},
      {"contoso com", "fabrikam.com", "Invalid domain name in sourceDomain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + std::string(" / ") + c.dest);
    const auto path = dir.path() / "Setup-Coexistence.ps1";
    // The cases share one path, so a script left by an accepted case would make the check for an
    // unwritten file fail. Removing a file that does not exist is no error.
    std::filesystem::remove(path);
    const auto answer =
        call(export_coexistence_script,
             {{"sourceDomain", c.source}, {"destDomain", c.dest}, {"savePath", path}});
    if (c.error == nullptr) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      const auto bytes = read_bytes(path);
      // The domain must appear exactly as given, capitals included, as a whole assignment up to
      // the line feed. For the empty case that is $SourceDomain = "".
      EXPECT_NE(bytes.find("$SourceDomain = \"" + std::string(c.source) + "\"\n"),
                std::string::npos);
      EXPECT_NE(bytes.find("$DestDomain = \"" + std::string(c.dest) + "\"\n"), std::string::npos);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().text, c.error);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

TEST_F(ScriptCommandsTest, PathsAndFailuresAreTheCallersOrTheSystems) {
  struct Case {
    std::string save_path;
    std::string error;
  };
  // The first three paths are refused for their text alone. The last two pass that check and fail
  // on opening, so the answer carries the system's message and its Linux error number, 2 for a
  // missing parent folder and 21 for a folder in place of a file.
  const Case cases[] = {
      {"", "Invalid path in savePath"},
      {(dir.path() / "a\tb.ps1").string(), "Invalid path in savePath"},
      {(dir.path() / "a\nb.ps1").string(), "Invalid path in savePath"},
      {(dir.path() / "missing" / "s.ps1").string(), "No such file or directory (os error 2)"},
      {dir.path().string(), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save_path);
    const auto answer = call(export_signature_script, {{"savePath", c.save_path}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, c.error);
  }
  // The failed save did not create the missing parent folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));

  // Only the token is absent here; the path is well formed, so the refusal must come from the
  // argument check.
  const auto missing = call(export_public_folder_script, {{"savePath", "x.ps1"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text,
            "invalid args `token` for command `export_test`: command export_test missing required "
            "key token");
}

// A bare file name, as a browser's path prompt proposes it, lands in the download folder, and the
// answer names where; nothing is written in the folder the program was started from.
TEST_F(ScriptCommandsTest, ARelativePathIsTakenInsideTheDownloadFolder) {
  setenv("HOME", dir.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // With HOME moved and no user-dirs.dirs file, the download folder is this one. The scripts
  // folder is made beforehand because saving does not create parent folders.
  const auto downloads = dir.path() / "Downloads";
  std::filesystem::create_directories(downloads / "scripts");
  struct Case {
    const char* save_path;
    std::filesystem::path written;
  };
  // The answer gives the cleaned absolute path: "./again.ps1" comes back as Downloads/again.ps1,
  // without the dot.
  const Case cases[] = {
      {"Migrate-DistributionLists.ps1", downloads / "Migrate-DistributionLists.ps1"},
      {"scripts/lists.ps1", downloads / "scripts" / "lists.ps1"},
      {"./again.ps1", downloads / "again.ps1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save_path);
    const auto answer = call(export_distribution_lists_script, {{"savePath", c.save_path}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["message"], "DL script saved to " + c.written.string());
    EXPECT_EQ((*answer)["path"], c.written.string());
    EXPECT_EQ(read_bytes(c.written), golden("Migrate-DistributionLists.ps1"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / c.save_path));
  }
}

}  // namespace
}  // namespace halvora::exports
