
# Halvora
# Advanced Coexistence & Mail Routing Setup
# Configures Free/Busy, Calendar Sharing, and Cross-Tenant Mail Connectors

$SourceDomain = "contoso.com"
$DestDomain = "fabrikam.com"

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
