import confetti from 'canvas-confetti';
import { AlertTriangle, ArrowLeft, CheckCircle2, Loader2 } from 'lucide-react';
import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import FooterBar, { primaryButton, secondaryButton } from '../components/FooterBar';
import { invoke, listen, onReconnect, type UnlistenFn } from '../lib/ipc';
import { endKind, outcomeText, runOutcome, type MigrationReport, type ProgressPayload, type RunningMigration } from '../lib/liveRun';
import { buildAuthCredential, credential, isPersonal, isSameTenant, local, storedMappedUsers, workloadKey } from '../lib/pageState';

const confettiColours = ['#26ccff', '#a25afd', '#ff5e7e', '#88ff5a', '#fcff42', '#ffa62d', '#ff36ff'];

function burst() {
  const shared = { particleCount: 30, spread: 65, colors: confettiColours };
  confetti({ ...shared, angle: 60, origin: { x: 0, y: 1 } });
  confetti({ ...shared, angle: 120, origin: { x: 1, y: 1 } });
}

type End = { kind: 'success' } | { kind: 'errors' | 'action'; text: string };

// Route "/screen4": starts the run when opened by "Start Migration", else follows the run that
// is going on, and shows its progress and its end as the run's reports tell it.
export default function LiveMigrationScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const [progress, setProgress] = useState(0);
  const [status, setStatus] = useState('Initializing Migration Engine...');
  const [item, setItem] = useState('');
  const [user, setUser] = useState('');
  const [end, setEnd] = useState<End | null>(null);
  const [idle, setIdle] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The one-shot marker of "Start Migration", read once per opening.
  const startRequested = useRef((location.state as { start?: boolean } | null)?.start === true);
  // The marker is used up: a reload, Back or Forward opens the screen to follow, not to start.
  const consumeStartMarker = useEffectEvent(() => {
    navigate(location.pathname, { replace: true, state: null });
    startRequested.current = false;
  });

  // Once per opening of the screen: starts the run or follows the one going on.
  useEffect(() => {
    let live = true;
    let runId: string | null = null;
    let ended = false;
    const reportIds = new Set<string>();
    const stops: UnlistenFn[] = [];

    const showEnd = async () => {
      const reports = await invoke<MigrationReport[]>('get_migration_reports');
      if (!live || ended) return;
      ended = true;
      if (runId !== null) reportIds.add(runId);
      const outcome = runOutcome(reports, reportIds);
      const kind = endKind(outcome);
      setProgress(100);
      setItem('');
      if (kind === 'success') {
        setStatus('All selected items have been successfully migrated.');
        setEnd({ kind });
        burst();
      } else {
        setEnd({ kind, text: outcomeText(outcome) });
      }
    };

    // The end is shown only once the core no longer runs this run.
    const checkRunning = async () => {
      const running = await invoke<RunningMigration | null>('get_running_migration');
      if (!live || ended) return;
      if (running !== null && (runId === null || running.run_id === runId)) {
        runId = running.run_id;
        for (const id of running.report_ids) reportIds.add(id);
        return;
      }
      if (runId === null) {
        setIdle(true);
        return;
      }
      await showEnd();
    };
    const fail = (reason: unknown) => live && setError(String(reason));

    const start = async () => {
      const sameTenant = isSameTenant();
      const sourceAuth = await buildAuthCredential('source');
      const destAuth = sameTenant ? sourceAuth : await buildAuthCredential('dest');
      const workload = workloadKey();
      const config = JSON.parse(local.get('migrationConfig') ?? '{}') as unknown;
      const mappings = storedMappedUsers();
      if (mappings.length === 0) throw 'Error: No users mapped for migration.';
      const sourceOutlookToken = await credential('source', 'OutlookToken');
      const sourceIsPersonal = isPersonal('source');
      return {
        workload,
        mappings,
        config,
        sourceAuth,
        destAuth,
        sourceOutlookToken,
        destOutlookToken: sameTenant ? sourceOutlookToken : await credential('dest', 'OutlookToken'),
        sourceIsPersonal,
        destIsPersonal: sameTenant ? sourceIsPersonal : isPersonal('dest'),
      };
    };

    const run = async () => {
      const starting = startRequested.current;
      const args = starting ? await start() : null;
      stops.push(
        await listen<ProgressPayload>('migration-progress', (event) => {
          const payload = event.payload;
          if (!live || ended) return;
          // Events of the Power BI tasks carry only a report id; events of a run its run id.
          if (payload.run_id === undefined) {
            if (!starting || payload.report_id !== undefined) return;
          } else {
            if (runId === null && starting) runId = payload.run_id;
            if (payload.run_id !== runId) return;
          }
          if (payload.report_id !== undefined) reportIds.add(payload.report_id);
          setIdle(false);
          setProgress(payload.progress);
          setStatus(payload.status);
          setItem(payload.item_migrated);
          setUser(payload.user);
        }),
      );
      if (args === null) {
        // Following a run: its end is known from the core, asked again on every completion and
        // whenever the event stream had a gap.
        stops.push(await listen('migration-complete', () => checkRunning().catch(fail)));
        stops.push(onReconnect(() => checkRunning().catch(fail)));
        await checkRunning();
        return;
      }
      // Reports that exist before the start are not this run's; the call answers once the
      // whole run has ended, and the reports of its workload added meanwhile are the run's.
      const before = new Set((await invoke<MigrationReport[]>('get_migration_reports')).map((report) => report.id));
      const call = invoke('start_migration', args);
      consumeStartMarker();
      await call;
      const reports = await invoke<MigrationReport[]>('get_migration_reports');
      for (const report of reports) {
        if (!before.has(report.id) && report.workload === args.workload) reportIds.add(report.id);
      }
      await showEnd();
    };
    run().catch(fail);
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, []);

  const done = end !== null;
  const titles = { success: 'Migration Completed Successfully!', errors: 'Migration Completed with Errors', action: 'Migration Completed — Action Required' };
  const title = end === null ? 'Migration in Progress...' : titles[end.kind];

  return (
    <div className="flex h-full flex-col">
      <div className="border-b border-slate-200 bg-white px-6 py-4">
        <h1 className="text-xl font-bold text-slate-900">Live Migration</h1>
        <p className="text-sm text-slate-500">Migration process is currently running based on your settings.</p>
      </div>
      <div className="flex flex-1 items-center justify-center overflow-y-auto p-6">
        <div className="w-full max-w-xl rounded-xl border border-slate-200 bg-white p-8 text-center shadow-sm">
          {error !== null ? (
            <div className="flex flex-col items-center gap-2">
              <AlertTriangle size={40} className="text-red-600" />
              <h2 className="text-lg font-semibold text-slate-900">Migration Failed</h2>
              <p className="break-words text-sm text-red-600">{error}</p>
            </div>
          ) : idle ? (
            <p className="text-sm text-slate-600">No migration is running.</p>
          ) : (
            <div className="flex flex-col items-center gap-3">
              {end?.kind === 'success' ? (
                <CheckCircle2 size={44} className="text-green-600" />
              ) : end !== null ? (
                <AlertTriangle size={44} className="text-amber-500" />
              ) : (
                <Loader2 size={44} className="animate-spin text-blue-600" />
              )}
              <h2 className="text-lg font-semibold text-slate-900">{title}</h2>
              <p className="text-sm text-slate-600">{end !== null && end.kind !== 'success' ? end.text : status}</p>
              {!done && user !== '' && (
                <div className="w-full rounded-md bg-slate-50 p-3 text-left text-xs text-slate-600">
                  <div>
                    <b>User:</b> {user}
                  </div>
                  <div className="truncate">
                    <b>Processing:</b> {item}
                  </div>
                </div>
              )}
              <div className="h-2.5 w-full overflow-hidden rounded-full bg-slate-100">
                <div
                  role="progressbar"
                  aria-valuenow={progress}
                  className={`h-full ${end === null ? 'bg-blue-600' : end.kind === 'success' ? 'bg-green-500' : 'bg-amber-500'}`}
                  style={{ width: `${Math.max(0, Math.min(100, progress))}%` }}
                />
              </div>
              <div className="text-sm font-semibold text-slate-700">{`${Math.floor(progress)}%`}</div>
            </div>
          )}
        </div>
      </div>
      <FooterBar
        left={
          <button type="button" onClick={() => navigate('/screen3')} className={secondaryButton}>
            <ArrowLeft size={14} />
            {' Back'}
          </button>
        }
        right={
          <button type="button" disabled={!done} onClick={() => navigate('/reports')} className={primaryButton}>
            View Full Report
          </button>
        }
      />
    </div>
  );
}
