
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
