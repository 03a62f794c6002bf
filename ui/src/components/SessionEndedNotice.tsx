import { Unplug } from 'lucide-react';
import { useEffect, useState } from 'react';
import { onSessionEnded, SESSION_ENDED_MESSAGE } from '../lib/ipc';

// Covers the page once the core has refused its secret: nothing the page does can work any more.
export default function SessionEndedNotice() {
  const [ended, setEnded] = useState(false);
  useEffect(() => onSessionEnded(() => setEnded(true)), []);
  if (!ended) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-white/90 p-8">
      <div role="alert" className="flex max-w-md items-center gap-3 rounded-lg border border-amber-300 bg-amber-50 p-4 text-amber-900">
        <Unplug size={20} />
        <span>{SESSION_ENDED_MESSAGE}</span>
      </div>
    </div>
  );
}
