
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
