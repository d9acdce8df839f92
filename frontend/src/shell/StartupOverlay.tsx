// The start-up overlay: covers the window until start-up is ready, shows the progress, and on an
// error its text with "Retry Startup"; a page that cannot reach the program says so above it.
// Page script thread.
import { Disc3 } from "lucide-react";
import { appStore } from "../store/appStore";
import { ConnectionBanner } from "./Banners";
import { VERSION } from "./HeaderBar";
import { progressBarPercent } from "./startupProgress";

export function StartupOverlay() {
  const progress = appStore((s) => s.startupProgress);
  if (progress.ready) return null;
  return (
    <div className="fixed inset-0 z-50 flex flex-col bg-(--bg-background)" data-testid="startup-overlay">
      <ConnectionBanner />
      <div className="flex min-h-0 flex-1 items-center justify-center" role="status" aria-live="polite">
        <div className="flex w-[380px] flex-col items-center gap-3">
          <Disc3 size={48} color="#00E5FF" className="qv-spin" />
          <div className="font-title text-[20px] font-bold tracking-[0.18em] text-[#00E5FF]">QUORVANE PRO x64</div>
          <div className="text-[11px] text-(--text-secondary)">
            Build v{VERSION} • Native Audio &amp; Stems 2.0
          </div>
          <div className="font-num text-[22px] font-bold text-(--text-primary)" data-testid="startup-percent">
            {Math.round(progress.percent)}%
          </div>
          <div className="h-1.5 w-full overflow-hidden rounded-full border border-(--border-subtle) bg-[#1A1A32]">
            <div className="h-full bg-linear-to-r from-[#00E5FF] to-[#4338CA]" style={{ width: `${progressBarPercent(progress.percent)}%` }} />
          </div>
          <div className="w-full text-center text-[12px] text-(--text-secondary)">
            <b className="text-(--text-primary)">{progress.stage}</b> {progress.detail}
          </div>
          {progress.error && (
            <>
              <div className="max-w-full rounded border border-[#EF4444] bg-[#EF444422] px-2 py-1 text-center text-[11px] break-words text-[#FCA5A5]">{progress.error}</div>
              <button type="button" className="rounded border border-[#00E5FF] px-3 py-1 text-[11px] font-bold text-[#00E5FF]" onClick={() => void appStore.getState().bootstrapApp()}>
                Retry Startup
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
