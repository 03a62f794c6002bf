import { AlertTriangle, CheckCircle2, Loader2 } from 'lucide-react';
import { useMemo } from 'react';
import { secondaryButton } from './FooterBar';
import ModalDialog from './ModalDialog';
import { invoke } from '../lib/ipc';
import { useLatestAnswer } from '../lib/latestAnswer';
import { credential, isPersonal, storedMappedUsers } from '../lib/pageState';

interface AssessmentResult {
  source_id: string;
  source_email: string;
  dest_id: string;
  dest_email: string;
  item_count: number;
  total_size_mb: number;
  status: string;
  message: string;
}

// The message of a row with nothing to add to its status; any other message says why a figure is
// what it is (an error, or a count the service did not report) and is shown under the status.
const readyMessage = 'Ready for migration';

async function assess(workload: string): Promise<AssessmentResult[]> {
  const sourceToken = await credential('source', 'AuthToken');
  const destToken = (await credential('dest', 'AuthToken')) ?? sourceToken;
  const mappings = storedMappedUsers();
  if (mappings.length === 0) throw 'Error: No mapped users found to assess.';
  return invoke<AssessmentResult[]>('run_pre_migration_assessment', {
    workload,
    mappings,
    sourceToken,
    destToken,
    sourceIsPersonal: isPersonal('source'),
    destIsPersonal: isPersonal('dest'),
  });
}

// Item counts, sizes and readiness of every mapping, asked afresh on each opening.
export default function PreMigrationAssessmentDialog(props: { isOpen: boolean; onClose: () => void; workload: string }) {
  // Each opening asks afresh; closing drops an answer still on its way.
  const request = useMemo(() => (props.isOpen ? { workload: props.workload } : null), [props.isOpen, props.workload]);
  const assessment = useLatestAnswer(request, (asked) => assess(asked.workload));
  const running = assessment.waiting;
  const error = assessment.error;
  const rows = assessment.value ?? [];

  return (
    <ModalDialog
      isOpen={props.isOpen}
      onClose={props.onClose}
      title="Pre-Migration Assessment"
      width="700px"
      footer={
        <button type="button" onClick={props.onClose} className={secondaryButton}>
          Close
        </button>
      }
    >
      <div className="max-h-[70vh] overflow-y-auto">
        <p className="mb-4 text-sm text-slate-500">{`Analyzing readiness for ${props.workload.replace('_', ' ')} migration`}</p>
        {running ? (
          <div className="flex flex-col items-center gap-2 py-8 text-center">
            <Loader2 size={28} className="animate-spin text-blue-600" />
            <div className="font-semibold text-slate-800">Running Assessment...</div>
            <div className="text-sm text-slate-500">Contacting Microsoft Graph APIs to calculate sizes and permissions.</div>
          </div>
        ) : error !== null ? (
          <div role="alert" className="flex flex-col items-center gap-2 py-6 text-center">
            <AlertTriangle size={28} className="text-red-600" />
            <div className="font-semibold text-slate-800">Assessment Failed</div>
            <div className="whitespace-pre-wrap break-words text-sm text-red-600">{error}</div>
          </div>
        ) : (
          <>
            <p className="mb-3 flex items-center gap-2 text-sm text-green-700">
              <CheckCircle2 size={16} /> Assessment complete. Review the readiness status below.
            </p>
            <table className="w-full text-sm">
              <thead className="bg-slate-50 text-left text-xs text-slate-500">
                <tr>
                  {['Source User', 'Destination', 'Items', 'Size (MB)', 'Status'].map((column) => (
                    <th key={column} className="px-3 py-2">
                      {column}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.map((row, index) => (
                  <tr key={`${row.source_id}-${index}`} className="border-t border-slate-100">
                    <td className="px-3 py-2">{row.source_email || row.source_id}</td>
                    <td className="px-3 py-2">{row.dest_email || row.dest_id}</td>
                    <td className="px-3 py-2">{row.item_count.toLocaleString()}</td>
                    <td className="px-3 py-2">{row.total_size_mb.toFixed(2)}</td>
                    <td className="px-3 py-2">
                      <span className={row.status === 'Ready' ? 'text-green-700' : 'text-red-600'}>{row.status}</span>
                      {row.message !== '' && row.message !== readyMessage && <div className="text-xs text-slate-500">{row.message}</div>}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
      </div>
    </ModalDialog>
  );
}
