import { Download, Loader2 } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { invoke } from '../../lib/ipc';
import { buildAuthCredential } from '../../lib/pageState';
import { message } from '../../lib/shell';
import { cell, EmptyLine, Table } from './PanelParts';
import type { PanelProps } from './panelProps';

// A table of exportable items (reports, flows, apps) with a "Download" button per row. The core
// writes each export itself; these services take tokens of their own, made from the source's
// sign-in that goes with the call.
export default function RowExportTable(props: {
  panel: PanelProps;
  nameColumn: string;
  icon: LucideIcon;
  command: string;
  empty: string;
  failurePrefix: string;
}) {
  const [exporting, setExporting] = useState<string | null>(null);
  const { panel } = props;
  const download = async (id: string, name: string) => {
    setExporting(id);
    try {
      const sourceAuth = await buildAuthCredential('source');
      await invoke(props.command, { id, name, token: panel.token, sourceAuth });
    } catch (reason) {
      await message(`${props.failurePrefix}${String(reason)}`);
    } finally {
      setExporting(null);
    }
  };
  return (
    <>
      <EmptyLine shown={panel.data.length === 0 && !panel.loading && panel.error === ''} text={props.empty} />
      {panel.data.length > 0 && (
        <Table columns={[props.nameColumn, 'Details', 'Action']}>
          {panel.data.map((row, index) => (
            <tr key={`${row.id}-${index}`}>
              <td className={cell}>
                <span className="inline-flex items-center gap-2">
                  <props.icon size={14} className="text-slate-500" />
                  {row.title}
                </span>
              </td>
              <td className={cell}>{row.subtitle}</td>
              <td className={cell}>
                <button
                  type="button"
                  aria-label={`Download ${row.title}`}
                  disabled={exporting === row.id}
                  onClick={() => download(row.id, row.title)}
                  className="inline-flex items-center gap-1 rounded border border-slate-300 px-2 py-1 text-xs hover:bg-slate-50 disabled:opacity-50"
                >
                  {exporting === row.id ? <Loader2 size={12} className="animate-spin" /> : <Download size={12} />}
                  Download
                </button>
              </td>
            </tr>
          ))}
        </Table>
      )}
    </>
  );
}
