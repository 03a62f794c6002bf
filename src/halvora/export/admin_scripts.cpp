/*
 * Holds PowerShell scripts as text for people to run by hand and assembles the one that depends on
 * input. Five scripts are fixed constants; the coexistence script is joined from three pieces with
 * two domain names between them. The domains land inside double-quoted PowerShell strings exactly
 * as given, so a caller must pass only names that is_dns_name accepts, and coexistence_script does
 * not test them itself. Nothing here runs a script. The texts are raw strings, so each character
 * between the delimiters, line breaks and indentation included, reaches the reader of the script.
 */
#include "halvora/export/admin_scripts.hpp"

#include <algorithm>

namespace halvora::exports {

// Copies the local signature folder to the desktop and changes nothing in the original. The backup
// folder is made only once signatures are found, so a machine without them is left as it was. A
// second run overwrites files of the same name through -Force, but files deleted from the source
// since then stay in the backup. The backtick-n sequences are PowerShell line breaks; the raw
// string hands them on unread. The last line waits for a key, so a window opened just for the
// script stays up long enough to be read.
const std::string_view k_signature_script = R"PS(
# Talmaris Signature Migration Script
# Run this on the user's local Windows machine where Classic Outlook is installed.
# Outlook Signatures are stored per-user (not per-profile) in AppData.

$signaturePath = "$env:APPDATA\Microsoft\Signatures"
$backupPath = "$env:USERPROFILE\Desktop\OutlookSignatures_Backup"

Write-Host "=== Talmaris Signature Migration Tool ==="
Write-Host "Checking for local signatures..."

if (Test-Path $signaturePath) {
    Write-Host "Found Signatures at: $signaturePath"

    if (!(Test-Path $backupPath)) {
        New-Item -ItemType Directory -Force -Path $backupPath | Out-Null
    }

    # Backup existing signatures
    Copy-Item -Path "$signaturePath\*" -Destination $backupPath -Recurse -Force

    Write-Host "Success! Signatures backed up to: $backupPath"
    Write-Host "`nNote: Since signatures are stored in AppData, they will automatically be available"
    Write-Host "in your new Outlook Profile. You just need to select them as Default in Outlook Settings."
    Write-Host "If moving to a completely new PC, copy the backup folder to the new PC's AppData path."
} else {
    Write-Host "No Signatures found at $signaturePath."
    Write-Host "Note: This script only applies to Classic Outlook for Windows."
    Write-Host "New Outlook and OWA use Cloud Signatures."
}

Write-Host "`nPress any key to exit..."
$Host.UI.RawUI.ReadKey("NoEcho,IncludeKeyDown") | Out-Null
)PS";

// Exports only: the closing messages leave the import to the administrator. Export-Clixml is used
// because it keeps the objects' properties, nested ones too, for Import-Clixml to read back.
// Permissions are asked for folder by folder, since the cmdlet takes one identity at a time, which
// is why the folder list is fetched again into a variable. The three files have relative paths, so
// they land in the current directory and replace those of an earlier run. A change to a file name
// has to reach whoever imports it.
const std::string_view k_public_folder_script = R"PS(
# Halvora
# Comprehensive Public Folder Migration Script (Hierarchy, Mail-Enabled, Permissions)

Write-Host "Starting Public Folder Migration Prep..." -ForegroundColor Cyan

# 1. Connect to Source Exchange Online
Write-Host "Connecting to Source Tenant..." -ForegroundColor Yellow
Connect-ExchangeOnline

# 2. Export Source Folder Structure
Write-Host "Exporting Source Public Folders (Hierarchy)..." -ForegroundColor Yellow
Get-PublicFolder -Recurse -ResultSize Unlimited | Export-Clixml -Path ".\SourceFolders.xml"

# 3. Export Mail-Enabled Public Folders
Write-Host "Exporting Mail-Enabled Folder Settings..." -ForegroundColor Yellow
Get-MailPublicFolder -ResultSize Unlimited | Export-Clixml -Path ".\MailPublicFolders.xml"

