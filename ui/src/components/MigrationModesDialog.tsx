import { ArrowLeftRight, Info, RefreshCcw } from 'lucide-react';
import type { ReactNode } from 'react';
import ModalDialog from './ModalDialog';

function Panel(props: { title: string; icon: ReactNode; lead: ReactNode; points: ReactNode[] }) {
  return (
    <div className="rounded-lg border border-slate-200 p-4">
      <div className="mb-2 flex items-center gap-2 font-semibold text-slate-800">
        {props.icon}
        {props.title}
      </div>
      <p className="mb-2 text-sm text-slate-600">{props.lead}</p>
      <ul className="list-disc space-y-1 pl-5 text-sm text-slate-600">
        {props.points.map((point, index) => (
          <li key={index}>{point}</li>
        ))}
      </ul>
    </div>
  );
}

// Explains the two tenant modes of the source screen.
export default function MigrationModesDialog(props: { isOpen: boolean; onClose: () => void }) {
  return (
    <ModalDialog
      isOpen={props.isOpen}
      onClose={props.onClose}
      title="Migration Modes Explained"
      width="32rem"
      icon={<Info size={18} className="text-blue-600" />}
      footer={
        <button type="button" onClick={props.onClose} className="rounded-md bg-blue-600 px-4 py-1.5 text-sm text-white">
          Understood
        </button>
      }
    >
      <div className="space-y-3">
        <Panel
          title="Cross-Tenant Migration"
          icon={<ArrowLeftRight size={16} className="text-blue-600" />}
          lead="Move data from one company's Microsoft 365 account (Source) to a completely different company's account (Destination)."
          points={[
            'Used for Mergers, Acquisitions, or splitting companies.',
            <>Requires authentication for <b>two different</b> admin accounts.</>,
            'Data is physically moved across different Microsoft regions or organizations.',
          ]}
        />
        <Panel
          title="Same-Tenant Restructuring"
          icon={<RefreshCcw size={16} className="text-emerald-600" />}
          lead={<>Move or reorganize data within your <b>own</b> company's Microsoft 365 account.</>}
          points={[
            'Used for internal restructuring, moving users between departments, or archiving.',
            <>Requires authentication for only <b>one</b> admin account (Source and Destination are the same).</>,
            'Faster processing as data never leaves your organization.',
          ]}
        />
      </div>
    </ModalDialog>
  );
}
