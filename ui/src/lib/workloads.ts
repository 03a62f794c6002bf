// The workloads as the page shows them: tiles of the selection screen, their order in the
// reports list and the destination card's figures. The keys are the core's workload rows,
// written into generated/workloadKeys.ts by the build.
import { workloadRows, type WorkloadKey, type WorkloadRow } from '../generated/workloadKeys';

export type { WorkloadKey } from '../generated/workloadKeys';

// The core's row of a workload key, or undefined for any other text (a preview sub-key too).
export const workloadRow = (key: string): WorkloadRow | undefined => workloadRows.find((row) => row.key === key);

export interface WorkloadTile {
  key: WorkloadKey;
  label: string;
  picture: string | null; // null: the coexistence icon
  accent: string; // tailwind colour name
  bullet: string;
  personal: boolean;
  sameTenant: boolean;
  includes: string[];
  cardAbove?: boolean;
}

export const workloadTiles: WorkloadTile[] = [
  { key: 'mailboxes', label: 'Mailboxes', picture: 'mail.svg', accent: 'blue', bullet: 'blue', personal: true, sameTenant: true,
    includes: ['Emails & Attachments', 'Primary & Shared', 'Calendars & Contacts', 'Tasks & To-Do Lists', 'Archive Mailboxes', 'Rules & Signatures'] },
  { key: 'group_mailboxes', label: 'Group Mailboxes', picture: 'mail.svg', accent: 'fuchsia', bullet: 'fuchsia', personal: false, sameTenant: true,
    includes: ['Group Email Conversations', 'Teams Channel Emails', 'Planner Comments'] },
  { key: 'sharepoint', label: 'SharePoint', picture: 'sharepoint.svg', accent: 'teal', bullet: 'teal', personal: false, sameTenant: true,
    includes: ['Document Libraries', 'Files & Folders', 'Pages & Metadata', 'Lists & Permissions', 'Site Settings', 'Custom Web Parts'] },
  { key: 'onedrive', label: 'OneDrive', picture: 'onedrive.svg', accent: 'indigo', bullet: 'indigo', personal: true, sameTenant: true,
    includes: ['Folder Hierarchy', 'All User Files', 'Core Metadata', 'Sharing Links', 'File Versions', 'Access Permissions'] },
  { key: 'teams', label: 'Teams', picture: 'team.svg', accent: 'purple', bullet: 'purple', personal: false, sameTenant: true,
    includes: ['Channels & Chats', 'Teams & Groups', 'Files & Attachments', 'Meeting Recordings', 'App Data', 'User Permissions'] },
  { key: 'users_groups', label: 'Users & Groups', picture: 'entra.svg', accent: 'rose', bullet: 'rose', personal: false, sameTenant: false,
    includes: ['Azure AD Users', 'Microsoft 365 Groups', 'Security Groups', 'Distribution Lists', 'Shared Mailboxes', 'Permissions & Members', 'Guest Users & Photos', 'Aliases & Proxies'] },
  { key: 'planner', label: 'Planner', picture: 'planner.svg', accent: 'blue', bullet: 'emerald', personal: false, sameTenant: true,
    includes: ['Plans & Buckets', 'Tasks & Assignments', 'Due Dates & Labels', 'Checklists', 'Attachments', 'Comments', 'Progress Status'] },
  { key: 'intune', label: 'Intune', picture: 'intune.svg', accent: 'sky', bullet: 'sky', personal: false, sameTenant: false,
    includes: ['Device Policies', 'Compliance Policies', 'Config Profiles', 'App Protection', 'Conditional Access', 'Device Groups', 'Security Baselines', 'Managed Apps'] },
  { key: 'public_folders', label: 'Public Folders', picture: 'folder.svg', accent: 'cyan', bullet: 'cyan', personal: false, sameTenant: false, cardAbove: true,
    includes: ['Folder Hierarchy', 'Mail-enabled Folders', 'Folder Items', 'Permissions & ACLs', 'Read/Unread Status', 'Calendar Folders'] },
  { key: 'security', label: 'Security & Compliance', picture: 'security.svg', accent: 'red', bullet: 'red', personal: false, sameTenant: false, cardAbove: true,
    includes: ['DLP Policies', 'Retention Policies', 'Sensitivity Labels', 'eDiscovery Cases', 'Audit Logs', 'Information Barriers'] },
  { key: 'coexistence', label: 'Coexistence', picture: null, accent: 'yellow', bullet: 'yellow', personal: false, sameTenant: false, cardAbove: true,
    includes: ['Free/Busy Sync', 'GAL Sync', 'Calendar Sharing', 'Contact Sync', 'Mail Routing'] },
  { key: 'powerbi', label: 'Power BI', picture: 'powerbi.svg', accent: 'blue', bullet: 'yellow', personal: false, sameTenant: true,
    includes: ['Workspaces', 'Reports & Dashboards', 'Datasets & Dataflows', 'Semantic Models', 'Refresh Schedules', 'Permissions', 'Shared Reports', 'Workspace Settings'] },
  { key: 'power_automate', label: 'Power Automate', picture: 'automate.svg', accent: 'fuchsia', bullet: 'fuchsia', personal: false, sameTenant: true, cardAbove: true,
    includes: ['Cloud Flows', 'Desktop Flows', 'Custom Connectors', 'Run History', 'Flow Sharing', 'Environment Vars'] },
  { key: 'power_apps', label: 'Power Apps', picture: 'powerapps.svg', accent: 'blue', bullet: 'orange', personal: false, sameTenant: true, cardAbove: true,
    includes: ['Canvas Apps', 'Model-driven Apps', 'Component Libs', 'Custom APIs', 'App Sharing', 'Connectors'] },
];

