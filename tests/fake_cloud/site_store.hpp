#pragma once

// SharePoint sites of a tenant: each site with its lists (columns and items), its document
// libraries (a list and a drive each; the drive's items live in DriveStore under
// "drive:{drive id}"), its pages and its permissions (grants to applications).

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tenant.hpp"

namespace halvora::fake {

struct SiteList {
  nlohmann::json object;                // id, name, displayName, webUrl, list.template, ...
  std::vector<nlohmann::json> columns;  // columnDefinition objects
  std::vector<nlohmann::json> items;    // listItem objects, each with its "fields"
  std::string drive_id;                 // document libraries only
};

struct Site {
  nlohmann::json object;  // id, name, displayName, webUrl, description, createdDateTime, ...
  std::vector<SiteList> lists;
  std::vector<nlohmann::json> drives;  // drive objects of the document libraries, default first
  std::vector<nlohmann::json> pages;   // sitePage objects with their canvasLayout
  std::vector<nlohmann::json> permissions;  // permission objects granted to applications
};

struct SiteStore {
  std::vector<Site> sites;

  Site* find(const std::string& site_id);
};

// A site at "https://{tenant}.sharepoint.com/sites/{name}" with its default document library
// "Documents" (list and drive). `extra` members are added or replace those. Gives the site.
Site& add_site(Tenant& tenant, const std::string& display_name, const std::string& name,
               const nlohmann::json& extra = nlohmann::json::object());

// A generic list (template "genericList") with its "Title" column. Gives the list.
SiteList& add_list(Tenant& tenant, const std::string& site_id, const std::string& display_name,
                   const std::string& template_name = "genericList");
// A document library: a list of template "documentLibrary" and its drive. Gives the list.
SiteList& add_document_library(Tenant& tenant, const std::string& site_id,
                               const std::string& display_name);
// A column of a list: a columnDefinition with name, displayName and `type` as its facet
// ("text", "number", "dateTime", "choice", "boolean", ...), the facet's settings in `facet`.
nlohmann::json& add_list_column(SiteList& list, const std::string& name, const std::string& type,
                                const nlohmann::json& facet = nlohmann::json::object());
// An item of a list with these fields (plus the service's own: id, Created, Modified).
nlohmann::json& add_list_item(SiteList& list, const nlohmann::json& fields);

// A site page named `name` ("{name}" should end in ".aspx") with `extra` members (title,
// canvasLayout, titleArea, ...); published unless `extra` says otherwise in publishingState.
nlohmann::json& add_site_page(Tenant& tenant, const std::string& site_id, const std::string& name,
                              const nlohmann::json& extra = nlohmann::json::object());
// A permission of the site granted to one application with these roles ("read", "write", ...).
nlohmann::json& add_site_permission(Tenant& tenant, const std::string& site_id,
                                    const std::string& application_name,
                                    const std::vector<std::string>& roles);

// The id of the site's default document library drive (its DriveStore key is "drive:{id}").
std::string default_drive_id(const Site& site);

}  // namespace halvora::fake
