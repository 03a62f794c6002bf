// The reports screen's workload list and which reports each entry holds.
import type { MigrationReport } from './liveRun';
import { workloadTiles, type WorkloadKey } from './workloads';

export interface ReportGroup {
  key: string;
  label: string;
  picture: string | null;
  names: string[]; // workload names of the reports listed here
}

const firstSeven: (ReportGroup & { key: WorkloadKey })[] = [
  { key: 'mailboxes', label: 'Mailboxes', picture: 'mail.svg', names: ['mailboxes', 'Mailbox'] },
  { key: 'sharepoint', label: 'SharePoint', picture: 'sharepoint.svg', names: ['sharepoint', 'SharePoint'] },
  { key: 'onedrive', label: 'OneDrive', picture: 'onedrive.svg', names: ['onedrive', 'OneDrive'] },
  { key: 'teams', label: 'Teams', picture: 'team.svg', names: ['teams', 'Teams'] },
  { key: 'users_groups', label: 'Users & Groups', picture: 'entra.svg', names: ['users_groups', 'UsersGroups'] },
  { key: 'powerbi', label: 'Power BI', picture: 'powerbi.svg', names: ['powerbi', 'PowerBI', 'Power BI Export', 'Power BI Import'] },
  { key: 'coexistence', label: 'Coexistence', picture: null, names: ['coexistence', 'Coexistence'] },
];

// The seven first, then every other workload in the order of its tile, then "Other".
export const reportGroups: ReportGroup[] = [
  ...firstSeven,
  ...workloadTiles
    .filter((tile) => !firstSeven.some((group) => group.key === tile.key))
    .map((tile) => ({ key: tile.key, label: tile.label, picture: tile.picture, names: [tile.key] })),
  { key: 'other', label: 'Other', picture: null, names: [] },
];

export function groupOf(report: MigrationReport): string {
  const workload = report.workload ?? '';
  if (workload === '') return 'mailboxes';
  return reportGroups.find((group) => group.names.includes(workload))?.key ?? 'other';
}

export function countStatus(report: MigrationReport, status: string): number {
  return (report.logs ?? []).filter((entry) => entry.status === status).length;
}
