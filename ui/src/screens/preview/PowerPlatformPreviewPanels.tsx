import { Smartphone, Workflow } from 'lucide-react';
import { Heading, Notice, PanelFrame, SideColumn } from './PanelParts';
import type { PanelProps } from './panelProps';
import RowExportTable from './RowExportTable';

function ManualExportPanel(props: { panel: PanelProps; product: string; things: string; heading: string; nameColumn: string; icon: typeof Workflow; command: string; empty: string }) {
  return (
    <PanelFrame
      notice={
        <Notice tone="amber">
          <p>
            <b>Manual Export Required:</b>{' '}
            {`Microsoft APIs do not support automatic Tenant-to-Tenant POST migration for ${props.product}. Please download your ${props.things} below as .zip ${
              props.product === 'Power Apps' ? 'solution packages' : 'packages'
            } and manually import them into your destination environment.`}
          </p>
        </Notice>
      }
      side={<SideColumn heading="Environments" entries={[{ key: 'default', label: 'Default Environment' }]} chosen="default" />}
    >
      <Heading>{props.heading}</Heading>
      <RowExportTable
        panel={props.panel}
        nameColumn={props.nameColumn}
        icon={props.icon}
        command={props.command}
        empty={props.empty}
        failurePrefix="Failed to export: "
      />
    </PanelFrame>
  );
}

export function PowerAutomatePreviewPanel(props: PanelProps) {
  return (
    <ManualExportPanel
      panel={props}
      product="Power Automate"
      things="flows"
      heading="My Flows"
      nameColumn="Flow Name"
      icon={Workflow}
      command="export_power_automate_flow"
      empty="No flows found."
    />
  );
}

export function PowerAppsPreviewPanel(props: PanelProps) {
  return (
    <ManualExportPanel
      panel={props}
      product="Power Apps"
      things="apps"
      heading="Apps"
      nameColumn="App Name"
      icon={Smartphone}
      command="export_power_app"
      empty="No apps found."
    />
  );
}
