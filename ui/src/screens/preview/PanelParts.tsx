// The pieces the preview panels are made of: the notice box, the left column of entries, the
// empty line, a table, and the script download with its busy button.
import { AlertCircle, Download, Loader2 } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { secondaryButton } from '../../components/FooterBar';
import { invoke } from '../../lib/ipc';
import { message, saveFile } from '../../lib/shell';

export function Notice(props: { title?: ReactNode; children: ReactNode; tone?: 'blue' | 'amber'; aside?: ReactNode }) {
  const colours = props.tone === 'amber' ? 'border-amber-200 bg-amber-50 text-amber-900' : 'border-blue-200 bg-blue-50 text-blue-900';
  return (
    <div className={`mb-4 flex items-start gap-3 rounded-lg border p-4 text-sm ${colours}`}>
      <AlertCircle size={18} className="mt-0.5 shrink-0" />
      <div className="flex-1 space-y-2">
        {props.title && <div className="font-semibold">{props.title}</div>}
        {props.children}
      </div>
      {props.aside}
    </div>
  );
}

export interface SideEntry {
  key: string;
  label: string;
  count?: number;
  icon?: LucideIcon;
}

export function SideColumn(props: { heading: string; entries: SideEntry[]; chosen: string | null; onChoose?: (key: string) => void }) {
  return (
    <div className="w-52 shrink-0 overflow-y-auto border-r border-slate-200 p-2">
      <div className="mb-1 px-2 text-xs font-semibold uppercase text-slate-400">{props.heading}</div>
      {props.entries.map((entry) => (
        <button
          key={entry.key}
          type="button"
          onClick={() => props.onChoose?.(entry.key)}
          className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm ${
            props.chosen === entry.key ? 'bg-blue-50 text-blue-700' : 'text-slate-700 hover:bg-slate-50'
          }`}
        >
          {entry.icon && <entry.icon size={14} />}
          <span className="flex-1 truncate">{entry.label}</span>
          {entry.count !== undefined && entry.count > 0 && <span className="text-xs text-slate-400">{entry.count}</span>}
        </button>
      ))}
    </div>
  );
}

// The frame of a panel: its notice on top, then the left column beside the main area.
export function PanelFrame(props: { notice?: ReactNode; side?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex h-full flex-col overflow-y-auto">
      {props.notice}
      <div className="flex min-h-[20rem] flex-1 overflow-hidden rounded-lg border border-slate-200 bg-white">
        {props.side}
        <div className="min-w-0 flex-1 overflow-y-auto p-4">{props.children}</div>
      </div>
    </div>
  );
}

export function Heading(props: { children: ReactNode; icon?: LucideIcon }) {
  return (
    <h2 className="mb-3 flex items-center gap-2 text-base font-semibold text-slate-800">
      {props.icon && <props.icon size={18} className="text-slate-500" />}
      {props.children}
    </h2>
  );
}

// The line that says there is nothing: only when nothing is loading and no error is shown.
export function EmptyLine(props: { shown: boolean; text: string }) {
  if (!props.shown) return null;
  return <div className="p-6 text-center text-sm text-slate-500">{props.text}</div>;
}

export function Table(props: { columns: string[]; children: ReactNode }) {
  return (
    <table className="w-full text-sm">
      <thead className="bg-slate-50 text-left text-xs text-slate-500">
        <tr>
          {props.columns.map((column) => (
            <th key={column} className="px-3 py-2">
              {column}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>{props.children}</tbody>
    </table>
  );
}

export const cell = 'border-t border-slate-100 px-3 py-2';

export function Badge(props: { children: ReactNode; tone?: 'green' | 'slate' | 'amber' }) {
  const colours =
    props.tone === 'green' ? 'bg-green-100 text-green-700' : props.tone === 'amber' ? 'bg-amber-100 text-amber-800' : 'bg-slate-100 text-slate-600';
  return <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${colours}`}>{props.children}</span>;
}

export interface ScriptDownload {
  fileName: string;
  command: string;
  args?: () => Record<string, unknown>;
}

// A "Download Script" button: the save dialog proposes the file name, the core writes the script
// to the chosen path; the button reads "Downloading..." meanwhile. A message box then says where
// the script was saved (the core's answer names the whole path, also for a bare name typed in a
// browser) or why it was not.
export function ScriptButton(props: { script: ScriptDownload; label: string; disabled?: boolean; primary?: boolean }) {
  const [busy, setBusy] = useState(false);
  const download = async () => {
    const { script } = props;
    let path: string | null;
    try {
      path = await saveFile({ defaultPath: script.fileName, filters: [{ name: 'PowerShell Script', extensions: ['ps1'] }] });
    } catch (reason) {
      await fail(reason);
      return;
    }
    if (path === null) return;
    setBusy(true);
    let answer: { message: string };
    try {
      answer = await invoke<{ message: string }>(script.command, { ...(script.args?.() ?? {}), savePath: path });
    } catch (reason) {
      setBusy(false);
      await fail(reason);
      return;
    }
    setBusy(false);
    await message(answer.message);
  };
  const fail = (reason: unknown) => message(`Failed to export script: ${String(reason)}`);
  return (
    <button
      type="button"
      disabled={busy || props.disabled}
      onClick={download}
      className={props.primary ? 'flex items-center gap-1.5 rounded-md bg-blue-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-blue-700 disabled:opacity-50' : secondaryButton}
    >
      {busy ? <Loader2 size={14} className="animate-spin" /> : <Download size={14} />}
      {busy ? 'Downloading...' : props.label}
    </button>
  );
}