# 4. Export Client Permissions (ACLs)
Write-Host "Exporting Public Folder Permissions..." -ForegroundColor Yellow
$folders = Get-PublicFolder -Recurse -ResultSize Unlimited
$permissions = @()
foreach ($folder in $folders) {
    $permissions += Get-PublicFolderClientPermission -Identity $folder.Identity
}
$permissions | Export-Clixml -Path ".\SourcePermissions.xml"

Write-Host "Export Complete. Please connect to Destination Tenant to begin import." -ForegroundColor Green
Write-Host "To import: Parse XML files and use New-PublicFolder, Enable-MailPublicFolder, and Add-PublicFolderClientPermission." -ForegroundColor Cyan
)PS";

// Unlike the public-folder script, it does not connect by itself but asks the reader to have done
// so. Each group becomes one CSV row, with its members' addresses joined by semicolons into a
// single column: members A and B give "A;B", which an import must split again. -NoTypeInformation
// makes the column names the first line. The PS delimiter of the raw string is needed here: the
// text has a closing parenthesis followed by a quote after $group.DisplayName, which would end a
// raw string without a delimiter.
const std::string_view k_distribution_lists_script = R"PS(
# Talmaris Distribution Lists Migration Script
# Run this on an admin machine with the Exchange Online Management module installed.

Write-Host "=== Talmaris Distribution List Export Tool ===" -ForegroundColor Cyan
Write-Host "Please ensure you are connected to the Source Exchange Online environment."
Write-Host "Run: Connect-ExchangeOnline" -ForegroundColor Yellow
Write-Host ""

$exportPath = ".\DistributionLists_Export.csv"

Write-Host "Exporting Distribution Lists and Members... This may take a few minutes."
$groups = Get-DistributionGroup -ResultSize Unlimited
$results = @()

foreach ($group in $groups) {
    Write-Host "Processing: $($group.DisplayName)"
    $members = Get-DistributionGroupMember -Identity $group.Identity -ResultSize Unlimited
    $memberEmails = $members | Select-Object -ExpandProperty PrimarySmtpAddress

    $results += [PSCustomObject]@{
        Name               = $group.DisplayName
        Alias              = $group.Alias
        PrimarySmtpAddress = $group.PrimarySmtpAddress
        Members            = ($memberEmails -join ";")
    }
}

$results | Export-Csv -Path $exportPath -NoTypeInformation

Write-Host "Success! Exported to $exportPath" -ForegroundColor Green
Write-Host "Use the Import-Csv cmdlet in your Destination tenant to recreate these groups."
)PS";

// Writes each kind of object to its own file in one folder and imports nothing. Policies and their
// rules come from separate cmdlets, so both files are needed to rebuild a DLP or retention setup,
// just as labels and label policies go together. For eDiscovery only the cases are listed, not
// their contents. The folder is created when absent and reused otherwise, so a repeated run
// replaces the files of the last one.
const std::string_view k_security_compliance_script = R"PS(
# Halvora
# Security & Compliance Export Script
# Exports DLP, Retention Policies, Sensitivity Labels, eDiscovery, and Info Barriers

Write-Host "Starting Security & Compliance Export..." -ForegroundColor Cyan
Write-Host "Connecting to Security & Compliance Center..." -ForegroundColor Yellow
Connect-IPPSSession

$exportDir = ".\SecurityComplianceExport"
if (!(Test-Path $exportDir)) {
    New-Item -ItemType Directory -Path $exportDir | Out-Null
}

# 1. Export DLP Policies & Rules
Write-Host "Exporting DLP Policies..." -ForegroundColor Yellow
Get-DlpCompliancePolicy | Export-Clixml -Path "$exportDir\DlpPolicies.xml"
Get-DlpComplianceRule | Export-Clixml -Path "$exportDir\DlpRules.xml"

# 2. Export Retention Policies
Write-Host "Exporting Retention Policies..." -ForegroundColor Yellow
Get-RetentionCompliancePolicy | Export-Clixml -Path "$exportDir\RetentionPolicies.xml"
Get-RetentionComplianceRule | Export-Clixml -Path "$exportDir\RetentionRules.xml"

