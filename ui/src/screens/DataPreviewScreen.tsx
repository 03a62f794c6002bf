import { AlertCircle, ArrowLeft, ArrowRight, ChevronDown, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ComponentType } from 'react';
import { useNavigate } from 'react-router';
import FooterBar, { primaryButton, secondaryButton } from '../components/FooterBar';
import { invoke } from '../lib/ipc';
import { useMounted } from '../lib/mounted';
import { buildAuthCredential, credential, isPersonal, isSameTenant, workloadKey, type ListEntry } from '../lib/pageState';
import { needsSourceSignIn, panelListsItself, previewKey, previewOnly, splitRows } from '../lib/previewRows';
import { workloadRow, type WorkloadKey } from '../lib/workloads';
import { GroupMailboxPreviewPanel, IntunePreviewPanel, PlannerPreviewPanel } from './preview/AdminPreviewPanels';
import DirectoryPreviewPanel from './preview/DirectoryPreviewPanel';
import MailboxPreviewPanel from './preview/MailboxPreviewPanel';
import OneDrivePreviewPanel from './preview/OneDrivePreviewPanel';
import type { PanelProps, PreviewItem, PreviewPage } from './preview/panelProps';
import PowerBiPreviewPanel from './preview/PowerBiPreviewPanel';
import { PowerAppsPreviewPanel, PowerAutomatePreviewPanel } from './preview/PowerPlatformPreviewPanels';
import PublicFolderPreviewPanel from './preview/PublicFolderPreviewPanel';
import { CoexistencePreviewPanel, SecurityPreviewPanel } from './preview/ScriptPreviewPanels';
import SharePointPreviewPanel from './preview/SharePointPreviewPanel';
import TeamsPreviewPanel from './preview/TeamsPreviewPanel';

// One panel for every workload key of the core.
const panels: Record<WorkloadKey, ComponentType<PanelProps>> = {
  mailboxes: MailboxPreviewPanel,
  sharepoint: SharePointPreviewPanel,
  onedrive: OneDrivePreviewPanel,
  teams: TeamsPreviewPanel,
  users_groups: DirectoryPreviewPanel,
  group_mailboxes: GroupMailboxPreviewPanel,
  powerbi: PowerBiPreviewPanel,
  planner: PlannerPreviewPanel,
  intune: IntunePreviewPanel,
  power_automate: PowerAutomatePreviewPanel,
  power_apps: PowerAppsPreviewPanel,
  public_folders: PublicFolderPreviewPanel,
  security: SecurityPreviewPanel,
  coexistence: CoexistencePreviewPanel,
};

// The arguments of a preview request; the Power BI and Power Platform keys also carry the
// source's sign-in, from which the core takes tokens those services accept.
async function previewArgs(key: string, token: string, nextLink: string | null, folderId: string | null) {
  const args: Record<string, unknown> = { workload: key, token, nextLink, folderId };
  if (needsSourceSignIn(key)) args.sourceAuth = await buildAuthCredential('source');
  return args;
}

