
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
