// The panels whose rows are one table: Planner, Intune, and the group mailboxes.
import { CheckCircle2, Circle, ClipboardList, Laptop, ShieldCheck, Settings, Users } from 'lucide-react';
import { useState } from 'react';
import { isTaskComplete, visibilityText } from '../../lib/previewRows';
import { cell, EmptyLine, Heading, Notice, PanelFrame, SideColumn, Table } from './PanelParts';
import type { PanelProps } from './panelProps';

const nothingShown = (props: PanelProps) => props.data.length === 0 && !props.loading && props.error === '';

// Planner: the tasks with their priority and progress as the preview words them.
export function PlannerPreviewPanel(props: PanelProps) {
  return (
    <PanelFrame side={<SideColumn heading="Planner" entries={[{ key: 'tasks', label: 'My Tasks', count: props.data.length }]} chosen="tasks" />}>
      <Heading icon={ClipboardList}>My Tasks</Heading>
      <EmptyLine shown={nothingShown(props)} text="No tasks found." />
      {props.data.length > 0 && (
        <Table columns={['Task Title', 'Priority', 'Progress']}>
          {props.data.map((row, index) => (
            <tr key={`${row.id}-${index}`}>
              <td className={cell}>
                <span className="inline-flex items-center gap-2">
                  {isTaskComplete(row) ? (
                    <CheckCircle2 size={14} className="fill-green-600 text-white" aria-label="Complete" />
                  ) : (
                    <Circle size={14} className="text-slate-400" />
                  )}
                  {row.title}
                </span>
              </td>
              <td className={cell}>{row.subtitle}</td>
              <td className={cell}>{row.preview_text}</td>
            </tr>
          ))}
        </Table>
      )}
    </PanelFrame>
  );
}

const intuneCategories = [
  { key: 'devices', label: 'All Devices', icon: Laptop },
  { key: 'compliance', label: 'Compliance Policies', icon: ShieldCheck },
  { key: 'config', label: 'Configuration Profiles', icon: Settings },
];

// Intune: every row, under the chosen category's heading.
export function IntunePreviewPanel(props: PanelProps) {
  const [category, setCategory] = useState('devices');
  return (
    <PanelFrame side={<SideColumn heading="Endpoint Management" entries={intuneCategories} chosen={category} onChoose={setCategory} />}>
      <Heading>{intuneCategories.find((entry) => entry.key === category)?.label}</Heading>
      <EmptyLine shown={nothingShown(props)} text="No devices found." />
      {props.data.length > 0 && (
        <Table columns={['Device Name', 'Details']}>
          {props.data.map((row, index) => (
            <tr key={`${row.id}-${index}`}>
              <td className={cell}>
                <span className="inline-flex items-center gap-2">
                  <Laptop size={14} className="text-slate-500" />
                  {row.title}
                </span>
              </td>
              <td className={cell}>{row.subtitle}</td>
            </tr>
          ))}
        </Table>
      )}
    </PanelFrame>
  );
}

// Group mailboxes: the Microsoft 365 groups, page after page on request.
export function GroupMailboxPreviewPanel(props: PanelProps) {
  return (
    <PanelFrame
      notice={
        <Notice title="Group Mailboxes (Microsoft 365 Groups)">
          <p>
            This workload migrates conversations and calendar events from Unified Microsoft 365 Groups. Due to Graph API limitations,
            migrated conversations will appear as new posts made by the admin account, with original sender details preserved in the
            body text.
          </p>
        </Notice>
      }
    >
      <div className="mb-3 flex items-center justify-between">
        <Heading icon={Users}>M365 Groups</Heading>
        <input placeholder="Search..." className="rounded border border-slate-300 px-2 py-1 text-sm" />
      </div>
      <EmptyLine shown={nothingShown(props)} text="No M365 Groups found." />
      {props.data.length > 0 && (
        <Table columns={['Group Name', 'Email Address', 'Description', 'Visibility']}>
          {props.data.map((row, index) => (
            <tr key={`${row.id}-${index}`}>
              <td className={cell}>{row.title}</td>
              <td className={cell}>{row.subtitle}</td>
              <td className={cell}>{row.preview_text}</td>
              <td className={cell}>{visibilityText(row)}</td>
            </tr>
          ))}
        </Table>
      )}
      {props.loading && <p className="mt-3 text-center text-sm text-slate-500">Loading groups...</p>}
      {props.hasNextPage && (
        <div className="mt-3 text-center">
          <button
            type="button"
            disabled={props.loadingMore}
            onClick={props.loadMore}
            className="rounded-md border border-slate-300 px-3 py-1.5 text-sm hover:bg-slate-50 disabled:opacity-50"
          >
            {props.loadingMore ? 'Loading...' : 'Load More Groups'}
          </button>
        </div>
      )}
    </PanelFrame>
  );
}
