import { Shield, User, UserPlus, Users } from 'lucide-react';
import { useState } from 'react';
import { Badge, cell, EmptyLine, Heading, Notice, PanelFrame, ScriptButton, SideColumn, Table } from './PanelParts';
import type { PanelProps } from './panelProps';

// The category is the row's icon type.
const categories = [
  { key: 'user', label: 'Azure AD Users', icon: User },
  { key: 'm365_group', label: 'Microsoft 365 Groups', icon: Users },
  { key: 'security_group', label: 'Security Groups', icon: Shield },
  { key: 'guest_user', label: 'Guest Users', icon: UserPlus },
];

// Users and groups by category, with the distribution-list script.
export default function DirectoryPreviewPanel(props: PanelProps) {
  const [category, setCategory] = useState('user');
  const rows = props.data.filter((row) => row.icon_type === category);
  const label = categories.find((entry) => entry.key === category)?.label ?? '';
  return (
    <PanelFrame
      notice={
        <Notice title="Exchange Distribution Lists">
          <p>
            This tool automatically migrates <b>Azure AD Users, Microsoft 365 Groups, Security Groups, and Guest Users</b> natively.
            However, <b>Distribution Lists</b> are legacy Exchange objects and cannot be properly migrated via the standard Graph Groups API.
          </p>
          <div className="flex items-center justify-between gap-3">
            <span>To safely export and import Distribution Lists, please use our auto-generated Exchange Online PowerShell script:</span>
            <ScriptButton
              label="Download DL Script"
              script={{ fileName: 'Migrate-DistributionLists.ps1', command: 'export_distribution_lists_script' }}
            />
          </div>
        </Notice>
      }
      side={<SideColumn heading="Directory" entries={categories} chosen={category} onChoose={setCategory} />}
    >
      <div className="mb-3 flex items-center justify-between">
        <Heading>{label}</Heading>
        <input placeholder="Search..." className="rounded border border-slate-300 px-2 py-1 text-sm" />
      </div>
      <EmptyLine shown={rows.length === 0 && !props.loading && props.error === ''} text="No items found for this category." />
      {rows.length > 0 && (
        <Table columns={['Name', 'Email (UPN) / Details', 'Type/Role', 'Status']}>
          {rows.map((row, index) => (
            <tr key={`${row.id}-${index}`}>
              <td className={cell}>
                <span className="mr-2 inline-flex h-6 w-6 items-center justify-center rounded-full bg-blue-100 text-xs font-semibold text-blue-700">
                  {row.title.charAt(0)}
                </span>
                {row.title}
              </td>
              <td className={cell} title={row.subtitle}>
                {row.subtitle}
              </td>
              <td className={cell}>{row.preview_text || 'Member'}</td>
              <td className={cell}>
                <Badge tone="green">Active</Badge>
              </td>
            </tr>
          ))}
        </Table>
      )}
    </PanelFrame>
  );
}
