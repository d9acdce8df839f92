// The "stems" layout: decks A and B with their five stems, the live swap column with its own
// crossfader, and a quick-load list of the library's tracks. The swap flags live as long as the
// screen is shown. Reads the store; page script thread.
import { useDeferredValue, useState } from "react";
import { Fader } from "../components/controls/Fader";
import { appStore } from "../store/appStore";
import { sendQuietly } from "../store/storeContext";
import { currentMutes, resetStemDeck, setStemMutes } from "./stemActions";
import { StemDeckCard } from "./StemDeckCard";
import { tempoText } from "../library/trackCells";
import { filterTracksByText, noSwaps, normalisedFilter, quickLoadFields, SWAP_GROUPS, swapMutes, type SwapState } from "./stemMixing";

function SwapColumn() {
  const [swaps, setSwaps] = useState<SwapState>(noSwaps);
  const crossfader = appStore((s) => s.crossfaderPos);

  const toggle = (index: number) => {
    const group = SWAP_GROUPS[index]!;
    const on = !swaps[group.group];
    setSwaps({ ...swaps, [group.group]: on });
    const [a, b] = swapMutes(group.stems, on, currentMutes(0), currentMutes(1));
    setStemMutes(0, a);
    setStemMutes(1, b);
  };
  const resetBoth = () => {
    resetStemDeck(0);
    resetStemDeck(1);
    setSwaps(noSwaps());
  };

  return (
    <div className="flex w-[176px] shrink-0 flex-col gap-1.5 rounded-md border border-(--border-subtle) bg-(--bg-mixer-strip) p-2" data-testid="swap-column">
      <span className="text-center text-[10px] font-bold tracking-wider text-(--text-secondary) uppercase">Live Stem Swap</span>
      {SWAP_GROUPS.map((group, i) => {
        const lit = swaps[group.group];
        return (
          <button
            key={group.group}
            type="button"
            title={group.tooltip}
            aria-pressed={lit}
            className="h-8 rounded border text-[11px] font-bold"
            style={lit ? { color: group.colour, borderColor: group.colour, background: `${group.colour}26` } : { color: "var(--text-secondary)", borderColor: "var(--border-subtle)", background: "var(--bg-card-elevated)" }}
            onClick={() => toggle(i)}
          >
            {group.label}
          </button>
        );
      })}
      <button
        type="button"
        className="h-8 rounded border border-(--border-subtle) text-[11px] font-bold text-(--text-primary) hover:border-[#4338CA]"
        onClick={resetBoth}
      >
        Reset Both Decks
      </button>
      <div className="mt-auto flex flex-col items-center gap-1 rounded border border-(--border-subtle) bg-(--bg-input-well) px-1 py-2">
        <div className="flex w-[132px] justify-between text-[9px] font-bold text-(--text-muted)">
          <span style={{ color: "#00E5FF" }}>A</span>
          <span>XFADER</span>
          <span style={{ color: "#FF2A85" }}>B</span>
        </div>
        <Fader
          value={crossfader}
          min={-1}
          max={1}
          defaultValue={0}
          orientation="horizontal"
          lengthPx={132}
          onChange={(value) => appStore.getState().setCrossfader(value)}
        />
      </div>
    </div>
  );
}

function QuickLoadList() {
  const tracks = appStore((s) => s.tracks);
  const [filterText, setFilterText] = useState("");
  const filter = normalisedFilter(useDeferredValue(filterText));
  const shown = filterTracksByText(tracks, filter, quickLoadFields);
  const load = (deck: number, id: number) => {
    const track = appStore.getState().tracks.find((t) => t.id === id);
    if (track) sendQuietly(appStore.getState().loadTrackToDeck(deck, track));
  };
  return (
    <div className="flex h-[176px] shrink-0 flex-col rounded-md border border-(--border-subtle) bg-(--bg-deck-panel)" data-testid="quick-load">
      <div className="flex shrink-0 items-center gap-2 border-b border-(--border-subtle) px-2 py-1">
        <span className="text-[10px] font-bold tracking-wide text-(--text-secondary)">QUICK LOAD TRACKS TO STEMS STUDIO ({shown.length})</span>
        <input
          type="search"
          className="ml-auto h-6 w-[300px] rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
          placeholder="Filter tracks to load onto Deck A / B..."
          value={filterText}
          onChange={(event) => setFilterText(event.target.value)}
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {shown.map((track) => (
          <div key={track.id} className="flex items-center gap-2 border-b border-[#16162C] px-2 py-0.5 text-[11px] hover:bg-(--bg-card-elevated)" data-testid={`quick-load-row-${track.id}`}>
            <span className="min-w-0 flex-1 truncate text-(--text-primary)">{track.title}</span>
            <span className="w-[180px] truncate text-(--text-secondary)">{track.artist}</span>
            <span className="font-num w-[72px] text-right text-(--text-secondary)">{tempoText(track.bpm)} BPM</span>
            <span className="font-num min-w-[34px] rounded bg-(--bg-input-well) px-1 text-center text-[10px] whitespace-nowrap text-[#22C55E]">{track.camelot_key || "--"}</span>
            <button type="button" className="h-5 rounded px-1.5 text-[9.5px] font-bold text-[#080811]" style={{ background: "#00E5FF" }} aria-label={`Load A ${track.title}`} onClick={() => load(0, track.id)}>
              Load A
            </button>
            <button type="button" className="h-5 rounded px-1.5 text-[9.5px] font-bold text-[#080811]" style={{ background: "#FF2A85" }} aria-label={`Load B ${track.title}`} onClick={() => load(1, track.id)}>
              Load B
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}

export function StemsStudio() {
  const activeModel = appStore((s) => s.modelManifest.active_model_id);
  const builtInName = appStore((s) => s.stemCapabilities.built_in_separator_name);
  const chip = activeModel ? `AI Model: ${activeModel}` : builtInName;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1.5 overflow-y-auto p-1.5" data-testid="stems-studio">
      <div className="flex shrink-0 items-center gap-2">
        <span className="font-title text-[13px] font-bold text-(--text-primary)">Stems 2.0 Real-Time 5-Stem Studio</span>
        {chip !== "" && (
          <span className="min-w-0 truncate rounded border border-(--border-subtle) bg-(--bg-input-well) px-1.5 py-0.5 text-[10px] text-(--text-secondary)" data-testid="stems-model-chip">
            {chip}
          </span>
        )}
        <button
          type="button"
          className="ml-auto h-6 shrink-0 rounded border border-[#4338CA] px-2 text-[10px] font-bold text-(--text-primary) hover:bg-[#4338CA33]"
          onClick={() => appStore.getState().setActiveModal("stems-manager")}
        >
          Manage Neural AI Stem Models...
        </button>
      </div>
      <div className="flex min-h-0 shrink-0 gap-1.5">
        <StemDeckCard deck={0} />
        <SwapColumn />
        <StemDeckCard deck={1} />
      </div>
      <QuickLoadList />
    </div>
  );
}
