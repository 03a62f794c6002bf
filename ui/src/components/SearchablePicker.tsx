import { Check, ChevronDown } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { ListEntry } from '../lib/pageState';

// Marks an entry that is a guest of its tenant: it stands for a person of another organisation.
export function GuestBadge() {
  return <span className="ml-1.5 rounded bg-amber-100 px-1.5 py-px text-[10px] font-semibold uppercase text-amber-800">Guest</span>;
}

// A drop-down choice of one entry, searchable by name or email.
export default function SearchablePicker(props: {
  options: ListEntry[];
  value: string | null;
  onChange: (id: string | null) => void;
  placeholder?: string;
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const root = useRef<HTMLDivElement>(null);
  const chosen = props.value === null ? undefined : props.options.find((option) => option.id === props.value);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  const needle = search.toLowerCase();
  const matches = props.options.filter(
    (option) => option.display_name.toLowerCase().includes(needle) || option.email.toLowerCase().includes(needle),
  );
  const pick = (id: string | null) => {
    props.onChange(id);
    setOpen(false);
  };

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        disabled={props.disabled}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center justify-between gap-2 rounded-md border border-slate-300 bg-white px-3 py-1.5 text-left text-sm disabled:opacity-50"
      >
        <span className={`truncate ${chosen ? 'text-slate-800' : 'text-slate-400'}`}>
          {chosen ? `${chosen.display_name} (${chosen.email})` : (props.placeholder ?? 'Select...')}
          {chosen?.is_guest && <GuestBadge />}
        </span>
        <ChevronDown size={14} className="shrink-0 text-slate-400" />
      </button>
      {open && (
        <div className="absolute z-30 mt-1 w-full rounded-md border border-slate-200 bg-white shadow-lg">
          <input
            autoFocus
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Search name or email..."
            className="w-full border-b border-slate-200 px-3 py-2 text-sm outline-none"
          />
          <div role="listbox" className="max-h-60 overflow-y-auto py-1">
            <button
              type="button"
              role="option"
              aria-selected={props.value === null}
              onClick={() => pick(null)}
              className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm text-slate-500 hover:bg-slate-50"
            >
              {props.value === null && <Check size={14} />} Unmap / Clear
            </button>
            {matches.length === 0 ? (
              <div className="px-3 py-1.5 text-sm text-slate-400">No users found.</div>
            ) : (
              matches.map((option, index) => (
                <button
                  key={`${option.id}-${index}`}
                  type="button"
                  role="option"
                  aria-selected={option.id === props.value}
                  onClick={() => pick(option.id)}
                  className="flex w-full items-center gap-2 px-3 py-1.5 text-left hover:bg-slate-50"
                >
                  <span className="w-4 shrink-0">{option.id === props.value && <Check size={14} className="text-blue-600" />}</span>
                  <span className="min-w-0">
                    <span className="block truncate text-sm text-slate-800">
                      {option.display_name}
                      {option.is_guest && <GuestBadge />}
                    </span>
                    <span className="block truncate text-xs text-slate-500">{option.email}</span>
                  </span>
                </button>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
