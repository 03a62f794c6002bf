import { describe, expect, test, vi } from 'vitest';
import { workloadKeys } from '../../generated/workloadKeys';
import { sizeText } from '../format';
import { endKind, outcomeText, runOutcome, type MigrationReport } from '../liveRun';
import { autoMap, restoreMapping, type Mapping, type MappingEntry } from '../mapping';
import { buildMappedUsers, chooseWorkload, sideExpired, type TextStore } from '../pageState';
import { csvCell, reportCsv, reportFileName } from '../reportCsv';
import { workloadTiles } from '../workloads';

const entry = (id: string, display_name: string, email: string, kind: MappingEntry['kind'] = 'user'): MappingEntry => ({
  id,
  display_name,
  email,
  kind,
});

describe('buildMappedUsers', () => {
  test.each([
    {
      name: 'a cleared entry is left out; a destination not listed gives an empty email',
      mapping: { a: null, b: 'x', c: 'd1' },
      sources: [entry('a', 'A', 'a@s'), entry('b', 'B', 'b@s'), entry('c', 'C', 'c@s')],
      dests: [entry('d1', 'D', 'd@d'), entry('d1', 'D again', 'other@d')],
      expected: [
        { source_id: 'b', source_email: 'b@s', dest_id: 'x', dest_email: '' },
        { source_id: 'c', source_email: 'c@s', dest_id: 'd1', dest_email: 'd@d' },
      ],
    },
    {
      name: 'members naming no listed source entry are ignored; empty ids are unmapped',
      mapping: { ghost: 'd1', a: '' },
      sources: [entry('a', 'A', 'a@s')],
      dests: [entry('d1', 'D', 'd@d')],
      expected: [],
    },
  ])('$name', ({ mapping, sources, dests, expected }) => {
    expect(buildMappedUsers(JSON.stringify(mapping), JSON.stringify(sources), JSON.stringify(dests))).toEqual(expected);
  });

  test('missing keys read as empty, a broken key throws its parse error', () => {
    expect(buildMappedUsers(null, null, null)).toEqual([]);
    expect(() => buildMappedUsers('{', null, null)).toThrow(SyntaxError);
  });
});

describe('autoMap', () => {
  test.each([
    {
      name: 'email first, ignoring case, before a later exact display name',
      sources: [entry('s1', 'Ann', 'ANN@x.com')],
      dests: [entry('d1', 'Someone', 'ann@X.com'), entry('d2', 'Ann', 'ann2@x.com')],
      current: {} as Mapping,
      sameTenant: false,
      expected: { s1: 'd1' },
    },
    {
      name: 'no email match: the earlier of two equal display names',
      sources: [entry('s1', 'Bob', 'bob@s')],
      dests: [entry('d1', 'BOB', 'b1@d'), entry('d2', 'bob', 'b2@d')],
      current: {} as Mapping,
      sameTenant: false,
      expected: { s1: 'd1' },
    },
    {
      name: 'a hand-made mapping stays; two sources may take one destination',
      sources: [entry('s1', 'A', 'a@x'), entry('s2', 'A2', 'a@x'), entry('s3', 'C', 'c@x')],
      dests: [entry('d1', 'A', 'a@x'), entry('d9', 'Other', 'o@x')],
      current: { s1: 'd9' } as Mapping,
      sameTenant: false,
      expected: { s1: 'd9', s2: 'd1' },
    },
    {
      name: 'fallback texts and empty texts pair nothing',
      sources: [entry('t1', 'Unnamed Team', ''), entry('u1', 'Unknown User', 'No Email')],
      dests: [entry('t2', 'Unnamed Team', ''), entry('u2', 'unknown user', 'no email')],
      current: {} as Mapping,
      sameTenant: false,
      expected: {},
    },
    {
      name: 'entries pair only with entries of their own kind',
      sources: [entry('g1', 'Sales', 'sales@x', 'm365_group')],
      dests: [entry('u1', 'Sales', 'sales@x', 'user'), entry('g2', 'Sales', 'sales@x', 'm365_group')],
      current: {} as Mapping,
      sameTenant: false,
      expected: { g1: 'g2' },
    },
    {
      name: 'a guest of the same name and address is never taken, for a user or a guest',
      sources: [entry('s1', 'Cal', 'cal@s'), entry('s2', 'Gus', 'gus@x', 'guest')],
      dests: [entry('g1', 'Cal', 'cal@s', 'guest'), entry('g2', 'Gus', 'gus@x', 'guest')],
      current: {} as Mapping,
      sameTenant: false,
      expected: {},
    },
    {
      name: 'a guest listed first does not hide the member behind it',
      sources: [entry('s1', 'Cal', 'cal@s')],
      dests: [entry('g1', 'Cal', 'cal@s', 'guest'), entry('d1', 'Cal', 'cal@d')],
      current: {} as Mapping,
      sameTenant: false,
      expected: { s1: 'd1' },
    },
    {
      name: 'same tenant: never to itself, the next match instead',
      sources: [entry('a', 'Ann', 'ann@x'), entry('b', 'Ann', 'ann@x')],
      dests: [entry('a', 'Ann', 'ann@x'), entry('b', 'Ann', 'ann@x')],
      current: {} as Mapping,
      sameTenant: true,
      expected: { a: 'b', b: 'a' },
    },
  ])('$name', ({ sources, dests, current, sameTenant, expected }) => {
    expect(autoMap(sources, dests, current, sameTenant)).toEqual(expected);
  });
});

