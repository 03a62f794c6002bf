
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
