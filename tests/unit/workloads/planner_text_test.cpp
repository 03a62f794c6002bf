/*
 * Checks the planner's text helpers: group nicknames that must be unique and short, task notes
 * turned from HTML into plain text, and the order hints that sort plan elements.
 */
#include <gtest/gtest.h>

#include "halvora/workloads/planner/group_resolution.hpp"
#include "halvora/workloads/planner/plan_tasks.hpp"
#include "halvora/workloads/planner/planner_run.hpp"

namespace halvora::workloads::planner {
namespace {

TEST(MailNickname, AsciiLettersAndDigitsUniqueAndWithinTheLimit) {
  struct Case {
    std::string name;
    std::set<std::string> taken;
    std::string nickname;
  };
  const std::string long_name(80, 'x');
  // The suffix counts towards the limit of 64: 61 letters and "mig" fill it, and when that name is
  // taken, "mig2" leaves room for only 60. Accents are stripped, and a name without usable
  // characters leaves just the suffix.
  const Case cases[] = {
      {"Project Alpha (EU)", {}, "projectalphaeumig"},
      {"Équipe Café", {}, "equipecafemig"},
      {"!!!", {}, "mig"},
      {"Ops", {"opsmig"}, "opsmig2"},
      {"Ops", {"opsmig", "opsmig2"}, "opsmig3"},
      {long_name, {}, std::string(61, 'x') + "mig"},
      {long_name, {std::string(61, 'x') + "mig"}, std::string(60, 'x') + "mig2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto nickname = mail_nickname(c.name, c.taken);
    EXPECT_EQ(nickname, c.nickname);
    EXPECT_LE(nickname.size(), 64u);
  }
}

TEST(HtmlToPlainText, LineBreaksParagraphsAndSpacesThenNoTags) {
  struct Case {
    const char* html;
    const char* text;
  };
  // Tags are matched by case and spelling: </p> and <br> each give a line break, but </P> and
  // <br/> give none. An unclosed tag swallows the rest, and a lone > is dropped.
  const Case cases[] = {
      {"<p>Hello&nbsp;team</p><br><div>Done</div>", "Hello team\n\nDone"},
      {"<P>Upper</P><br/>x", "Upperx"},
      {"a &amp; b &lt; c", "a &amp; b &lt; c"},
      {"keep > this", "keep  this"},
      {"cut <here and after", "cut"},
      {"  <p></p>  ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(html_to_plain_text(c.html), c.text);
  }
}

TEST(OrderHints, OrdinalOrderWithHintlessElementsLast) {
  // Hints compare by character code: the space sorts before digits, "8585" before its longer
  // forms, and "B" before "b".
  const std::vector<nlohmann::json> listed = {{{"id", "none"}},
                                              {{"id", "b"}, {"orderHint", "8585b"}},
                                              {{"id", "space"}, {"orderHint", " !"}},
                                              {{"id", "A"}, {"orderHint", "8585B"}},
                                              {{"id", "short"}, {"orderHint", "8585"}}};
  std::vector<std::string> order;
  for (const auto& element : in_hint_order(listed)) order.push_back(element["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"space", "short", "A", "b", "none"}));
  EXPECT_EQ(hint_after(""), " !");
  EXPECT_EQ(hint_after("8585"), "8585 !");
}

}  // namespace
}  // namespace halvora::workloads::planner
