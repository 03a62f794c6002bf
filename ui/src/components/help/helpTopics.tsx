// The manual's topics: what each workload moves, what it does not, and what to prepare by hand.
import { BookOpen, Cloud, ClipboardList, FolderTree, Mail, MessagesSquare, Shield, Users, Zap } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { helpLinks } from '../../lib/productInfo';

export interface HelpTopic {
  key: string;
  entry: string;
  title: string;
  icon: LucideIcon;
  content: ReactNode;
}

const H = (props: { children: ReactNode }) => <h3 className="mb-2 mt-5 text-sm font-bold text-slate-800">{props.children}</h3>;
const Box = (props: { children: ReactNode }) => (
  <div className="my-3 rounded-md border border-amber-200 bg-amber-50 p-3 text-sm text-amber-900">{props.children}</div>
);
const Link = (props: { href: string; children: ReactNode }) => (
  <a href={props.href} target="_blank" rel="noreferrer" className="text-blue-600 underline">
    {props.children}
  </a>
);

export const helpTopics: HelpTopic[] = [
  {
    key: 'intro',
    entry: 'Introduction',
    title: 'Introduction & Overview',
    icon: BookOpen,
    content: (
      <>
        <p>
          Welcome to Talmaris. It moves data between two Microsoft 365 tenants, a source and a destination, for mergers, acquisitions,
          divestitures or restructuring.
        </p>
        <p className="mt-2">
          The application looks after the OAuth 2.0 token lifetime, rate limits (HTTP 429), network time-outs and chunked uploads for
          files up to 250GB. This manual tells you, workload by workload, what is moved and what is not.
        </p>
        <Box>
          <b>Key Requirement:</b> Global Administrator rights are needed on both tenants. Without them Microsoft Graph answers nearly every
          request with 403 Forbidden.
        </Box>
      </>
    ),
  },
  {
    key: 'mailbox',
    entry: 'Mailbox Migration',
    title: 'Mailbox Migration Guide',
    icon: Mail,
    content: (
      <>
        <p>
          The mailbox engine moves messages, custom folders and attachments through Microsoft Graph (Exchange Web Services serves only the public
          folders).
        </p>
        <H>1. Strict Authentication Requirements</H>
        <p>Sign in with Global Administrator or Exchange Administrator rights on each tenant. Use a private browser window for the destination sign-in.</p>
        <H>2. Destination Licensing & Provisioning</H>
        <p>Destination users must exist and hold an Exchange Online licence; otherwise no mailbox exists and Graph rejects the transfer.</p>
        <H>3. Detailed Explanation of What Gets Migrated</H>
        <ul className="list-disc space-y-1 pl-5">
          <li><b>Emails:</b> every message of the chosen folders, with its body.</li>
          <li><b>Folder Structure:</b> custom folders and their nesting.</li>
          <li><b>Archive:</b> the in-place archive mailbox and its folders.</li>
          <li><b>Attachments:</b> file and item attachments, large ones in chunks.</li>
          <li><b>Metadata:</b> read state, importance, sent and received times.</li>
          <li><b>Calendars, Contacts and Tasks:</b> the calendars with their events, the contacts, and the To Do lists with their tasks, each when chosen in the settings.</li>
          <li><b>Inbox Rules:</b> the mailbox rules and categories, when "Rules & Permissions" is chosen in the settings.</li>
        </ul>
        <H>4. Explicit Exclusions (What is NOT Migrated)</H>
        <ul className="list-disc space-y-1 pl-5">
          <li>Recoverable items (the dumpster).</li>
          <li>Litigation and eDiscovery holds.</li>
          <li>Automatic replies (out-of-office settings).</li>
          <li>Calendar and contacts, unless chosen in the settings.</li>
        </ul>
      </>
    ),
  },
  {
    key: 'sharepoint',
    entry: 'SharePoint & OneDrive',
    title: 'SharePoint & OneDrive Migration',
    icon: Cloud,
    content: (
      <>
        <p>SharePoint moves site to site, OneDrive user to user; both upload large files in chunks.</p>
        <H>Part A: SharePoint Migration Details</H>
        <ul className="list-disc space-y-1 pl-5">
          <li>The site list leaves out personal sites.</li>
          <li>Create the destination sites by hand first, and map each source address to its destination address; a library the destination site lacks is created.</li>
          <li>Document libraries are copied; files larger than 3 MiB go in chunks, and a failed chunk is retried alone.</li>
          <li>Lists with their columns and items (when "Generic Lists & Items" is chosen) and site pages with their web parts are copied; a page is published only when its source page is.</li>
          <li>Site permissions are not granted: with "Item Level Permissions" chosen, the report lists them for you to grant by hand.</li>
          <li>Limitations: navigation, branding and site settings are not moved, and file versions are cut to the latest.</li>
        </ul>
        <H>Advanced SharePoint Migration Script</H>
        <p>
          Click "Download Script" in the SharePoint preview to get a PowerShell script built on PnP PowerShell that exports the site template
          from the source and imports it into the destination.
        </p>
        <H>Part B: OneDrive Migration Details</H>
        <ul className="list-disc space-y-1 pl-5">
          <li>Users are mapped user to user.</li>
          <li>The destination OneDrive must have been opened once or provisioned; otherwise the run fails with "ItemNotFound".</li>
          <li>All of "My files" is copied; external sharing links are not.</li>
        </ul>
      </>
    ),
  },
  {
    key: 'directory',
    entry: 'Users & Groups Sync',
    title: 'Users & Groups (Directory) Sync',
    icon: Users,
    content: (
      <>
        <p>
          This workload creates no accounts: the destination users and groups must exist already. It brings each mapped user's profile and photo,
          and each mapped group's name, description and members, to the destination object it is mapped to.
        </p>
        <H>1. Supported Object Types</H>
        <p>Users, Microsoft 365 groups, security groups and guest users.</p>
        <H>2. Smart Detection & Sync Logic</H>
        <p>Each object is read as a user first and, when that fails with 404 Not Found, as a group.</p>
        <p className="mt-2"><b>If Object is a USER:</b> job title, department, mobile phone, city, country, state, postal code, street address and office location are copied, and the profile photo through "/photo/$value".</p>
        <p className="mt-2"><b>If Object is a GROUP:</b> display name and description are copied; members are added through their mapped accounts (or the account of the same address in the destination's domain), guests are left out, and owners are not copied.</p>
        <H>3. Important Limitations</H>
        <p><b>Distribution Lists & Shared Mailboxes:</b> distribution lists need Exchange Online PowerShell ("Download DL Script" in the directory preview); shared mailboxes belong to the mailbox workload.</p>
      </>
    ),
  },
  {
    key: 'teams',
    entry: 'Teams & Chat (Critical)',
    title: 'Teams & Chat Messages (CRITICAL)',
    icon: MessagesSquare,
    content: (
      <>
        <p>
          Chat messages are the most restricted part of any migration. Halvora never posts messages at the destination, whatever the sign-in:
          Graph cannot post them under their authors and times. With "Chat & Conversations History" chosen, the run reads each channel's
          messages and counts them in the report as "Manual Action Required", so that you know what to export from the source team. The kind
          of sign-in decides whether Microsoft lets them be read.
        </p>
        <H>Rule 1: "Sign in with Microsoft" (Delegated Auth)</H>
        <p>Teams, channels, files and members are moved. Channel messages are counted, not copied; where Microsoft refuses to hand them out, the run logs "Messages API Restricted" and goes on. One-to-one chats are not touched.</p>
        <H>Rule 2: Manual Authentication (Application Auth)</H>
        <p>Sign in with the tenant ID, client ID and client secret of your own app registration. The run then reads the messages with the application's permissions; they are still counted, never posted.</p>
        <H>The 5-Step Microsoft Compliance Guide for Chat Migration</H>
        <p>What Microsoft asks before an application may read channel and chat messages:</p>
        <ol className="list-decimal space-y-1 pl-5">
          <li><b>Step 1: Register an App in Azure AD</b></li>
          <li><b>Step 2: Add Application API Permissions</b>: ChannelMessage.Read.All, Chat.Read.All and Teamwork.Migrate.All, then grant administrator consent.</li>
          <li><b>Step 3: Submit the Protected APIs Form</b>: until Microsoft grants access the API answers "403 Forbidden".</li>
          <li><b>Step 4: Configure Azure Billing (Model B)</b>: Microsoft bills the export API per message; without billing it answers "402 Payment Required".</li>
          <li><b>Step 5: Execute Migration Mode</b>: sign in with the app and run the Teams migration; the report gives each channel's message count.</li>
        </ol>
      </>
    ),
  },
  {
    key: 'planner',
    entry: 'Planner & Tasks',
    title: 'Planner & Tasks Migration',
    icon: ClipboardList,
    content: (
      <>
        <H>1. Migration Process</H>
        <p>The destination Microsoft 365 group is found or created, a plan is created in it, then its buckets and the tasks in their buckets.</p>
        <H>2. Limitations</H>
        <ul className="list-disc space-y-1 pl-5">
          <li><b>Task Assignments:</b> only to mapped users who are members of the destination group.</li>
          <li><b>Attachments:</b> links hold only when the SharePoint site was moved first.</li>
          <li><b>Comments:</b> task comments live in the group's conversations; they are added to the end of the task's description, oldest first, each with its sender and date.</li>
        </ul>
      </>
    ),
  },
  {
    key: 'power_platform',
    entry: 'Power Platform',
    title: 'Power Platform (BI, Apps, Automate)',
    icon: Zap,
    content: (
      <>
        <p>Microsoft limits moving Power BI, Power Apps and Power Automate between tenants.</p>
        <H>Manual Export Strategy</H>
        <p><b>Power BI:</b> automatic .pbix downloads need Premium capacity in the source tenant.</p>
        <p className="mt-2 font-semibold">New Bulk Upload Workflow:</p>
        <ol className="list-decimal space-y-1 pl-5">
          <li>Download the reports by hand from the <Link href={helpLinks.powerBi}>Power BI service</Link>.</li>
          <li>Click "Bulk Upload (.pbix)" in the Power BI preview.</li>
          <li>Pick the destination account and the report files.</li>
          <li>The application imports them.</li>
        </ol>
        <p className="mt-3"><b>Power Automate & Power Apps:</b> the application exports .zip packages through the Power Platform administration endpoints.</p>
        <p className="mt-2 font-semibold">Step-by-Step Manual Import Guide:</p>
        <ol className="list-decimal space-y-1 pl-5">
          <li>Open the destination tenant's <Link href={helpLinks.powerApps}>Power Apps maker portal</Link> or the <Link href={helpLinks.powerAutomate}>Power Automate portal</Link> and choose the environment.</li>
          <li>Open "Solutions", then "Import solution", and pick the .zip.</li>
          <li>Re-establish each connection with destination credentials.</li>
          <li>Click "Import", then publish the app or turn the flow on.</li>
        </ol>
      </>
    ),
  },
  {
    key: 'security',
    entry: 'Intune & Security',
    title: 'Intune & Security Compliance',
    icon: Shield,
    content: (
      <>
        <H>1. Intune Migration (Automated)</H>
        <p>Device configurations and compliance policies are read through "/deviceManagement", stripped of tenant-specific identifiers and created in the destination.</p>
        <H>2. Advanced Security & Purview (PowerShell Script)</H>
        <p>
          DLP rules, retention policies, sensitivity labels and information barriers go by script; the Security & Compliance run lists the first
          three in its report as "Manual Action Required". eDiscovery cases are copied by the run (a case whose name the destination has already
          is left alone), and the script exports them as well.
        </p>
        <p className="mt-2 font-semibold">PowerShell Automation Workflow:</p>
        <ol className="list-decimal space-y-1 pl-5">
          <li>Click "Download PS1 Script" in the security preview.</li>
          <li>Run the saved "Migrate-SecurityCompliance.ps1" as administrator; it exports the definitions as XML files into a folder "SecurityComplianceExport".</li>
          <li>In the destination, run "Connect-IPPSSession" and recreate them with the matching New- commands.</li>
        </ol>
      </>
    ),
  },
  {
    key: 'advanced',
    entry: 'Advanced Workloads',
    title: 'Advanced: Public Folders & Coexistence',
    icon: FolderTree,
    content: (
      <>
        <p>These workloads combine the online interfaces with Exchange Web Services and Exchange Online PowerShell.</p>
        <H>1. Public Folders</H>
        <p>
          Graph has no public-folder interface, so the run copies the public folders over Exchange Web Services, through the Quorvel program
          installed beside the application, once per run; it needs the Exchange Online sign-in that the client-secret sign-in of each tenant
          makes. Exchange Online turns Exchange Web Services off from 1 October 2026 for tenants that do not allow it, and for every tenant on
          1 April 2027.
        </p>
        <p className="mt-2">
          The PowerShell script ("Download Script" in the public-folder preview) exports the source hierarchy, the mail-enabled folders and the
          folder permissions to XML files. It has no import step: recreate them in the destination with New-PublicFolder, Enable-MailPublicFolder
          and Add-PublicFolderClientPermission.
        </p>
        <H>2. Coexistence (Hybrid Mail & GAL Sync)</H>
        <p><b>GAL Sync (Automated via API):</b> the migration invites the source users into the destination as guests through "/invitations", so that they appear in the address list, writes them as contacts in the mapped destination user's mailbox, and shares each mapped user's calendar with its destination address.</p>
        <p className="mt-2 font-semibold">Mail Routing & Calendar Free/Busy (PowerShell):</p>
        <ol className="list-decimal space-y-1 pl-5">
          <li>Click "Download Script" in the coexistence preview.</li>
          <li>Run the saved "Setup-Coexistence.ps1" as administrator: it sets up an organization relationship for free/busy and inbound and outbound connectors for mail routing.</li>
          <li><b>CRITICAL:</b> run it in both tenants, with the two domains at the top of the script swapped for the second.</li>
        </ol>
      </>
    ),
  },
];
