import { ChartColumn, CircleHelp, Eye, Info, LayoutGrid, Plug, PlugZap, RefreshCw, Route } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { isSameTenant } from '../lib/pageState';
import AboutDialog from './AboutDialog';
import HelpManual from './help/HelpManual';

interface Step {
  id: string;
  path: string;
  title: string;
  icon: LucideIcon;
}

const groups: { heading: string; steps: Step[] }[] = [
  {
    heading: 'DISCOVERY',
    steps: [
      { id: 'connect', path: '/', title: 'Connect Source', icon: Plug },
      { id: 'workloads', path: '/screen1', title: 'Workloads', icon: LayoutGrid },
      { id: 'preview', path: '/preview', title: 'Data Preview', icon: Eye },
    ],
  },
  {
    heading: 'MIGRATION',
    steps: [
      { id: 'destination_auth', path: '/destination-auth', title: 'Connect Destination', icon: PlugZap },
      { id: 'mapping', path: '/screen2', title: 'Mapping', icon: Route },
      { id: 'migration', path: '/screen3', title: 'Migration', icon: RefreshCw },
    ],
  },
  {
    heading: 'MONITORING',
    steps: [{ id: 'reports', path: '/reports', title: 'Reports', icon: ChartColumn }],
  },
];

// The navigation column: the steps of the flow by group, then help and about.
export default function Sidebar() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [sameTenant, setSameTenant] = useState(isSameTenant);
  const [helpOpen, setHelpOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);

  useEffect(() => {
    const onModeChanged = () => setSameTenant(isSameTenant());
    const onHelp = () => setHelpOpen(true);
    window.addEventListener('tenantModeChanged', onModeChanged);
    window.addEventListener('open-help-modal', onHelp);
    return () => {
      window.removeEventListener('tenantModeChanged', onModeChanged);
      window.removeEventListener('open-help-modal', onHelp);
    };
  }, []);

  const entry = (key: string, title: string, Icon: LucideIcon, active: boolean, onClick: () => void) => (
    <button
      key={key}
      type="button"
      onClick={onClick}
      aria-current={active ? 'page' : undefined}
      className={`flex w-full items-center gap-2.5 rounded-md px-3 py-2 text-left text-sm ${
        active ? 'bg-blue-600 text-white' : 'text-slate-400 hover:bg-slate-800 hover:text-slate-200'
      }`}
    >
      <Icon size={16} strokeWidth={active ? 2.5 : 2} />
      {title}
    </button>
  );

  return (
    <nav className="relative flex w-[11.25rem] shrink-0 flex-col bg-[#0f172a]">
      <img
        src="office365.svg"
        alt=""
        className="pointer-events-none absolute bottom-3 right-3 w-20 opacity-15 grayscale"
      />
      <div className="relative flex-1 overflow-y-auto px-2 py-4">
        {groups.map((group) => (
          <div key={group.heading} className="mb-4">
            <div className="mb-1 px-3 text-[10px] font-semibold tracking-widest text-slate-500">{group.heading}</div>
            {group.steps
              .filter((step) => !(sameTenant && step.id === 'destination_auth'))
              .map((step) => entry(step.id, step.title, step.icon, pathname === step.path, () => navigate(step.path)))}
          </div>
        ))}
      </div>
      <div className="relative border-t border-slate-800 px-2 py-3">
        {entry('help', 'Help & Support', CircleHelp, false, () => setHelpOpen(true))}
        {entry('about', 'About Talmaris', Info, false, () => setAboutOpen(true))}
      </div>
      <HelpManual isOpen={helpOpen} onClose={() => setHelpOpen(false)} />
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
    </nav>
  );
}
