// The four sign-in commands against the fake identity platform.
#include "halvora/auth/sign_in.hpp"

#include "cloud_fixture.hpp"

namespace halvora::testing {
namespace {

using fake::Fault;
using nlohmann::json;
using nlohmann::ordered_json;
using Command = Result<ordered_json> (*)(const base::CommandArgs&, const base::Settings&);

// Used in two ways: as a pattern that picks requests for scripted answers and log lookups, and as
// plain text appended to the login URL in the expected error. Its tenant segment must stay the
// tenantId of k_secret_args, or the scripted answers would match no request.
constexpr auto k_token_path = "/source-tenant/oauth2/v2.0/token";

// Calls the commands as plain functions with the fixture's settings, so a test sees exactly the
// Result that the caller of a command would get.
class SignInTest : public CloudTest {
 protected:
  // The name does not choose the command, the function pointer does. It goes into CommandArgs, and
  // the text for a missing argument quotes it, so the two have to agree.
  Result<ordered_json> run(Command command, const char* name, const json& args) {
    return command(base::CommandArgs(args, name), settings);
  }
  // A scripted identity answer for the next request to `path`.
  void answer(const std::string& path, int status, std::string body) {
    // Bound to POST on the identity host and one path, so requests to other paths still get the
    // fake's own behaviour.
    cloud.faults().add(Fault::status(status).body(std::move(body)).on("identity", "POST", path));
  }
  // The reply for a failed sign-in is an ordinary value with success false, not a rejected call.
  // The keys are compared as dumped text, so their order and the explicit nulls are part of what
  // the tests hold fixed.
  std::string failed(const std::string& message) {
    return ordered_json{{"success", false},
                        {"token", nullptr},
                        {"refresh_token", nullptr},
                        {"expires_in", nullptr},
                        {"message", message}}
        .dump();
  }
};

// Shared by several tests and const; a test that needs another value copies it first.
const json k_secret_args = {
    {"tenantId", "source-tenant"}, {"clientId", "source-app"}, {"clientSecret", "source-secret"}};

// The expected tokens end in 1 and 2 because both sign-ins go to the same fake, one after the
// other. Swapping the calls or adding a sign-in before them changes those numbers.
TEST_F(SignInTest, ClientSecretSignsInWithTheGraphOrExchangeScope) {
  const auto graph =
      run(auth::authenticate_client_secret, "authenticate_client_secret", k_secret_args);
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(graph->dump(), ordered_json({{"success", true},
                                         {"token", "at.source-tenant.graph.1"},
                                         {"refresh_token", nullptr},
                                         {"expires_in", 3599},
                                         {"message", "Authenticated successfully"}})
                               .dump());
  const auto outlook = run(auth::authenticate_outlook, "authenticate_outlook", k_secret_args);
  EXPECT_EQ(outlook->at("token"), "at.source-tenant.exchange.2");

  // Both commands post to the same token path; what differs is the audience, which shows in the
  // token text as graph or exchange.
  const auto sent = cloud.log().matching("identity", "POST", k_token_path);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].body_start,
            "client_id=source-app&scope=https%3A%2F%2Fgraph.microsoft.com%2F.default&"
            "client_secret=source-secret&grant_type=client_credentials");
}