export function visibleTiles(personal: boolean, sameTenant: boolean): WorkloadTile[] {
  if (personal) return workloadTiles.filter((tile) => tile.personal);
  if (sameTenant) return workloadTiles.filter((tile) => tile.sameTenant);
  return workloadTiles;
}

// Accent classes by colour name, written out so the style build keeps them.
export const accentClasses: Record<string, { chosen: string; hover: string; dot: string; text: string }> = {
  blue: { chosen: 'border-blue-500 ring-2 ring-blue-500 bg-blue-50', hover: 'hover:border-blue-300', dot: 'bg-blue-500', text: 'text-blue-600' },
  fuchsia: { chosen: 'border-fuchsia-500 ring-2 ring-fuchsia-500 bg-fuchsia-50', hover: 'hover:border-fuchsia-300', dot: 'bg-fuchsia-500', text: 'text-fuchsia-600' },
  teal: { chosen: 'border-teal-500 ring-2 ring-teal-500 bg-teal-50', hover: 'hover:border-teal-300', dot: 'bg-teal-500', text: 'text-teal-600' },
  indigo: { chosen: 'border-indigo-500 ring-2 ring-indigo-500 bg-indigo-50', hover: 'hover:border-indigo-300', dot: 'bg-indigo-500', text: 'text-indigo-600' },
  purple: { chosen: 'border-purple-500 ring-2 ring-purple-500 bg-purple-50', hover: 'hover:border-purple-300', dot: 'bg-purple-500', text: 'text-purple-600' },
  rose: { chosen: 'border-rose-500 ring-2 ring-rose-500 bg-rose-50', hover: 'hover:border-rose-300', dot: 'bg-rose-500', text: 'text-rose-600' },
  emerald: { chosen: 'border-emerald-500 ring-2 ring-emerald-500 bg-emerald-50', hover: 'hover:border-emerald-300', dot: 'bg-emerald-500', text: 'text-emerald-600' },
  sky: { chosen: 'border-sky-500 ring-2 ring-sky-500 bg-sky-50', hover: 'hover:border-sky-300', dot: 'bg-sky-500', text: 'text-sky-600' },
  cyan: { chosen: 'border-cyan-500 ring-2 ring-cyan-500 bg-cyan-50', hover: 'hover:border-cyan-300', dot: 'bg-cyan-500', text: 'text-cyan-600' },
  red: { chosen: 'border-red-500 ring-2 ring-red-500 bg-red-50', hover: 'hover:border-red-300', dot: 'bg-red-500', text: 'text-red-600' },
  yellow: { chosen: 'border-yellow-500 ring-2 ring-yellow-500 bg-yellow-50', hover: 'hover:border-yellow-300', dot: 'bg-yellow-500', text: 'text-yellow-600' },
  orange: { chosen: 'border-orange-500 ring-2 ring-orange-500 bg-orange-50', hover: 'hover:border-orange-300', dot: 'bg-orange-500', text: 'text-orange-600' },
  slate: { chosen: 'border-slate-500 ring-2 ring-slate-500 bg-slate-50', hover: 'hover:border-slate-300', dot: 'bg-slate-500', text: 'text-slate-600' },
};

// The destination card's entry of a workload: its name and colour (group mailboxes have none).
export const workloadCards: Record<string, { name: string; colour: string }> = {
  mailboxes: { name: 'Mailboxes', colour: 'blue' },
  sharepoint: { name: 'SharePoint', colour: 'teal' },
  onedrive: { name: 'OneDrive', colour: 'indigo' },
  teams: { name: 'Teams', colour: 'purple' },
  users_groups: { name: 'Users & Groups', colour: 'rose' },
  powerbi: { name: 'Power BI', colour: 'yellow' },
  planner: { name: 'Planner', colour: 'emerald' },
  intune: { name: 'Intune', colour: 'sky' },
  power_automate: { name: 'Power Automate', colour: 'fuchsia' },
  power_apps: { name: 'Power Apps', colour: 'orange' },
  public_folders: { name: 'Public Folders', colour: 'cyan' },
  security: { name: 'Security & Compliance', colour: 'red' },
  coexistence: { name: 'Coexistence', colour: 'yellow' },
} satisfies Partial<Record<WorkloadKey, { name: string; colour: string }>>;
export const genericCard = { name: 'Selected Data', colour: 'slate' };
