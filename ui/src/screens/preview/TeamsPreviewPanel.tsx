import { Hash, Loader2, TriangleAlert, Users } from 'lucide-react';
import { useMemo, useState } from 'react';
import { invoke } from '../../lib/ipc';
import { useLatestAnswer } from '../../lib/latestAnswer';
import { EmptyLine, PanelFrame } from './PanelParts';
import type { PanelProps } from './panelProps';

interface TeamDetails {
  channels: string[];
  members: string[];
}

const tabs = [
  ['details', 'Overview'],
  ['channels', 'Channels & Chats'],
  ['members', 'Members & Permissions'],
] as const;

const openHelp = () => window.dispatchEvent(new CustomEvent('open-help-modal', { detail: { tab: 'teams' } }));

// Teams: the joined teams, and the shown team's description, channels and members.
export default function TeamsPreviewPanel(props: PanelProps) {
  const [tab, setTab] = useState<string>('details');
  const [chosen, setChosen] = useState<string | null>(null);
  const shown = props.data.find((row) => row.id === chosen) ?? props.data[0];
  const shownId = shown?.id ?? null;
  const { token, data } = props;

  // Details belong to one team and are asked again with each new listing; a late answer for
  // another team is dropped.
  const request = useMemo(
    () => (shownId === null || token === '' ? null : { teamId: shownId, token, listing: data }),
    [shownId, token, data],
  );
  const teamDetails = useLatestAnswer(request, (asked) =>
    invoke<TeamDetails>('fetch_team_details', { token: asked.token, teamId: asked.teamId }),
  );
  const loading = teamDetails.waiting;
  const details = teamDetails.value;
  const detailsError = teamDetails.error ?? '';

  const list = (names: string[] | undefined, empty: string, icon: 'hash' | 'people') => {
    if (detailsError !== '')
      return (
        <p role="alert" className="text-sm text-red-600">
          {detailsError}
        </p>
      );
    if (!names || names.length === 0) return <p className="text-sm text-slate-500">{empty}</p>;
    return (
      <ul className="space-y-1 text-sm text-slate-700">
        {names.map((name, index) => (
          <li key={`${name}-${index}`} className="flex items-center gap-2">
            {icon === 'hash' ? <Hash size={14} className="text-slate-400" /> : <Users size={14} className="text-slate-400" />}
            {name}
          </li>
        ))}
      </ul>
    );
  };

  return (
    <PanelFrame
      side={
        <div className="w-56 shrink-0 overflow-y-auto border-r border-slate-200 p-2">
          <div className="mb-1 px-2 text-xs font-semibold uppercase text-slate-400">Joined Teams</div>
          <EmptyLine shown={props.data.length === 0 && !props.loading && props.error === ''} text="No teams found." />
          {props.data.map((row, index) => (
            <button
              key={`${row.id}-${index}`}
              type="button"
              onClick={() => setChosen(row.id)}
              className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm ${
                shown === row ? 'bg-blue-50 text-blue-700' : 'text-slate-700 hover:bg-slate-50'
              }`}
            >
              <span className="flex h-6 w-6 items-center justify-center rounded bg-indigo-100 text-xs font-semibold text-indigo-700">{row.title.charAt(0)}</span>
              <span className="truncate">{row.title}</span>
            </button>
          ))}
        </div>
      }
    >
      {!shown ? (
        <div className="p-6 text-center text-sm text-slate-500">Select a team to view details</div>
      ) : (
        <div>
          <div className="mb-4 flex items-center gap-3">
            <span className="flex h-10 w-10 items-center justify-center rounded bg-indigo-100 text-lg font-semibold text-indigo-700">{shown.title.charAt(0)}</span>
            <div>
              <h2 className="text-base font-semibold text-slate-800">{shown.title}</h2>
              <div className="text-xs text-slate-500">Microsoft Team</div>
            </div>
          </div>
          <div role="tablist" className="mb-4 flex gap-1 border-b border-slate-200">
            {tabs.map(([key, label]) => (
              <button
                key={key}
                type="button"
                role="tab"
                aria-selected={tab === key}
                onClick={() => setTab(key)}
                className={`px-3 py-1.5 text-sm ${tab === key ? 'border-b-2 border-blue-600 text-blue-700' : 'text-slate-600'}`}
              >
                {label}
              </button>
            ))}
          </div>
          {loading ? (
            <div className="flex items-center gap-2 text-sm text-slate-500">
              <Loader2 size={14} className="animate-spin" /> Fetching Team Details...
            </div>
          ) : tab === 'details' ? (
            <div className="text-sm text-slate-700">
              <h3 className="mb-1 font-semibold">About this Team</h3>
              <p className="mb-3 whitespace-pre-wrap">{shown.preview_text || 'No description provided for this team.'}</p>
              <p className="text-xs text-slate-500">
                Team ID: <span className="font-mono">{shown.id}</span>
              </p>
            </div>
          ) : tab === 'channels' ? (
            <div>
              <div className="mb-3 flex gap-2 rounded-md border border-amber-200 bg-amber-50 p-3 text-sm text-amber-900">
                <TriangleAlert size={16} className="mt-0.5 shrink-0" />
                <div>
                  <div className="font-semibold">Note on Chat Messages &amp; Licensing</div>
                  Channels are previewed and migrated. Please note that <b>Chat History (Messages)</b> inside these channels is not
                  copied: each channel's messages are counted and listed in the report for action by hand. Reading them at all needs an
                  active Microsoft Teams Export API premium license in the source tenant; without it, they are reported as restricted. See
                  the{' '}
                  <button type="button" onClick={openHelp} className="font-semibold underline">
                    Help &amp; Support
                  </button>{' '}
                  for more info.
                </div>
              </div>
              {list(details?.channels, 'No channels found.', 'hash')}
            </div>
          ) : (
            list(details?.members, 'No members found.', 'people')
          )}
        </div>
      )}
    </PanelFrame>
  );
}