TEST_F(SignInTest, ClientSecretReplies) {
  struct Case {
    const char* name;
    int status;  // 0: the fake's own answer
    const char* body;
    std::string expected;
  };
  // An expires_in that is text is not converted: "3600" gives 3599, the same value a reply without
  // the field gets. A null token and a body that is not JSON end in the same message. For an error
  // status the body is appended unchanged, so an empty one leaves the message ending in a colon
  // and a space.
  const Case cases[] = {
      {"expires_in as text", 200, R"({"access_token":"t","expires_in":"3600"})",
       ordered_json{{"success", true},
                    {"token", "t"},
                    {"refresh_token", nullptr},
                    {"expires_in", 3599},
                    {"message", "Authenticated successfully"}}
           .dump()},
      {"token null", 200, R"({"access_token":null})", failed("Failed to parse token")},
      {"not json", 200, "<html>", failed("Failed to parse token")},
      {"empty error body", 500, "", failed("Authentication failed: ")},
      {"refused", 401, R"({"error":"invalid_client"})",
       failed(R"(Authentication failed: {"error":"invalid_client"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One answer is queued for the one request of this pass; a pass that sent nothing would leave
    // its answer to the next case.
    answer(k_token_path, c.status, c.body);
    const auto reply =
        run(auth::authenticate_client_secret, "authenticate_client_secret", k_secret_args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->dump(), c.expected);
  }
}

// A dropped connection is also a value with success false, and its message carries the full
// request URL.
TEST_F(SignInTest, ClientSecretTransportFailureAndEmptyTenant) {
  cloud.faults().add(Fault::drop_connection().on("identity", "POST", k_token_path));
  const auto dropped =
      run(auth::authenticate_client_secret, "authenticate_client_secret", k_secret_args);
  EXPECT_EQ(dropped->dump(), failed("Request failed: error sending request for url (" +
                                    settings.login_url + k_token_path + ")"));

  auto args = k_secret_args;
  args["tenantId"] = "";
  const auto empty = run(auth::authenticate_client_secret, "authenticate_client_secret", args);
  EXPECT_FALSE(empty->at("success").get<bool>());
  // An empty tenant is sent as it is, which leaves an empty path segment and so two slashes at the
  // start. The device code commands differ here: they put "common" in its place.
  EXPECT_EQ(cloud.log().count("identity", "POST", "//oauth2/v2\\.0/token"), 1u);
}

// Here the call itself is rejected, unlike a failed sign-in. The empty log shows that the
// arguments are checked before anything is sent.
TEST_F(SignInTest, MissingArgumentRejectsBeforeAnyRequest) {
  const auto reply =
      run(auth::poll_device_code, "poll_device_code", {{"clientId", "c"}, {"tenantId", "t"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text,
            "invalid args `deviceCode` for command `poll_device_code`: command poll_device_code "
            "missing required key deviceCode");
  EXPECT_TRUE(cloud.log().all().empty());
}

TEST_F(SignInTest, DeviceCodeStartsWithTheScopesOfTheAccountKind) {
  struct Case {
    const char* tenant;
    const char* path;
    // The start of the form's scope field. The encoded space after User.Read matters: without it
    // the text would also match the longer User.ReadWrite.All.
    const char* scope_start;
  };
  // An empty tenant goes to "common" and asks for the same scopes as "organizations"; "consumers"
  // gets the smaller set.
  const Case cases[] = {
      {"consumers", "/consumers/oauth2/v2.0/devicecode", "scope=User.Read%20offline_access"},
      {"organizations", "/organizations/oauth2/v2.0/devicecode", "scope=User.ReadWrite.All"},
      {"", "/common/oauth2/v2.0/devicecode", "scope=User.ReadWrite.All"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tenant);
    // Cleared in each pass so that the log holds just this case's request when its size is
    // checked.
    cloud.log().clear();
    const auto reply = run(auth::get_device_code, "get_device_code",
                           {{"clientId", "public-app"}, {"tenantId", c.tenant}});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->at("device_code"), cloud.device_codes().back());
    EXPECT_EQ(reply->at("interval"), 5);
    const auto sent = cloud.log().all();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_NE(sent[0].body_start.find(c.scope_start), std::string::npos) << sent[0].body_start;
  }
}

TEST_F(SignInTest, DeviceCodeReplies) {
  struct Case {
    int status;
    const char* body;
    bool rejected;
    std::string expected;  // the reply's JSON, or the rejection text
  };
  // A field that is missing or of the wrong type falls back to its default: 2.5 is no whole
  // number, so interval becomes 5, and the number 7 is not text, so user_code becomes empty. A
  // valid 0 is kept and not taken for a missing value. A body that is not JSON and an error status
  // reject the call.
  const Case cases[] = {
      {200, "{}", false,
       R"({"device_code":"","user_code":"","verification_uri":"","message":"","interval":5})"},
      {200, R"({"interval":2.5,"user_code":7})", false,
       R"({"device_code":"","user_code":"","verification_uri":"","message":"","interval":5})"},
      {200, R"({"interval":0,"device_code":"d"})", false,
       R"({"device_code":"d","user_code":"","verification_uri":"","message":"","interval":0})"},
      {200, "nope", true, "Failed to parse device code response"},
      {400, "bad request", true, "API Error: bad request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answer("/common/oauth2/v2.0/devicecode", c.status, c.body);
    const auto reply = run(auth::get_device_code, "get_device_code",
                           {{"clientId", "public-app"}, {"tenantId", ""}});
    ASSERT_EQ(reply.has_value(), !c.rejected);
    // The assertion above has settled which side of the Result is filled, so the choice by
    // c.rejected reads the right one.
    EXPECT_EQ(c.rejected ? reply.error().text : reply->dump(), c.expected);
  }
  cloud.faults().add(Fault::drop_connection().on("identity", "POST", ".*"));
  EXPECT_EQ(
      run(auth::get_device_code, "get_device_code", {{"clientId", "p"}, {"tenantId", ""}}).error().text,
      "Network error: error sending request for url (" + settings.login_url +
          "/common/oauth2/v2.0/devicecode)");
}

// The code has to come from a real start request, because the fake's state is then set for that
// very code. Setting the state by hand replaces the user's actions and any waiting.
TEST_F(SignInTest, PollFollowsTheSignInState) {
  const auto started = run(auth::get_device_code, "get_device_code",
                           {{"clientId", "public-app"}, {"tenantId", "organizations"}});
  const auto code = started->at("device_code").get<std::string>();
  const json args = {
      {"clientId", "public-app"}, {"deviceCode", code}, {"tenantId", "organizations"}};
  auto poll = [&] { return run(auth::poll_device_code, "poll_device_code", args).value().dump(); };

  struct Case {
    fake::DeviceCodeState state;
    std::string expected;
  };
  // Both waiting states say "pending", but slow_down adds an interval as the last key. Declined
  // and expired give one shared message, so a caller cannot tell them apart.
  const Case cases[] = {
      {fake::DeviceCodeState::pending, failed("pending")},
      {fake::DeviceCodeState::slow_down, ordered_json{{"success", false},
                                                      {"token", nullptr},
                                                      {"refresh_token", nullptr},
                                                      {"expires_in", nullptr},
                                                      {"message", "pending"},
                                                      {"interval", 5}}
                                             .dump()},
      {fake::DeviceCodeState::declined, failed("Authentication failed or expired")},
      {fake::DeviceCodeState::expired, failed("Authentication failed or expired")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    cloud.set_device_code_state(code, c.state);
    EXPECT_EQ(poll(), c.expected);
  }
  cloud.set_device_code_state(code, fake::DeviceCodeState::approved);
  const auto signed_in = run(auth::poll_device_code, "poll_device_code", args).value();
  EXPECT_TRUE(signed_in.at("success").get<bool>());
  // The sign-in went through "organizations", yet the token names the tenant the account belongs
  // to in the fake.
  EXPECT_TRUE(signed_in.at("refresh_token").get<std::string>().starts_with("rt.source-tenant."));
  EXPECT_EQ(signed_in.at("expires_in"), 3599);
  // Entry 0 is the first of the five polls, the pending one. The request that started the flow
  // went to a different path and is not among the matches. A poll must not send a scope.
  EXPECT_EQ(cloud.log()
                .matching("identity", "POST", "/organizations/oauth2/v2\\.0/token")
                .at(0)
                .body_start.find("scope"),
            std::string::npos);
}

TEST_F(SignInTest, PollRepliesToScriptedAnswers) {
  struct Case {
    int status;
    const char* body;
    std::string expected;
  };
  // The error code alone does not keep the caller polling: authorization_pending with status 401
  // or 500 ends the sign-in like other failures. A success without expires_in reports 3599, and
  // without a refresh token reports null.
  const Case cases[] = {
      {200, R"({"access_token":"a"})",
       ordered_json{{"success", true},
                    {"token", "a"},
                    {"refresh_token", nullptr},
                    {"expires_in", 3599},
                    {"message", "Authenticated successfully"}}
           .dump()},
      {200, R"({"access_token":null})", failed("Authentication failed or expired")},
      {400, "not json", failed("Authentication failed or expired")},
      {401, R"({"error":"authorization_pending"})", failed("Authentication failed or expired")},
      {500, R"({"error":"authorization_pending"})", failed("Authentication failed or expired")},
  };
  // No sign-in was started for code "d"; this works because each poll is met by a scripted answer.
  // The empty tenant again goes to "common".
  const json args = {{"clientId", "c"}, {"deviceCode", "d"}, {"tenantId", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answer("/common/oauth2/v2.0/token", c.status, c.body);
    EXPECT_EQ(run(auth::poll_device_code, "poll_device_code", args)->dump(), c.expected);
  }
}

}  // namespace
}  // namespace halvora::testing
