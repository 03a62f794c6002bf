import { ArrowRight, CheckCircle2, Loader2 } from 'lucide-react';
import { secondaryButton } from '../../components/FooterBar';
import { chosenWorkload } from '../../lib/pageState';
import { accentClasses, genericCard, workloadCards } from '../../lib/workloads';
import type { WorkloadStats } from './workloadStats';

function Figure(props: { caption: string; value: string | undefined; loading: boolean }) {
  return (
    <div>
      <div className="text-[10px] font-semibold uppercase tracking-wider text-slate-400">{props.caption}</div>
      <div className="text-sm font-semibold text-slate-800">
        {props.loading ? <Loader2 size={14} className="animate-spin" aria-label="Loading" /> : (props.value ?? 'Unknown')}
      </div>
    </div>
  );
}

// The destination's view of the run ahead: from source to destination, and the chosen workload
// with its figures at the source.
function DestinationSummary(props: { stats: WorkloadStats | null; statsLoading: boolean }) {
  const workload = chosenWorkload();
  const card = (workload !== null && workloadCards[workload]) || genericCard;
  return (
    <div className="my-2 w-full space-y-3 text-left">
      <div className="rounded-lg border border-slate-200 p-3">
        <div className="mb-2 text-[10px] font-semibold uppercase tracking-wider text-slate-400">Migration Path</div>
        <div className="flex items-center justify-between gap-2 text-xs text-slate-600">
          <span className="flex items-center gap-1.5"><img src="office365.svg" alt="" className="h-6 w-6" />Source</span>
          <span className="relative flex-1 border-t-2 border-dashed border-slate-300">
            <ArrowRight size={14} className="absolute -right-2 -top-2 text-slate-400" />
          </span>
          <span className="flex items-center gap-1.5"><img src="office365.svg" alt="" className="h-6 w-6" />Destination</span>
        </div>
      </div>
      <div className="rounded-lg border border-slate-200 p-3">
        <div className="text-[10px] font-semibold uppercase tracking-wider text-slate-400">Data to Migrate</div>
        <div className={`mb-2 font-semibold ${accentClasses[card.colour].text}`}>{card.name}</div>
        <div className="grid grid-cols-2 gap-2">
          <Figure caption="Quantity" value={props.stats?.items} loading={props.statsLoading} />
          <Figure caption="Est. Size" value={props.stats?.size} loading={props.statsLoading} />
        </div>
      </div>
    </div>
  );
}

// A connected side: the confirmation, on the destination's screen the run ahead, and Sign Out.
export default function ConnectedCard(props: {
  source: boolean;
  stats: WorkloadStats | null;
  statsLoading: boolean;
  onSignOut: () => void;
}) {
  return (
    <div className="flex flex-col items-center gap-2 text-center">
      <CheckCircle2 size={40} className="text-green-600" />
      <div className="text-lg font-semibold text-slate-900">Successfully Connected</div>
      <p className="text-sm text-slate-500">
        {props.source
          ? 'Your Source Microsoft 365 environment is authenticated and ready.'
          : 'Destination environment is ready for migration.'}
      </p>
      {!props.source && <DestinationSummary stats={props.stats} statsLoading={props.statsLoading} />}
      <button type="button" onClick={props.onSignOut} className={`${secondaryButton} w-full justify-center`}>
        Sign Out
      </button>
    </div>
  );
}
