import { Info } from 'lucide-react';
import { useState } from 'react';
import MigrationModesDialog from '../../components/MigrationModesDialog';
import { isSameTenant, storeTenantMode } from '../../lib/pageState';

// Whether the run moves data between two tenants or restructures one; stored for the other screens.
export function useTenantMode() {
  const [sameTenant, setSameTenant] = useState(isSameTenant);
  const choose = (same: boolean) => {
    setSameTenant(same);
    storeTenantMode(same);
  };
  return { sameTenant, choose };
}

// The two tenant modes as radio buttons, with the dialog that explains them.
export function TenantModeChoice(props: { sameTenant: boolean; onChoose: (same: boolean) => void }) {
  const [explained, setExplained] = useState(false);
  return (
    <div className="mb-4 flex items-center justify-center gap-5 text-sm text-slate-700">
      <label className="flex items-center gap-1.5">
        <input type="radio" name="tenant-mode" checked={!props.sameTenant} onChange={() => props.onChoose(false)} />
        Cross-Tenant Migration
      </label>
      <label className="flex items-center gap-1.5">
        <input type="radio" name="tenant-mode" checked={props.sameTenant} onChange={() => props.onChoose(true)} />
        Same-Tenant Restructuring
      </label>
      <button
        type="button"
        title="What is this?"
        aria-label="What is this?"
        onClick={() => setExplained(true)}
        className="rounded-full p-1 text-slate-500 hover:bg-slate-200"
      >
        <Info size={14} />
      </button>
      <MigrationModesDialog isOpen={explained} onClose={() => setExplained(false)} />
    </div>
  );
}
