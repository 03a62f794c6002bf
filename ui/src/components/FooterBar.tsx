import type { ReactNode } from 'react';

// The bar at the foot of a screen: its buttons on the left and on the right.
export default function FooterBar(props: { left?: ReactNode; right?: ReactNode }) {
  return (
    <div className="flex shrink-0 items-center justify-between gap-2 border-t border-slate-200 bg-white px-6 py-3">
      <div className="flex gap-2">{props.left}</div>
      <div className="flex gap-2">{props.right}</div>
    </div>
  );
}

export const primaryButton =
  'flex items-center gap-1.5 rounded-md bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-50';
export const secondaryButton =
  'flex items-center gap-1.5 rounded-md border border-slate-300 bg-white px-4 py-2 text-sm font-medium text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-50';
