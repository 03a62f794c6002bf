// How the preview panels read the rows the core answers: which preview key a screen asks for,
// which rows are errors rather than data, and the texts some columns derive from a row.
import type { PreviewItem } from '../screens/preview/panelProps';
import { workloadRow, type WorkloadKey } from './workloads';

// The preview key of the main request: the sub-key of the panel's view for a workload whose
// preview has views (mailboxes, OneDrive), else the workload's own key.
export function previewKey(workload: string, subView: string | null): string {
  const views = workloadRow(workload)?.previewViews ?? [];
  return subView !== null && views.length > 0 ? `${workload}_${subView}` : workload;
}

// Workloads whose panel lists with a request of its own (public folders, which need the mailbox
// to read them through): the screen's request neither fills the panel nor shows its error.
const selfListing: ReadonlySet<string> = new Set<WorkloadKey>(['public_folders']);
export const panelListsItself = (workload: string) => selfListing.has(workload);

// Keys whose services take tokens of their own: the page sends the source's sign-in with them.
export const needsSourceSignIn = (key: string) => workloadRow(key)?.needsSourceSignIn === true;

// Keys the page previews only: no migration is offered after their preview.
export const previewOnly = (workload: string) => workloadRow(workload)?.previewOnly === true;

// A row that stands for a refusal or a missing requirement, not for tenant data.
export const isErrorRow = (row: PreviewItem) => row.icon_type === 'alert' || row.icon_type === 'alert-circle';

export function errorRowText(row: PreviewItem): string {
  return row.subtitle === '' ? row.title : `${row.title}: ${row.subtitle}`;
}

// Splits an answer into the rows a panel lists and the error text of its error rows.
export function splitRows(items: PreviewItem[]): { rows: PreviewItem[]; error: string } {
  const errors = items.filter(isErrorRow);
  return { rows: items.filter((row) => !isErrorRow(row)), error: errors.map(errorRowText).join('\n') };
}

// A timestamp as a local date, or the fallback when it is empty or no date.
export function localDate(timestamp: string, fallback: string): string {
  const date = new Date(timestamp);
  return timestamp === '' || Number.isNaN(date.getTime()) ? fallback : date.toLocaleDateString();
}

export function localDateTime(timestamp: string): string {
  const date = new Date(timestamp);
  return timestamp === '' || Number.isNaN(date.getTime()) ? '' : date.toLocaleString();
}

// The "Visibility" member of a group row's metadata, or "Unknown".
export function visibilityText(row: PreviewItem): string {
  const value = row.metadata && typeof row.metadata === 'object' ? row.metadata.Visibility : undefined;
  if (value === undefined || value === null || value === '') return 'Unknown';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// The source domain of the coexistence script: the row the core marks as the initial domain.
export function initialDomain(rows: PreviewItem[]): string | null {
  return rows.find((row) => row.subtitle === 'Initial Domain')?.title ?? null;
}

// The file name of a chosen path: what follows its last slash or backslash.
export function fileNameOf(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? '';
  return name === '' ? path : name;
}

// Planner rows carry their percent complete in the preview text ("Percent Complete: 100%").
export function isTaskComplete(row: PreviewItem): boolean {
  return /^Percent Complete: 100%$/.test(row.preview_text);
}
