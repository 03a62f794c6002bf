// The panels that pair their rows with a PowerShell script: security and compliance, and
// coexistence between the two tenants.
import { ChevronDown, ChevronRight, Globe, Shield } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { invoke } from '../../lib/ipc';
import { credential } from '../../lib/pageState';
import { initialDomain, localDate, splitRows } from '../../lib/previewRows';
import { Badge, cell, EmptyLine, Heading, PanelFrame, ScriptButton, SideColumn, Table } from './PanelParts';
import type { PanelProps, PreviewPage } from './panelProps';

function Collapsible(props: { title: string; children: ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <div className="mb-4 rounded-lg border border-blue-200 bg-blue-50 text-sm text-blue-900">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex w-full items-center gap-2 p-3 text-left font-semibold">
        {open ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
        {props.title}
      </button>
      {open && <div className="space-y-3 px-4 pb-4">{props.children}</div>}
    </div>
  );
}

const nothingShown = (props: PanelProps) => props.data.length === 0 && !props.loading && props.error === '';

export function SecurityPreviewPanel(props: PanelProps) {
  return (
    <PanelFrame
      notice={
        <Collapsible title="Advanced Security & Purview Automation">
          <p>
            This tool automatically migrates <b>Intune Device Compliance Policies</b> (listed below) via the Graph API. However, Microsoft
            Graph APIs do <b>not</b> support the automated import of Data Loss Prevention (DLP), Retention Policies, Sensitivity Labels,
            eDiscovery, or Information Barriers.
          </p>
          <div className="flex items-center justify-between gap-3 rounded-md border border-blue-200 bg-white p-3 text-slate-700">
            <div>
              <div className="text-xs font-semibold uppercase text-slate-400">PowerShell Script</div>
              <div className="font-semibold">Export Automation Script</div>
              <p className="text-xs">
                We have generated a PowerShell script that connects to your Source Purview environment and safely exports all unsupported
                DLP, Retention, and Label policies to XML files so you can easily recreate them in your new tenant.
              </p>
            </div>
            <ScriptButton
              primary
              label="Download PS1 Script"
              script={{ fileName: 'Migrate-SecurityCompliance.ps1', command: 'export_security_compliance_script' }}
            />
          </div>
        </Collapsible>
      }
      side={<SideColumn heading="Categories" entries={[{ key: 'compliance', label: 'Compliance Policies' }]} chosen="compliance" />}
    >
      <Heading>Policies Ready for Migration</Heading>
      <EmptyLine shown={nothingShown(props)} text="No compliance policies found." />
      {props.data.length > 0 && (
        <Table columns={['Policy Name', 'Type', 'Last Modified']}>
          {props.data.map((row, index) => (
            <tr key={`${row.id}-${index}`}>
              <td className={cell}>
                <span className="inline-flex items-center gap-2">
                  <Shield size={14} className="text-slate-500" />
                  {row.title}
                </span>
              </td>
              <td className={cell}>{row.subtitle}</td>
              <td className={cell}>{localDate(row.timestamp, 'N/A')}</td>
            </tr>
          ))}
        </Table>
      )}
    </PanelFrame>
  );
}

// The destination's initial domain, read with the destination's own sign-in; null while the
// destination is not signed in, an error text when the read fails.
function useDestinationDomain(): { domain: string | null; problem: string } {
  const [state, setState] = useState<{ domain: string | null; problem: string }>({ domain: null, problem: '' });
  useEffect(() => {
    let live = true;
    (async () => {
      const token = await credential('dest', 'AuthToken');
      if (token === null) return { domain: null, problem: 'Sign in to the destination tenant first: the script routes mail to its domain.' };
      const page = await invoke<PreviewPage>('fetch_preview_data', { workload: 'coexistence', token, nextLink: null, folderId: null });
      const { rows, error } = splitRows(page.items ?? []);
      const domain = initialDomain(rows);
      if (domain === null) return { domain: null, problem: error || 'The destination tenant lists no initial domain.' };
      return { domain, problem: '' };
    })()
      .then((found) => live && setState(found))
      .catch((reason) => live && setState({ domain: null, problem: String(reason) }));
    return () => {
      live = false;
    };
  }, []);
  return state;
}

export function CoexistencePreviewPanel(props: PanelProps) {
  const destination = useDestinationDomain();
  const sourceDomain = initialDomain(props.data);
  const problem = destination.problem !== '' ? destination.problem : sourceDomain === null && !props.loading ? 'The source tenant lists no initial domain.' : '';
  return (
    <PanelFrame
      notice={
        <>
          <Collapsible title="Coexistence & Hybrid Migration Method">
            <p>
              This module manages two things: <b>GAL Synchronization</b> and <b>Mail Routing / Calendar Sharing</b>.
            </p>
            <ul className="list-disc space-y-1 pl-5">
              <li>
                <b>GAL Sync (Automated):</b> Clicking &quot;Migrate&quot; below will automatically invite all Source users to the Destination
                GAL as B2B Guests using the Graph API.
              </li>
              <li>
                <b>Mail Routing (PowerShell):</b> Microsoft Graph does not support creating Exchange Connectors or Organization Relationships.
                Please download the Coexistence script below to configure cross-tenant mail routing and free/busy calendar sharing via
                PowerShell.
              </li>
            </ul>
          </Collapsible>
          <div className="mb-4 flex items-center justify-between gap-3 rounded-lg border border-slate-200 bg-white p-4 text-sm">
            <div>
              <div className="font-semibold text-slate-800">Mail Routing &amp; Free/Busy</div>
              <p className="text-slate-600">
                Download the PowerShell script to establish an Organization Relationship and Connectors between the two tenants. Run this in
                Exchange Online PowerShell.
              </p>
              {problem !== '' && <p className="mt-1 text-amber-700">{problem}</p>}
            </div>
            <ScriptButton
              label="Download Script"
              disabled={problem !== '' || sourceDomain === null || destination.domain === null}
              script={{
                fileName: 'Setup-Coexistence.ps1',
                command: 'export_coexistence_script',
                args: () => ({ sourceDomain, destDomain: destination.domain }),
              }}
            />
          </div>
        </>
      }
    >
      <Heading>Source Domains for GAL Sync</Heading>
      <EmptyLine shown={nothingShown(props)} text="No domains found." />
      {props.data.length > 0 && (
        <Table columns={['Domain Name', 'Type', 'Status']}>
          {props.data.map((row, index) => (
            <tr key={`${row.id}-${index}`}>
              <td className={cell}>
                <span className="inline-flex items-center gap-2">
                  <Globe size={14} className="text-slate-500" />
                  {row.title}
                </span>
              </td>
              <td className={cell}>{row.subtitle}</td>
              <td className={cell}>
                <Badge tone="green">{row.preview_text}</Badge>
              </td>
            </tr>
          ))}
        </Table>
      )}
    </PanelFrame>
  );
}