describe('workloadTiles', () => {
  test('one tile for every workload key of the core, in the order of its rows', () => {
    expect(workloadTiles.map((tile) => tile.key)).toEqual([...workloadKeys]);
  });
});

describe('chooseWorkload', () => {
  const storeOf = (entries: Record<string, string>) => {
    const map = new Map(Object.entries(entries));
    const store: TextStore = { get: (key) => map.get(key) ?? null, set: (key, value) => map.set(key, value), remove: (key) => map.delete(key) };
    return { store, map };
  };
  const mailboxKeys = { migrationMappings: '{"a":"x"}', migrationSourceUsers: '[1]', migrationDestUsers: '[2]' };

  test("another workload's mapping never erases this one's, and each comes back with its workload", () => {
    const { store, map } = storeOf({ migrationType: 'mailboxes', ...mailboxKeys });
    chooseWorkload(store, 'sharepoint');
    expect(map.get('migrationType')).toBe('sharepoint');
    expect(map.has('migrationMappings')).toBe(false);
    store.set('migrationMappings', '{"s":"t"}');
    store.set('migrationSourceUsers', '[3]');
    store.set('migrationDestUsers', '[4]');
    chooseWorkload(store, 'mailboxes');
    expect(Object.fromEntries(['migrationMappings', 'migrationSourceUsers', 'migrationDestUsers'].map((key) => [key, map.get(key)]))).toEqual(mailboxKeys);
    chooseWorkload(store, 'sharepoint');
    expect(map.get('migrationMappings')).toBe('{"s":"t"}');
  });

  test('choosing the same workload, or none stored yet, keeps the mapping', () => {
    const { store, map } = storeOf({ ...mailboxKeys });
    chooseWorkload(store, 'mailboxes');
    chooseWorkload(store, 'mailboxes');
    expect(map.get('migrationMappings')).toBe(mailboxKeys.migrationMappings);
  });

  test('an unreadable copy of the others is started afresh', () => {
    const { store, map } = storeOf({ migrationType: 'teams', workloadMappings: '{', migrationMappings: '{}' });
    chooseWorkload(store, 'onedrive');
    chooseWorkload(store, 'teams');
    expect(map.get('migrationMappings')).toBe('{}');
  });
});

test('restoreMapping keeps the pairs whose both ends are listed again', () => {
  const stored = JSON.stringify({ a: 'x', b: 'gone', c: null, missing: 'x' });
  expect(restoreMapping(stored, [entry('a', 'A', ''), entry('b', 'B', ''), entry('c', 'C', '')], [entry('x', 'X', '')])).toEqual({ a: 'x' });
  expect(restoreMapping('not json', [], [])).toEqual({});
});

