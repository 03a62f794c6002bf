import {
  Archive,
  Book,
  Calendar,
  CheckSquare,
  Folder,
  Inbox,
  Loader2,
  Mail,
  Paperclip,
  Send,
  Trash2,
  Users,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { invoke } from '../../lib/ipc';
import { credential } from '../../lib/pageState';
import { localDateTime } from '../../lib/previewRows';
import type { PanelProps, PreviewItem } from './panelProps';

interface MailFolderInfo {
  id: string;
  display_name: string;
  total_item_count: number;
}

const subViews: [string, string][] = [
  ['mail', 'Mail'],
  ['calendar', 'Calendar'],
  ['contacts', 'Contacts'],
  ['tasks', 'Tasks'],
  ['journal', 'Journal'],
  ['notes', 'Notes'],
  ['rules', 'Rules'],
  ['categories', 'Categories'],
  ['settings', 'Settings'],
];

const fixedEntries: Record<string, [string, boolean][]> = {
  calendar: [['Calendar', true], ['Birthdays', false]],
  contacts: [['Contacts', true], ['Skype Contacts', false]],
  tasks: [['Tasks', true]],
  journal: [['Journal', true]],
  notes: [['Sticky Notes', true]],
  rules: [['Message Rules', true]],
  categories: [['Master Categories', true]],
  settings: [['Mailbox Config', true]],
};

function folderIcon(name: string): LucideIcon {
  const lowered = name.toLowerCase();
  if (lowered.includes('inbox')) return Inbox;
  if (lowered.includes('sent')) return Send;
  if (lowered.includes('deleted')) return Trash2;
  if (lowered.includes('archive')) return Archive;
  return Mail;
}

function rowIcon(view: string): LucideIcon {
  if (view === 'calendar') return Calendar;
  if (view === 'contacts') return Users;
  if (view === 'tasks') return CheckSquare;
  if (view === 'journal') return Book;
  return Mail;
}

function columns(view: string): [string, string] {
  if (view === 'contacts') return ['Email', 'Name'];
  if (view === 'calendar') return ['Organizer', 'Event'];
  if (view === 'tasks') return ['Status', 'Task'];
  return ['From', 'Subject'];
}

function ReadingPane({ row, view }: { row: PreviewItem | undefined; view: string }) {
  if (!row) return <div className="flex flex-1 items-center justify-center text-sm text-slate-400">Select an item to read</div>;
  const metadata =
    row.metadata && typeof row.metadata === 'object' && Object.keys(row.metadata).length > 0 ? row.metadata : null;
  return (
    <div className="flex-1 overflow-y-auto p-5">
      <h2 className="mb-3 text-lg font-semibold text-slate-900">{row.title}</h2>
      <div className="mb-4 flex items-center gap-3">
        <span className="flex h-9 w-9 items-center justify-center rounded-full bg-blue-100 font-semibold text-blue-700">
          {row.subtitle.charAt(0)}
        </span>
        <div>
          <div className="text-sm font-medium text-slate-800">{row.subtitle}</div>
          <div className="text-xs text-slate-500">{localDateTime(row.timestamp)}</div>
        </div>
      </div>
      {metadata && (
        <dl className="mb-4 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
          {Object.entries(metadata).map(([name, value]) => (
            <div key={name} className="contents">
              <dt className="font-semibold uppercase text-slate-500">{name}</dt>
              <dd className="text-slate-700">{typeof value === 'string' ? value : JSON.stringify(value)}</dd>
            </div>
          ))}
        </dl>
      )}
      {view === 'mail' ? (
        <div className="whitespace-pre-line text-sm text-slate-700">
          <p>{row.preview_text}</p>
          <p className="mt-4">
            Best regards,
            <br />
            {row.subtitle}
          </p>
        </div>
      ) : (
        <div className="text-sm text-slate-700">
          <h3 className="mb-1 font-semibold">Details</h3>
          <p className="whitespace-pre-wrap">{row.preview_text || 'No additional details provided.'}</p>
        </div>
      )}
    </div>
  );
}

// The mailbox preview: sub-views, the mail folders, the item list with endless scrolling and a
// reading pane.
export default function MailboxPreviewPanel(props: PanelProps) {
  const [view, setView] = useState('mail');
  const [folder, setFolder] = useState<string | null>(null);
  const [chosenRow, setChosenRow] = useState<string | null>(null);
  const [folders, setFolders] = useState<MailFolderInfo[]>([]);
  const [foldersError, setFoldersError] = useState('');
  const { onSubWorkloadChange, onFolderChange } = props;

  useEffect(() => {
    onSubWorkloadChange(view);
    if (view !== 'mail') {
      onFolderChange('');
      return;
    }
    let live = true;
    credential('source', 'AuthToken')
      .then(async (token) => {
        if (token === null) return;
        const list = await invoke<MailFolderInfo[]>('fetch_mail_folders', { token });
        if (!live) return;
        setFolders(list);
        setFoldersError('');
        if (list.length > 0) setFolder((current) => current ?? list[0].id);
      })
      .catch((reason) => live && setFoldersError(String(reason)));
    return () => {
      live = false;
    };
  }, [view, onSubWorkloadChange, onFolderChange]);

  useEffect(() => {
    if (view === 'mail' && folder !== null) onFolderChange(folder);
  }, [view, folder, onFolderChange]);

  const chooseView = (name: string) => {
    setView(name);
    setFolder(null);
    setChosenRow(null);
  };

  const shown = props.data.find((row) => row.id === chosenRow) ?? props.data[0];
  const [fromColumn, subjectColumn] = columns(view);
  const RowIcon = rowIcon(view);
  const onScroll = (event: React.UIEvent<HTMLDivElement>) => {
    const list = event.currentTarget;
    if (list.scrollHeight - list.scrollTop <= list.clientHeight + 100 && props.hasNextPage && !props.loadingMore) {
      props.loadMore();
    }
  };
  const entries =
    view === 'mail'
      ? folders.map((entry) => ({ key: entry.id, label: entry.display_name, count: entry.total_item_count, icon: folderIcon(entry.display_name) }))
      : (fixedEntries[view] ?? []).map(([label, counted]) => ({ key: label, label, count: counted ? props.data.length : 0, icon: Folder }));
  const [chosenEntry, setChosenEntry] = useState<string | null>(null);
  const highlighted = view === 'mail' ? folder : chosenEntry;

  return (
    <div className="flex h-full flex-col overflow-hidden rounded-lg border border-slate-200 bg-white">
      <div role="tablist" className="flex gap-1 border-b border-slate-200 px-3 py-2">
        {subViews.map(([name, label]) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={view === name}
            onClick={() => chooseView(name)}
            className={`rounded px-3 py-1 text-sm ${view === name ? 'bg-blue-600 text-white' : 'text-slate-600 hover:bg-slate-100'}`}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="flex min-h-0 flex-1">
        <div className="w-48 shrink-0 overflow-y-auto border-r border-slate-200 p-2">
          <div className="mb-1 px-2 text-xs font-semibold uppercase text-slate-400">Folders</div>
          {view === 'mail' && foldersError !== '' && (
            <p role="alert" className="px-2 py-1 text-sm text-red-600">
              {foldersError}
            </p>
          )}
          {entries.map((entry) => (
            <button
              key={entry.key}
              type="button"
              onClick={() => (view === 'mail' ? setFolder(entry.key) : setChosenEntry(entry.key))}
              className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm ${
                highlighted === entry.key ? 'bg-blue-50 text-blue-700' : 'text-slate-700 hover:bg-slate-50'
              }`}
            >
              <entry.icon size={14} />
              <span className="flex-1 truncate">{entry.label}</span>
              {entry.count > 0 && <span className="text-xs text-slate-400">{entry.count}</span>}
            </button>
          ))}
        </div>
        <div className="flex w-96 shrink-0 flex-col border-r border-slate-200">
          <div className="border-b border-slate-200 px-3 py-2 text-sm font-semibold capitalize text-slate-700">{view}</div>
          <div className="flex-1 overflow-y-auto" onScroll={onScroll} data-testid="mail-list">
            {props.data.length === 0 && !props.loading && props.error === '' ? (
              <div className="p-4 text-center text-sm text-slate-400">No data found.</div>
            ) : (
              <table className="w-full table-fixed text-sm">
                <thead className="sticky top-0 bg-slate-50 text-left text-xs text-slate-500">
                  <tr>
                    <th className="w-8 px-2 py-1">
                      <Paperclip size={12} />
                    </th>
                    <th className="w-32 px-2 py-1">{fromColumn}</th>
                    <th className="px-2 py-1">{subjectColumn}</th>
                  </tr>
                </thead>
                <tbody>
                  {props.data.map((row) => (
                    <tr
                      key={row.id}
                      onClick={() => setChosenRow(row.id)}
                      className={`cursor-pointer border-b border-slate-100 ${shown === row ? 'bg-blue-50' : 'hover:bg-slate-50'}`}
                    >
                      <td className="px-2 py-1.5">
                        <RowIcon size={14} className="text-slate-400" />
                      </td>
                      <td className="truncate px-2 py-1.5 text-slate-600">{row.subtitle}</td>
                      <td className="truncate px-2 py-1.5 text-slate-800">{row.title}</td>
                    </tr>
                  ))}
                  {props.loadingMore && (
                    <tr>
                      <td colSpan={3} className="py-2 text-center">
                        <Loader2 size={14} className="inline animate-spin" />
                      </td>
                    </tr>
                  )}
                </tbody>
              </table>
            )}
          </div>
        </div>
        <ReadingPane row={shown} view={view} />
      </div>
    </div>
  );
}
