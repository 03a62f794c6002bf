// The page's state between screens: choices and non-secret sign-in data in web storage, client
// secrets and tokens in the core's credential store (never in web storage or the console).
import { invoke } from './ipc';

export type Side = 'source' | 'dest';

// A store of texts by key, as web storage is.
export interface TextStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export const local: TextStore = {
  get: (key: string): string | null => window.localStorage.getItem(key),
  set: (key: string, value: string) => window.localStorage.setItem(key, value),
  remove: (key: string) => window.localStorage.removeItem(key),
};

export const session = {
  get: (key: string): string | null => window.sessionStorage.getItem(key),
  set: (key: string, value: string) => window.sessionStorage.setItem(key, value),
};

// A key counts as present only when it holds a non-empty text.
export function present(value: string | null | undefined): value is string {
  return value !== null && value !== undefined && value !== '';
}

export const isSameTenant = () => local.get('isSameTenant') === 'true';
// Stores the tenant mode and tells the parts of the page that show it.
export function storeTenantMode(sameTenant: boolean): void {
  local.set('isSameTenant', sameTenant ? 'true' : 'false');
  window.dispatchEvent(new Event('tenantModeChanged'));
}

// The workload chosen on the workload screen, or null before the first choice.
export const chosenWorkload = (store: TextStore = local): string | null => store.get('migrationType');
// The workload the screens after the choice work on: mailboxes until one is chosen.
export const workloadKey = (store: TextStore = local): string => chosenWorkload(store) ?? 'mailboxes';
export const accountTypeKey = (side: Side) => (side === 'source' ? 'accountType' : 'destAccountType');
export const isPersonal = (side: Side) => session.get(accountTypeKey(side)) === 'personal';

export type CredentialSuffix = 'AuthToken' | 'ClientSecret' | 'RefreshToken' | 'OutlookToken';
const credentialSuffixes: CredentialSuffix[] = ['AuthToken', 'ClientSecret', 'RefreshToken', 'OutlookToken'];
const localSuffixes = ['AuthType', 'TenantId', 'ClientId', 'ExpiresAt'];

interface CredentialRead {
  value: string | null;
  persistent: boolean;
}

export async function readCredential(side: Side, suffix: CredentialSuffix): Promise<CredentialRead> {
  return invoke<CredentialRead>('credential_read', { key: side + suffix });
}

export async function credential(side: Side, suffix: CredentialSuffix): Promise<string | null> {
  const read = await readCredential(side, suffix);
  return present(read.value) ? read.value : null;
}

export function writeCredential(side: Side, suffix: CredentialSuffix, value: string): Promise<unknown> {
  return invoke('credential_write', { key: side + suffix, value });
}

// Removes every sign-in key of the side: its four credentials and its four local keys.
export async function clearSide(side: Side): Promise<void> {
  for (const suffix of localSuffixes) local.remove(side + suffix);
  for (const suffix of credentialSuffixes) await invoke('credential_remove', { key: side + suffix });
}

// True when the side's token is known to expire within five minutes; a missing expiry is valid.
export function sideExpired(side: Side, nowMs = Date.now()): boolean {
  const stored = local.get(side + 'ExpiresAt');
  if (!present(stored)) return false;
  const expiresAt = Number.parseInt(stored, 10);
  if (Number.isNaN(expiresAt)) return false;
  return expiresAt - Math.floor(nowMs / 1000) < 300;
}

export interface SignInResult {
  kind: 'ClientSecret' | 'DeviceCode';
  token: string;
  tenantId: string;
  clientId: string;
  clientSecret?: string;
  refreshToken?: string | null;
  expiresIn?: number | null;
}

// Stores a successful sign-in of a side: every earlier key of the side is cleared first, so
// nothing of an earlier sign-in of the other kind stays behind.
export async function storeSignIn(side: Side, result: SignInResult, nowMs = Date.now()): Promise<void> {
  await clearSide(side);
  await writeCredential(side, 'AuthToken', result.token);
  local.set(side + 'AuthType', result.kind);
  local.set(side + 'TenantId', result.tenantId);
  local.set(side + 'ClientId', result.clientId);
  if (result.kind === 'ClientSecret' && result.clientSecret !== undefined) {
    await writeCredential(side, 'ClientSecret', result.clientSecret);
  }
  if (result.kind === 'DeviceCode' && present(result.refreshToken)) {
    await writeCredential(side, 'RefreshToken', result.refreshToken);
  }
  if (result.expiresIn !== undefined && result.expiresIn !== null && result.expiresIn !== 0) {
    local.set(side + 'ExpiresAt', String(Math.floor(nowMs / 1000) + result.expiresIn));
  }
}

