import { X } from 'lucide-react';
import type { MouseEvent, ReactNode } from 'react';
import { primaryButton } from './FooterBar';
import { productInfo } from '../lib/productInfo';
import { openUrl } from '../lib/shell';

// Web links open in the user's browser through the shell; the window itself stays on the page.
function WebLink(props: { href: string; children: ReactNode }) {
  const open = (event: MouseEvent) => {
    event.preventDefault();
    openUrl(props.href).catch(() => undefined);
  };
  return (
    <a href={props.href} onClick={open} className="text-blue-600 hover:underline">
      {props.children}
    </a>
  );
}

export default function AboutDialog(props: { isOpen: boolean; onClose: () => void }) {
  if (!props.isOpen) return null;
  const cellBox = 'rounded-md border border-slate-200 p-3';
  const label = 'text-xs font-semibold uppercase text-slate-400';
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center bg-slate-900/60" onClick={props.onClose}>
      <div role="dialog" aria-label="About Talmaris" className="w-full max-w-md rounded-xl bg-white shadow-2xl" onClick={(event) => event.stopPropagation()}>
        <div className="flex items-start justify-between border-b border-slate-200 px-5 py-3">
          <div>
            <h2 className="text-sm font-semibold text-slate-800">About Talmaris</h2>
            <p className="text-xs text-slate-500">Company & product information</p>
          </div>
          <button type="button" aria-label="Close" onClick={props.onClose} className="rounded p-1 hover:bg-slate-100">
            <X size={16} />
          </button>
        </div>
        <div className="space-y-3 p-5 text-sm">
          <div className="flex flex-col items-center gap-1 text-center">
            <img src="/logo.png" alt="" className="h-14 w-14" />
            <div className="text-lg font-bold text-slate-900">{productInfo.wordMark}</div>
            <div className="text-xs text-slate-500">{productInfo.slogan}</div>
          </div>
          <div className="grid grid-cols-2 gap-2">
            <div className={cellBox}>
              <div className={label}>Product</div>
              <div className="font-medium text-slate-800">{productInfo.edition}</div>
              <div className="text-xs text-slate-500">{productInfo.version}</div>
            </div>
            <div className={cellBox}>
              <div className={label}>Support</div>
              <a href={`mailto:${productInfo.supportAddress}`} className="break-all text-blue-600 hover:underline">
                {productInfo.supportAddress}
              </a>
            </div>
            <div className={cellBox}>
              <div className={label}>Blog</div>
              <WebLink href={productInfo.blog}>{productInfo.blog.replace('https://', '')}</WebLink>
            </div>
            <div className={cellBox}>
              <div className={label}>Website</div>
              <WebLink href={productInfo.website}>{productInfo.website.replace('https://', '')}</WebLink>
            </div>
          </div>
          <div className="rounded-md bg-slate-50 p-3 text-xs text-slate-500">{productInfo.legal}</div>
        </div>
        <div className="flex items-center justify-between border-t border-slate-200 px-5 py-3 text-xs text-slate-500">
          <span>
            {`© ${new Date().getFullYear()} ${productInfo.company} · `}
            <WebLink href={productInfo.home}>{productInfo.home.replace('https://', '').replace(/\/$/, '')}</WebLink>
          </span>
          <button type="button" onClick={props.onClose} className={primaryButton}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}
