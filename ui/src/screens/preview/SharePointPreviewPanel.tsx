import { FileText, FolderOpen, List, Settings } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Heading, Notice, PanelFrame, ScriptButton, SideColumn } from './PanelParts';
import type { PanelProps } from './panelProps';

const categories = [
  { key: 'libraries', label: 'Document Libraries', icon: FolderOpen },
  { key: 'lists', label: 'Lists & Permissions', icon: List },
  { key: 'pages', label: 'Pages & Metadata', icon: FileText },
  { key: 'settings', label: 'Site Settings', icon: Settings },
];

// SharePoint: the libraries' count by category and the script for what the online interfaces
// do not move.
export default function SharePointPreviewPanel(props: PanelProps) {
  const [category, setCategory] = useState('libraries');
  const { onSubWorkloadChange } = props;
  useEffect(() => {
    onSubWorkloadChange(category);
  }, [category, onSubWorkloadChange]);
  const label = categories.find((entry) => entry.key === category)?.label ?? 'Document Libraries';
  return (
    <PanelFrame
      notice={
        <Notice title="Advanced SharePoint Migration">
          <p>
            This tool automatically migrates <b>Document Libraries, Lists and Basic Pages</b> natively via the Microsoft Graph
            API. Site <b>Permissions</b> are listed in the report for an administrator to grant; they are never granted
            automatically. Advanced customizations such as Custom Web Parts and Site Settings cannot be reliably migrated via
            standard Graph endpoints.
          </p>
          <div className="flex items-center justify-between gap-3">
            <span>To migrate UI customizations, advanced Site Settings, and Custom Web Parts, use our auto-generated PnP PowerShell script:</span>
            <ScriptButton
              label="Download Script"
              script={{ fileName: 'Migrate-SharePoint-Advanced.ps1', command: 'export_sharepoint_advanced_script' }}
            />
          </div>
        </Notice>
      }
      side={
        <SideColumn
          heading="SharePoint"
          entries={categories.map((entry) => ({ ...entry, count: entry.key === 'libraries' ? props.data.length : 0 }))}
          chosen={category}
          onChoose={setCategory}
        />
      }
    >
      <Heading>{label}</Heading>
      <div className="rounded-lg border border-dashed border-slate-300 p-8 text-center">
        <div className="font-semibold text-slate-700">SharePoint Preview</div>
        <p className="mt-1 text-sm text-slate-500">{`Data migration for ${label} is supported. Full data preview for SharePoint is currently limited.`}</p>
      </div>
    </PanelFrame>
  );
}
