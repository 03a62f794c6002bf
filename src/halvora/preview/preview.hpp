#pragma once

// The data preview: one page of rows of one workload of the source, chosen by its workload key or
// preview sub-key ("mailboxes_calendar"), read with the caller's token. Keys that read "/me" answer
// one "user_required" row for an application token instead of sending anything; a next link sent
// back by the page is followed only on the origin of the service the key reads.

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "halvora/auth/auth_credential.hpp"
#include "halvora/base/json_args.hpp"
#include "halvora/base/result.hpp"
#include "halvora/preview/preview_records.hpp"
#include "halvora/preview/preview_request.hpp"

namespace halvora::preview {

struct PreviewRequest {
  std::string workload;
  std::string token;  // Graph token of the source
  std::optional<std::string> next_link;
  std::optional<std::string> folder_id;
  std::optional<std::string> admin_email;
  std::optional<std::string> source_outlook_token;
  // The source's sign-in: Power BI and the Power Platform take tokens of their own from it.
  std::optional<auth::AuthCredential> source_auth;
};

struct BranchCall;

// One page of the rows of a key.
using Branch = Result<PreviewPage> (*)(const BranchCall& call);

// The sub-key "<key>_<view>" of a workload key, and its branch.
struct PreviewView {
  std::string_view view;
  Branch branch;
};

// What the preview shows of a workload key (key_previews.hpp): its branch and its sub-keys.
struct KeyPreview {
  Branch branch = nullptr;
  std::span<const PreviewView> views = {};
};

// The branch of a key or sub-key, null for neither; the workload rows of the registry answer it.
using BranchOf = Branch (*)(std::string_view key);

// One page of the key's preview, or the error text that rejects the call ("Unknown workload
// type" for a key that is not one).
Result<PreviewPage> fetch_preview(const Services& services, const PreviewRequest& request,
                                  BranchOf branch_of);

// The command body: `workload`, `token`, then the optional `nextLink`, `folderId`, `adminEmail`,
// `sourceOutlookToken` and `sourceAuth`; answers the PreviewPage.
Result<nlohmann::ordered_json> fetch_preview_data(const base::CommandArgs& args,
                                                  const Services& services, BranchOf branch_of);

}  // namespace halvora::preview
