// The QuorScript console: example buttons, a one-line script field and Run, which sends the text
// exactly as typed to the engine and shows the status line it answers in green, or the error in
// red, so a refused script never reads as a result. No history: each run replaces the last
// output. Page script thread.
import { useState } from "react";
import { backendApi } from "../backend/pageBackend";
import { appStore } from "../store/appStore";
import { failureText, sendQuietly } from "../store/storeContext";
import { ModalFrame } from "../components/ModalFrame";
import { INITIAL_SCRIPT, previewRunText, QUORSCRIPT_EXAMPLES } from "./settingsText";

const code = "font-num rounded bg-(--bg-input-well) px-1 text-[#00E5FF]";
const outputColours = {
  result: "border-[#22C55E55] bg-[#22C55E14] text-[#22C55E]",
  error: "border-[#EF444488] bg-[#EF44441F] text-[#FCA5A5]",
} as const;

export function QuorScriptConsole() {
  const api = backendApi;
  const [script, setScript] = useState(INITIAL_SCRIPT);
  const [output, setOutput] = useState<{ text: string; kind: keyof typeof outputColours }>({ text: "", kind: "result" });
  const run = async () => {
    if (!api.isNativeShell) {
      setOutput({ text: previewRunText(script), kind: "result" });
      return;
    }
    try {
      setOutput({ text: await api.runQuorScript(script), kind: "result" });
    } catch (error) {
      setOutput({ text: `Error: ${failureText(error)}`, kind: "error" });
    }
  };

  return (
    <ModalFrame title="QUORSCRIPT MACRO & CONTROLLER DSL CONSOLE" onClose={() => appStore.getState().setActiveModal("none")} width={640} testId="quorscript-console">
      <div className="flex flex-col gap-2.5 text-[11px] text-(--text-primary)">
        <p className="text-(--text-secondary)">
          Chain actions with <code className={code}>&amp;</code> or conditionals with <code className={code}>var '$shift' ? a : b</code>. Used directly by USB MIDI/HID mapper rules.
        </p>
        <div className="flex flex-wrap gap-1.5">
          {QUORSCRIPT_EXAMPLES.map((example) => (
            <button
              key={example}
              type="button"
              className="font-num h-6 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[10px] text-(--text-secondary) hover:border-(--border-focus) hover:text-(--text-primary)"
              onClick={() => setScript(example)}
              data-testid="quorscript-example"
            >
              {example}
            </button>
          ))}
        </div>
        <div className="flex gap-1.5">
          <input
            type="text"
            aria-label="QuorScript"
            spellCheck={false}
            value={script}
            className="font-num h-7 min-w-0 flex-1 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
            onChange={(event) => setScript(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") sendQuietly(run());
            }}
          />
          <button type="button" className="h-7 rounded border border-[#4338CA] bg-[#4338CA] px-3 text-[11px] font-bold text-[#F8FAFC]" onClick={() => sendQuietly(run())}>
            Run
          </button>
        </div>
        {output.text !== "" && (
          <div
            className={`font-num rounded border px-2 py-1.5 text-[11px] break-words ${outputColours[output.kind]}`}
            role={output.kind === "error" ? "alert" : "status"}
            data-kind={output.kind}
            data-testid="quorscript-output"
          >
            {output.text}
          </div>
        )}
      </div>
    </ModalFrame>
  );
}
