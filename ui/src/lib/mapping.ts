// Pairing source entries with destination entries: the listings each side is made of, and Auto Map.
import type { ListEntry } from './pageState';

// The listing an entry came from ('guest' also for a user the user listing marks as a guest);
// Auto Map pairs entries of the same kind only.
export type EntryKind = 'user' | 'm365_group' | 'security_group' | 'guest' | 'site' | 'team';

export interface MappingEntry extends ListEntry {
  kind: EntryKind;
}

// Texts the listings show in place of a missing name, address or description: they say nothing
// about an entry, so Auto Map never pairs by them.
export const fallbackTexts = new Set(
  [
    'No Email',
    'Security Group',
    'No Description',
    'Unknown User',
    'Unnamed Group',
    'Unnamed Team',
    'Unnamed Site',
    'Personal User',
    'No URL',
  ].map((text) => text.toLowerCase()),
);

export type Mapping = Record<string, string | null>;

export function isMapped(mapping: Mapping, id: string): boolean {
  const value = mapping[id];
  return value !== null && value !== undefined && value !== '';
}

function matchKey(text: string): string | null {
  const lowered = text.toLowerCase();
  return lowered === '' || fallbackTexts.has(lowered) ? null : lowered;
}

// First destination entry per kind and per lower-cased text; kept as two candidates where the
// first is the source entry itself (same-tenant), so the next one can still be taken.
type Index = Map<string, MappingEntry[]>;

function addToIndex(index: Index, key: string, entry: MappingEntry) {
  const found = index.get(key);
  if (!found) index.set(key, [entry]);
  else if (found.length < 2) found.push(entry);
}

function firstCandidate(index: Index, key: string | null, exclude: string | null): MappingEntry | undefined {
  if (key === null) return undefined;
  return index.get(key)?.find((candidate) => candidate.id !== exclude);
}

// Auto Map: every unmapped source entry takes the first destination entry of its kind whose
// email equals its own (ignoring case), else the first whose display name does. Already mapped
// entries keep their destination; in same-tenant mode no entry is mapped to itself. A guest is
// never taken: it bears the name and address of a person whose own account is elsewhere, so it
// is chosen by hand or not at all.
export function autoMap(
  sources: MappingEntry[],
  dests: MappingEntry[],
  current: Mapping,
  sameTenant: boolean,
): Mapping {
  const byEmail: Index = new Map();
  const byName: Index = new Map();
  for (const entry of dests) {
    if (entry.kind === 'guest') continue;
    const email = matchKey(entry.email);
    if (email !== null) addToIndex(byEmail, `${entry.kind}\n${email}`, entry);
    const name = matchKey(entry.display_name);
    if (name !== null) addToIndex(byName, `${entry.kind}\n${name}`, entry);
  }
  const next: Mapping = { ...current };
  for (const source of sources) {
    if (isMapped(next, source.id)) continue;
    const exclude = sameTenant ? source.id : null;
    const email = matchKey(source.email);
    const name = matchKey(source.display_name);
    const chosen =
      firstCandidate(byEmail, email === null ? null : `${source.kind}\n${email}`, exclude) ??
      firstCandidate(byName, name === null ? null : `${source.kind}\n${name}`, exclude);
    if (chosen) next[source.id] = chosen.id;
  }
  return next;
}

// The mapping stored by an earlier "Next", kept for the members whose source and destination
// are listed again.
export function restoreMapping(stored: string | null, sources: ListEntry[], dests: ListEntry[]): Mapping {
  if (stored === null) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const sourceIds = new Set(sources.map((entry) => entry.id));
  const destIds = new Set(dests.map((entry) => entry.id));
  const kept: Mapping = {};
  for (const [sourceId, destId] of Object.entries(parsed as Record<string, unknown>)) {
    if (sourceIds.has(sourceId) && typeof destId === 'string' && destIds.has(destId)) kept[sourceId] = destId;
  }
  return kept;
}
