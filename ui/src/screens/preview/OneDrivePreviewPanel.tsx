import { ChevronDown, ChevronRight, Clock, Cloud, HardDrive, Loader2, Share2 } from 'lucide-react';
import { Fragment, useEffect, useState } from 'react';
import { sizeText } from '../../lib/format';
import { invoke } from '../../lib/ipc';
import { credential } from '../../lib/pageState';
import { localDateTime, splitRows } from '../../lib/previewRows';
import { cell, EmptyLine, Heading, PanelFrame, SideColumn, Table } from './PanelParts';
import type { PanelProps, PreviewItem, PreviewPage } from './panelProps';

const subViews = [
  { key: 'files', label: 'My Files', icon: HardDrive },
  { key: 'recent', label: 'Recent', icon: Clock },
  { key: 'shared', label: 'Shared with me', icon: Share2 },
  { key: 'cloud', label: 'Cloud Storage', icon: Cloud },
];

interface Folder {
  expanded: boolean;
  loading: boolean;
  children?: PreviewItem[];
  error?: string;
}

const closedFolder: Folder = { expanded: false, loading: false };

// OneDrive: the files as a tree whose folders are listed when first opened.
export default function OneDrivePreviewPanel(props: PanelProps) {
  const [view, setView] = useState('files');
  const [folders, setFolders] = useState<Record<string, Folder>>({});
  const { onSubWorkloadChange } = props;
  useEffect(() => {
    onSubWorkloadChange(view);
  }, [view, onSubWorkloadChange]);

  const update = (id: string, change: Partial<Folder>) =>
    setFolders((current) => ({ ...current, [id]: { ...closedFolder, ...current[id], ...change } }));

  const toggle = async (row: PreviewItem) => {
    const folder = folders[row.id];
    if (folder?.expanded) {
      update(row.id, { expanded: false });
      return;
    }
    update(row.id, { expanded: true });
    if (folder?.children !== undefined || folder?.loading) return;
    update(row.id, { loading: true });
    try {
      const token = (await credential('source', 'AuthToken')) ?? '';
      const page = await invoke<PreviewPage>('fetch_preview_data', { workload: 'onedrive', token, nextLink: null, folderId: row.id });
      const { rows, error } = splitRows(page.items ?? []);
      update(row.id, { loading: false, children: rows, error: error === '' ? undefined : error });
    } catch (reason) {
      update(row.id, { loading: false, error: String(reason) });
    }
  };

  const label = subViews.find((entry) => entry.key === view)?.label ?? 'My Files';
  const lines = (rows: PreviewItem[], depth: number): React.ReactNode[] =>
    rows.map((row, index) => {
      const isFolder = row.icon_type === 'folder';
      const folder = folders[row.id];
      return (
        <Fragment key={`${row.id}-${index}`}>
          <tr className={isFolder ? 'cursor-pointer hover:bg-slate-50' : ''} onClick={isFolder ? () => toggle(row) : undefined}>
            <td className={cell} style={{ paddingLeft: 16 + 24 * depth }} title={row.title}>
              <span className="inline-flex items-center gap-1.5">
                {isFolder ? (
                  folder?.loading ? (
                    <Loader2 size={14} className="animate-spin" />
                  ) : folder?.expanded ? (
                    <ChevronDown size={14} />
                  ) : (
                    <ChevronRight size={14} />
                  )
                ) : (
                  <span className="inline-block w-[14px]" />
                )}
                <img src={isFolder ? 'folder.svg' : 'file.svg'} alt="" className="h-4 w-4" />
                {row.title}
              </span>
            </td>
            <td className={cell}>{localDateTime(row.timestamp)}</td>
            <td className={cell}>{isFolder ? '--' : sizeText(row.subtitle)}</td>
          </tr>
          {isFolder && folder?.expanded && folder.error !== undefined && (
            <tr>
              <td colSpan={3} role="alert" className={`${cell} text-red-600`} style={{ paddingLeft: 16 + 24 * (depth + 1) }}>
                {folder.error}
              </td>
            </tr>
          )}
          {isFolder && folder?.expanded && folder.children !== undefined && lines(folder.children, depth + 1)}
        </Fragment>
      );
    });

  return (
    <PanelFrame
      side={
        <SideColumn
          heading="OneDrive"
          entries={subViews.map((entry) => ({ ...entry, count: entry.key === 'files' ? props.data.length : 0 }))}
          chosen={view}
          onChoose={setView}
        />
      }
    >
      <Heading>{label}</Heading>
      <EmptyLine shown={props.data.length === 0 && !props.loading && props.error === ''} text="No files found." />
      {props.data.length > 0 && <Table columns={['Name', 'Modified', 'Size']}>{lines(props.data, 0)}</Table>}
    </PanelFrame>
  );
}
