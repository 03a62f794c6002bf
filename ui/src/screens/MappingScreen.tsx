import { ArrowLeft, ArrowRight, Loader2, Wand2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import FooterBar, { primaryButton, secondaryButton } from '../components/FooterBar';
import SearchablePicker, { GuestBadge } from '../components/SearchablePicker';
import { workloadTitle } from '../lib/format';
import { invoke } from '../lib/ipc';
import { autoMap, isMapped, restoreMapping, type EntryKind, type Mapping, type MappingEntry } from '../lib/mapping';
import { useMounted } from '../lib/mounted';
import { credential, isPersonal, isSameTenant, local, mappingKeys, workloadKey, type ListEntry, type Side } from '../lib/pageState';

interface SiteInfo {
  id: string;
  display_name: string;
  web_url: string;
}
interface TeamInfo {
  id: string;
  display_name: string;
  description: string;
}

const asEntries = (list: ListEntry[], kind: EntryKind): MappingEntry[] =>
  list.map((entry) => ({
    id: entry.id,
    display_name: entry.display_name,
    email: entry.email,
    is_guest: entry.is_guest === true,
    kind: kind === 'user' && entry.is_guest === true ? 'guest' : kind,
  }));

// Lists one side by the workload's listings, each awaited before the next.
async function listSide(workload: string, token: string, personal: boolean): Promise<MappingEntry[]> {
  const args = { token, isPersonal: personal };
  if (workload === 'sharepoint') {
    const sites = await invoke<SiteInfo[]>('fetch_tenant_sites', args);
    return sites.map((site) => ({ id: site.id, display_name: site.display_name, email: site.web_url, kind: 'site' }));
  }
  if (workload === 'teams') {
    const teams = await invoke<TeamInfo[]>('fetch_tenant_teams', args);
    return teams.map((team) => ({ id: team.id, display_name: team.display_name, email: team.description, kind: 'team' }));
  }
  if (workload === 'group_mailboxes') return asEntries(await invoke<ListEntry[]>('fetch_m365_groups', args), 'm365_group');
  const users = asEntries(await invoke<ListEntry[]>('fetch_tenant_users', args), 'user');
  if (workload !== 'users_groups') return users;
  const groups = asEntries(await invoke<ListEntry[]>('fetch_m365_groups', args), 'm365_group');
  const security = asEntries(await invoke<ListEntry[]>('fetch_security_groups', args), 'security_group');
  const guests = asEntries(await invoke<ListEntry[]>('fetch_guest_users', args), 'guest');
  return [...users, ...groups, ...security, ...guests];
}

const plain = (entries: MappingEntry[]): ListEntry[] =>
  entries.map((entry) => ({ id: entry.id, display_name: entry.display_name, email: entry.email }));

// Route "/screen2": pairs each source entry with a destination entry, by hand or by Auto Map.
export default function MappingScreen() {
  const navigate = useNavigate();
  const [sameTenant] = useState(isSameTenant);
  const [workload] = useState(workloadKey);
  const label = workload.replace('_', ' ');
  const [sources, setSources] = useState<MappingEntry[]>([]);
  const [dests, setDests] = useState<MappingEntry[]>([]);
  const [mapping, setMapping] = useState<Mapping>({});
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const mounted = useMounted();

  useEffect(() => {
    const list = async (side: Side) => {
      const token = await credential(side, 'AuthToken');
      return token === null ? [] : listSide(workload, token, isPersonal(side));
    };
    const load = async () => {
      try {
        const sourceList = await list('source');
        if (!mounted()) return;
        setSources(sourceList);
        const destList = sameTenant ? sourceList : await list('dest');
        if (!mounted()) return;
        setDests(destList);
        setMapping(restoreMapping(local.get('migrationMappings'), sourceList, destList));
      } catch (reason) {
        if (mounted()) setError(String(reason));
      } finally {
        if (mounted()) setLoading(false);
      }
    };
    load();
  }, [sameTenant, workload, mounted]);

  // Auto Map and "Next" wait for both listings: before the destination's answer, Auto Map would
  // pair nothing and "Next" would store a list cut short.
  const [saveError, setSaveError] = useState('');
  const next = () => {
    try {
      local.set('migrationMappings', JSON.stringify(mapping));
      local.set('migrationSourceUsers', JSON.stringify(plain(sources)));
      local.set('migrationDestUsers', JSON.stringify(plain(sameTenant ? sources : dests)));
    } catch (reason) {
      for (const key of mappingKeys) local.remove(key);
      setSaveError(String(reason));
      return;
    }
    navigate('/screen3');
  };

  const mappedCount = sources.filter((entry) => isMapped(mapping, entry.id)).length;

  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center justify-between border-b border-slate-200 bg-white px-6 py-4">
        <div>
          <h1 className="text-xl font-bold text-slate-900">{`Map ${workloadTitle(workload)}`}</h1>
          <p className="text-sm text-slate-500">
            {sameTenant ? `Reorganize your ${label} within the same tenant.` : `Match source ${label} to their destination targets.`}
          </p>
        </div>
        <div className="flex gap-2">
          <button type="button" onClick={() => setMapping({})} className={secondaryButton}>
            {' Clear'}
          </button>
          <button
            type="button"
            disabled={loading}
            onClick={() => setMapping((current) => autoMap(sources, dests, current, sameTenant))}
            className={primaryButton}
          >
            <Wand2 size={14} />
            {' Auto Map '}
            <span className="text-[10px]">▼</span>
          </button>
        </div>
      </div>
      <div className="relative min-h-0 flex-1 overflow-y-auto p-6">
        <div className="rounded-lg border border-slate-200 bg-white">
          <div className="flex items-center justify-between border-b border-slate-200 px-4 py-2">
            <span className="text-sm font-semibold capitalize text-slate-700">{`${label} Mappings`}</span>
            <input placeholder="Search..." className="rounded border border-slate-300 px-2 py-1 text-sm" />
          </div>
          <table className="w-full text-sm">
            <thead className="bg-slate-50 text-left text-xs text-slate-500">
              <tr>
                <th className="w-8 px-3 py-2">
                  <input type="checkbox" aria-label="Select all" />
                </th>
                <th className="px-3 py-2">{`Source ${label.toUpperCase()}`}</th>
                <th className="px-3 py-2">{sameTenant ? 'New Path / Restructure Target' : 'Destination'}</th>
                <th className="w-28 px-3 py-2">Status</th>
              </tr>
            </thead>
            <tbody>
              {sources.map((entry, index) => (
                <tr key={`${entry.id}-${index}`} className="border-t border-slate-100">
                  <td className="px-3 py-2">
                    <input type="checkbox" aria-label={`Select ${entry.display_name}`} />
                  </td>
                  <td className="px-3 py-2">
                    <div className="font-medium text-slate-800">
                      {entry.display_name}
                      {entry.is_guest && <GuestBadge />}
                    </div>
                    <div className="text-xs text-slate-500">{entry.email}</div>
                  </td>
                  <td className="px-3 py-2">
                    <SearchablePicker
                      options={sameTenant ? dests.filter((option) => option.id !== entry.id) : dests}
                      value={isMapped(mapping, entry.id) ? (mapping[entry.id] as string) : null}
                      onChange={(id) => setMapping((current) => ({ ...current, [entry.id]: id }))}
                      placeholder="Select Destination..."
                    />
                  </td>
                  <td className="px-3 py-2">
                    {isMapped(mapping, entry.id) ? (
                      <span className="rounded-full bg-green-100 px-2 py-0.5 text-xs font-medium text-green-700">Mapped</span>
                    ) : (
                      <span className="rounded-full bg-slate-100 px-2 py-0.5 text-xs font-medium text-slate-500">Unmapped</span>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {!loading && sources.length === 0 && error === '' && (
            <div className="p-6 text-center text-sm text-slate-500">No source users found to map.</div>
          )}
        </div>
        {loading && (
          <div className="absolute inset-0 flex items-center justify-center gap-2 bg-white/70 text-sm text-slate-600">
            <Loader2 size={18} className="animate-spin" /> Loading users...
          </div>
        )}
        {error !== '' && (
          <div role="alert" className="absolute inset-x-0 top-1/3 text-center text-sm text-red-600">
            {error}
          </div>
        )}
        {saveError !== '' && (
          <div role="alert" className="mt-3 text-center text-sm text-red-600">
            {saveError}
          </div>
        )}
      </div>
      <FooterBar
        left={
          <button type="button" onClick={() => navigate('/screen1')} className={secondaryButton}>
            <ArrowLeft size={14} />
            {' Back'}
          </button>
        }
        right={
          <>
            <button type="button" className={secondaryButton}>
              View Mapping <span className="rounded-full bg-blue-100 px-2 text-xs text-blue-700">{mappedCount}</span>
            </button>
            <button type="button" className={secondaryButton}>
              {' Map Selected'}
            </button>
            <button type="button" disabled={loading} onClick={next} className={primaryButton}>
              {'Next '}
              <ArrowRight size={14} />
            </button>
          </>
        }
      />
    </div>
  );
}
