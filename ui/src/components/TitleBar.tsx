import { AlertTriangle, Minus, Square, X } from 'lucide-react';
import { useState } from 'react';
import { invoke } from '../lib/ipc';
import { openUrl, windows } from '../lib/shell';

// The maker's product page, opened when the user confirms exit.
const exitPageUrl = 'https://talmaris.example/halvora';
import ModalDialog from './ModalDialog';

// The frameless window's own title bar: drag to move, double click to maximise, and the
// window buttons; closing asks first.
export default function TitleBar() {
  const [exitOpen, setExitOpen] = useState(false);
  const report = (error: unknown) => console.error(error);
  const confirmExit = async () => {
    await openUrl(exitPageUrl).catch(report);
    await invoke('exit_app').catch(report);
  };

  const onPointerDown = (event: React.MouseEvent) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    if (event.detail === 2) windows.toggleMaximize().catch(report);
    else windows.startDragging().catch(report);
  };

  return (
    <div
      className="flex h-10 shrink-0 select-none items-center rounded-t-lg bg-slate-800 text-white"
      onMouseDown={onPointerDown}
    >
      <div className="pointer-events-none flex items-center gap-2 px-3">
        <img src="logo.png" alt="" className="h-6 w-6" />
        <span className="text-sm font-bold">Halvora</span>
      </div>
      <div className="flex-1 self-stretch" onMouseDown={onPointerDown} />
      <div className="flex self-stretch">
        <button type="button" aria-label="Minimise" className="w-10 hover:bg-slate-700" onClick={() => windows.minimize().catch(report)}>
          <Minus size={14} className="mx-auto" />
        </button>
        <button type="button" aria-label="Maximise" className="w-10 hover:bg-slate-700" onClick={() => windows.toggleMaximize().catch(report)}>
          <Square size={12} className="mx-auto" />
        </button>
        <button type="button" aria-label="Close" className="w-10 rounded-tr-lg hover:bg-red-600" onClick={() => setExitOpen(true)}>
          <X size={14} className="mx-auto" />
        </button>
      </div>
      <ModalDialog
        isOpen={exitOpen}
        onClose={() => setExitOpen(false)}
        title="Exit Application"
        width="24rem"
        icon={<AlertTriangle size={18} className="text-amber-500" />}
        footer={
          <>
            <button type="button" className="rounded-md border border-slate-300 px-4 py-1.5 text-sm text-slate-700" onClick={() => setExitOpen(false)}>
              Cancel
            </button>
            <button type="button" className="rounded-md bg-red-600 px-4 py-1.5 text-sm text-white" onClick={confirmExit}>
              Yes, Exit
            </button>
          </>
        }
      >
        <div className="flex flex-col items-center gap-2 text-center text-slate-700">
          <AlertTriangle size={40} className="text-red-600" />
          <p className="font-semibold">Are you sure you want to exit?</p>
          <p className="text-sm">Any unsaved migration progress or configurations will be lost. Do you want to close the application?</p>
        </div>
      </ModalDialog>
    </div>
  );
}
