// Names from the tenant become file names that stay in their folder, and the download folder is
// the one the desktop names.
#include "halvora/export/file_names.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "temp_dir.hpp"

namespace halvora::exports {
namespace {

// One underscore stands for each refused character, not each byte: two emoji take eight bytes and
// give "__". A lone byte that is not UTF-8 also counts as one character.
TEST(SafeFileStem, KeepsLettersDigitsAndBlanksOfEveryScriptAndNothingElse) {
  struct Case {
    std::string name;
    NameFilter filter;
    std::string stem;
  };
  // The two filters differ in the hyphen: "Sales-EU" becomes "Sales_EU" under the first and keeps
  // its hyphen under the second.
  const auto single = NameFilter::letters_digits_blank;
  const auto bulk = NameFilter::letters_digits_blank_hyphen;
  const Case cases[] = {
      {"Q1/Q2: Sales", single, "Q1_Q2_ Sales"},
      {"Q1/Q2: Sales-EU", bulk, "Q1_Q2_ Sales-EU"},
      {"Sales-EU", single, "Sales_EU"},
      {"a.b", bulk, "a_b"},
      {"../../etc/passwd", bulk, "______etc_passwd"},
      {"..", single, "__"},
      {"C:\\Windows\\x", bulk, "C__Windows_x"},
      {"\xC3\x89t\xC3\xA9 2024 \xE4\xB8\xAD", single, "\xC3\x89t\xC3\xA9 2024 \xE4\xB8\xAD"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", single, "__"},
      {"a\tb\x01", bulk, "a_b_"},
      {"bad\xFF", bulk, "bad_"},
      {"", single, "Unnamed"},
      {"CON", single, "CON_"},
      {"lpt9", bulk, "lpt9_"},
      {"Com1", bulk, "Com1_"},
      {"nul", single, "nul_"},
      {"COM0", single, "COM0"},
      {"CONSOLE", single, "CONSOLE"},
      {std::string(300, 'a'), bulk, std::string(200, 'a')},
      // A letter of two bytes that would end past 200 bytes is left out whole.
      {std::string(199, 'a') + "\xC3\xA9z", bulk, std::string(199, 'a')},
      {std::string(199, 'a') + "/z", bulk, std::string(199, 'a') + "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safe_file_stem(c.name, c.filter), c.stem);
  }
}

TEST(TaskFileNames, NamesThatCleanAlikeGetANumberBeforeTheExtension) {
  TaskFileNames names;
  EXPECT_EQ(names.take("Sales", ".pbix"), "Sales.pbix");
  EXPECT_EQ(names.take("Sales", ".pbix"), "Sales (2).pbix");
  // "Sales (2)" was already handed out for the second "Sales", so this name takes a number of its
  // own.
  EXPECT_EQ(names.take("Sales (2)", ".pbix"), "Sales (2) (2).pbix");
  EXPECT_EQ(names.take("Sales", ".pbix"), "Sales (3).pbix");
  // Names compare with their case, so "sales" counts as new.
  EXPECT_EQ(names.take("sales", ".pbix"), "sales.pbix");
}

TEST(PagePath, EmptyPathsAndControlCharactersAreRefused) {
  EXPECT_EQ(page_path("saveDir", "/home/a/Power BI").value(), "/home/a/Power BI");
  EXPECT_EQ(page_path("saveDir", "relative/x.ps1").value(), "relative/x.ps1");
  // The last entry is U+0085, a control character of two bytes in UTF-8; a test for bytes below
  // 0x20 would let it through.
  for (const std::string bad : {"", "/tmp/a\nb", "/tmp/\x7f", "/tmp/\xC2\x85x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(page_path("saveDir", bad).error().text, "Invalid path in saveDir");
  }
}

// Points HOME at a fresh folder and clears XDG_CONFIG_HOME, so the lookup starts from the test's
// own .config. Both variables belong to the process, so each test sets them anew.
class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(home.path() / ".config");
  }
  // The value is written as given, so "$HOME/..." reaches the lookup unexpanded. The temporary
  // stream closes at the end of its statement, before the folder is asked for.
  void user_dirs(const std::filesystem::path& config, const std::string& value) {
    std::filesystem::create_directories(config);
    std::ofstream(config / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"" << value << "\"\n";
  }
  testing::TempDir home;
};

TEST_F(DownloadFolderTest, TheDesktopsFolderThenDownloadsThenTheWorkingFolder) {
  // Neither a user-dirs.dirs file nor a Downloads folder exists yet.
  EXPECT_EQ(download_folder(), ".");

  std::filesystem::create_directories(home.path() / "Downloads");
  EXPECT_EQ(download_folder(), home.path() / "Downloads");

  // Named but missing: not created, the next choice serves.
  user_dirs(home.path() / ".config", "$HOME/Telechargements");
  EXPECT_EQ(download_folder(), home.path() / "Downloads");
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Telechargements"));

  std::filesystem::create_directories(home.path() / "Telechargements");
  EXPECT_EQ(download_folder(), home.path() / "Telechargements");

  // The file in ~/.config still names an existing folder here, so this shows that XDG_CONFIG_HOME
  // decides which file is read. Its value is an absolute path without $HOME.
  const auto elsewhere = home.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere / "config");
  user_dirs(elsewhere / "config", elsewhere.string());
  setenv("XDG_CONFIG_HOME", (elsewhere / "config").c_str(), 1);
  EXPECT_EQ(download_folder(), elsewhere);
}

}  // namespace
}  // namespace halvora::exports