export interface ListEntry {
  id: string;
  display_name: string;
  email: string;
  // Set by the user and guest listings: the entry is a guest of the tenant.
  is_guest?: boolean;
}

// The keys of a mapping, as the mapping screen stores them for the workload chosen.
export const mappingKeys = ['migrationMappings', 'migrationSourceUsers', 'migrationDestUsers'] as const;
// The mappings of the workloads not chosen: workload key -> the three keys' texts (null: absent).
const otherMappingsKey = 'workloadMappings';

function otherMappings(store: TextStore): Record<string, (string | null)[]> {
  try {
    const parsed: unknown = JSON.parse(store.get(otherMappingsKey) ?? '{}');
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) return parsed as Record<string, (string | null)[]>;
  } catch {
    // an unreadable copy holds nothing
  }
  return {};
}

// Chooses the workload the next screens work on. Each workload keeps its own mapping: the mapping
// keys always hold the chosen workload's, those of the workload left are put aside, and those
// put aside for the new one come back, so that mapping another workload never erases one.
export function chooseWorkload(store: TextStore, next: string): void {
  const previous = workloadKey(store);
  store.set('migrationType', next);
  if (previous === next) return;
  const others = otherMappings(store);
  const left = mappingKeys.map((key) => store.get(key));
  if (left.some((text) => text !== null)) others[previous] = left;
  const restored = others[next] ?? [];
  delete others[next];
  mappingKeys.forEach((key, at) => {
    const text = restored[at];
    if (typeof text === 'string') store.set(key, text);
    else store.remove(key);
  });
  store.set(otherMappingsKey, JSON.stringify(others));
}

export interface MappedUser {
  source_id: string;
  source_email: string;
  dest_id: string;
  dest_email: string;
}

// The mapped-user list of a run from the three mapping keys; throws the parse error of a key
// that does not hold JSON.
export function buildMappedUsers(
  mappingsText: string | null,
  sourceText: string | null,
  destText: string | null,
): MappedUser[] {
  const mapping = JSON.parse(mappingsText ?? '{}') as Record<string, string | null>;
  const sources = JSON.parse(sourceText ?? '[]') as ListEntry[];
  const dests = JSON.parse(destText ?? '[]') as ListEntry[];
  const destEmailById = new Map<string, string>();
  for (const entry of dests) {
    if (!destEmailById.has(entry.id)) destEmailById.set(entry.id, entry.email);
  }
  const mapped: MappedUser[] = [];
  for (const entry of sources) {
    if (!Object.prototype.hasOwnProperty.call(mapping, entry.id)) continue;
    const destId = mapping[entry.id];
    if (destId === null || destId === undefined || destId === '') continue;
    mapped.push({
      source_id: entry.id,
      source_email: entry.email,
      dest_id: destId,
      dest_email: destEmailById.get(destId) ?? '',
    });
  }
  return mapped;
}

export function storedMappedUsers(): MappedUser[] {
  return buildMappedUsers(
    local.get('migrationMappings'),
    local.get('migrationSourceUsers'),
    local.get('migrationDestUsers'),
  );
}

// The AuthCredential record of a side as `start_migration` reads it.
export async function buildAuthCredential(side: Side): Promise<Record<string, unknown>> {
  const text = (key: string) => local.get(side + key) ?? '';
  const secret = async (suffix: CredentialSuffix) => (await credential(side, suffix)) ?? '';
  const expiresText = local.get(side + 'ExpiresAt');
  const expiresAt = present(expiresText) ? Number.parseInt(expiresText.trimStart(), 10) : 0;
  if (local.get(side + 'AuthType') === 'ClientSecret') {
    return {
      type: 'ClientSecret',
      tenant_id: text('TenantId'),
      client_id: text('ClientId'),
      client_secret: await secret('ClientSecret'),
      token: await secret('AuthToken'),
      expires_at: expiresAt,
    };
  }
  return {
    type: 'DeviceCode',
    tenant_id: text('TenantId'),
    client_id: text('ClientId'),
    refresh_token: await secret('RefreshToken'),
    token: await secret('AuthToken'),
    expires_at: expiresAt,
  };
}
