import { ArrowLeft, ArrowRight, Info, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import FooterBar, { primaryButton, secondaryButton } from '../components/FooterBar';
import { chooseWorkload, chosenWorkload, isPersonal, isSameTenant, local } from '../lib/pageState';
import { accentClasses, visibleTiles, type WorkloadTile } from '../lib/workloads';

function Tile(props: { tile: WorkloadTile; chosen: boolean; onChoose: () => void }) {
  const { tile } = props;
  const accent = accentClasses[tile.accent];
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={tile.label}
      aria-pressed={props.chosen}
      onClick={props.onChoose}
      onKeyDown={(event) => event.key === 'Enter' && props.onChoose()}
      className={`relative flex cursor-pointer flex-col items-center gap-3 rounded-xl border-2 bg-white p-5 ${
        props.chosen ? accent.chosen : `border-slate-200 ${accent.hover}`
      }`}
    >
      <div className="group absolute right-2 top-2">
        <Info size={14} className="text-slate-400" aria-label={`${tile.label} includes`} />
        <div
          className={`invisible absolute right-0 z-20 w-52 rounded-lg border border-slate-200 bg-white p-3 text-left shadow-lg group-hover:visible ${
            tile.cardAbove ? 'bottom-5' : 'top-5'
          }`}
        >
          <div className="mb-1 text-[10px] font-semibold uppercase tracking-wider text-slate-400">Includes</div>
          <ul className="space-y-0.5 text-xs text-slate-600">
            {tile.includes.map((point) => (
              <li key={point} className="flex items-center gap-1.5">
                <span className={`h-1.5 w-1.5 rounded-full ${accentClasses[tile.bullet].dot}`} />
                {point}
              </li>
            ))}
          </ul>
        </div>
      </div>
      {tile.picture ? (
        <img src={tile.picture} alt="" className="h-16 w-16" />
      ) : (
        <RefreshCw size={52} strokeWidth={1.25} className="m-1.5 text-yellow-500" />
      )}
      <span className="text-sm font-bold text-slate-800">{tile.label}</span>
    </div>
  );
}

// Route "/screen1": the one workload the rest of the flow works on.
export default function WorkloadSelectScreen() {
  const navigate = useNavigate();
  const [chosen, setChosen] = useState(chosenWorkload);
  const personal = isPersonal('source');
  const tiles = visibleTiles(personal, isSameTenant());

  const choose = (key: string) => {
    setChosen(key);
    chooseWorkload(local, key);
  };

  return (
    <div className="flex h-full flex-col">
      <div className="border-b border-slate-200 bg-white px-6 py-4">
        <h1 className="text-xl font-bold text-slate-900">Select Migration</h1>
        <p className="text-sm text-slate-500">Choose the type of data you want to copy to the destination tenant.</p>
      </div>
      <div className="flex-1 overflow-y-auto p-6">
        <div className={`grid gap-4 ${personal ? 'mx-auto max-w-md grid-cols-2' : 'grid-cols-4'}`}>
          {tiles.map((tile) => (
            <Tile key={tile.key} tile={tile} chosen={chosen === tile.key} onChoose={() => choose(tile.key)} />
          ))}
        </div>
      </div>
      <FooterBar
        left={
          <button type="button" onClick={() => navigate('/')} className={secondaryButton}>
            <ArrowLeft size={14} /> Back
          </button>
        }
        right={
          <button type="button" disabled={chosen === null} onClick={() => navigate('/preview')} className={primaryButton}>
            Next <ArrowRight size={14} />
          </button>
        }
      />
    </div>
  );
}
