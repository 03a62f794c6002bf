import { Briefcase, User } from 'lucide-react';

// The overlay that asks for a side's account type; it closes only when a type is chosen.
export default function AccountTypePrompt(props: {
  heading: string;
  line: string;
  onChoose: (type: 'personal' | 'business') => void;
}) {
  const choice = (type: 'personal' | 'business', title: string, sub: string, Icon: typeof User) => (
    <button
      type="button"
      onClick={() => props.onChoose(type)}
      className="flex w-52 flex-col items-center gap-2 rounded-xl border-2 border-slate-200 bg-white p-6 hover:border-blue-500 hover:bg-blue-50"
    >
      <Icon size={36} className="text-blue-600" />
      <span className="text-base font-semibold text-slate-800">{title}</span>
      <span className="text-xs text-slate-500">{sub}</span>
    </button>
  );
  return (
    <div className="absolute inset-0 z-40 flex items-center justify-center bg-slate-900/60">
      <div role="dialog" aria-label={props.heading} className="rounded-2xl bg-white p-8 text-center shadow-2xl">
        <h2 className="text-xl font-bold text-slate-900">{props.heading}</h2>
        <p className="mb-6 mt-1 text-sm text-slate-500">{props.line}</p>
        <div className="flex gap-4">
          {choice('personal', 'Personal', 'Outlook.com, Hotmail, Live', User)}
          {choice('business', 'Business', 'Microsoft 365, Office 365', Briefcase)}
        </div>
      </div>
    </div>
  );
}
