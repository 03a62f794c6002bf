import { AlertCircle, Check, FolderOpen, Loader2, Play, Upload, X } from 'lucide-react';
import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { primaryButton, secondaryButton } from '../../components/FooterBar';
import ModalDialog from '../../components/ModalDialog';
import { completionText, pbixRows, rowForEvent, taskOutcome, type FileRow } from '../../lib/bulkTask';
import { invoke, listen, type UnlistenFn } from '../../lib/ipc';
import type { MigrationReport, ProgressPayload } from '../../lib/liveRun';
import { buildAuthCredential, credential, type Side } from '../../lib/pageState';
import { openFile } from '../../lib/shell';

interface LogLine {
  time: string;
  msg: string;
  type: 'info' | 'error' | 'success';
}

// The task this dialog started: its events wait until the command's answer names its report.
interface Task {
  reportId: string | null;
  held: ProgressPayload[];
  sent: number[];
}

const sideName = (side: Side) => (side === 'source' ? 'Source' : 'Destination');

// Exports every Power BI report of a side into a folder, or imports chosen .pbix files, and
// follows the background task through its events and its report.
export default function PowerBiBulkDialog(props: { isOpen: boolean; onClose: () => void }) {
  const [side, setSide] = useState<Side>('dest');
  const [warning, setWarning] = useState<string | null>(null);
  const [rows, setRows] = useState<FileRow[]>([]);
  const [busy, setBusy] = useState(false);
  const [logs, setLogs] = useState<LogLine[]>([]);
  const task = useRef<Task | null>(null);
  const logEnd = useRef<HTMLDivElement>(null);

  const log = (msg: string, type: LogLine['type'] = 'info') =>
    setLogs((current) => [...current, { time: new Date().toLocaleTimeString(), msg, type }]);

  useEffect(() => {
    logEnd.current?.scrollIntoView({ behavior: 'smooth' });
  }, [logs]);

  useEffect(() => {
    if (!props.isOpen) return;
    let live = true;
    credential(side, 'AuthToken').then(
      (token) => live && setWarning(token === null ? `Please authenticate the ${sideName(side)} account from the side navigation first.` : null),
    );
    return () => {
      live = false;
    };
  }, [props.isOpen, side]);

  const finish = async () => {
    const current = task.current;
    if (current === null || current.reportId === null) return;
    const reports = await invoke<MigrationReport[]>('get_migration_reports');
    const report = reports.find((entry) => entry.id === current.reportId);
    if (!report || report.status === 'In Progress' || task.current !== current) return;
    task.current = null;
    setRows((before) => {
      const outcome = taskOutcome(report, before, current.sent);
      log(completionText(outcome), outcome.failed > 0 ? 'error' : 'success');
      return outcome.rows;
    });
    setBusy(false);
  };

  const follow = (payload: ProgressPayload) => {
    log(payload.status, payload.status.includes('Failed') ? 'error' : 'info');
    setRows((current) => rowForEvent(current, payload));
  };

  const onProgress = useEffectEvent((payload: ProgressPayload) => {
    const current = task.current;
    if (current === null) return;
    if (current.reportId === null) current.held.push(payload);
    else if (payload.report_id === current.reportId) follow(payload);
  });
  const onComplete = useEffectEvent(() => finish().catch((reason) => console.error(reason)));

  // The subscriptions live as long as the panel that holds the dialog.
  useEffect(() => {
    const stops: UnlistenFn[] = [];
    let live = true;
    (async () => {
      const progress = await listen<ProgressPayload>('migration-progress', (event) => onProgress(event.payload));
      const complete = await listen('migration-complete', () => onComplete());
      if (live) stops.push(progress, complete);
      else [progress, complete].forEach((stop) => stop());
    })();
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, []);

  // Starts one task: events are held until the answer names its report.
  const startTask = async (command: string, args: Record<string, unknown>, sent: number[]) => {
    const mine: Task = { reportId: null, held: [], sent };
    task.current = mine;
    try {
      mine.reportId = await invoke<string>(command, args);
    } catch (reason) {
      task.current = null;
      throw reason;
    }
    for (const payload of mine.held.splice(0)) if (payload.report_id === mine.reportId) follow(payload);
    // The task has started: a failed look at its report is no failure to start it.
    await finish().catch((reason) => console.error(reason));
  };

  const selectFiles = async () => {
    try {
      const answer = await openFile({ multiple: true, filters: [{ name: 'Power BI', extensions: ['pbix'] }] });
      setRows((current) => [...current, ...pbixRows(answer)]);
    } catch (reason) {
      console.error(reason);
    }
  };

  const exportToFolder = async () => {
    if ((await credential(side, 'AuthToken')) === null) {
      log('Authentication token missing. Export aborted.', 'error');
      return;
    }
    try {
      const folder = await openFile({ directory: true, multiple: false, title: 'Select folder to save Power BI reports' });
      if (folder === null || Array.isArray(folder)) return;
      setBusy(true);
      log(`Starting bulk export of reports to ${folder}...`);
      await startTask('export_powerbi_reports', { sourceAuth: await buildAuthCredential(side), saveDir: folder }, []);
    } catch (reason) {
      log(`Failed to start export: ${String(reason)}`, 'error');
      setBusy(false);
    }
  };

  const startUpload = async () => {
    if ((await credential(side, 'AuthToken')) === null) {
      log('Authentication token missing. Upload aborted.', 'error');
      return;
    }
    setBusy(true);
    log(`Starting bulk upload of ${rows.length} reports to ${sideName(side)} tenant...`);
    const sent = rows.flatMap((row, index) => (row.status === 'success' ? [] : [index]));
    // The rows as they were: an import that does not start leaves nothing uploading.
    const before = rows;
    try {
      setRows((current) => current.map((row) => (row.status === 'pending' ? { ...row, status: 'uploading' } : row)));
      await startTask('import_powerbi_reports', { destAuth: await buildAuthCredential(side), filePaths: sent.map((index) => rows[index].path) }, sent);
    } catch (reason) {
      setRows(before);
      log(`Failed to start upload: ${String(reason)}`, 'error');
      setBusy(false);
    }
  };

  const close = () => {
    if (!busy) props.onClose();
  };
  const colour = { info: 'text-slate-300', error: 'text-red-400', success: 'text-green-400' };

  return (
    <ModalDialog
      isOpen={props.isOpen}
      onClose={close}
      title="Power BI Bulk Export & Import"
      icon={<Upload size={16} className="text-blue-600" />}
      width="48rem"
      footer={
        <div className="flex w-full items-center justify-between">
          <span className="text-sm text-slate-500">{`${rows.length} file(s) selected`}</span>
          <div className="flex gap-2">
            <button type="button" disabled={busy} onClick={close} className={secondaryButton}>
              Cancel
            </button>
            <button type="button" disabled={busy || rows.length === 0 || warning !== null} onClick={startUpload} className={primaryButton}>
              {busy ? <Loader2 size={14} className="animate-spin" /> : <Play size={14} />}
              {busy ? 'Uploading...' : 'Start Upload'}
            </button>
          </div>
        </div>
      }
    >
      <div className="space-y-4">
        <div className="flex flex-wrap items-center gap-4">
          <div role="radiogroup" className="flex gap-4 text-sm">
            {(['source', 'dest'] as Side[]).map((value) => (
              <label key={value} className="flex items-center gap-1.5">
                <input type="radio" name="powerbi-side" checked={side === value} disabled={busy} onChange={() => setSide(value)} />
                {value === 'source' ? 'Source Account' : 'Destination Account'}
              </label>
            ))}
          </div>
          <div className="ml-auto flex gap-2">
            <button type="button" disabled={busy || warning !== null} onClick={exportToFolder} className={secondaryButton}>
              <FolderOpen size={14} /> Export to Folder
            </button>
            <button type="button" disabled={busy} onClick={selectFiles} className={secondaryButton}>
              <Upload size={14} /> Select File(s)
            </button>
          </div>
        </div>
        {warning !== null && (
          <p className="flex items-center gap-2 text-sm text-amber-700">
            <AlertCircle size={14} /> {warning}
          </p>
        )}
        <div className="max-h-56 overflow-y-auto rounded-md border border-slate-200">
          {rows.length === 0 ? (
            <p className="p-4 text-center text-sm text-slate-500">No .pbix files selected. Click Select File(s) to begin import.</p>
          ) : (
            <table className="w-full text-sm">
              <thead className="bg-slate-50 text-left text-xs text-slate-500">
                <tr>
                  <th className="px-3 py-2">File Name &amp; Path</th>
                  <th className="px-3 py-2">Status</th>
                  <th className="w-8" />
                </tr>
              </thead>
              <tbody>
                {rows.map((row, index) => (
                  <tr key={`${row.path}-${index}`} className="border-t border-slate-100">
                    <td className="px-3 py-2">
                      <div className="font-semibold text-slate-800">{row.name}</div>
                      <div className="truncate text-xs text-slate-500" title={row.path}>
                        {row.path}
                      </div>
                    </td>
                    <td className="px-3 py-2">
                      {row.status === 'pending' && 'Pending'}
                      {row.status === 'uploading' && (
                        <span className="inline-flex items-center gap-1">
                          <Loader2 size={12} className="animate-spin" /> Uploading
                        </span>
                      )}
                      {row.status === 'success' && (
                        <span className="inline-flex items-center gap-1 text-green-700">
                          <Check size={12} /> {row.message}
                        </span>
                      )}
                      {row.status === 'error' && (
                        <span className="inline-flex items-center gap-1 text-red-600" title={row.message}>
                          <X size={12} /> Failed
                        </span>
                      )}
                    </td>
                    <td className="px-2">
                      {!busy && (row.status === 'pending' || row.status === 'error') && (
                        <button
                          type="button"
                          aria-label={`Remove ${row.name}`}
                          onClick={() => setRows((current) => current.filter((_, at) => at !== index))}
                          className="rounded p-1 hover:bg-slate-100"
                        >
                          <X size={12} />
                        </button>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
        <div className="rounded-md bg-slate-900 p-3 font-mono text-xs">
          <div className="mb-2 flex items-center justify-between text-slate-400">
            <span>MIGRATION LOGS</span>
            {logs.length > 0 && !busy && (
              <button type="button" onClick={() => setLogs([])} className="text-slate-300 hover:text-white">
                Clear
              </button>
            )}
          </div>
          <div role="log" className="max-h-40 overflow-y-auto">
            {logs.length === 0 ? (
              <div className="text-slate-500">Waiting for operations to start...</div>
            ) : (
              logs.map((line, index) => (
                <div key={index} className={colour[line.type]}>
                  {`[${line.time}] ${line.msg}`}
                </div>
              ))
            )}
            <div ref={logEnd} />
          </div>
        </div>
      </div>
    </ModalDialog>
  );
}
