// The karaoke lines as the audience sees them: the line before, the line sung now large in cyan on
// a dark panel, and the line after. The stage page shows them big, the video panel small.
// Page script thread.
import type { LrcLine } from "../decode/lrc";
import { lyricLinesAt } from "./stageState";

export function StageLyrics({ lines, positionSec, large }: { lines: readonly LrcLine[]; positionSec: number; large: boolean }) {
  const onShow = lyricLinesAt(lines, positionSec);
  if (onShow === null) return null;
  const side = large ? "text-[22px]" : "text-[10px]";
  // The lines around the sung one sit straight on the visualiser: a shadow keeps them legible.
  const sideStyle = { color: "#CBD5E1", textShadow: "0 1px 4px rgba(0,0,0,0.95), 0 0 10px rgba(0,0,0,0.8)" };
  const main = large ? "px-6 py-3 text-[40px]" : "px-2 py-1 text-[14px]";
  return (
    <div className="flex flex-col items-center gap-1 text-center" data-testid="stage-lyrics">
      {onShow.previous !== null && (
        <div className={`${side} opacity-85`} style={sideStyle} data-testid="lyric-previous">
          {onShow.previous}
        </div>
      )}
      <div
        className={`${main} max-w-full rounded-xl font-bold text-[#00E5FF]`}
        style={{ background: "rgba(8,8,17,0.78)", textShadow: "0 0 12px rgba(0,229,255,0.55)" }}
        data-testid="lyric-current"
      >
        {onShow.current}
      </div>
      {onShow.next !== null && (
        <div className={`${side} opacity-85`} style={sideStyle} data-testid="lyric-next">
          {onShow.next}
        </div>
      )}
    </div>
  );
}