# 3. Export Sensitivity Labels
Write-Host "Exporting Sensitivity Labels..." -ForegroundColor Yellow
Get-Label | Export-Clixml -Path "$exportDir\SensitivityLabels.xml"
Get-LabelPolicy | Export-Clixml -Path "$exportDir\SensitivityLabelPolicies.xml"

# 4. Export eDiscovery Cases
Write-Host "Exporting eDiscovery Cases..." -ForegroundColor Yellow
Get-ComplianceCase | Export-Clixml -Path "$exportDir\eDiscoveryCases.xml"

# 5. Export Information Barriers
Write-Host "Exporting Information Barrier Policies..." -ForegroundColor Yellow
Get-InformationBarrierPolicy | Export-Clixml -Path "$exportDir\InformationBarriers.xml"

Write-Host "Export Complete!" -ForegroundColor Green
Write-Host "All policies exported to $exportDir" -ForegroundColor Cyan
Write-Host "To import into your destination tenant, connect to the destination using Connect-IPPSSession and use the corresponding New-* cmdlets using the exported XML definitions." -ForegroundColor Yellow
)PS";

// PnP PowerShell has no shared application any more: each tenant signs in through an Entra ID app
// registration of the administrator's own, whose client ID the script asks for.
const std::string_view k_sharepoint_advanced_script = R"PS(
# Halvora
# Advanced SharePoint Migration Script (PnP PowerShell)
# Migrates Lists, Web Parts, and Site Structure

Write-Host "Starting Advanced SharePoint Migration Prep..." -ForegroundColor Cyan
Write-Host "Make sure you have PnP.PowerShell module installed: Install-Module -Name PnP.PowerShell" -ForegroundColor Yellow

$SourceSiteUrl = Read-Host "Enter Source SharePoint Site URL (e.g. https://sourcetenant.sharepoint.com/sites/Marketing)"
$DestSiteUrl = Read-Host "Enter Destination SharePoint Site URL (e.g. https://newtenant.sharepoint.com/sites/Marketing)"
$ClientId = Read-Host "Enter the Client ID of your Entra ID app registration for PnP PowerShell"

# 1. Connect to Source
Write-Host "Connecting to Source Tenant..." -ForegroundColor Cyan
Connect-PnPOnline -Url $SourceSiteUrl -Interactive -ClientId $ClientId

# 2. Export Site Template (Lists, Web Parts, Branding)
Write-Host "Exporting Source Site Template..." -ForegroundColor Yellow
$TemplatePath = ".\SiteTemplate.pnp"
Get-PnPSiteTemplate -Out $TemplatePath -ExcludeHandlers Files, Pages

# 3. Connect to Destination
Write-Host "Connecting to Destination Tenant..." -ForegroundColor Cyan
Connect-PnPOnline -Url $DestSiteUrl -Interactive -ClientId $ClientId

# 4. Import Site Template
Write-Host "Importing Site Template to Destination..." -ForegroundColor Yellow
Invoke-PnPSiteTemplate -Path $TemplatePath

Write-Host "Advanced SharePoint Migration complete!" -ForegroundColor Green
)PS";