function UserPicker({ workload, users, loading }: { workload: string; users: ListEntry[]; loading: boolean }) {
  const word = workload === 'sharepoint' ? 'Site' : workload === 'teams' ? 'Team' : 'User';
  return (
    <div className="group relative">
      <button type="button" className="flex items-center gap-1.5 rounded-md border border-slate-300 bg-white px-3 py-1.5 text-sm text-slate-700">
        {`Select ${word}...`} <ChevronDown size={14} />
      </button>
      <div className="invisible absolute right-0 z-30 w-72 rounded-lg border border-slate-200 bg-white p-2 shadow-lg group-hover:visible">
        <input placeholder="Search..." className="mb-2 w-full rounded border border-slate-300 px-2 py-1 text-sm" />
        <div className="max-h-60 overflow-y-auto">
          {loading ? (
            <div className="flex items-center gap-2 p-2 text-sm text-slate-500">
              <Loader2 size={14} className="animate-spin" /> Fetching Users...
            </div>
          ) : users.length === 0 ? (
            <div className="p-2 text-sm text-slate-500">No users found</div>
          ) : (
            users.map((user, index) => (
              <div key={`${user.id}-${index}`} className="rounded px-2 py-1 hover:bg-slate-50">
                <div className="text-sm text-slate-800">{user.display_name}</div>
                <div className="text-xs text-slate-500">{user.email}</div>
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}

// Route "/preview": what the source holds for the chosen workload, page by page, shown by the
// workload's panel.
export default function DataPreviewScreen() {
  const navigate = useNavigate();
  const [workload] = useState(workloadKey);
  const [subView, setSubView] = useState<string | null>(null);
  const [folderId, setFolderId] = useState<string | null>(null);
  const [rows, setRows] = useState<PreviewItem[]>([]);
  const [nextLink, setNextLink] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState('');
  const [users, setUsers] = useState<ListEntry[]>([]);
  const [usersLoading, setUsersLoading] = useState(false);
  const [token, setToken] = useState('');
  // Answers of superseded requests are dropped: the rows show the latest main request's answer
  // and the next pages fetched after it.
  const generation = useRef(0);
  const moreRunning = useRef(false);
  const mounted = useMounted();

  // The user picker is listed once per opening of the screen; it only displays the listing.
  useEffect(() => {
    credential('source', 'AuthToken')
      .then(async (sourceToken) => {
        if (sourceToken === null || !mounted()) return;
        setUsersLoading(true);
        const list = await invoke<ListEntry[]>('fetch_tenant_users', { token: sourceToken, isPersonal: isPersonal('source') });
        if (mounted()) setUsers(list);
      })
      .catch((reason) => console.error(reason))
      .finally(() => mounted() && setUsersLoading(false));
  }, [mounted]);

  useEffect(() => {
    const mine = ++generation.current;
    const current = () => mounted() && generation.current === mine;
    credential('source', 'AuthToken')
      .then((sourceToken) => {
        if (!current()) return;
        setToken(sourceToken ?? '');
        if (sourceToken === null) {
          setError('Authentication required. Please connect your Source Tenant first.');
          return;
        }
        setLoading(true);
        // Rows that stand for a refusal are shown as the error, never as data; a failed
        // request leaves no rows of an earlier answer behind.
        previewArgs(previewKey(workload, subView), sourceToken, null, folderId)
          .then((args) => invoke<PreviewPage>('fetch_preview_data', args))
          .then((page) => {
            if (!current()) return;
            const { rows: dataRows, error: rowsError } = splitRows(page.items ?? []);
            setRows(dataRows);
            setNextLink(page.next_link ?? null);
            setError(rowsError);
          })
          .catch((reason) => {
            if (!current()) return;
            setRows([]);
            setNextLink(null);
            setError(String(reason));
          })
          .finally(() => current() && setLoading(false));
      })
      .catch((reason) => current() && setError(String(reason)));
  }, [workload, subView, folderId, mounted]);

  const loadMore = () => {
    if (nextLink === null || moreRunning.current || token === '') return;
    const mine = generation.current;
    moreRunning.current = true;
    setLoadingMore(true);
    previewArgs(previewKey(workload, subView), token, nextLink, null)
      .then((args) => invoke<PreviewPage>('fetch_preview_data', args))
      .then((page) => {
        if (!mounted() || generation.current !== mine) return;
        const { rows: dataRows, error: rowsError } = splitRows(page.items ?? []);
        setRows((previous) => [...previous, ...dataRows]);
        setNextLink(page.next_link ?? null);
        if (rowsError !== '') setError(rowsError);
      })
      .catch((reason) => console.error(reason))
      .finally(() => {
        moreRunning.current = false;
        if (mounted()) setLoadingMore(false);
      });
  };

  const onSubWorkloadChange = useCallback((view: string) => setSubView(view), []);
  const onFolderChange = useCallback((id: string) => setFolderId(id === '' ? null : id), []);
  const row = workloadRow(workload);
  const Panel = row === undefined ? undefined : panels[row.key];
  const shownError = panelListsItself(workload) ? '' : error;

  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center justify-between border-b border-slate-200 bg-white px-6 py-4">
        <div>
          <h1 className="text-xl font-bold text-slate-900">Data Preview</h1>
          <p className="text-xs font-semibold uppercase tracking-wider text-slate-500">{workload.replace('_', ' ')}</p>
        </div>
        <div className="flex items-center gap-3">
          {loading && (
            <span className="flex items-center gap-1.5 text-sm text-blue-600">
              <Loader2 size={14} className="animate-spin" /> Fetching Live Data...
            </span>
          )}
          <UserPicker workload={workload} users={users} loading={usersLoading} />
        </div>
      </div>
      {shownError !== '' && !loading && (
        <div role="alert" className="mx-6 mt-3 flex items-center gap-2 rounded-md bg-red-50 px-3 py-2 text-sm text-red-700">
          <AlertCircle size={16} className="shrink-0" /> <span className="whitespace-pre-line">{shownError}</span>
        </div>
      )}
      <div className={`min-h-0 flex-1 p-6 ${loading ? 'pointer-events-none opacity-50' : ''}`}>
        {Panel ? (
          <Panel
            data={rows}
            loading={loading}
            error={shownError}
            token={token}
            onSubWorkloadChange={onSubWorkloadChange}
            hasNextPage={nextLink !== null}
            loadMore={loadMore}
            onFolderChange={onFolderChange}
            loadingMore={loadingMore}
          />
        ) : (
          <div className="p-6 text-center text-sm text-slate-500">{`Rich preview not available for ${workload}.`}</div>
        )}
      </div>
      <FooterBar
        left={
          <button type="button" onClick={() => navigate('/screen1')} className={secondaryButton}>
            <ArrowLeft size={14} /> Back
          </button>
        }
        right={
          !previewOnly(workload) && (
            <button
              type="button"
              onClick={() => navigate(isSameTenant() ? '/screen2' : '/destination-auth')}
              className={primaryButton}
            >
              Migrate <ArrowRight size={14} />
            </button>
          )
        }
      />
    </div>
  );
}
