import { ChartColumn, Upload } from 'lucide-react';
import { useState } from 'react';
import { Heading, Notice, PanelFrame, SideColumn } from './PanelParts';
import type { PanelProps } from './panelProps';
import PowerBiBulkDialog from './PowerBiBulkDialog';
import RowExportTable from './RowExportTable';

// Power BI: the reports with a download each, and the bulk export and import dialog.
export default function PowerBiPreviewPanel(props: PanelProps) {
  const [bulkOpen, setBulkOpen] = useState(false);
  return (
    <PanelFrame
      notice={
        <Notice
          tone="amber"
          aside={
            <button
              type="button"
              onClick={() => setBulkOpen(true)}
              className="flex shrink-0 items-center gap-1.5 rounded-md bg-blue-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-blue-700"
            >
              <Upload size={14} /> Bulk Upload (.pbix)
            </button>
          }
        >
          <p>
            <b>Automated Exports strict requirement:</b> Microsoft APIs strictly require Premium Capacity to download .pbix files via API. If
            your downloads fail, manually download them from the Power BI web portal, then use the Bulk Upload tool to import them to the
            destination.
          </p>
        </Notice>
      }
      side={<SideColumn heading="Workspaces" entries={[{ key: 'default', label: 'My Workspace', count: props.data.length }]} chosen="default" />}
    >
      <Heading>My Workspace</Heading>
      <RowExportTable panel={props} nameColumn="Name" icon={ChartColumn} command="export_powerbi_report" empty="No items found." failurePrefix="" />
      <PowerBiBulkDialog isOpen={bulkOpen} onClose={() => setBulkOpen(false)} />
    </PanelFrame>
  );
}
