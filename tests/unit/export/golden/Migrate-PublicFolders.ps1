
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
