import { AlertTriangle, CheckCircle2, Clock, Download, Folder, RefreshCw, X, XCircle } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { downloadText } from '../lib/download';
import { invoke } from '../lib/ipc';
import type { MigrationReport } from '../lib/liveRun';
import { usePolling } from '../lib/polling';
import { countStatus, groupOf, reportGroups } from '../lib/reportGroups';
import { reportCsv, reportFileName, type LogEntry } from '../lib/reportCsv';

type View = 'overview' | 'validation' | 'permissions';

function statusColour(status: string): string {
  if (status === 'Completed') return 'text-green-600';
  if (status === 'Failed') return 'text-red-600';
  return 'text-amber-600';
}

function StatusText({ report }: { report: MigrationReport }) {
  const failed = countStatus(report, 'Failed');
  return (
    <span>
      <span className={`font-medium ${statusColour(report.status)}`}>{report.status}</span>
      {failed > 0 && <span className="text-red-600">{` (${failed} failed)`}</span>}
    </span>
  );
}

function LogStatus({ status }: { status: string }) {
  if (status === 'Migrated')
    return (
      <span className="flex items-center gap-1 text-green-600">
        <CheckCircle2 size={14} /> {status}
      </span>
    );
  if (status === 'Failed')
    return (
      <span className="flex items-center gap-1 text-red-600">
        <XCircle size={14} /> {status}
      </span>
    );
  if (status === 'Pending')
    return (
      <span className="flex items-center gap-1 text-amber-600">
        <Clock size={14} /> {status}
      </span>
    );
  return <span className="text-amber-600">{status}</span>;
}

function Box(props: { title: string; children: React.ReactNode; extra?: React.ReactNode }) {
  return (
    <section className="rounded-lg border border-slate-200 p-4">
      <div className="mb-2 flex items-center justify-between">
        <h3 className="text-sm font-semibold text-slate-800">{props.title}</h3>
        {props.extra}
      </div>
      {props.children}
    </section>
  );
}

function Pair({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div>
      <div className="text-xs text-slate-500">{label}</div>
      <div className="text-sm text-slate-800">{children}</div>
    </div>
  );
}