describe('the end of a run', () => {
  const report = (id: string, statuses: string[]): MigrationReport => ({
    id,
    mapping: id,
    items_count: 0,
    status: 'Completed',
    duration: '0m 1s',
    logs: statuses.map((status) => ({ item_type: 'Item', item_name: 'x', status })),
  });
  test.each([
    {
      name: 'a failure outweighs items left to a hand',
      statuses: ['Migrated', 'Failed', 'Manual Action Required'],
      kind: 'errors',
      text: '1 migrated, 1 failed, 0 skipped. See the report for details.',
    },
    {
      name: 'every item left to a hand is no success',
      statuses: ['Manual Action Required', 'Manual Action Required', 'Skipped'],
      kind: 'action',
      text: '0 migrated, 2 need action by hand, 1 skipped. See the report for details.',
    },
    {
      name: 'warnings and restricted messages need a hand too',
      statuses: ['Migrated', 'Warning', 'Messages API Restricted (Requires Export License)'],
      kind: 'action',
      text: '1 migrated, 2 need action by hand, 0 skipped. See the report for details.',
    },
    {
      name: 'migrated, skipped and completed steps are a success',
      statuses: ['Migrated', 'Skipped', 'Completed'],
      kind: 'success',
      text: '1 migrated, 0 failed, 1 skipped. See the report for details.',
    },
  ])('$name', ({ statuses, kind, text }) => {
    // Reports of other runs are not counted.
    const outcome = runOutcome([report('mine', statuses), report('other', ['Failed'])], new Set(['mine']));
    expect(endKind(outcome)).toBe(kind);
    expect(outcomeText(outcome)).toBe(text);
  });
});

describe('report CSV', () => {
  test('quotes every field, doubles quotes, keeps commas and line breaks, defuses formulas', () => {
    const csv = reportCsv([
      { item_type: 'Mail', item_name: 'He said "hi", then\nleft', status: 'Migrated' },
      { item_type: 'File', item_name: '=SUM(A1)', status: 'Failed', error_message: '-1 # bad' },
    ]);
    expect(csv).toBe(
      'Type,Name/Subject,Status,Details\n' +
        '"Mail","He said ""hi"", then\nleft","Migrated",""\n' +
        `"File","'=SUM(A1)","Failed","'-1 # bad"`,
    );
  });

  test.each([
    ['=1+1', `"'=1+1"`],
    ['+x', `"'+x"`],
    ['@x', `"'@x"`],
    ['\tx', `"'\tx"`],
    ['\rx', `"'\rx"`],
    ['a=b', '"a=b"'],
    [null, '""'],
  ])('cell %j', (value, expected) => {
    expect(csvCell(value)).toBe(expected);
  });

  test('file name keeps the mapping but not path separators or control characters', () => {
    expect(reportFileName('a@x.com ➔ b@y.com')).toBe('migration_report_a@x.com ➔ b@y.com.csv');
    expect(reportFileName('../a\\b\u0007c')).toBe('migration_report_.._a_b_c.csv');
  });
});

test.each([
  ['1536 bytes', '1.5 KB'],
  ['1024 bytes', '1 KB'],
  ['500 bytes', '500 B'],
  ['0 bytes', '0 B'],
  ['none', '0 B'],
  ['1048576 bytes', '1 MB'],
])('size of %j is %s', (subtitle, expected) => {
  expect(sizeText(subtitle)).toBe(expected);
});

describe('sideExpired', () => {
  const now = Date.UTC(2026, 0, 1);
  const nowSeconds = Math.floor(now / 1000);
  test.each([
    { name: 'no expiry counts as valid', stored: null, expired: false },
    { name: 'an unreadable expiry counts as valid', stored: 'soon', expired: false },
    { name: 'an hour ahead is valid', stored: String(nowSeconds + 3600), expired: false },
    { name: 'exactly five minutes ahead is valid', stored: String(nowSeconds + 300), expired: false },
    { name: 'under five minutes ahead has expired', stored: String(nowSeconds + 299), expired: true },
    { name: 'in the past has expired', stored: String(nowSeconds - 10), expired: true },
  ])('$name', ({ stored, expired }) => {
    const store = new Map<string, string>(stored === null ? [] : [['destExpiresAt', stored]]);
    vi.stubGlobal('window', { localStorage: { getItem: (key: string) => store.get(key) ?? null } });
    try {
      expect(sideExpired('dest', now)).toBe(expired);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
