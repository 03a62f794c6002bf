import { describe, expect, test } from 'vitest';
import { completionText, pbixRows, rowForEvent, taskOutcome, type FileRow } from '../bulkTask';
import type { MigrationReport } from '../liveRun';
import {
  fileNameOf,
  initialDomain,
  isTaskComplete,
  localDate,
  needsSourceSignIn,
  previewKey,
  previewOnly,
  splitRows,
  visibilityText,
} from '../previewRows';
import type { PreviewItem } from '../../screens/preview/panelProps';

const row = (id: string, extra: Partial<PreviewItem> = {}): PreviewItem => ({
  id,
  title: id,
  subtitle: '',
  timestamp: '',
  preview_text: '',
  icon_type: 'file',
  ...extra,
});

describe('previewKey', () => {
  test.each([
    ['mailboxes', 'calendar', 'mailboxes_calendar'],
    ['onedrive', 'recent', 'onedrive_recent'],
    ['sharepoint', 'lists', 'sharepoint'],
    ['users_groups', 'anything', 'users_groups'],
    ['mailboxes', null, 'mailboxes'],
    ['something_else', 'calendar', 'something_else'],
  ])('%s with sub-view %s asks for %s', (workload, subView, key) => {
    expect(previewKey(workload, subView)).toBe(key);
  });
});

// What the core's workload rows tell the page: which previews carry the source's sign-in, and
// after which no migration is offered.
describe('workload rows', () => {
  test.each([
    ['powerbi', true, true],
    ['power_apps', true, true],
    ['power_automate', true, true],
    ['mailboxes', false, false],
    ['mailboxes_calendar', false, false],
    ['public_folders', false, false],
    ['unknown', false, false],
  ])('%s: source sign-in %s, preview only %s', (key, signIn, only) => {
    expect(needsSourceSignIn(key)).toBe(signIn);
    expect(previewOnly(key)).toBe(only);
  });
});

describe('splitRows', () => {
  test('alert rows become the error text and leave the data rows', () => {
    const split = splitRows([
      row('a'),
      row('user_required', { title: 'User Required', subtitle: 'Sign in with a user account', icon_type: 'alert' }),
      row('error_settings', { title: 'Settings Unavailable', subtitle: 'N/A', icon_type: 'alert-circle' }),
    ]);
    expect(split.rows.map((r) => r.id)).toEqual(['a']);
    expect(split.error).toBe('User Required: Sign in with a user account\nSettings Unavailable: N/A');
  });

  test('an answer of data rows has no error', () => {
    expect(splitRows([row('a'), row('b')]).error).toBe('');
  });
});

describe('row texts', () => {
  test.each([
    [{ Visibility: 'Private' }, 'Private'],
    [{ Visibility: '' }, 'Unknown'],
    [undefined, 'Unknown'],
    [{ Other: 'x' }, 'Unknown'],
  ])('visibility of metadata %j is %s', (metadata, text) => {
    expect(visibilityText(row('g', { metadata }))).toBe(text);
  });

  test.each([
    ['Percent Complete: 100%', true],
    ['Percent Complete: 99%', false],
    ['Percent Complete: 1000%', false],
  ])('a task at "%s" is complete: %s', (preview_text, complete) => {
    expect(isTaskComplete(row('t', { preview_text }))).toBe(complete);
  });

  test('an empty or broken timestamp shows the fallback', () => {
    expect(localDate('', 'N/A')).toBe('N/A');
    expect(localDate('not a date', 'N/A')).toBe('N/A');
    expect(localDate('2024-03-01T09:00:00Z', 'N/A')).not.toBe('N/A');
  });

  test('the initial domain is the row marked so, or none', () => {
    const rows = [row('contoso.com', { subtitle: 'Custom Domain' }), row('contoso.example', { subtitle: 'Initial Domain' })];
    expect(initialDomain(rows)).toBe('contoso.example');
    expect(initialDomain(rows.slice(0, 1))).toBeNull();
  });

  test.each([
    ['C:\\Reports\\Sales.pbix', 'Sales.pbix'],
    ['/home/a/Q1.pbix', 'Q1.pbix'],
    ['/home/a/', '/home/a/'],
  ])('the file name of %s is %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe('Power BI bulk task', () => {
  const progress = (item: string, status: string, user = 'Power BI Bulk Import') => ({ user, progress: 50, status, item_migrated: item });

  test('only .pbix files are taken, whatever the case of the extension', () => {
    expect(pbixRows(['/a/One.pbix', '/a/notes.txt', '/a/TWO.PBIX']).map((r) => r.name)).toEqual(['One.pbix', 'TWO.PBIX']);
    expect(pbixRows('/a/Single.pbix').map((r) => r.name)).toEqual(['Single.pbix']);
    expect(pbixRows(null)).toEqual([]);
  });

  test.each([
    ['Importing: Sales', 'uploading'],
    ['Failed: Sales', 'error'],
    ['Migrated: Sales', 'success'],
  ])('an import event "%s" marks the first row of that file %s', (status, expected) => {
    const rows = pbixRows(['/a/Sales.pbix', '/b/Sales.pbix']);
    const next = rowForEvent(rows, progress('Sales', status));
    expect(next.map((r) => r.status)).toEqual([expected, 'pending']);
  });

  test('events of an export, or the final "Done", change no row', () => {
    const rows = pbixRows(['/a/Sales.pbix']);
    expect(rowForEvent(rows, progress('Sales', 'Exporting: Sales', 'Power BI Bulk Export'))).toBe(rows);
    expect(rowForEvent(rows, progress('Done', 'Completed'))).toBe(rows);
  });

  test('the outcome marks the i-th file sent from the i-th log entry', () => {
    const rows: FileRow[] = [
      { path: '/a/Done.pbix', name: 'Done.pbix', status: 'success', message: 'Success' },
      { path: '/a/One.pbix', name: 'One.pbix', status: 'uploading' },
      { path: '/a/Two.pbix', name: 'Two.pbix', status: 'uploading' },
      { path: '/a/Three.pbix', name: 'Three.pbix', status: 'uploading' },
    ];
    const report: MigrationReport = {
      id: 'r1',
      mapping: '',
      items_count: 2,
      status: 'Completed',
      duration: '1s',
      logs: [
        { item_name: 'One', status: 'Migrated' },
        { item_name: 'Two', status: 'Failed', error_message: '400 Bad Request' },
      ],
    };
    const outcome = taskOutcome(report, rows, [1, 2, 3]);
    expect(outcome.rows.map((r) => [r.status, r.message])).toEqual([
      ['success', 'Success'],
      ['success', 'Success'],
      ['error', '400 Bad Request'],
      ['error', 'Not imported'],
    ]);
    expect(completionText(outcome)).toBe('Process completed: 1 succeeded, 2 failed.');
  });
});
