import { Check, Folder, Loader2, RefreshCw, TriangleAlert, X } from 'lucide-react';
import { useMemo, useState } from 'react';
import { invoke } from '../../lib/ipc';
import { useLatestAnswer } from '../../lib/latestAnswer';
import { credential, storedMappedUsers } from '../../lib/pageState';
import { isErrorRow } from '../../lib/previewRows';
import { Badge, Heading, ScriptButton } from './PanelParts';
import type { PanelProps, PreviewItem, PreviewPage } from './panelProps';

// The mailbox the folders are read through: the first mapped source user's.
function adminEmail(): string | null {
  try {
    return storedMappedUsers()[0]?.source_email ?? null;
  } catch {
    return null;
  }
}

// The folders as rows; a failed request is one error row.
async function listPublicFolders(token: string): Promise<PreviewItem[]> {
  try {
    const sourceOutlookToken = await credential('source', 'OutlookToken');
    const page = await invoke<PreviewPage>('fetch_preview_data', {
      token,
      workload: 'public_folders',
      adminEmail: adminEmail(),
      sourceOutlookToken,
    });
    return page.items ?? [];
  } catch (reason) {
    console.error(reason);
    return [{ id: 'err', title: 'Error loading preview', subtitle: String(reason), timestamp: '', preview_text: '', icon_type: 'alert' }];
  }
}

// Public folders: listed through the EWS sidecar by a request of the panel's own.
export default function PublicFolderPreviewPanel(props: PanelProps) {
  const [round, setRound] = useState(0);
  const [search, setSearch] = useState('');
  const [comparisonOpen, setComparisonOpen] = useState(true);
  const { token } = props;

  // Listed again when the token changes and on Refresh; the earlier rows stay until the answer.
  const request = useMemo(() => ({ token, round }), [token, round]);
  const listing = useLatestAnswer(request, (asked) => listPublicFolders(asked.token));
  const rows = listing.value ?? [];
  const loading = listing.waiting;

  const shown = rows.filter((row) => row.title.toLowerCase().includes(search.toLowerCase()));
  const point = (good: boolean, text: string, prefix?: string) => (
    <li className="flex items-center gap-2">
      {good ? <Check size={14} className="text-green-600" /> : <X size={14} className="text-red-500" />}
      {prefix && <span className="text-slate-500">{prefix}</span>}
      {text}
    </li>
  );

  return (
    <div className="flex h-full flex-col overflow-y-auto">
      <div className="mb-4 rounded-lg border border-slate-200 bg-white text-sm">
        <button type="button" aria-expanded={comparisonOpen} onClick={() => setComparisonOpen(!comparisonOpen)} className="w-full p-3 text-left font-semibold">
          Migration Method Comparison
        </button>
        {comparisonOpen && (
          <div className="grid grid-cols-2 gap-4 px-4 pb-4">
            <div>
              <div className="mb-2 font-semibold">Native Tool Auto-Migration</div>
              <ul className="space-y-1">
                {point(true, 'Folder Hierarchy')}
                {point(true, 'Messages & Contacts')}
                {point(true, 'Calendar Folders')}
                {point(false, 'Permissions & ACLs', 'Excludes:')}
                {point(false, 'Mail-enabled Settings', 'Excludes:')}
                {point(false, 'Items default to Unread')}
              </ul>
            </div>
            <div>
              <div className="mb-2 flex items-center gap-2 font-semibold">
                PowerShell Script <Badge tone="green">Export for Import by Hand</Badge>
              </div>
              <ul className="mb-3 space-y-1">
                {point(true, 'Exports the Hierarchy')}
                {point(true, 'Exports Permissions & ACLs')}
                {point(true, 'Exports Mail-enabled settings')}
              </ul>
              <ScriptButton
                label="Download Script"
                script={{ fileName: 'Migrate-PublicFolders.ps1', command: 'export_public_folder_script', args: () => ({ token }) }}
              />
            </div>
          </div>
        )}
      </div>
      <div className="flex-1 rounded-lg border border-slate-200 bg-white p-4">
        <div className="mb-3 flex items-center gap-3">
          <Heading>{`Public Folders Found (${rows.length})`}</Heading>
          <input
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Search folders..."
            className="ml-auto rounded border border-slate-300 px-2 py-1 text-sm"
          />
          <button type="button" onClick={() => setRound(round + 1)} className="flex items-center gap-1 rounded border border-slate-300 px-2 py-1 text-sm">
            <RefreshCw size={14} className={loading ? 'animate-spin' : ''} /> Refresh
          </button>
        </div>
        {loading ? (
          <div className="p-6 text-center text-sm text-slate-500">
            <Loader2 size={20} className="mx-auto mb-2 animate-spin" />
            <div>Scanning Public Folders via EWS...</div>
            <div className="text-xs">This may take a minute depending on hierarchy depth.</div>
          </div>
        ) : shown.length === 0 ? (
          <div className="p-6 text-center text-sm text-slate-500">No public folders found matching your search.</div>
        ) : (
          <div className="grid gap-2">
            {shown.map((row, index) =>
              isErrorRow(row) ? (
                <div key={`${row.id}-${index}`} role="alert" className="flex items-start gap-3 rounded-md border border-red-200 bg-red-50 p-3 text-sm">
                  <TriangleAlert size={16} className="mt-0.5 text-red-600" />
                  <div>
                    <div className="font-semibold text-red-700">{row.title}</div>
                    <div className="text-red-600">{row.subtitle}</div>
                  </div>
                </div>
              ) : (
                <div key={`${row.id}-${index}`} className="flex items-start gap-3 rounded-md border border-slate-200 p-3 text-sm">
                  <Folder size={16} className="mt-0.5 text-amber-500" />
                  <div className="flex-1">
                    <div className="font-medium text-slate-800">{row.title}</div>
                    <div className="text-xs text-slate-500">{row.subtitle}</div>
                  </div>
                  {row.preview_text !== '' && <Badge tone={row.preview_text.includes('ACLs') ? 'amber' : 'slate'}>{row.preview_text}</Badge>}
                </div>
              ),
            )}
          </div>
        )}
      </div>
    </div>
  );
}
