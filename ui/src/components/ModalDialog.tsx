import { X } from 'lucide-react';
import type { ReactNode } from 'react';

// The frame every dialog of the page is built on. Only its own buttons close it.
export default function ModalDialog(props: {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  children: ReactNode;
  footer?: ReactNode;
  width?: string;
  icon?: ReactNode;
  noPadding?: boolean;
}) {
  if (!props.isOpen) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/50 backdrop-blur-sm">
      <div
        role="dialog"
        aria-label={props.title}
        className="mx-4 w-full overflow-hidden rounded-xl bg-white shadow-2xl"
        style={{ maxWidth: props.width ?? '28rem' }}
      >
        <div className="flex items-center gap-2 border-b border-slate-200 px-5 py-3">
          {props.icon}
          <h2 className="flex-1 text-sm font-semibold text-slate-800">{props.title}</h2>
          <button type="button" aria-label="Close" onClick={props.onClose} className="rounded p-1 hover:bg-slate-100">
            <X size={16} />
          </button>
        </div>
        <div className={props.noPadding ? '' : 'p-5'}>{props.children}</div>
        {props.footer && <div className="flex justify-end gap-2 border-t border-slate-200 px-5 py-3">{props.footer}</div>}
      </div>
    </div>
  );
}
