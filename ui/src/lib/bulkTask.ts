// The Power BI bulk dialog's bookkeeping of its one background task: events wait until the
// command's answer names the task's report, only that report's events are followed, and the
// outcome of each file is read from the report's log when the task has ended.
import type { MigrationReport, ProgressPayload } from './liveRun';
import { fileNameOf } from './previewRows';

export type FileStatus = 'pending' | 'uploading' | 'success' | 'error';

export interface FileRow {
  path: string;
  name: string;
  status: FileStatus;
  message?: string;
}

export const fileRow = (path: string): FileRow => ({ path, name: fileNameOf(path), status: 'pending' });

// Files the open dialog returned that are Power BI files, ignoring the extension's case.
export function pbixRows(answer: string | string[] | null): FileRow[] {
  const paths = answer === null ? [] : Array.isArray(answer) ? answer : [answer];
  return paths.filter((path) => path.toLowerCase().endsWith('.pbix')).map(fileRow);
}

// A progress event of an import names the file without its extension.
export function rowForEvent(rows: FileRow[], payload: ProgressPayload): FileRow[] {
  if (payload.item_migrated === 'Done' || !payload.user.includes('Import')) return rows;
  const at = rows.findIndex((row) => row.name === `${payload.item_migrated}.pbix` || row.name === payload.item_migrated);
  if (at < 0) return rows;
  const status: FileStatus = payload.status.includes('Failed')
    ? 'error'
    : payload.status.includes('Migrated') || payload.status.includes('Completed')
      ? 'success'
      : 'uploading';
  const message = status === 'error' ? 'Failed' : status === 'success' ? 'Success' : undefined;
  return rows.map((row, index) => (index === at ? { ...row, status, message } : row));
}

export interface TaskOutcome {
  rows: FileRow[];
  succeeded: number;
  failed: number;
}

// The end of a task from its report: the i-th file sent is the i-th entry of the report's log;
// "Migrated" is success, anything else an error with its message. A file the log does not reach
// did not go through.
export function taskOutcome(report: MigrationReport, rows: FileRow[], sent: number[]): TaskOutcome {
  const logs = report.logs ?? [];
  const succeeded = logs.filter((entry) => entry.status === 'Migrated').length;
  const next = [...rows];
  sent.forEach((rowIndex, order) => {
    const entry = logs[order];
    if (next[rowIndex] === undefined) return;
    next[rowIndex] =
      entry?.status === 'Migrated'
        ? { ...next[rowIndex], status: 'success', message: 'Success' }
        : { ...next[rowIndex], status: 'error', message: entry?.error_message || entry?.status || 'Not imported' };
  });
  return { rows: next, succeeded, failed: logs.length - succeeded + Math.max(0, sent.length - logs.length) };
}

export const completionText = (outcome: TaskOutcome) => `Process completed: ${outcome.succeeded} succeeded, ${outcome.failed} failed.`;