function ReportDetailView({ report, onClose }: { report: MigrationReport; onClose: () => void }) {
  const logs = report.logs ?? [];
  const config = report.config ?? null;
  const items = Array.isArray(config?.itemsToMigrate) ? (config.itemsToMigrate as string[]) : [];
  const download = () => {
    if (!report.logs) return;
    downloadText(reportFileName(report.mapping), reportCsv(report.logs), 'text/csv;charset=utf-8').catch((reason) =>
      console.error(reason),
    );
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/50 p-6 backdrop-blur-sm">
      <div role="dialog" aria-label="Detailed Migration Report" className="flex max-h-full w-full max-w-4xl flex-col rounded-xl bg-white shadow-2xl">
        <div className="flex items-center gap-3 border-b border-slate-200 px-5 py-3">
          <div className="flex-1">
            <h2 className="font-semibold text-slate-900">Detailed Migration Report</h2>
            <p className="text-xs text-slate-500">{report.mapping}</p>
          </div>
          <button type="button" onClick={download} className="flex items-center gap-1.5 rounded-md bg-blue-600 px-3 py-1.5 text-sm text-white">
            <Download size={14} />
            {' Download CSV'}
          </button>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-slate-100">
            <X size={16} />
          </button>
        </div>
        <div className="space-y-4 overflow-y-auto p-5">
          <div className="grid grid-cols-2 gap-4">
            <Box title="Overview">
              <div className="grid grid-cols-2 gap-3">
                <Pair label="Status">
                  <StatusText report={report} />
                </Pair>
                <Pair label="Account Type">{`${report.source_type ?? ''} ➔ ${report.dest_type ?? ''}`}</Pair>
                <Pair label="Duration">{report.duration}</Pair>
                <Pair label="Items Migrated">{countStatus(report, 'Migrated')}</Pair>
              </div>
            </Box>
            <Box title="Migration Settings Used">
              {config ? (
                <div className="grid grid-cols-2 gap-3">
                  <Pair label="Delta Migration">{config.deltaMigration === true ? 'Yes' : 'No'}</Pair>
                  <Pair label="Concurrent Threads">{String(config.concurrentThreads ?? '')}</Pair>
                  <Pair label="Date Range Filter">
                    {typeof config.dateFrom === 'string' && config.dateFrom !== ''
                      ? `${config.dateFrom} to ${String(config.dateTo ?? '')}`
                      : 'None'}
                  </Pair>
                  <Pair label="Items Migrated">{items.length > 0 ? items.join(', ') : 'All'}</Pair>
                </div>
              ) : (
                <p className="text-sm text-slate-500">Configuration details not available.</p>
              )}
            </Box>
          </div>
          <Box title="Detailed Item Logs" extra={<span className="text-xs text-slate-500">{`${logs.length} Events`}</span>}>
            {logs.length === 0 ? (
              <p className="text-sm text-slate-500">No logs available yet for this migration.</p>
            ) : (
              <div className="max-h-[400px] overflow-y-auto">
                <table className="w-full table-fixed text-sm">
                  <thead className="sticky top-0 bg-slate-50 text-left text-xs text-slate-500">
                    <tr>
                      <th className="w-28 px-2 py-1">Type</th>
                      <th className="px-2 py-1">Name / Subject</th>
                      <th className="w-28 px-2 py-1">Status</th>
                      <th className="px-2 py-1">Details</th>
                    </tr>
                  </thead>
                  <tbody>
                    {logs.map((entry, index) => (
                      <tr key={index} className="border-t border-slate-100">
                        <td className="px-2 py-1">{entry.item_type}</td>
                        <td className="truncate px-2 py-1" title={entry.item_name ?? ''}>
                          {entry.item_name}
                        </td>
                        <td className="px-2 py-1">
                          <LogStatus status={entry.status ?? ''} />
                        </td>
                        <td className="px-2 py-1">
                          {entry.error_message ? <span className="text-red-600">{entry.error_message}</span> : '-'}
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            )}
          </Box>
        </div>
      </div>
    </div>
  );
}

// Whether the core's report list reaches its file, and why not.
interface SaveStatus {
  saving: boolean;
  problem: string | null;
}

interface MappedEntry extends LogEntry {
  mapping: string;
}

// Route "/reports": the reports the core keeps, refreshed every 3 seconds, by workload.
export default function ReportsScreen() {
  const navigate = useNavigate();
  const [reports, setReports] = useState<MigrationReport[]>([]);
  const [group, setGroup] = useState('mailboxes');
  const [view, setView] = useState<View>('overview');
  const [detail, setDetail] = useState<MigrationReport | null>(null);
  const [saveStatus, setSaveStatus] = useState<SaveStatus>({ saving: true, problem: null });

  // The list and whether it is saved, asked again 3 s after each answer.
  usePolling(
    () =>
      Promise.all([
        invoke<SaveStatus>('get_report_save_status')
          .then(setSaveStatus)
          .catch((reason) => console.error(reason)),
        invoke<MigrationReport[]>('get_migration_reports')
          .then((list) => setReports([...list].reverse()))
          .catch((reason) => console.error('Failed to fetch reports', reason)),
      ]),
    3000,
  );

  const current = reportGroups.find((entry) => entry.key === group) ?? reportGroups[0];
  const listed = reports.filter((report) => groupOf(report) === group);
  const entries: MappedEntry[] = listed.flatMap((report) => (report.logs ?? []).map((entry) => ({ ...entry, mapping: report.mapping })));
  const failures = entries.filter((entry) => entry.status === 'Failed' || entry.status === 'Warning');
  const permissions = entries.filter((entry) => {
    const type = (entry.item_type ?? '').toLowerCase();
    return type.includes('permission') || type.includes('rule');
  });
  const viewButton = (key: View, label: string) => (
    <button
      key={key}
      type="button"
      onClick={() => setView(key)}
      className={`rounded-md px-3 py-1.5 text-sm ${view === key ? 'bg-blue-600 text-white' : 'text-slate-600 hover:bg-slate-100'}`}
    >
      {label}
    </button>
  );
  const empty = (text: string) => <p className="p-6 text-center text-sm text-slate-500">{text}</p>;
  const th = 'px-3 py-2';

  return (
    <div className="flex h-full flex-col">
      <div className="border-b border-slate-200 bg-white px-6 py-4">
        <h1 className="text-xl font-bold text-slate-900">Reports &amp; Logs</h1>
        <p className="text-sm text-slate-500">View detailed reports for export and migration jobs.</p>
      </div>
      {!saveStatus.saving && (
        <div role="alert" className="mx-6 mt-4 flex items-start gap-2 rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700">
          <AlertTriangle size={16} className="mt-0.5 shrink-0" />
          {`Reports are not being saved: ${saveStatus.problem ?? 'the report file cannot be written'}. They are kept only until Halvora is closed.`}
        </div>
      )}
      <div className="flex min-h-0 flex-1 gap-4 p-6">
        <div className="w-52 shrink-0 overflow-y-auto rounded-lg border border-slate-200 bg-white p-2">
          <div className="mb-1 px-2 text-xs font-semibold uppercase text-slate-400">Select Workload</div>
          {reportGroups.map((entry) => (
            <button
              key={entry.key}
              type="button"
              onClick={() => setGroup(entry.key)}
              aria-current={entry.key === group ? 'true' : undefined}
              className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm ${
                entry.key === group ? 'bg-blue-50 font-medium text-blue-700' : 'text-slate-700 hover:bg-slate-50'
              }`}
            >
              {entry.picture ? (
                <img src={entry.picture} alt="" className="h-4 w-4" />
              ) : entry.key === 'coexistence' ? (
                <RefreshCw size={14} className="text-yellow-500" />
              ) : (
                <Folder size={14} className="text-slate-400" />
              )}
              {entry.label}
            </button>
          ))}
        </div>
        <div className="flex min-w-0 flex-1 flex-col rounded-lg border border-slate-200 bg-white">
          <div className="flex items-center justify-between border-b border-slate-200 px-4 py-2">
            <h2 className="font-semibold text-slate-800">{`${current.label} - Reports`}</h2>
            <div className="flex gap-1">
              {viewButton('overview', 'Overview')}
              {viewButton('validation', 'Item-Level Validation')}
              {viewButton('permissions', 'Permissions Matrix')}
            </div>
          </div>
          <div className="flex-1 overflow-y-auto">
            {view === 'overview' &&
              (listed.length === 0 ? (
                empty('No migration reports available for this workload.')
              ) : (
                <table className="w-full text-sm">
                  <thead className="bg-slate-50 text-left text-xs text-slate-500">
                    <tr>
                      <th className={th}>Name / Mapping</th>
                      <th className={th}>Account Type</th>
                      <th className={th}>Items Count</th>
                      <th className={th}>Status</th>
                      <th className={th}>Duration</th>
                    </tr>
                  </thead>
                  <tbody>
                    {listed.map((report) => (
                      <tr
                        key={report.id}
                        onClick={() => (report.status === 'In Progress' ? navigate('/screen4') : setDetail(report))}
                        className="cursor-pointer border-t border-slate-100 hover:bg-slate-50"
                      >
                        <td className={th}>{report.mapping}</td>
                        <td className={th}>{`${report.source_type ?? ''} ➔ ${report.dest_type ?? ''}`}</td>
                        <td className={th}>{report.items_count}</td>
                        <td className={th}>
                          <StatusText report={report} />
                        </td>
                        <td className={th}>{report.duration}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              ))}
            {view === 'validation' &&
              (failures.length === 0 ? (
                empty('No item-level validation issues found for this workload.')
              ) : (
                <table className="w-full table-fixed text-sm">
                  <thead className="bg-slate-50 text-left text-xs text-slate-500">
                    <tr>
                      <th className={th}>Mapping</th>
                      <th className={th}>Item Name</th>
                      <th className={th}>Type</th>
                      <th className={th}>Error Context</th>
                    </tr>
                  </thead>
                  <tbody>
                    {failures.map((entry, index) => (
                      <tr key={index} className="border-t border-slate-100">
                        <td className={th}>{entry.mapping}</td>
                        <td className={th}>{entry.item_name}</td>
                        <td className={th}>{entry.item_type}</td>
                        <td className={`${th} truncate text-red-600`} title={entry.error_message || 'Failed'}>
                          {entry.error_message || 'Failed'}
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              ))}
            {view === 'permissions' &&
              (permissions.length === 0 ? (
                empty('No permission logs found for this workload.')
              ) : (
                <table className="w-full table-fixed text-sm">
                  <thead className="bg-slate-50 text-left text-xs text-slate-500">
                    <tr>
                      <th className={th}>Mapping</th>
                      <th className={th}>Identity / Rule</th>
                      <th className={th}>Status</th>
                      <th className={th}>Details</th>
                    </tr>
                  </thead>
                  <tbody>
                    {permissions.map((entry, index) => (
                      <tr key={index} className="border-t border-slate-100">
                        <td className={th}>{entry.mapping}</td>
                        <td className={th}>{entry.item_name}</td>
                        <td className={`${th} ${entry.status === 'Migrated' ? 'text-green-600' : 'text-amber-600'}`}>{entry.status}</td>
                        <td className={`${th} truncate`} title={entry.error_message || '-'}>
                          {entry.error_message || '-'}
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              ))}
          </div>
        </div>
      </div>
      {detail && <ReportDetailView report={detail} onClose={() => setDetail(null)} />}
    </div>
  );
}
