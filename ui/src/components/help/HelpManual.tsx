import { CircleHelp } from 'lucide-react';
import { useEffect, useState } from 'react';
import { primaryButton } from '../FooterBar';
import ModalDialog from '../ModalDialog';
import { helpTopics } from './helpTopics';

const topicKeys = new Set(helpTopics.map((topic) => topic.key));

// The built-in manual. Its topic stays while the page lives; an "open-help-modal" event with a
// known `tab` turns to that topic.
export default function HelpManual(props: { isOpen: boolean; onClose: () => void }) {
  const [active, setActive] = useState('intro');
  useEffect(() => {
    const onOpen = (event: Event) => {
      const tab = (event as CustomEvent<{ tab?: unknown } | null>).detail?.tab;
      if (typeof tab === 'string' && topicKeys.has(tab)) setActive(tab);
    };
    window.addEventListener('open-help-modal', onOpen);
    return () => window.removeEventListener('open-help-modal', onOpen);
  }, []);
  const topic = helpTopics.find((entry) => entry.key === active) ?? helpTopics[0];
  return (
    <ModalDialog
      isOpen={props.isOpen}
      onClose={props.onClose}
      title="Help & Support"
      icon={<CircleHelp size={16} className="text-blue-600" />}
      width="64rem"
      noPadding
      footer={
        <button type="button" onClick={props.onClose} className={primaryButton}>
          Close Manual
        </button>
      }
    >
      <div className="flex h-[60vh]">
        <div className="w-56 shrink-0 overflow-y-auto border-r border-slate-200 bg-slate-50 p-2">
          <div className="mb-1 px-2 text-xs font-semibold uppercase text-slate-400">Contents</div>
          {helpTopics.map((entry) => (
            <button
              key={entry.key}
              type="button"
              onClick={() => setActive(entry.key)}
              aria-current={entry.key === active ? 'true' : undefined}
              className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm ${
                entry.key === active ? 'bg-blue-600 text-white' : 'text-slate-700 hover:bg-slate-100'
              }`}
            >
              <entry.icon size={14} />
              {entry.entry}
            </button>
          ))}
        </div>
        <div className="flex-1 overflow-y-auto p-6 text-sm leading-relaxed text-slate-700">
          <h2 className="mb-3 border-b border-slate-200 pb-2 text-lg font-bold text-slate-900">{topic.title}</h2>
          {topic.content}
        </div>
      </div>
    </ModalDialog>
  );
}