namespace {

// Ends right after an opening quote, which the next piece closes: with the source "a.test" the
// line reads $SourceDomain = "a.test". A space or line break added before the closing delimiter
// would become part of the domain.
constexpr std::string_view k_coexistence_header = R"PS(
# Halvora
# Advanced Coexistence & Mail Routing Setup
# Configures Free/Busy, Calendar Sharing, and Cross-Tenant Mail Connectors

$SourceDomain = ")PS";

// Its first character closes the source domain's quote and its last one opens the destination's,
// which the first character of the body closes.
constexpr std::string_view k_coexistence_joint = R"PS("
$DestDomain = ")PS";

// The outbound connector validates the certificate that Exchange Online presents for the partner
// domain's MX endpoint, which names mail.protection.outlook.com, not the domain itself.
constexpr std::string_view k_coexistence_body = R"PS("

Write-Host "Starting Advanced Coexistence Setup for $SourceDomain -> $DestDomain" -ForegroundColor Cyan
Write-Host "Note: This script should be run in BOTH tenants (Source and Destination)." -ForegroundColor Yellow
Write-Host "Connecting to Exchange Online..." -ForegroundColor Cyan
Connect-ExchangeOnline

# 1. Organization Relationship (Free/Busy, Calendar Sharing, Contact Visibility)
Write-Host "Creating Organization Relationship..." -ForegroundColor Yellow
$orgRelName = "Coexistence_$DestDomain"
if (-not (Get-OrganizationRelationship $orgRelName -ErrorAction SilentlyContinue)) {
    New-OrganizationRelationship -Name $orgRelName `
        -DomainNames $DestDomain `
        -FreeBusyAccessEnabled $true `
        -FreeBusyAccessLevel LimitedDetails `
        -MailTipsAccessEnabled $true `
        -MailTipsAccessLevel All
    Write-Host "Organization Relationship Created." -ForegroundColor Green
} else {
    Write-Host "Organization Relationship already exists. Skipping." -ForegroundColor DarkGray
}

# 2. Outbound Connector (Mail Routing)
Write-Host "Creating Outbound Connector for Mail Routing..." -ForegroundColor Yellow
$outboundName = "Outbound_to_$DestDomain"
if (-not (Get-OutboundConnector $outboundName -ErrorAction SilentlyContinue)) {
    New-OutboundConnector -Name $outboundName `
        -ConnectorType Partner `
        -RecipientDomains $DestDomain `
        -UseMXRecord $true `
        -TlsSettings DomainValidation `
        -TlsDomain "mail.protection.outlook.com"
    Write-Host "Outbound Connector Created." -ForegroundColor Green
} else {
    Write-Host "Outbound Connector already exists. Skipping." -ForegroundColor DarkGray
}

# 3. Inbound Connector (Mail Routing)
Write-Host "Creating Inbound Connector for Mail Routing..." -ForegroundColor Yellow
$inboundName = "Inbound_from_$DestDomain"
if (-not (Get-InboundConnector $inboundName -ErrorAction SilentlyContinue)) {
    New-InboundConnector -Name $inboundName `
        -ConnectorType Partner `
        -SenderDomains $DestDomain `
        -RequireTls $true
    Write-Host "Inbound Connector Created." -ForegroundColor Green
} else {
    Write-Host "Inbound Connector already exists. Skipping." -ForegroundColor DarkGray
}

Write-Host "Coexistence Setup Complete for this tenant!" -ForegroundColor Green
Write-Host "IMPORTANT: Please run this exact same script in the OTHER tenant, but swap the Source and Destination domains in the variables at the top of the script." -ForegroundColor Red
)PS";

}  // namespace

// Accepts only ASCII letters, digits, hyphens and dots, which keeps out the quote, dollar sign,
// backtick and line break that could end or alter a double-quoted PowerShell string. The ranges
// are written out so that the answer depends on no locale and holds for negative char values. Only
// characters are tested, not the form of a name: "a-1.test" passes and "a_1.test" does not, while
// an empty text passes because all_of is true for an empty range.
bool is_dns_name(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

// The script sets up the partner named by dest_domain; source_domain appears only in its opening
// message. For "a.test" and "b.test" it creates Coexistence_b.test, Outbound_to_b.test and
// Inbound_from_b.test, so the other tenant needs the text made with the arguments swapped.
std::string coexistence_script(std::string_view source_domain, std::string_view dest_domain) {
  std::string text;
  // The sum of the five lengths is exactly the size of the result, so the appends below do not
  // reallocate. A piece added to the chain belongs in this sum too.
  text.reserve(k_coexistence_header.size() + source_domain.size() + k_coexistence_joint.size() +
               dest_domain.size() + k_coexistence_body.size());
  // The order is fixed by the quotes, as each piece closes the string that the one before it left
  // open.
  text.append(k_coexistence_header)
      .append(source_domain)
      .append(k_coexistence_joint)
      .append(dest_domain)
      .append(k_coexistence_body);
  return text;
}

}  // namespace halvora::exports
