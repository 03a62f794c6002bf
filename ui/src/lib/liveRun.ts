// What the live screen knows of a run: the core's answer on the running migration and the
// outcome read from the run's reports.
import type { LogEntry } from './reportCsv';

export interface RunningMigration {
  run_id: string;
  report_ids: string[];
}

export interface ProgressPayload {
  user: string;
  progress: number;
  status: string;
  item_migrated: string;
  run_id?: string;
  report_id?: string;
}

export interface MigrationReport {
  id: string;
  mapping: string;
  source_type?: string;
  dest_type?: string;
  workload?: string | null;
  items_count: number;
  status: string;
  duration: string;
  config?: Record<string, unknown> | null;
  logs?: LogEntry[] | null;
}

export interface RunOutcome {
  migrated: number;
  failed: number;
  skipped: number;
  // Items the run could not do and left to a person: warned about, or needing a hand.
  action: number;
}

// The statuses of items that are not done until someone acts on them.
const actionStatuses = new Set(['Warning', 'Manual Action Required', 'Messages API Restricted (Requires Export License)']);

// Counts the log entries of the run's reports by status.
export function runOutcome(reports: MigrationReport[], reportIds: Set<string>): RunOutcome {
  const outcome: RunOutcome = { migrated: 0, failed: 0, skipped: 0, action: 0 };
  for (const report of reports) {
    if (!reportIds.has(report.id)) continue;
    for (const entry of report.logs ?? []) {
      if (entry.status === 'Migrated') outcome.migrated += 1;
      else if (entry.status === 'Failed') outcome.failed += 1;
      else if (entry.status === 'Skipped') outcome.skipped += 1;
      else if (actionStatuses.has(entry.status ?? '')) outcome.action += 1;
    }
  }
  return outcome;
}

// How a run ended: with failures, with items left to a person, or with everything done.
export type EndKind = 'errors' | 'action' | 'success';

export function endKind(outcome: RunOutcome): EndKind {
  if (outcome.failed > 0) return 'errors';
  return outcome.action > 0 ? 'action' : 'success';
}

export function outcomeText(outcome: RunOutcome): string {
  if (endKind(outcome) === 'action') {
    return `${outcome.migrated} migrated, ${outcome.action} need action by hand, ${outcome.skipped} skipped. See the report for details.`;
  }
  return `${outcome.migrated} migrated, ${outcome.failed} failed, ${outcome.skipped} skipped. See the report for details.`;
}
